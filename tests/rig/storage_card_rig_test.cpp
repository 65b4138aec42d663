// Storage cards in rig slots, seen through pcscd: the made-up ATR reaches
// the client, and the short AUTHENTICATE without Lc survives the trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pcsc_test_client.h"
#include "rig/rig.h"
#include "rig_fixture.h"
#include "support/hex.h"

namespace pcsc1c::rig {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Client;
using testing::Connection;

// Tests address a slot by the reader name plus a suffix: card 0 of the ACR122U is "00 00" and card
// 1 is "00 01". Renaming a reader here breaks the lookups below. Only the first card sets a uid,
// so the other Classic cards answer with 04A1B2C3D4.
constexpr const char* kConfig = R"(
reader "ACS ACR122U PICC Interface"
card 0 mifare1k reader=acr122 uid=01020304
card 1 ultralight reader=acr122
reader "ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC]"
card 0 mifare4k reader=acr128
reader "OMNIKEY AG CardMan 5121"
card 0 mifare1k reader=omnikey
reader "SCM Microsystems Inc. SCL01x Contactless Reader"
card 0 mifare1k reader=scm keya=A0A1A2A3A4A5
)";

class StorageCardRigTest : public testing::RigFixture {
 protected:
  StorageCardRigTest() : RigFixture(kConfig) {}
};

TEST_F(StorageCardRigTest, EachReaderServesItsCard) {
  struct Case {
    const char* reader;
    const char* atr;
    const char* load;
    const char* authenticate;
    // First eight bytes of block 0: UID, its XOR check byte, then three type bytes. For 01020304
    // the check is 01^02^03^04 = 04.
    const char* read_answer;
  };
  // The load command differs by family in P1 and P2, and the SCM row loads A0A1A2A3A4A5 because
  // its card is configured with that key A. In the 4K row the ATR has 02 for 01, which moves its
  // closing XOR byte from 6A to 69.
  const Case cases[] = {
      {"ACS ACR122U PICC Interface 00 00", "3B8F8001804F0CA000000306030001000000006A",
       "FF82000006FFFFFFFFFFFF", "FF8800006000", "0102030404080400"},
      {"ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00",
       "3B8F8001804F0CA0000003060300020000000069", "FF82200006FFFFFFFFFFFF", "FF8800006000",
       "04A1B2C3D4180200"},
      {"OMNIKEY AG CardMan 5121 00 00", "3B8F8001804F0CA000000306030001000000006A",
       "FF82200006FFFFFFFFFFFF", "FF8800006000", "04A1B2C3D4080400"},
      {"SCM Microsystems Inc. SCL01x Contactless Reader 00 00",
       "3B8F8001804F0CA000000306030001000000006A", "FF82006006A0A1A2A3A4A5", "FF8800006000",
       "04A1B2C3D4080400"},
  };
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(client.StateOf(c.reader).atr), c.atr) << c.reader;
    Connection card(client, c.reader);
    ASSERT_EQ(card.connected(), SCARD_S_SUCCESS) << c.reader;
    EXPECT_EQ(ToHex(card.Transmit(FromHex(c.load))), "9000") << c.reader;
    // Read as an ordinary APDU, the fifth byte, 60, would promise 96 data bytes, yet only one
    // follows.
    EXPECT_EQ(ToHex(card.Transmit(FromHex(c.authenticate))), "9000") << c.reader;
    // Sixteen hex digits are eight bytes, so the rest of the block and the status word go
    // unchecked.
    EXPECT_EQ(ToHex(card.Transmit(FromHex("FFB0000010"))).substr(0, 16), c.read_answer) << c.reader;
  }
}

TEST_F(StorageCardRigTest, UltralightAnswersPagesThroughPcscd) {
  Client client;
  const std::string reader = "ACS ACR122U PICC Interface 00 01";
  EXPECT_EQ(ToHex(client.StateOf(reader).atr), "3B8F8001804F0CA0000003060300030000000068");
  Connection card(client, reader);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  EXPECT_EQ(ToHex(card.Transmit(FromHex("FFCA000000"))), "041122334455669000");
  EXPECT_EQ(ToHex(card.Transmit(FromHex("FFD6000404 31323334"))), "9000");
  // Asking for four bytes returns page 4 alone, then 9000.
  EXPECT_EQ(ToHex(card.Transmit(FromHex("FFB0000404"))), "313233349000");
}

}  // namespace
}  // namespace pcsc1c::rig
