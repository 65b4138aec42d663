#pragma once
// A card that answers the few ISO 7816 commands every client library sends
// while probing (SELECT, GET CHALLENGE) and refuses the rest, for tests that
// need "some card" in a slot rather than a particular product.
#include <cstdint>
#include <optional>
#include <random>
#include <set>

#include "vcard/bytes.h"
#include "vcard/ins_card.h"

namespace pcsc1c::vcard {

struct GenericCardOptions {
  // T=0 and T=1 offered, ten historical bytes naming the emulator, TCK set.
  Bytes atr = ParseHex("3B8A8001803180665643415244312F");
  Bytes uid = ParseHex("04A1B2C3");
  // SELECT by name answers 6A 82 for these and 90 00 for any other AID.
  std::set<Bytes> missing_aids;
  // Fixes the GET CHALLENGE stream, for tests that compare it.
  std::optional<std::uint32_t> seed;
};

class GenericCard : public InsCard {
 public:
  explicit GenericCard(GenericCardOptions options = {});

  Bytes Atr() const override { return options_.atr; }
  Bytes Uid() const override { return options_.uid; }
  void PowerOn() override { selected_.clear(); }

  // The last AID selected since power-on, for tests that check a client
  // selected what it meant to.
  Bytes Selected() const { return selected_; }

 private:
  Response Select(const CommandApdu& apdu);
  Response GetChallenge(const CommandApdu& apdu);

  GenericCardOptions options_;
  std::mt19937 random_;
  Bytes selected_;
};

}  // namespace pcsc1c::vcard
