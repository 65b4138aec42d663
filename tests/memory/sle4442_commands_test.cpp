/*
 * Checks the SLE4442 functions that plan chunks, build reader commands and judge the answers,
 * without the card object. Ranges go through a read or write plan, which depends on the reader
 * family, then through a command builder, and the answer through a check that raises a coded error
 * on a mismatch. Most tests are tables of input and expected result. Two of them send the commands
 * for a whole card to AcsCard, a small model with a memory image, to show that plan, command and
 * answer fit together.
 */
#include "cards/memory/sle4442_commands.h"

#include <gtest/gtest.h>

#include <numeric>

#include "cards/memory/protection_mask.h"
#include "memory/memory_test_support.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::Coded;
using testing::FromHex;
using testing::kNone;
using testing::Refusal;
using testing::RefusalOf;
using testing::ToHex;

constexpr char kSource[] = "PCSCCard_SLE4442";
const Refusal kInvalid = Coded(CodedError::InvalidParameter, kSource);
const Refusal kUnexpected = Coded(CodedError::UnexpectedResponse, kSource);
const Refusal kWrongPin = Coded(CodedError::AccessCodeIncorrect, kSource);
const Refusal kBlocked = Coded(CodedError::AccessCodeBlocked, kSource);

const Bytes kPin = FromHex("A1 B2 C3");

