#include "vcard/vpcd_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/hex.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

// Writes down each call so a case can name what the message did to the card.
class ScriptedCard : public Card {
 public:
  Bytes Atr() const override { return FromHex("3B00"); }
  Bytes Apdu(const Bytes& command) override {
    calls += "apdu ";
    if (command[0] == 0xEE) throw std::runtime_error("emulator bug");
    Bytes response = command;
    response.push_back(0x90);
    response.push_back(0x00);
    return response;
  }
  void PowerOn() override { calls += "on "; }
  void PowerOff() override { calls += "off "; }
  void Reset() override { calls += "reset "; }

  std::string calls;
};

TEST(HandleMessage, AnswersAtrAndApdusAndNothingElse) {
  struct Case {
    Bytes payload;
    std::optional<Bytes> reply;
    std::string calls;
  };
  const Case cases[] = {
      {FromHex("00"), std::nullopt, "off "},
      {FromHex("01"), std::nullopt, "on "},
      {FromHex("02"), std::nullopt, "reset "},
      {FromHex("04"), FromHex("3B00"), ""},
      {FromHex("03"), std::nullopt, ""},  // a control code the driver never sends
      {FromHex(""), std::nullopt, ""},
      {FromHex("0084000008"), FromHex("00840000089000"), "apdu "},
      {FromHex("0000"), FromHex("00009000"), "apdu "},  // two bytes are an APDU, not control
      {FromHex("EE000000"), FromHex("6F00"), "apdu "},  // a throwing card still answers
  };
  for (const auto& c : cases) {
    ScriptedCard card;
    EXPECT_EQ(HandleMessage(card, c.payload), c.reply) << ToHex(c.payload);
    EXPECT_EQ(card.calls, c.calls) << ToHex(c.payload);
  }
}

}  // namespace
}  // namespace pcsc1c::vcard
