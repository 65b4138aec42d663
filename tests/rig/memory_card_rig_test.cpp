// Memory cards in rig slots, seen through pcscd: the synchronous ATRs reach
// the client, the longest pseudo-APDUs of each dialect survive the trip in
// both directions, and a reset by pcscd ends the card's security session.
#include <gtest/gtest.h>
#include <winscard.h>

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

// Both readers hold the same two chips with the same codes and differ only in reader=, so
// differing answers to one command come from the dialect. Card N of a reader is reached under the
// reader's name plus "00 0N".
constexpr const char* kConfig = R"(
reader "ACS ACR38U"
card 0 sle4442 reader=acr38 psc=112233
card 1 sle4428 reader=acr38 psc=1234
reader "ACS CCID USB Reader"
card 0 sle4442 reader=ccid psc=112233
card 1 sle4428 reader=ccid psc=1234
)";

const std::string kFF255(510, 'F');
// Hex text of 255 data bytes, 510 digits: the most that the one-byte length field FF of a short
// command can announce.
const std::string kA5x255 = [] {
  std::string s;
  for (int i = 0; i < 255; ++i) s += "A5";
  return s;
}();

class MemoryCardRigTest : public testing::RigFixture {
 protected:
  MemoryCardRigTest() : RigFixture(kConfig) {}
};

TEST_F(MemoryCardRigTest, EachFirmwareServesItsCardThroughPcscd) {
  struct Step {
    std::string command;
    std::string answer;
  };
  struct Case {
    const char* reader;
    const char* atr;
    std::vector<Step> steps;
  };
  // Steps of a case run in order on one connection, and the writes rely on the code presented
  // before them. The dialects differ visibly: FFB0000000 on the sle4442 brings 4 bytes from acr38
  // but 256 from ccid. A right code gives 07, the code and 9000 on acr38, but 9007 on ccid, where
  // the earlier wrong one gave 6303. In the last case FFB203FD03 covers bytes 1021 to 1023, and
  // their three unprotected bits pack into 07.
  const Case cases[] = {
      {"ACS ACR38U 00 00",
       "3B04A2131091",
       {{"FF20000003 112233", "07112233 9000"},
        // The whole card in halves, as the terminal reads it.
        {"FFD0008080 " + std::string(256, 'C'), "9000"},
        {"FFB0008080", std::string(256, 'C') + "9000"},
        {"FFB0000000", "FFFFFFFF 9000"}}},
      {"ACS ACR38U 00 01",
       "3B0492231091",
       {{"FF20000002 1234", "FF1234 9000"},
        {"FFD00100FF " + kA5x255, "9000"},
        {"FFB20100FF", kA5x255 + "9000"},
        {"FFB0010001", "A5 01 9000"}}},
      {"ACS CCID USB Reader 00 00",
       "3B04A2131091",
       {{"FFA4000001 06", "9000"},
        {"FF20000003 000000", "6303"},
        {"FF20000003 112233", "9007"},
        {"FFB0000000", std::string(512, 'F') + "9000"},
        {"FFB2000004", "FFFFFFFF 9000"}}},
      {"ACS CCID USB Reader 00 01",
       "3B0492231091",
       {{"FFA4000001 05", "9000"},
        {"FF20000002 1234", "FF1234 9000"},
        {"FFD00000FF " + kA5x255, "9000"},
        {"FFB00000FF", kA5x255 + "9000"},
        {"FFB203FD03", "07 9000"}}},
  };
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(client.StateOf(c.reader).atr), c.atr) << c.reader;
    Connection card(client, c.reader);
    ASSERT_EQ(card.connected(), SCARD_S_SUCCESS) << c.reader;
    for (const auto& step : c.steps) {
      // Both sides end up in ToHex form, so the spaces in the table don't matter. A failed
      // transmit yields an empty string and shows up as a mismatch.
      EXPECT_EQ(ToHex(card.Transmit(FromHex(step.command))), ToHex(FromHex(step.answer)))
          << c.reader << " " << step.command.substr(0, 16);
    }
  }
}

// A disconnect that resets the card powers it down and up again, which
// ends the session the code opened; one that leaves it keeps the session.
TEST_F(MemoryCardRigTest, ResetByPcscdForgetsThePresentedCode) {
  Client client;
  const char* reader = "ACS ACR38U 00 00";
  // Works on a raw handle because the test picks the disposition of each disconnect, while
  // Connection's destructor leaves the card as it is.
  auto transmit = [](SCARDHANDLE card, const std::string& command) {
    const vcard::Bytes apdu = FromHex(command);
    // Room for 256 data bytes and the two status bytes.
    vcard::Bytes answer(258);
    DWORD length = static_cast<DWORD>(answer.size());
    const LONG rv = SCardTransmit(card, SCARD_PCI_T0, apdu.data(), static_cast<DWORD>(apdu.size()),
                                  nullptr, answer.data(), &length);
    if (rv != SCARD_S_SUCCESS) return std::string("error");
    answer.resize(length);
    return ToHex(answer);
  };
  auto connect = [&] {
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(SCardConnect(client.context(), reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &card,
                           &protocol),
              SCARD_S_SUCCESS);
    return card;
  };
  SCARDHANDLE card = connect();
  EXPECT_EQ(transmit(card, "FF20000003 112233"), "071122339000");
  EXPECT_EQ(transmit(card, "FFD0004001 01"), "9000");
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  card = connect();
  EXPECT_EQ(transmit(card, "FFD0004001 02"), "9000");
  SCardDisconnect(card, SCARD_RESET_CARD);
  card = connect();
  // The write is refused with 6982 since the reset closed the session. The read after it needs no
  // code and still finds 02, so the reset kept the data and the refused 03 changed nothing.
  EXPECT_EQ(transmit(card, "FFD0004001 03"), "6982");
  EXPECT_EQ(transmit(card, "FFB0004001"), "029000");
  SCardDisconnect(card, SCARD_LEAVE_CARD);
}

}  // namespace
}  // namespace pcsc1c::rig