// The address takes one byte, the fourth of the command, as the card has 256 bytes. Reading the
// protection mask depends on the firmware: B2 with length 4 on CCID, B0 with length 0 on ACR38.
TEST(Sle4442Commands, BytesOnTheWire) {
  Bytes data(128);
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  Bytes offer(32, 0x5A);
  const struct {
    const char* name;
    Bytes apdu;
    std::string expected;
  } cases[] = {
      {"present PIN", Sle4442PresentPinApdu(kPin), "FF20000003A1B2C3"},
      {"change PIN", Sle4442ChangePinApdu(FromHex("00 FF 10")), "FFD200010300FF10"},
      {"read", Sle4442ReadApdu({0x20, 0x10}), "FFB0002010"},
      {"read upper half", Sle4442ReadApdu({128, 128}), "FFB0008080"},
      {"read the last byte", Sle4442ReadApdu({255, 1}), "FFB000FF01"},
      {"read 255", Sle4442ReadApdu({0, 255}), "FFB00000FF"},
      {"write", Sle4442WriteApdu(0x40, FromHex("DE AD")), "FFD0004002DEAD"},
      {"write lower half", Sle4442WriteApdu(0, data), "FFD0000080" + ToHex(data)},
      {"read protection, CCID", Sle4442ReadProtectionApdu(AcsFirmware::Ccid), "FFB2000004"},
      {"read protection, ACR38", Sle4442ReadProtectionApdu(AcsFirmware::Acr38), "FFB0000000"},
      {"write protection", Sle4442WriteProtectionApdu(offer), "FFD1000020" + ToHex(offer)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(c.apdu), c.expected) << c.name;
  // Five header bytes and one offered byte for each of the 32 that can be protected.
  EXPECT_EQ(Sle4442WriteProtectionApdu(offer).size(), 37u);
}

// A length of 256 does not fit the single length byte, so a whole card has to be split by a plan
// before a command is built. The ends are checked too: 200+57 would reach 257.
TEST(Sle4442Commands, BuildersRefuseWhatCannotBeSent) {
  const Bytes two(2), four(4), big(256), tail(57), thirtyOne(31);
  const struct {
    const char* name;
    std::function<void()> build;
  } cases[] = {
      {"short PIN", [&] { Sle4442PresentPinApdu(two); }},
      {"long PIN", [&] { Sle4442PresentPinApdu(four); }},
      {"no PIN", [&] { Sle4442PresentPinApdu({}); }},
      {"short new PIN", [&] { Sle4442ChangePinApdu(two); }},
      {"empty read",
       [&] {
         Sle4442ReadApdu({0, 0});
       }},
      {"unsplit whole-card read",
       [&] {
         Sle4442ReadApdu({0, 256});
       }},
      {"read past the end",
       [&] {
         Sle4442ReadApdu({200, 57});
       }},
      {"unsplit whole-card write", [&] { Sle4442WriteApdu(0, big); }},
      {"write past the end", [&] { Sle4442WriteApdu(200, tail); }},
      {"empty write", [&] { Sle4442WriteApdu(0, {}); }},
      {"short protection offer", [&] { Sle4442WriteProtectionApdu(thirtyOne); }},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(c.build), kInvalid) << c.name;
}

struct PlanCase {
  ReaderFamily family;
  std::uint8_t address;
  // Wider than the address because 256, the whole card, is a valid length that eight bits cannot
  // hold.
  std::uint32_t length;
  ChunkPlan plan;
};

// ACS splits at the full 256 bytes only, so 255 still go out in one command. The OMNIKEY limit
// counts from the start address: 253 bytes from 3 become 252 at 3 and 1 at 255.
TEST(Sle4442Commands, ReadPlans) {
  const PlanCase cases[] = {
      // ACS: a whole card in halves, the upper one first; anything less at once.
      {ReaderFamily::ACS, 0, 256, {{128, 128}, {0, 128}}},
      {ReaderFamily::ACS, 0, 255, {{0, 255}}},
      {ReaderFamily::ACS, 1, 255, {{1, 255}}},
      {ReaderFamily::ACS, 200, 56, {{200, 56}}},
      {ReaderFamily::ACS, 255, 1, {{255, 1}}},
      // OMNIKEY: 252 bytes a call at most.
      {ReaderFamily::OMNIKEY, 0, 256, {{0, 252}, {252, 4}}},
      {ReaderFamily::OMNIKEY, 10, 200, {{10, 200}}},
      {ReaderFamily::OMNIKEY, 0, 252, {{0, 252}}},
      {ReaderFamily::OMNIKEY, 0, 253, {{0, 252}, {252, 1}}},
      {ReaderFamily::OMNIKEY, 3, 253, {{3, 252}, {255, 1}}},
      {ReaderFamily::SCM, 0, 256, {{0, 256}}},
      {ReaderFamily::SCM, 255, 1, {{255, 1}}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(Sle4442ReadPlan(c.family, c.address, c.length), c.plan)
        << static_cast<int>(c.family) << " " << int{c.address} << "+" << c.length;
  }
}

// On ACS the halves go in the opposite order to the read, lower one first.
TEST(Sle4442Commands, WritePlans) {
  const PlanCase cases[] = {
      {ReaderFamily::ACS, 0, 256, {{0, 128}, {128, 128}}},
      {ReaderFamily::ACS, 0, 255, {{0, 255}}},
      {ReaderFamily::ACS, 255, 1, {{255, 1}}},
      // The OMNIKEY library writes the whole card in one call.
      {ReaderFamily::OMNIKEY, 0, 256, {{0, 256}}},
      {ReaderFamily::SCM, 0, 256, {{0, 256}}},
      {ReaderFamily::SCM, 100, 7, {{100, 7}}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(Sle4442WritePlan(c.family, c.address, c.length), c.plan)
        << static_cast<int>(c.family) << " " << int{c.address} << "+" << c.length;
  }
}

// Address 255 with length 0xFFFFFFFF adds up to 254 in 32 bits and would look valid to a plain
// sum. ReaderFamily::Other is in the list to show that a bad range is reported before the
// unsupported reader.
TEST(Sle4442Commands, RangesAreRefusedBeforeTheFamilyIsConsidered) {
  const std::pair<std::uint8_t, std::uint32_t> refused[] = {
      {200, 57},         {0, 0}, {0, 257}, {1, 256}, {255, 2}, {0, static_cast<std::uint32_t>(-1)},
      {255, 0xFFFFFFFF},
  };
  const ReaderFamily families[] = {ReaderFamily::ACS, ReaderFamily::OMNIKEY, ReaderFamily::SCM,
                                   ReaderFamily::Other};
  for (const auto& [address, length] : refused) {
    EXPECT_EQ(RefusalOf([&] { CheckSle4442Range(address, length); }), kInvalid);
    for (ReaderFamily family : families) {
      // Names the family and range in the failure text of both expectations below.
      SCOPED_TRACE(::testing::Message()
                   << static_cast<int>(family) << " " << int{address} << "+" << length);
      EXPECT_EQ(RefusalOf([&] { Sle4442ReadPlan(family, address, length); }), kInvalid);
      EXPECT_EQ(RefusalOf([&] { Sle4442WritePlan(family, address, length); }), kInvalid);
    }
  }
  // 200+56 ends exactly at 256 and is the largest range allowed from that address.
  EXPECT_EQ(RefusalOf([] { CheckSle4442Range(200, 56); }), kNone);
  const Refusal unsupported = Coded(CodedError::ReaderTypeNotSupported, kSource);
  EXPECT_EQ(RefusalOf([] { Sle4442ReadPlan(ReaderFamily::Other, 0, 1); }), unsupported);
  EXPECT_EQ(RefusalOf([] { Sle4442WritePlan(ReaderFamily::Other, 0, 256); }), unsupported);
}

// An SLE4442 behind an ACS reader, as far as reads and writes go: answers
// the read and write commands from its image and keeps what it was sent.
class AcsCard {
 public:
  // Each byte holds its own address, so a misplaced chunk shows up in a comparison.
  AcsCard() : image_(256) { std::iota(image_.begin(), image_.end(), std::uint8_t{0}); }

  // Takes address and length from the fourth and fifth command bytes and treats an instruction
  // other than B0 as a write. The command must have its full header and stay within the 256 bytes,
  // because nothing is checked here.
  Bytes Exchange(const Bytes& apdu) {
    sent_.push_back(ToHex(apdu, " "));
    const std::size_t address = apdu[3], length = apdu[4];
    if (apdu[1] == 0xB0) {
      Bytes answer(image_.begin() + static_cast<std::ptrdiff_t>(address),
                   image_.begin() + static_cast<std::ptrdiff_t>(address + length));
      answer.insert(answer.end(), {0x90, 0x00});
      return answer;
    }
    // Stores as many bytes as follow the header; the length byte is not used for a write.
    std::copy(apdu.begin() + 5, apdu.end(), image_.begin() + static_cast<std::ptrdiff_t>(address));
    return {0x90, 0x00};
  }

  Bytes image_;
  std::vector<std::string> sent_;
};

TEST(Sle4442Commands, AWholeCardReadComesBackInAddressOrder) {
  AcsCard card;
  Bytes data(256);
  for (const MemoryChunk& chunk : Sle4442ReadPlan(ReaderFamily::ACS, 0, 256)) {
    const Bytes answer = card.Exchange(Sle4442ReadApdu(chunk));
    const auto got = Sle4442ReadData(answer, chunk.length);
    // Each part is placed by the chunk's address, since the upper half is the first to arrive.
    std::copy(got.begin(), got.end(), data.begin() + chunk.address);
  }
  EXPECT_EQ(card.sent_, (std::vector<std::string>{"FF B0 00 80 80", "FF B0 00 00 80"}));
  EXPECT_EQ(data, card.image_);
}

TEST(Sle4442Commands, AWholeCardWriteGoesLowerHalfFirst) {
  AcsCard card;
  Bytes data(256);
  // Fills the data from 255 down to 0. Byte i is then 255 - i, which never equals the i held by
  // the new card, so a byte that was not written cannot go unnoticed.
  std::iota(data.rbegin(), data.rend(), std::uint8_t{0});
  for (const MemoryChunk& chunk : Sle4442WritePlan(ReaderFamily::ACS, 0, 256)) {
    const auto part = std::span(data).subspan(chunk.address, chunk.length);
    // Raises on anything but a good answer, which would end the test before the second half is
    // sent.
    CheckSle4442WriteAnswer(
        card.Exchange(Sle4442WriteApdu(static_cast<std::uint8_t>(chunk.address), part)));
  }
  ASSERT_EQ(card.sent_.size(), 2u);
  // Fourteen characters are the five header bytes as hex pairs with four spaces between them.
  EXPECT_EQ(card.sent_[0].substr(0, 14), "FF D0 00 00 80");
  EXPECT_EQ(card.sent_[1].substr(0, 14), "FF D0 00 80 80");
  EXPECT_EQ(card.image_, data);
}

// CCID answers in two bytes with the counter in the low one: 07 is success, 00 is blocked even
// after 90, and 90 06 is a wrong PIN. ACR38 answers in six, and a counter of 00 is judged before
// the echo and status word, as the row of six zeros shows. A wrong size is unexpected, not a wrong
// PIN.
TEST(Sle4442Commands, PinAnswers) {
  const struct {
    AcsFirmware firmware;
    const char* answer;
    Refusal refusal;
  } cases[] = {
      {AcsFirmware::Ccid, "90 07", kNone},
      {AcsFirmware::Ccid, "63 00", kBlocked},
      {AcsFirmware::Ccid, "63 03", kWrongPin},
      {AcsFirmware::Ccid, "90 06", kWrongPin},
      {AcsFirmware::Ccid, "90 00", kBlocked},
      {AcsFirmware::Ccid, "07", kUnexpected},
      {AcsFirmware::Ccid, "07 A1 B2 C3 90 00", kUnexpected},
      {AcsFirmware::Ccid, "", kUnexpected},
      {AcsFirmware::Acr38, "07 A1 B2 C3 90 00", kNone},
      {AcsFirmware::Acr38, "03 A1 B2 C3 90 00", kWrongPin},
      {AcsFirmware::Acr38, "07 A1 B2 C4 90 00", kWrongPin},
      {AcsFirmware::Acr38, "07 A1 B2 C3 63 00", kWrongPin},
      {AcsFirmware::Acr38, "00 A1 B2 C3 90 00", kBlocked},
      {AcsFirmware::Acr38, "00 00 00 00 00 00", kBlocked},
      {AcsFirmware::Acr38, "90 07", kUnexpected},
      {AcsFirmware::Acr38, "07 A1 B2 C3 90 00 00", kUnexpected},
  };
  for (const auto& c : cases) {
    const Bytes answer = FromHex(c.answer);
    EXPECT_EQ(RefusalOf([&] { CheckSle4442PinAnswer(c.firmware, kPin, answer); }), c.refusal)
        << (c.firmware == AcsFirmware::Ccid ? "CCID " : "ACR38 ") << c.answer;
  }
}

// A read of 3 bytes needs an answer of 5. Data shorter than asked is refused even with 90 00, and
// an empty answer to a write does not pass as success.
TEST(Sle4442Commands, ReadAndWriteAnswers) {
  const Bytes good = FromHex("11 22 33 90 00");
  const auto data = Sle4442ReadData(good, 3);
  EXPECT_EQ(Bytes(data.begin(), data.end()), FromHex("112233"));
  const Bytes shortAnswer = FromHex("11 22 90 00"), failed = FromHex("11 22 33 6A 82");
  EXPECT_EQ(RefusalOf([&] { Sle4442ReadData(shortAnswer, 3); }), kUnexpected);
  EXPECT_EQ(RefusalOf([&] { Sle4442ReadData(failed, 3); }), kUnexpected);
  const Bytes written = FromHex("90 00"), refused = FromHex("65 81");
  EXPECT_EQ(RefusalOf([&] { CheckSle4442WriteAnswer(written); }), kNone);
  EXPECT_EQ(RefusalOf([&] { CheckSle4442WriteAnswer(refused); }), kUnexpected);
  EXPECT_EQ(RefusalOf([&] { CheckSle4442WriteAnswer({}); }), kUnexpected);
}

// The first byte carries bits 0 to 7, so F0 FF FF 7F gives 0x7FFFFFF0. The answer has to be
// exactly six bytes, and sizes of five and seven are refused.
TEST(Sle4442Commands, MaskAnswers) {
  const std::pair<const char*, std::uint32_t> masks[] = {
      {"FF FF FF FF 90 00", 0xFFFFFFFF},
      {"F0 FF FF 7F 90 00", 0x7FFFFFF0},
      {"00 00 00 00 90 00", 0},
  };
  for (const auto& [answer, mask] : masks) {
    const Bytes bytes = FromHex(answer);
    EXPECT_EQ(Sle4442MaskFromAnswer(bytes), mask) << answer;
  }
  for (const char* answer : {"FF FF FF 90 00", "FF FF FF FF FF 90 00", "FF FF FF FF 6A 81", ""}) {
    const Bytes bytes = FromHex(answer);
    EXPECT_EQ(RefusalOf([&] { Sle4442MaskFromAnswer(bytes); }), kUnexpected) << answer;
  }
}

TEST(Sle4442Commands, ProtectionOfferOnTheWire) {
  Bytes card(32);
  std::iota(card.begin(), card.end(), std::uint8_t{0});
  // Protect bytes 0 and 31: those go as they are, the rest complemented.
  const Bytes apdu = Sle4442WriteProtectionApdu(Sle4442ProtectionOffer(0x7FFFFFFE, card));
  // Bit 0 of the mask is clear, so byte 0 goes as 00; bytes 1 and 2 go complemented as FE and FD.
  EXPECT_EQ(ToHex(std::span(apdu).first(8)),
            "FFD1000020"
            "00FEFD");
  // Byte 31 is offered with its stored value 1F because bit 31 is clear.
  EXPECT_EQ(apdu.back(), 0x1F);
  // All ones protects nothing, yet the command still offers all 32 bytes.
  const Bytes none = Sle4442WriteProtectionApdu(Sle4442ProtectionOffer(0xFFFFFFFF, card));
  // The complements of the first and last stored bytes, 00 and 1F.
  EXPECT_EQ(none[5], 0xFF);
  EXPECT_EQ(none.back(), 0xE0);
}

}  // namespace
}  // namespace pcsc1c
