/*
 * Checks the SLE4428 command builders, chunk plans and answer checks as plain functions, with no
 * reader or card behind them. A plan splits a range into chunks, a builder turns one chunk into
 * command bytes, and the answer checks take data out of the reply or raise a coded error. The
 * tests compare exact bytes, plans and refusals, and one test puts plan and builder together and
 * replays the commands into a memory image. The functions share no state, so the tests can run in
 * any order.
 */
#include "cards/memory/sle4428_commands.h"

#include <gtest/gtest.h>

#include <numeric>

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

constexpr char kSource[] = "PCSCCard_SLE4428";
// A refusal equals another only if both the code and the source agree, so an error raised under
// another card's name would fail the test.
const Refusal kInvalid = Coded(CodedError::InvalidParameter, kSource);
const Refusal kUnexpected = Coded(CodedError::UnexpectedResponse, kSource);

const Bytes kPin = FromHex("12 34");

TEST(Sle4428Commands, BytesOnTheWire) {
  // 255 bytes is the most a one-byte length field can state, so this is the longest write command.
  Bytes data(255, 0xA5);
  const struct {
    const char* name;
    Bytes apdu;
    std::string expected;
  } cases[] = {
      {"present PIN", Sle4428PresentPinApdu(kPin), "FF200000021234"},
      {"read, CCID", Sle4428ReadApdu(AcsFirmware::Ccid, {1020, 1}), "FFB003FC01"},
      {"read, ACR38", Sle4428ReadApdu(AcsFirmware::Acr38, {1020, 1}), "FFB203FC01"},
      {"read 255 from 510", Sle4428ReadApdu(AcsFirmware::Ccid, {510, 255}), "FFB001FEFF"},
      {"write", Sle4428WriteApdu(0x1FE, FromHex("01 02 03")), "FFD001FE03010203"},
      {"write 255", Sle4428WriteApdu(0, data), "FFD00000FF" + ToHex(data)},
      {"protect bit, CCID", Sle4428ReadProtectBitApdu(AcsFirmware::Ccid, 1023), "FFB203FF01"},
      {"protect bit, ACR38", Sle4428ReadProtectBitApdu(AcsFirmware::Acr38, 1023), "FFB003FF01"},
      {"protect", Sle4428ProtectByteApdu(1023, 0x5A), "FFD103FF015A"},
      {"protect byte 0", Sle4428ProtectByteApdu(0, 0x00),
       "FFD1000001"
       "00"},
      {"PIN area", Sle4428PinAreaBytes(FromHex("BE EF")), "FFBEEF"},
  };
  // Addresses go out high byte first: 1020 is 03FC and 510 is 01FE. The two read instructions swap
  // roles between the firmwares: CCID reads data with B0 and the protect bit with B2, ACR38 the
  // other way round.
  for (const auto& c : cases) EXPECT_EQ(ToHex(c.apdu), c.expected) << c.name;
}

TEST(Sle4428Commands, BuildersRefuseWhatCannotBeSent) {
  // The contents do not matter here, just the lengths: 256 is one more than the length byte can
  // hold, and a PIN has exactly two bytes.
  const Bytes one(1), three(3), big(256), two(2);
  const struct {
    const char* name;
    std::function<void()> build;
  } cases[] = {
      {"short PIN", [&] { Sle4428PresentPinApdu(one); }},
      {"long PIN", [&] { Sle4428PresentPinApdu(three); }},
      {"long new PIN", [&] { Sle4428PinAreaBytes(three); }},
      {"empty read",
       [] {
         Sle4428ReadApdu(AcsFirmware::Ccid, {0, 0});
       }},
      {"read of 256",
       [] {
         Sle4428ReadApdu(AcsFirmware::Ccid, {0, 256});
       }},
      {"read past the end",
       [] {
         Sle4428ReadApdu(AcsFirmware::Acr38, {1023, 2});
       }},
      {"write of 256", [&] { Sle4428WriteApdu(0, big); }},
      {"write past the end", [&] { Sle4428WriteApdu(1023, two); }},
      {"protect bit past the end", [] { Sle4428ReadProtectBitApdu(AcsFirmware::Ccid, 1024); }},
      {"protect past the end", [] { Sle4428ProtectByteApdu(1024, 0); }},
  };
  // The error must be raised while the command is built, before there are any bytes to send.
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(c.build), kInvalid) << c.name;
}

