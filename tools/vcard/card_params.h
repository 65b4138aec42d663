#pragma once
// The key=value settings a config line or an `insert` command gives a card.
// Factories take what they understand; whatever is left over is a typo the
// user should hear about rather than a setting silently ignored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vcard/bytes.h"

namespace pcsc1c::vcard {

class CardParams {
 public:
  explicit CardParams(std::map<std::string, std::string> values) : values_(std::move(values)) {}

  std::optional<std::string> Take(const std::string& key);
  std::optional<Bytes> TakeHex(const std::string& key);
  // Comma-separated hex strings, e.g. missing=A000000003,A000000004.
  std::vector<Bytes> TakeHexList(const std::string& key);
  std::optional<std::uint32_t> TakeUint(const std::string& key);

  // Throws std::invalid_argument naming the first key nobody took.
  void Finish(const std::string& type) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace pcsc1c::vcard
