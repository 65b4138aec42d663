// The memory chips' own rules, driven directly through the interface their
// reader firmware uses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/hex.h"
#include "vcard/card_registry.h"
#include "vcard/sle4428_card.h"
#include "vcard/sle4442_card.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

std::optional<MemoryRefusal> RefusalOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const MemoryRefused& e) {
    return e.refusal();
  }
  return std::nullopt;
}

std::unique_ptr<MemoryCard> Make(MemoryCardKind kind, unsigned attempts) {
  if (kind == MemoryCardKind::kSle4442) {
    Sle4442Options options;
    options.psc = FromHex("112233");
    options.attempts = attempts;
    return std::make_unique<Sle4442Card>(options);
  }
  Sle4428Options options;
  options.psc = FromHex("1234");
  options.attempts = attempts;
  return std::make_unique<Sle4428Card>(options);
}

struct Chip {
  const char* name;
  MemoryCardKind kind;
  const char* pin;
  const char* wrong_pin;
  // The counter after each wrong code from a full one, down to blocked.
  std::vector<std::uint8_t> counters;
  std::uint8_t full;
};

void PrintTo(const Chip& chip, std::ostream* os) { *os << chip.name; }

const Chip kChips[] = {
    {"sle4442", MemoryCardKind::kSle4442, "112233", "000000", {0x03, 0x01, 0x00}, 0x07},
    {"sle4428",
     MemoryCardKind::kSle4428,
     "1234",
     "0000",
     {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00},
     0xFF},
};

class MemoryChipTest : public ::testing::TestWithParam<Chip> {
 protected:
  std::unique_ptr<MemoryCard> card_ =
      Make(GetParam().kind, static_cast<unsigned>(GetParam().counters.size()));
  const Bytes pin_ = FromHex(GetParam().pin);
  const Bytes wrong_ = FromHex(GetParam().wrong_pin);
};

TEST_P(MemoryChipTest, ReadsNeedNothingWritesNeedTheCodeSincePowerUp) {
  EXPECT_EQ(ToHex(card_->Read(16, 4)), "FFFFFFFF");
  EXPECT_EQ(RefusalOf([&] { card_->Write(16, FromHex("0102")); }), MemoryRefusal::kPinRequired);
  EXPECT_EQ(RefusalOf([&] { card_->CompareAndProtect(16, FromHex("FF")); }),
            MemoryRefusal::kPinRequired);
  EXPECT_EQ(ToHex(card_->Read(16, 4)), "FFFFFFFF");
  ASSERT_EQ(card_->PresentPin(pin_), GetParam().full);
  ASSERT_TRUE(card_->PinPresented());
  card_->Write(16, FromHex("0102"));
  EXPECT_EQ(ToHex(card_->Read(15, 4)), "FF0102FF");
  // Power-off forgets the code; the data stays.
  card_->PowerOff();
  card_->PowerOn();
  EXPECT_FALSE(card_->PinPresented());
  EXPECT_EQ(RefusalOf([&] { card_->Write(16, FromHex("03")); }), MemoryRefusal::kPinRequired);
  EXPECT_EQ(ToHex(card_->Read(16, 2)), "0102");
}

TEST_P(MemoryChipTest, EachWrongCodeCostsABitUntilTheCardIsBlocked) {
  for (const std::uint8_t counter : GetParam().counters) {
    EXPECT_EQ(card_->PresentPin(wrong_), counter);
    EXPECT_EQ(card_->ErrorCounter(), counter);
    EXPECT_FALSE(card_->PinPresented());
  }
  EXPECT_TRUE(card_->Blocked());
  // Blocked for good: the right code is not even compared, and nothing that
  // needs a session goes through, across power cycles.
  EXPECT_EQ(card_->PresentPin(pin_), 0x00);
  EXPECT_FALSE(card_->PinPresented());
  card_->Reset();
  EXPECT_EQ(card_->PresentPin(pin_), 0x00);
  EXPECT_EQ(RefusalOf([&] { card_->Write(0, FromHex("00")); }), MemoryRefusal::kBlocked);
  EXPECT_EQ(RefusalOf([&] { card_->ChangePin(pin_); }), MemoryRefusal::kBlocked);
  EXPECT_EQ(RefusalOf([&] { card_->CompareAndProtect(0, FromHex("FF")); }),
            MemoryRefusal::kBlocked);
  EXPECT_EQ(ToHex(card_->Read(0, 2)), "FFFF");
}