// One range and the chunks it must be split into, as address and length pairs.
struct PlanCase {
  ReaderFamily family;
  std::uint32_t address;
  std::uint32_t length;
  ChunkPlan plan;
};

TEST(Sle4428Commands, DataPlans) {
  // For ACS the cases sit around the 255-byte limit: 255 bytes stay whole and 256 become 255 + 1.
  // A read from 766 ends at 1021 exactly, so it needs no second chunk.
  const PlanCase cases[] = {
      {ReaderFamily::ACS, 0, 600, {{0, 255}, {255, 255}, {510, 90}}},
      {ReaderFamily::ACS, 0, 255, {{0, 255}}},
      {ReaderFamily::ACS, 0, 256, {{0, 255}, {255, 1}}},
      {ReaderFamily::ACS, 1, 1, {{1, 1}}},
      {ReaderFamily::ACS, 1020, 1, {{1020, 1}}},
      {ReaderFamily::ACS, 0, 1021, {{0, 255}, {255, 255}, {510, 255}, {765, 255}, {1020, 1}}},
      {ReaderFamily::ACS, 766, 255, {{766, 255}}},
      {ReaderFamily::OMNIKEY, 0, 600, {{0, 600}}},
      {ReaderFamily::SCM, 0, 1021, {{0, 1021}}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(Sle4428DataPlan(c.family, c.address, c.length), c.plan)
        << static_cast<int>(c.family) << " " << c.address << "+" << c.length;
  }
}

TEST(Sle4428Commands, DataRangesStopBeforeThePinArea) {
  // Some of these wrap in 32 bits: FFFFFFFF + 2 gives 1 and 1 + FFFFFFFF gives 0, ends that would
  // pass a check on the sum alone.
  const std::pair<std::uint32_t, std::uint32_t> refused[] = {
      {1021, 1},       {0, 1022},       {0, 0},    {1020, 2}, {0, static_cast<std::uint32_t>(-1)},
      {0xFFFFFFFF, 2}, {1, 0xFFFFFFFF}, {1023, 1},
  };
  const ReaderFamily families[] = {ReaderFamily::ACS, ReaderFamily::OMNIKEY, ReaderFamily::SCM,
                                   ReaderFamily::Other};
  for (const auto& [address, length] : refused) {
    EXPECT_EQ(RefusalOf([&] { CheckSle4428Range(address, length); }), kInvalid)
        << address << "+" << length;
    // ReaderFamily::Other is in the list on purpose: a bad range gives the range error even there,
    // so the range is checked before the family.
    for (ReaderFamily family : families) {
      EXPECT_EQ(RefusalOf([&] { Sle4428DataPlan(family, address, length); }), kInvalid)
          << static_cast<int>(family) << " " << address << "+" << length;
    }
  }
  EXPECT_EQ(RefusalOf([] { CheckSle4428Range(0, 1021); }), kNone);
  // With a valid range the unknown family itself is refused, with a code of its own.
  EXPECT_EQ(RefusalOf([] { Sle4428DataPlan(ReaderFamily::Other, 0, 1); }),
            Coded(CodedError::ReaderTypeNotSupported, kSource));
}

TEST(Sle4428Commands, ThePinAreaIsReachedByTheUncheckedPlan) {
  // Sle4428DataPlan refuses address 1021, but writing a new PIN has to reach the counter and the
  // PIN. Sle4428Plan allows this and still keeps to the 1024 bytes of the card.
  EXPECT_EQ(Sle4428Plan(ReaderFamily::ACS, kSle4428CounterAddress, 3), (ChunkPlan{{1021, 3}}));
  EXPECT_EQ(Sle4428Plan(ReaderFamily::OMNIKEY, 1023, 1), (ChunkPlan{{1023, 1}}));
  // The limit here is 1024: 1023 + 2 passes it by one, 1024 lies outside altogether, and an empty
  // range is refused too.
  for (const auto& [address, length] :
       {std::pair<std::uint32_t, std::uint32_t>{1023, 2}, {1024, 1}, {0, 1025}, {5, 0}}) {
    EXPECT_EQ(RefusalOf([&] { Sle4428Plan(ReaderFamily::ACS, address, length); }), kInvalid)
        << address << "+" << length;
  }
}

TEST(Sle4428Commands, A600ByteWriteOverAcs) {
  Bytes data(600);
  // The values wrap after 255, so bytes 0, 256 and 512 are equal.
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  // Filled with FF to show afterwards whether anything was written past the data.
  Bytes image(1024, 0xFF);
  std::vector<std::string> headers;
  for (const MemoryChunk& chunk : Sle4428DataPlan(ReaderFamily::ACS, 0, 600)) {
    // The range starts at 0, so a chunk's address is also its offset into the data.
    const Bytes apdu =
        Sle4428WriteApdu(chunk.address, std::span(data).subspan(chunk.address, chunk.length));
    headers.push_back(ToHex(std::span(apdu).first(5), " "));
    // Where the card puts the bytes: the address from AH AL, as many as LL says.
    const std::size_t at = std::size_t{apdu[2]} << 8 | apdu[3];
    // The command must be its five header bytes plus exactly as many data bytes as the fifth one
    // states, or the copy below would take a wrong count.
    ASSERT_EQ(apdu.size(), 5u + apdu[4]);
    std::copy(apdu.begin() + 5, apdu.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"FF D0 00 00 FF", "FF D0 00 FF FF", "FF D0 01 FE 5A"}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin()));
  // The first byte after the range: 255 + 255 + 90 = 600 bytes were written and no more.
  EXPECT_EQ(image[600], 0xFF);
}

