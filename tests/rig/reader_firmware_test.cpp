/*
 * Checks which commands ReaderFirmware answers itself and which it hands to the card, and what
 * RecordingCard remembers. In the main test an EchoCard sits at the bottom, a RecordingCard around
 * it logs what arrives, and the firmware is on top, so the log proves what got past the reader.
 */
#include "vcard/reader_firmware.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "vcard/recording_card.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;

// Answers every command with its own INS, so tests see what got through.
class EchoCard : public Card {
 public:
  Bytes Atr() const override { return FromHex("3B00"); }
  // Needs at least two bytes; the lone FF in the table below is answered by the firmware and
  // doesn't get here.
  Bytes Apdu(const Bytes& command) override { return {command[1], 0x90, 0x00}; }
  Bytes Uid() const override { return FromHex("AABBCCDD"); }
};

TEST(ReaderFirmware, OwnsClassFfAndRelaysEverythingElse) {
  auto inner = std::make_shared<RecordingCard>(std::make_shared<EchoCard>());
  ReaderFirmware firmware(inner);
  // An empty Response goes out as 9000, and a thrown StatusWordError as its own status: two data
  // bytes instead of six give 6700.
  firmware.On(0x82, [](const CommandApdu& apdu) -> Response {
    if (apdu.data.size() != 6) throw StatusWordError(sw::kWrongLength);
    return {};
  });
  struct Case {
    const char* command;
    const char* response;
  };
  // FFCA is answered with the card's Uid() without an APDU to the card, and FF86, which has no
  // handler, gives 6D00.
  const Case cases[] = {
      {"00A40400", "A4 9000"},
      {"80CA0000", "CA 9000"},
      {"FFCA000000", "AABBCCDD 9000"},
      {"FF82000006 FFFFFFFFFFFF", "9000"},
      {"FF82000002 FFFF", "6700"},
      {"FF86000000", "6D00"},
      {"FF", "6700"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firmware.Apdu(FromHex(c.command)), FromHex(c.response)) << c.command;
  }
  // Only the two commands outside class FF reached the card.
  EXPECT_EQ(inner->Commands(), (std::vector<Bytes>{FromHex("00A40400"), FromHex("80CA0000")}));
}

TEST(ReaderFirmware, PassesCardPropertiesThrough) {
  ReaderFirmware firmware(std::make_shared<EchoCard>());
  EXPECT_EQ(firmware.Atr(), FromHex("3B00"));
  EXPECT_EQ(firmware.Uid(), FromHex("AABBCCDD"));
}

TEST(RecordingCard, KeepsExchangesAndPowerOns) {
  RecordingCard card(std::make_shared<EchoCard>());
  card.PowerOn();
  card.Apdu(FromHex("00B00000"));
  card.PowerOn();
  ASSERT_EQ(card.Exchanges().size(), 1u);
  EXPECT_EQ(card.Exchanges()[0].command, FromHex("00B00000"));
  EXPECT_EQ(card.Exchanges()[0].response, FromHex("B09000"));
  EXPECT_EQ(card.PowerOns(), 2u);
  card.Clear();
  EXPECT_TRUE(card.Exchanges().empty());
  EXPECT_EQ(card.PowerOns(), 0u);
}

}  // namespace
}  // namespace pcsc1c::vcard