TEST_P(MemoryChipTest, TheRightCodeRefillsTheCounterEvenOnTheLastAttempt) {
  const auto& counters = GetParam().counters;
  for (std::size_t i = 0; i + 1 < counters.size(); ++i) card_->PresentPin(wrong_);
  ASSERT_EQ(card_->ErrorCounter(), 0x01);
  // The bit is spent before the compare, which then refills the counter.
  EXPECT_EQ(card_->PresentPin(pin_), GetParam().full);
  EXPECT_TRUE(card_->PinPresented());
  // A failed attempt closes the session it had.
  EXPECT_EQ(card_->PresentPin(wrong_), counters[0]);
  EXPECT_FALSE(card_->PinPresented());
}

TEST_P(MemoryChipTest, ProtectionComparesAndCannotBeUndone) {
  card_->PresentPin(pin_);
  card_->Write(4, FromHex("A1A2A3"));
  // Only the bytes offered with their stored value get protected.
  card_->CompareAndProtect(4, FromHex("A100A3"));
  EXPECT_FALSE(card_->Writable(4));
  EXPECT_TRUE(card_->Writable(5));
  EXPECT_FALSE(card_->Writable(6));
  EXPECT_EQ(ToHex(card_->ProtectionBits(0, 8)), "AF");
  // A write that would change a protected byte changes nothing at all; one
  // that leaves them as they are goes through.
  EXPECT_EQ(RefusalOf([&] { card_->Write(3, FromHex("00000000")); }), MemoryRefusal::kProtected);
  EXPECT_EQ(ToHex(card_->Read(3, 4)), "FFA1A2A3");
  card_->Write(3, FromHex("00A155A3"));
  EXPECT_EQ(ToHex(card_->Read(3, 4)), "00A155A3");
  // Nothing brings the bit back: not another compare, not a power cycle.
  card_->CompareAndProtect(4, FromHex("00"));
  card_->Reset();
  card_->PresentPin(pin_);
  EXPECT_FALSE(card_->Writable(4));
  EXPECT_EQ(RefusalOf([&] { card_->Write(4, FromHex("00")); }), MemoryRefusal::kProtected);
}

TEST_P(MemoryChipTest, ChangedCodeTakesOverAfterPowerUp) {
  const Bytes next(pin_.size(), 0x5A);
  EXPECT_EQ(RefusalOf([&] { card_->ChangePin(next); }), MemoryRefusal::kPinRequired);
  card_->PresentPin(pin_);
  EXPECT_EQ(RefusalOf([&] { card_->ChangePin(FromHex("01")); }), MemoryRefusal::kWrongLength);
  card_->ChangePin(next);
  card_->Reset();
  EXPECT_EQ(card_->PresentPin(pin_), GetParam().counters[0]);
  EXPECT_EQ(card_->PresentPin(next), GetParam().full);
  EXPECT_EQ(ToHex(card_->VisiblePin()), ToHex(next));
}

TEST_P(MemoryChipTest, RangesEndAtTheChip) {
  const std::size_t size = card_->Size();
  card_->PresentPin(pin_);
  EXPECT_EQ(card_->Read(size - 2, 2).size(), 2u);
  EXPECT_EQ(RefusalOf([&] { card_->Read(size - 2, 3); }), MemoryRefusal::kOutOfRange);
  EXPECT_EQ(RefusalOf([&] { card_->Read(size, 1); }), MemoryRefusal::kOutOfRange);
  EXPECT_EQ(RefusalOf([&] { card_->Read(0, 0); }), MemoryRefusal::kWrongLength);
  EXPECT_EQ(RefusalOf([&] { card_->Write(size - 1, FromHex("0000")); }),
            MemoryRefusal::kOutOfRange);
  const std::size_t protectable = card_->ProtectableSize();
  EXPECT_EQ(RefusalOf([&] { card_->CompareAndProtect(protectable - 1, FromHex("FFFF")); }),
            MemoryRefusal::kOutOfRange);
  EXPECT_EQ(RefusalOf([&] { card_->PresentPin(FromHex("00")); }), MemoryRefusal::kWrongLength);
  // A code of the wrong size costs no attempt.
  EXPECT_EQ(card_->ErrorCounter(), GetParam().full);
}