TEST(Sle4428Commands, PinAnswers) {
  const std::pair<const char*, Refusal> cases[] = {
      {"FF 12 34 90 00", kNone},
      {"FF 12 35 90 00", Coded(CodedError::AccessCodeIncorrect, kSource)},
      {"7F 12 34 90 00", Coded(CodedError::AccessCodeIncorrect, kSource)},
      {"FF 12 34 63 00", Coded(CodedError::AccessCodeIncorrect, kSource)},
      {"00 12 34 90 00", Coded(CodedError::AccessCodeBlocked, kSource)},
      {"90 00", kUnexpected},  // the CCID firmware answers in five bytes too
      {"FF 12 34 90 00 00", kUnexpected},
      {"", kUnexpected},
  };
  // 7F differs from FF in one bit and already means a wrong PIN; 00 means blocked. An answer one
  // byte too long is refused like one too short.
  for (const auto& [answer, refusal] : cases) {
    const Bytes bytes = FromHex(answer);
    EXPECT_EQ(RefusalOf([&] { CheckSle4428PinAnswer(kPin, bytes); }), refusal) << answer;
  }
}

TEST(Sle4428Commands, ReadAndWriteAnswers) {
  const Bytes good = FromHex("11 22 90 00");
  // The length expected is passed in, so a short answer is noticed; the result leaves out the
  // status word.
  const auto data = Sle4428ReadData(good, 2);
  EXPECT_EQ(Bytes(data.begin(), data.end()), FromHex("1122"));
  const Bytes shortAnswer = FromHex("11 90 00"), failed = FromHex("11 22 6A 82");
  EXPECT_EQ(RefusalOf([&] { Sle4428ReadData(shortAnswer, 2); }), kUnexpected);
  EXPECT_EQ(RefusalOf([&] { Sle4428ReadData(failed, 2); }), kUnexpected);
  const Bytes written = FromHex("90 00"), refused = FromHex("65 81");
  EXPECT_EQ(RefusalOf([&] { CheckSle4428WriteAnswer(written); }), kNone);
  EXPECT_EQ(RefusalOf([&] { CheckSle4428WriteAnswer(refused); }), kUnexpected);
}

