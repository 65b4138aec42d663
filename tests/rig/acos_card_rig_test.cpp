// The ACOS emulator in a rig slot, seen through pcscd: its ATR offers T=0
// only, answers that wait for GET RESPONSE survive the trip, and a new card
// speed shows in the ATR once the card is reset.
#include <gtest/gtest.h>
#include <winscard.h>

#include <cstdlib>
#include <string>

#include "acos_terminal.h"
#include "pcsc_test_client.h"
#include "rig/rig.h"
#include "rig_fixture.h"
#include "support/hex.h"

namespace pcsc1c::rig {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Client;

// The tests depend on these values: the serial is read back from the card, and kc and kt are the
// keys given to Authenticate. kReader below is this reader name with the two numbers pcscd adds.
constexpr const char* kConfig = R"(
reader "ACS ACR38U-CCID"
card 0 acos3 version=324 serial=0102030405060708 stage=0 files=1 kc=C0C1C2C3C4C5C6C7 kt=D0D1D2D3D4D5D6D7
)";
constexpr const char* kReader = "ACS ACR38U-CCID 00 00";

// A card handle as a vcard::Card, so the test terminal talks through pcscd.
class PcscCard : public vcard::Card {
 public:
  // A failed connection is only recorded, so a test has to check connected() before using the
  // card. Both protocols are offered, which leaves the choice to what the card supports.
  PcscCard(const Client& client, const std::string& reader) {
    connected_ = SCardConnect(client.context(), reader.c_str(), SCARD_SHARE_SHARED,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle_, &protocol_);
  }
  ~PcscCard() override {
    // Leaving the card as it is avoids a reset on disconnect, and a handle that was never opened
    // is not closed.
    if (connected_ == SCARD_S_SUCCESS) SCardDisconnect(handle_, SCARD_LEAVE_CARD);
  }
  // A copy would disconnect the same handle a second time.
  PcscCard(const PcscCard&) = delete;
  PcscCard& operator=(const PcscCard&) = delete;

  LONG connected() const { return connected_; }
  DWORD protocol() const { return protocol_; }

  // Asks pcscd each time, so a changed ATR shows up after a reset. Empty bytes mean that the
  // status call failed.
  vcard::Bytes Atr() const override {
    BYTE atr[MAX_ATR_SIZE];
    DWORD atr_length = sizeof atr;
    DWORD state = 0, protocol = 0;
    if (SCardStatus(handle_, nullptr, nullptr, &state, &protocol, atr, &atr_length) !=
        SCARD_S_SUCCESS) {
      return {};
    }
    return vcard::Bytes(atr, atr + atr_length);
  }

  vcard::Bytes Apdu(const vcard::Bytes& command) override {
    BYTE response[300];
    DWORD length = sizeof response;
    // The request header has to match the protocol agreed at connect.
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    if (SCardTransmit(handle_, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                      response, &length) != SCARD_S_SUCCESS) {
      return {};
    }
    return vcard::Bytes(response, response + length);
  }

  // Keeps the same handle, so a terminal built on this card goes on working after the reset.
  LONG ResetCard() {
    return SCardReconnect(handle_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_RESET_CARD,
                          &protocol_);
  }

 private:
  SCARDHANDLE handle_ = 0;
  DWORD protocol_ = 0;
  LONG connected_;
};

class AcosCardRigTest : public testing::RigFixture {
 protected:
  AcosCardRigTest() : RigFixture(kConfig) {}
};

TEST_F(AcosCardRigTest, ServesAT0CardWhoseAtrFollowsItsSpeedFile) {
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  // BE announces TA1, TB1, TD1 and 14 historical bytes. TA1 is the speed, 11; TD1 is 00, which
  // means T=0 alone. Version 324 appears as 03 18, since 0x18 is 24.
  EXPECT_EQ(ToHex(client.StateOf(kReader).atr),
            "3BBE110000410138"
            "0318"
            "000001"
            "000000"
            "00"
            "9000");
  PcscCard card(client, kReader);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  EXPECT_EQ(card.protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
  vcard::testing::AcosTerminal terminal(card);
  EXPECT_EQ(terminal.Send("80A4000002FF00"), "9000");
  EXPECT_EQ(terminal.Send("80B2000008"), "01020304050607089000");
  EXPECT_EQ(terminal.Send("80A4000002FF07"), "9000");
  // Writes the new speed, 96, into file FF07. The ATR still starts 3BBE11 afterwards and shows the
  // new third byte only after the reset.
  EXPECT_EQ(terminal.Send("80D2000001 96"), "9000");
  EXPECT_EQ(ToHex(card.Atr()).substr(0, 6), "3BBE11");

  ASSERT_EQ(card.ResetCard(), SCARD_S_SUCCESS);
  EXPECT_EQ(ToHex(card.Atr()).substr(0, 6), "3BBE96");
  EXPECT_EQ(card.protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
  EXPECT_EQ(terminal.Send("80A4000002FF00"), "9000");
}

TEST_F(AcosCardRigTest, AuthenticatesAndSpeaksSecureMessagingThroughPcscd) {
  Client client;
  PcscCard card(client, kReader);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  vcard::testing::AcosTerminal terminal(card);
  // A 256-byte binary file 0005.
  EXPECT_EQ(terminal.Send("80A4000002FF04"), "9000");
  EXPECT_EQ(terminal.Send("80D2000007 0100000000 0580"), "9000");
  EXPECT_EQ(terminal.Send("80A4000002 0005"), "9100");
  // The 61 08 answer means that eight more bytes wait for GET RESPONSE, the exchange that must
  // survive the trip through pcscd.
  ASSERT_EQ(terminal.Authenticate(FromHex("C0C1C2C3C4C5C6C7"), FromHex("D0D1D2D3D4D5D6D7"),
                                  {1, 2, 3, 4, 5, 6, 7, 8}),
            "6108");
  EXPECT_TRUE(terminal.proof_matches);
  // Empties the command log, so that only the secure exchange below is counted.
  rig_.CardIn(rig_.FindSlot(kReader))->Clear();
  // 17 bytes, the 0x11 in both command headers.
  const std::string secret = "5345435245542D31323334353637383930";
  EXPECT_EQ(terminal.Secure("80D0001011" + secret), "9000");
  EXPECT_EQ(terminal.Secure("80B0001011"), secret + "9000");
  const auto commands = rig_.CardIn(rig_.FindSlot(kReader))->Commands();
  EXPECT_EQ(commands.size(), 4u);  // two wrapped commands, two GET RESPONSEs
  for (const auto& command : commands) {
    // The first eight bytes of the secret must not appear in clear in any command the card
    // received.
    EXPECT_EQ(ToHex(command).find(secret.substr(0, 16)), std::string::npos) << ToHex(command);
  }
}

}  // namespace
}  // namespace pcsc1c::rig