INSTANTIATE_TEST_SUITE_P(Chips, MemoryChipTest, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<Chip>& p) {
                           return std::string(p.param.name);
                         });

TEST(Sle4442Card, ProtectionCoversOnlyTheFirst32Bytes) {
  Sle4442Card card({{}, FromHex("112233"), 3, {0, 31}});
  EXPECT_EQ(ToHex(card.ProtectionBits(0, 32)), "FEFFFF7F");
  card.PresentPin(FromHex("112233"));
  EXPECT_EQ(RefusalOf([&] { card.CompareAndProtect(32, FromHex("FF")); }),
            MemoryRefusal::kOutOfRange);
  EXPECT_TRUE(card.Writable(32));
  card.Write(30, FromHex("FFFF00"));
  EXPECT_EQ(RefusalOf([&] { card.Write(31, FromHex("00")); }), MemoryRefusal::kProtected);
}

TEST(Sle4428Card, CounterAndCodeLiveAtTheEndOfMemory) {
  Sle4428Card card({FromHex("C0C1"), FromHex("1234"), 2, {}});
  // The code reads as zeros until presented; the counter always shows.
  EXPECT_EQ(ToHex(card.Read(1020, 4)), "FF030000");
  EXPECT_EQ(ToHex(card.Read(0, 3)), "C0C1FF");
  EXPECT_EQ(card.PresentPin(FromHex("1234")), 0xFF);
  EXPECT_EQ(ToHex(card.Read(1020, 4)), "FFFF1234");
  // With a session the counter is a byte like any other.
  card.Write(1021, FromHex("01"));
  EXPECT_EQ(card.ErrorCounter(), 0x01);
  // A protected code byte keeps the code from changing.
  card.CompareAndProtect(1023, FromHex("34"));
  EXPECT_EQ(RefusalOf([&] { card.ChangePin(FromHex("5678")); }), MemoryRefusal::kProtected);
  EXPECT_EQ(ToHex(card.ProtectionBits(1016, 8)), "7F");
}

// Config settings reach the chip, and a bad one is refused by name.
TEST(MemoryCardRegistry, SettingsOfAConfigLine) {
  const auto& registry = CardRegistry::Builtin();
  auto card = registry.Create("sle4428", {{"reader", "acr38"},
                                          {"memory", "0102"},
                                          {"psc", "ABCD"},
                                          {"counter", "1"},
                                          {"protect", "0,2-3"}});
  EXPECT_EQ(ToHex(card->Atr()), "3B0492231091");
  // ACR38, SLE4428: FF B0 reads data with protection bits.
  EXPECT_EQ(ToHex(card->Apdu(FromHex("FFB0000004"))),
            "0102FFFF"
            "02"
            "9000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("FFB203FD03"))), "0100009000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("FF20000002ABCD"))), "FFABCD9000");
  EXPECT_EQ(ToHex(registry.Create("sle4442", {{"reader", "ccid"}})->Atr()), "3B04A2131091");

  const std::map<std::string, std::string> bad[] = {
      {{"reader", "acr122"}},
      {},
      {{"reader", "ccid"}, {"psc", "1122"}},
      {{"reader", "ccid"}, {"counter", "4"}},
      {{"reader", "ccid"}, {"protect", "32"}},
      {{"reader", "ccid"}, {"protect", "5-2"}},
      {{"reader", "ccid"}, {"protect", "x"}},
      {{"reader", "ccid"}, {"memory", std::string(514, 'F')}},
      {{"reader", "ccid"}, {"pin", "112233"}},
  };
  for (const auto& params : bad) {
    EXPECT_THROW(registry.Create("sle4442", params), std::invalid_argument)
        << (params.empty() ? "no reader" : params.rbegin()->first);
  }
  EXPECT_THROW(registry.Create("sle4428", {{"reader", "ccid"}, {"memory", std::string(2044, 'F')}}),
               std::invalid_argument);
  EXPECT_THROW(registry.Create("sle4428", {{"reader", "ccid"}, {"counter", "9"}}),
               std::invalid_argument);
}

}  // namespace
}  // namespace pcsc1c::vcard