TEST(Sle4428Commands, ProtectionAnswers) {
  const struct {
    AcsFirmware firmware;
    const char* answer;
    bool protectedByte;
  } cases[] = {
      {AcsFirmware::Ccid, "FE 90 00", true},      {AcsFirmware::Ccid, "00 90 00", true},
      {AcsFirmware::Ccid, "FF 90 00", false},     {AcsFirmware::Ccid, "01 00 90 00", false},
      {AcsFirmware::Acr38, "5A 00 90 00", true},  {AcsFirmware::Acr38, "5A 01 90 00", false},
      {AcsFirmware::Acr38, "00 FF 90 00", false},
  };
  // CCID looks at bit 0 of the first byte, so 00 and FE are both protected and a further byte is
  // ignored. ACR38 looks at the second byte: 5A 00 is protected, 00 FF is not.
  for (const auto& c : cases) {
    const Bytes answer = FromHex(c.answer);
    EXPECT_EQ(Sle4428ProtectedFromAnswer(c.firmware, answer), c.protectedByte) << c.answer;
  }
  // A failed status or missing data must raise an error for both firmwares; returning false would
  // report a byte as unprotected that was never examined.
  for (const char* answer : {"90 00", "5A 6A 82", "5A 00 62 82", ""}) {
    const Bytes bytes = FromHex(answer);
    for (AcsFirmware firmware : {AcsFirmware::Ccid, AcsFirmware::Acr38}) {
      EXPECT_EQ(RefusalOf([&] { Sle4428ProtectedFromAnswer(firmware, bytes); }), kUnexpected)
          << answer;
    }
  }
  // The ACR38 firmware tells the protection in a byte of its own: an answer
  // without it has its status byte where that byte belongs.
  for (const char* answer : {"5A 90 00", "00 90 00"}) {
    // In 5A 90 00 the second byte is 90, the start of the status word. Read as the protection byte
    // it would pass for not protected, so the length has to be checked first.
    EXPECT_EQ(RefusalOf([&] { Sle4428ProtectedFromAnswer(AcsFirmware::Acr38, FromHex(answer)); }),
              kUnexpected)
        << answer;
  }
}

TEST(Sle4428Commands, ThePinAreaReadsProtectedUntilThePinIsPresented) {
  const struct {
    std::uint32_t address;
    bool pinPresented;
    std::optional<bool> known;
  } cases[] = {
      {1021, false, true},         {1022, false, true},      {1023, false, true},
      {1020, false, std::nullopt}, {0, false, std::nullopt}, {1021, true, std::nullopt},
      {1023, true, std::nullopt},
  };
  // An empty optional means the card has to be asked. A value is known in advance only for 1021 to
  // 1023 before the PIN, and it is true.
  for (const auto& c : cases) {
    EXPECT_EQ(Sle4428ProtectionWithoutCard(c.address, c.pinPresented), c.known)
        << c.address << (c.pinPresented ? " after PIN" : " before PIN");
  }
  // An address past the end is refused with and without the PIN; it does not count as part of the
  // PIN area.
  for (std::uint32_t address : {1024u, static_cast<std::uint32_t>(-1)}) {
    for (bool pin : {false, true}) {
      EXPECT_EQ(RefusalOf([&] { Sle4428ProtectionWithoutCard(address, pin); }), kInvalid)
          << address;
    }
  }
}

}  // namespace
}  // namespace pcsc1c
