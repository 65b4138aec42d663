/*
 * Drives the generic card through command bytes and compares whole responses. Most tests build it
 * through the registry, so the reader's own commands are answered as well; one uses the class
 * directly to look at its state. The settings handed to the registry decide UID, ATR, challenge
 * stream and missing applications, and the last test checks how bad settings are reported.
 */
#include "vcard/generic_card.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "support/hex.h"
#include "vcard/card_registry.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;

// The same stack a rig slot gets for "generic": reader firmware in front.
std::shared_ptr<Card> Generic(std::map<std::string, std::string> params = {}) {
  return CardRegistry::Builtin().Create("generic", params);
}

// The response must hold at least the two status bytes.
Bytes Sw(const Bytes& response) { return Bytes(response.end() - 2, response.end()); }

TEST(GenericCard, AnswersEachCommandAsTabled) {
  const auto card = Generic({{"uid", "04A1B2C3"}, {"missing", "A0000000031010,A0000000041010"}});
  struct Case {
    const char* command;
    const char* response;
  };
  // All cases run in order on the same card. The UID has four bytes, so an Le of 2 or 7 is
  // answered with 6C04, naming the right length, while 00 and a missing Le both return all of it.
  const Case cases[] = {
      {"00A4040007 A0000000051010 00", "9000"},
      {"00A4040007 A0000000031010 00", "6A82"},
      {"00A4040007 A0000000041010", "6A82"},
      {"00A4000002 3F00", "9000"},
      {"00A40000", "9000"},
      {"FFCA000000", "04A1B2C3 9000"},
      {"FFCA000004", "04A1B2C3 9000"},
      {"FFCA0000", "04A1B2C3 9000"},
      {"FFCA000002", "6C04"},
      {"FFCA000007", "6C04"},
      {"FFCA010000", "6A81"},
      {"FFCA000100", "6A86"},
      {"FF00000000", "6D00"},
      {"00840000", "6700"},
      {"0084010008", "6A86"},
      {"00B0000010", "6D00"},
      {"00CA9F7F00", "6D00"},
      {"80A4040002 3F00", "6E00"},
      {"20A40000", "6E00"},
      {"00A404", "6700"},
      {"00A4040005 A0", "6700"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card->Apdu(FromHex(c.command)), FromHex(c.response)) << c.command;
  }
}

TEST(GenericCard, GetChallengeReturnsLeBytes) {
  const auto card = Generic();
  // Le 00 asks for 256 bytes, so that response is 258 bytes long with its status word.
  for (const auto& [le, length] : {std::pair{"08", 8u}, {"01", 1u}, {"00", 256u}}) {
    const Bytes response = card->Apdu(FromHex((std::string("00840000") + le).c_str()));
    // An assertion, because Sw below needs two bytes to cut off.
    ASSERT_EQ(response.size(), length + 2) << le;
    EXPECT_EQ(Sw(response), FromHex("9000")) << le;
  }
}

TEST(GenericCard, SeedFixesTheChallengeStream) {
  const Bytes command = FromHex("0084000010");
  const auto a = Generic({{"seed", "7"}});
  const auto b = Generic({{"seed", "7"}});
  const auto c = Generic({{"seed", "8"}});
  const Bytes first = a->Apdu(command);
  // Equal seeds give equal first challenges on separate cards.
  EXPECT_EQ(first, b->Apdu(command));
  EXPECT_NE(first, c->Apdu(command));
  // The second challenge from the same card differs, so the seed fixes a sequence and not one
  // constant answer.
  EXPECT_NE(first, a->Apdu(command));
}

TEST(GenericCard, DefaultAtrIsWellFormed) {
  const Bytes atr = Generic()->Atr();
  ASSERT_GE(atr.size(), 2u);
  EXPECT_EQ(atr[0], 0x3B);  // direct convention
  // T0's low nibble counts the historical bytes; TD1 80 and TD2 01 offer T=0
  // and T=1, which makes TCK mandatory: T0..TCK XOR to zero.
  EXPECT_EQ(atr[1], 0x8A);
  // TS and T0, then TD1 and TD2, then the ten historical bytes from the low nibble A of 8A, then
  // TCK: 15 in all.
  EXPECT_EQ(atr.size(), 2u + 2u + 10u + 1u);
  std::uint8_t check = 0;
  // Starts at index 1 because TS is not part of the checksum.
  for (std::size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
  EXPECT_EQ(check, 0);
}

TEST(GenericCard, SettingsReachTheCard) {
  const auto card = Generic({{"atr", "3B 02 14 50"}, {"uid", "0102030405060708"}});
  EXPECT_EQ(card->Atr(), FromHex("3B021450"));
  EXPECT_EQ(card->Apdu(FromHex("FFCA000000")), FromHex("0102030405060708 9000"));
  // A contact card: no UID, so the reader has none to hand out.
  EXPECT_EQ(Generic({{"uid", ""}})->Apdu(FromHex("FFCA000000")), FromHex("6A81"));
}

TEST(GenericCard, RemembersTheSelectedAidUntilPowerOn) {
  // Built directly because Selected is called on the concrete class, while the registry hands out
  // a Card.
  GenericCard card;
  card.Apdu(FromHex("00A4040005 A000000001"));
  EXPECT_EQ(card.Selected(), FromHex("A000000001"));
  card.PowerOn();
  EXPECT_EQ(card.Selected(), Bytes{});
}

TEST(CardRegistry, RejectsUnknownTypesAndSettingsByName) {
  struct Case {
    const char* type;
    std::map<std::string, std::string> params;
    const char* message;
  };
  // The messages are compared as prefixes. The first one stops inside the list of known types, so
  // types listed after generic do not break it.
  const Case cases[] = {
      {"mifare9k", {}, "unknown card type \"mifare9k\" (known: acos3, generic"},
      {"generic", {{"color", "red"}}, "card generic has no setting \"color\""},
      {"generic", {{"uid", "04A"}}, "card generic: uid: odd number of hex digits"},
      {"generic", {{"seed", "x"}}, "card generic: seed: not a number"},
      {"generic", {{"atr", ""}}, "card generic: atr must not be empty"},
  };
  for (const auto& c : cases) {
    try {
      CardRegistry::Builtin().Create(c.type, c.params);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace pcsc1c::vcard
