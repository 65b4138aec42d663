#pragma once
// Card types by the name configs and commands use ("generic", later
// "mifare1k", "sle4442", ...). A new emulator becomes available to the rig,
// its config files and its control commands by one Add() in builtin_cards.cpp.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vcard/card.h"
#include "vcard/card_params.h"

namespace pcsc1c::vcard {

// Builds the whole stack that goes into a slot, reader firmware included.
using CardFactory = std::function<std::shared_ptr<Card>(CardParams&)>;

class CardRegistry {
 public:
  // Every type this tree ships.
  static const CardRegistry& Builtin();

  void Add(const std::string& type, std::string summary, CardFactory factory);

  // Throws std::invalid_argument for an unknown type or a bad setting,
  // with the type in the message.
  std::shared_ptr<Card> Create(const std::string& type,
                               const std::map<std::string, std::string>& params) const;

  bool Has(const std::string& type) const { return types_.count(type) != 0; }
  // Name and one-line summary of each type, for `pcsc1c-rig help`.
  std::vector<std::pair<std::string, std::string>> Types() const;

 private:
  struct Entry {
    std::string summary;
    CardFactory factory;
  };
  std::map<std::string, Entry> types_;
};

}  // namespace pcsc1c::vcard
