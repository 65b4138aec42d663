// The stand-in vendor libraries on a scripted card: the pseudo-APDUs each
// entry point sends and the result codes it makes of the answers.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "support/hex.h"
#include "vendor/mcscm.h"
#include "vendor/scardsyn.h"
#include "vendor/scripted_card.h"

namespace pcsc1c {
namespace {

using testing::Exchange;
using testing::FromHex;
using testing::ScriptedCard;
using testing::ToHex;

// The stand-ins declare their entry points on their own; the adapters call
// them through their own types. Both must agree to the argument.
static_assert(std::is_same_v<decltype(&::MCardInitialize), MCardInitializeFn*>);
static_assert(std::is_same_v<decltype(&::MCardShutdown), MCardShutdownFn*>);
static_assert(std::is_same_v<decltype(&::MCardConnect), MCardConnectFn*>);
static_assert(std::is_same_v<decltype(&::MCardDisconnect), MCardDisconnectFn*>);
static_assert(std::is_same_v<decltype(&::MCardReadMemory), MCardReadMemoryFn*>);
static_assert(std::is_same_v<decltype(&::MCardWriteMemory), MCardWriteMemoryFn*>);
static_assert(
    std::is_same_v<decltype(&::MCardSetMemoryWriteProtection), MCardSetMemoryWriteProtectionFn*>);
static_assert(std::is_same_v<decltype(&::MCardReadMemoryStatus), MCardReadMemoryStatusFn*>);
static_assert(std::is_same_v<decltype(&::MCardVerifyPIN), MCardVerifyPINFn*>);
static_assert(std::is_same_v<decltype(&::MCardChangePIN), MCardChangePINFn*>);
static_assert(std::is_same_v<decltype(&::MCardGetAttrib), MCardGetAttribFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPReadData), OmnikeyReadDataFn*>);
static_assert(
    std::is_same_v<decltype(&::SCard2WBPReadProtectionMemory), SCard2WBPReadProtectionMemoryFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPWriteData), OmnikeyWriteDataFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPCompareAndProtect), OmnikeyCompareAndProtectFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPPresentPIN), OmnikeyPresentPINFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPChangePIN), OmnikeyChangePINFn*>);
static_assert(std::is_same_v<decltype(&::SCard2WBPIsPinPresented), OmnikeyIsPinPresentedFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPReadData), OmnikeyReadDataFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPVerifyProtectBit), SCard3WBPVerifyProtectBitFn*>);
static_assert(
    std::is_same_v<decltype(&::SCard3WBPVerifyProtectBitEx), SCard3WBPVerifyProtectBitExFn*>);
// The 3WBP write has a type of its own because it takes one argument more than the 2WBP write; the
// reads, PIN calls and compare-and-protect calls share theirs across both protocols.
static_assert(std::is_same_v<decltype(&::SCard3WBPWriteData), SCard3WBPWriteDataFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPCompareAndProtect), OmnikeyCompareAndProtectFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPPresentPIN), OmnikeyPresentPINFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPChangePIN), OmnikeyChangePINFn*>);
static_assert(std::is_same_v<decltype(&::SCard3WBPIsPinPresented), OmnikeyIsPinPresentedFn*>);
static_assert(std::is_same_v<decltype(&::SCardI2CInit), SCardI2CInitFn*>);
static_assert(std::is_same_v<decltype(&::SCardI2CReadData), OmnikeyReadDataFn*>);
static_assert(std::is_same_v<decltype(&::SCardI2CWriteData), OmnikeyWriteDataFn*>);

// Any value will do, as the scripted connect ignores the context it is given.
constexpr SCARDCONTEXT kScardContext = 0x77;
constexpr char kReader[] = "SCM Microsystems Inc. SCR 3310 [CCID Interface] 00 00";
// The last byte is the card type the reader is told to use. For the SLE4442 it equals the type
// MCard reports, 6, but the SLE4428 is selected with 5 and reported as 3, so the two numberings
// must not be mixed.
constexpr char kSelect4442[] = "FFA4000001 06";
constexpr char kSelect4428[] = "FFA4000001 05";
constexpr std::uint32_t kBadParameter = static_cast<std::uint32_t>(SCARD_E_INVALID_PARAMETER);

// Bytes first, first + 1, ... as hex.
std::string Counting(std::size_t count, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(count);
  // The cast wraps at 256, so Counting(255, 255) starts FF 00 01. Chunked data can therefore be
  // written as continuations of one long run.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return ToHex(bytes);
}

std::string Hex(std::span<const std::uint8_t> bytes) { return ToHex(bytes); }

// An MCard connection to the scripted card, its context shut down at the end.
class McardSession {
 public:
  // The connect result is kept and not checked here, so that tests of refused connects can look at
  // it. Declare the session after its ScriptedCard: it then ends first, and the shutdown still
  // reaches the scripted calls.
  McardSession(ScriptedCard& card, std::uint32_t mode, std::uint8_t type) : card_(card) {
    EXPECT_EQ(MCardInitialize(kScardContext, kReader, &context_, nullptr), 0u);
    result_ = MCardConnect(context_, mode, type, &handle_);
  }
  ~McardSession() { MCardShutdown(context_); }

  MCARD_RESULT result() const { return result_; }
  SCARDHANDLE handle() const { return handle_; }
  MCARDCONTEXT context() const { return context_; }

 private:
  ScriptedCard& card_;
  MCARDCONTEXT context_ = 0;
  SCARDHANDLE handle_ = 0;
  MCARD_RESULT result_ = 0;
};

TEST(MCardStandIn, ConnectSelectsTheGivenOrDetectedCardTypeInTheReader) {
  struct Case {
    const char* atr;
    std::uint32_t mode;
    std::uint8_t type;
    const char* select;  // null: the card is not spoken to
    MCARD_RESULT attribResult;
    std::uint8_t attrib;
  };
  // The spaces in some ATRs are for reading only and vanish in FromHex. In the detect rows type 0
  // is passed, so the selection sent must follow from the ATR alone.
  const Case cases[] = {
      {"3B04A2131091", MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442, kSelect4442, 0, 6},
      {"3B04922310 91", MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4428, kSelect4428, 0, 3},
      {"3B04A2131091", MCARD_CONNECT_DETECT, 0, kSelect4442, 0, 6},
      {"3B04922310 91", MCARD_CONNECT_DETECT, 0, kSelect4428, 0, 3},
      // An I2C card: connected, but with no type to report.
      {"3B0449 32432E", MCARD_CONNECT_DETECT, 0, nullptr, MCARD_E_UNKNOWN_CARD, 0xEE},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.atr);
    ScriptedCard card(row.atr);
    // Without an exchange scripted, any command sent to the card fails the test, which is how the
    // null row proves silence.
    if (row.select != nullptr) card.Expect({{row.select, "9000"}});
    McardSession session(card, row.mode, row.type);
    ASSERT_EQ(session.result(), 0u);
    EXPECT_EQ(session.handle(), card.handle());
    EXPECT_EQ(card.connectedReaders(), std::vector<std::string>{kReader});
    // The marker 0xEE tells an untouched output from a written one: the I2C row expects it back
    // because the attribute call fails.
    std::uint8_t type = 0xEE;
    std::uint32_t length = 1;
    EXPECT_EQ(MCardGetAttrib(session.handle(), MCARD_ATTR_CARD_TYPE, &type, &length),
              row.attribResult);
    EXPECT_EQ(type, row.attrib);
    EXPECT_TRUE(card.Done());
  }
}

TEST(MCardStandIn, AConnectTheCardCannotServeIsUndone) {
  {
    // The reader's card type is another card's.
    ScriptedCard card;
    // 6A81 in answer to the selection makes the connect fail, while 6E00 in the last block is
    // accepted. The difference lies in the status word alone.
    card.Expect({{kSelect4442, "6A81"}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    EXPECT_EQ(session.result(), MCARD_E_UNKNOWN_CARD);
    // The session is still alive here, so this disconnect came from MCardConnect itself and not
    // from the shutdown in the session's destructor.
    ASSERT_EQ(card.disconnects().size(), 1u);
    EXPECT_EQ(card.disconnects()[0].first, card.handle());
  }
  {
    // A type the library does not serve is refused before the card is spoken to.
    ScriptedCard card;
    McardSession session(card, MCARD_CONNECT_GIVEN, 9);
    EXPECT_EQ(session.result(), MCARD_E_UNKNOWN_CARD);
    // The card is connected in PC/SC by then, so the refusal still has to release it, though no
    // command went out.
    EXPECT_TRUE(card.sent().empty());
    EXPECT_EQ(card.disconnects().size(), 1u);
  }
  {
    // A reader that does not know the selection keeps the type it has.
    ScriptedCard card;
    card.Expect({{kSelect4442, "6E00"}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    EXPECT_EQ(session.result(), 0u);
    EXPECT_TRUE(card.disconnects().empty());
  }
}

TEST(MCardStandIn, HandlesAndContextsEndOnce) {
  ScriptedCard card;
  card.Expect({{kSelect4442, "9000"}});
  MCARDCONTEXT context = 0;
  SCARDHANDLE handle = 0;
  ASSERT_EQ(MCardInitialize(kScardContext, kReader, &context, nullptr), 0u);
  ASSERT_EQ(MCardConnect(context, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442, &handle), 0u);
  EXPECT_EQ(MCardDisconnect(handle, SCARD_RESET_CARD), 0u);
  // The library forgets the handle at the first disconnect and refuses it from then on. The single
  // entry in disconnects() below shows that the second call did not reach PC/SC.
  EXPECT_EQ(MCardDisconnect(handle, SCARD_RESET_CARD),
            static_cast<MCARD_RESULT>(SCARD_E_INVALID_HANDLE));
  std::uint8_t byte = 0;
  std::uint32_t length = 1;
  // No read is scripted, so the refusal has to come from the handle check before anything is
  // transmitted.
  EXPECT_EQ(MCardReadMemory(handle, 0, 0, &byte, &length),
            static_cast<MCARD_RESULT>(SCARD_E_INVALID_HANDLE));
  ASSERT_EQ(card.disconnects().size(), 1u);
  EXPECT_EQ(card.disconnects()[0], std::make_pair(handle, DWORD{SCARD_RESET_CARD}));
  EXPECT_EQ(MCardShutdown(context), 0u);
  // An ended context has a code of its own, unlike an ended card handle, which gives the PC/SC
  // invalid handle code.
  EXPECT_EQ(MCardShutdown(context), MCARD_E_NOT_INITIALIZED);
  EXPECT_EQ(MCardConnect(context, MCARD_CONNECT_DETECT, 0, &handle), MCARD_E_NOT_INITIALIZED);
}

TEST(MCardStandIn, ShutdownLeavesNoCardConnected) {
  ScriptedCard card;
  card.Expect({{kSelect4442, "9000"}});
  MCARDCONTEXT context = 0;
  SCARDHANDLE handle = 0;
  ASSERT_EQ(MCardInitialize(kScardContext, kReader, &context, nullptr), 0u);
  ASSERT_EQ(MCardConnect(context, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442, &handle), 0u);
  EXPECT_EQ(MCardShutdown(context), 0u);
  ASSERT_EQ(card.disconnects().size(), 1u);
  // The shutdown picks the disposition itself and leaves the card powered, where MCardDisconnect
  // passes on the one its caller chose.
  EXPECT_EQ(card.disconnects()[0], std::make_pair(handle, DWORD{SCARD_LEAVE_CARD}));
}

TEST(MCardStandIn, LongReadsAndWritesGoInChunksTheLengthByteCarries) {
  {
    ScriptedCard card;
    // The length is one byte, so 255 is the most a command carries: 256 bytes become 255 from
    // address 0 and 1 from address 0xFF.
    card.Expect(
        {{kSelect4442, "9000"}, {"FFB00000FF", Counting(255) + "9000"}, {"FFB000FF01", "FF9000"}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    std::vector<std::uint8_t> buffer(256);
    std::uint32_t length = 256;
    EXPECT_EQ(MCardReadMemory(session.handle(), 0, 0, buffer.data(), &length), 0u);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(Hex(buffer), Counting(256));
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card("3B04922310 91");
    // 600 bytes split into 255 + 255 + 90, read from 0, 255 (00FF) and 510 (01FE), with 0x5A for
    // the last 90. The third chunk's data starts at 254 because 510 wraps to that in a byte.
    card.Expect({{kSelect4428, "9000"},
                 {"FFB00000FF", Counting(255) + "9000"},
                 {"FFB000FFFF", Counting(255, 255) + "9000"},
                 {"FFB001FE5A", Counting(90, 254) + "9000"}});
    McardSession session(card, MCARD_CONNECT_DETECT, 0);
    std::vector<std::uint8_t> buffer(600);
    std::uint32_t length = 600;
    EXPECT_EQ(MCardReadMemory(session.handle(), 0, 0, buffer.data(), &length), 0u);
    EXPECT_EQ(Hex(buffer), Counting(600));
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card("3B04922310 91");
    const std::vector<std::uint8_t> data = FromHex(Counting(300, 7));
    // Writing 300 bytes from 700 (02BC) takes 255 bytes there and 45 (2D) at 955 (03BB). The data
    // starts at 7, so the second chunk continues at 7 + 255 = 262, which is 6 in a byte.
    card.Expect({{kSelect4428, "9000"},
                 {"FFD002BCFF" + Counting(255, 7), "9000"},
                 {"FFD003BB2D" + Counting(45, 6), "9000"}});
    McardSession session(card, MCARD_CONNECT_DETECT, 0);
    std::uint32_t length = 300;
    EXPECT_EQ(MCardWriteMemory(session.handle(), 0, 700, data.data(), &length), 0u);
    // The length reported covers all chunks together, not just the last one.
    EXPECT_EQ(length, 300u);
    EXPECT_TRUE(card.Done());
  }
}

TEST(MCardStandIn, RangesZonesAndPinLengthsAreCheckedBeforeAnythingIsSent) {
  ScriptedCard card;
  card.Expect({{kSelect4442, "9000"}});
  McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
  std::uint8_t buffer[32] = {};
  std::uint32_t length = 2;
  // Two bytes from 255 would end at 257, one past the card's 256. The start alone is valid, so the
  // check has to cover the end of the range too.
  EXPECT_EQ(MCardReadMemory(session.handle(), 0, 255, buffer, &length),
            MCARD_E_INVALID_MEMORY_RANGE);
  // A refused read sets the length to 0, which is why it is filled in again before each call that
  // follows.
  EXPECT_EQ(length, 0u);
  length = 1;
  EXPECT_EQ(MCardWriteMemory(session.handle(), 0, 256, buffer, &length),
            MCARD_E_INVALID_MEMORY_RANGE);
  length = 1;
  EXPECT_EQ(MCardReadMemory(session.handle(), 1, 0, buffer, &length),
            MCARD_E_INVALID_MEMORY_ZONE_ID);
  // Protection reaches bytes 0-31 only.
  length = 1;
  EXPECT_EQ(MCardSetMemoryWriteProtection(session.handle(), 0, 32, &length),
            MCARD_E_INVALID_MEMORY_RANGE);
  const std::uint8_t pin[] = {1, 2, 3};
  // The SLE4442's PIN has three bytes, so two are refused without costing the card an attempt.
  EXPECT_EQ(MCardVerifyPIN(session.handle(), 0, pin, 2), MCARD_E_INVALID_PARAMETER);
  // Just the selection made by the connect went out, so each refusal above came from the library.
  EXPECT_EQ(card.sent(), std::vector<std::string>{ToHex(FromHex(kSelect4442))});
}

// What both libraries make of the card's refusal of a write.
TEST(StandIns, RefusedWritesGiveEachLibrarysCode) {
  struct Case {
    const char* sw;
    MCARD_RESULT mcard;
    SCARDSYN_RESULT omnikey;
  };
  // The codes do not map one to one. The OMNIKEY library gives the same code for 6982 and 6581, so
  // its caller cannot tell a missing PIN from a protected byte, while MCard keeps them apart. It
  // also joins 6B00 and 6700 into one bad parameter.
  const Case cases[] = {
      {"9000", 0, 0},
      {"6982", MCARD_E_CHAL_RESP_NEEDED, SCARDSYN_E_INSUFFICIENT_PRIVILEGES},
      {"6983", MCARD_W_PIN_BLOCKED, SCARDSYN_E_PIN_BLOCKED},
      {"6581", MCARD_E_PROTECTED_AREA, SCARDSYN_E_INSUFFICIENT_PRIVILEGES},
      {"6B00", MCARD_E_INVALID_MEMORY_RANGE, kBadParameter},
      {"6700", MCARD_E_INVALID_PARAMETER, kBadParameter},
      {"6F00", MCARD_E_PROTOCOL_ERROR, SCARDSYN_E_COMMUNICATION},
      {"", MCARD_E_PROTOCOL_ERROR, SCARDSYN_E_COMMUNICATION},
  };
  const std::uint8_t data[] = {0xAB};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.sw);
    {
      ScriptedCard card;
      card.Expect({{kSelect4442, "9000"}, {"FFD0001001AB", row.sw}});
      McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
      std::uint32_t length = 1;
      EXPECT_EQ(MCardWriteMemory(session.handle(), 0, 0x10, data, &length), row.mcard);
      EXPECT_TRUE(card.Done());
    }
    {
      ScriptedCard card;
      card.Expect({{kSelect4442, "9000"}, {"FFD0001001AB", row.sw}});
      // The OMNIKEY calls have no connect of their own: the handle is used as it is, and the first
      // call on it sends the selection before its own command.
      EXPECT_EQ(SCard2WBPWriteData(card.handle(), 1, data, 0x10), row.omnikey);
      EXPECT_TRUE(card.Done());
    }
    {
      ScriptedCard card("3B04922310 91");
      card.Expect({{kSelect4428, "9000"}, {"FFD0031001AB", row.sw}});
      // The address is split over two bytes of the command, high byte first: 0x310 goes out as 03
      // 10.
      EXPECT_EQ(SCard3WBPWriteData(card.handle(), 1, data, 0x310, 0), row.omnikey);
      EXPECT_TRUE(card.Done());
    }
  }
}

TEST(StandIns, PinAnswersGiveEachLibrarysCode) {
  struct Case {
    bool sle4442;
    const char* answer;
    MCARD_RESULT mcard;
    SCARDSYN_RESULT omnikey;
  };
  // The same bytes mean different things per card. On the SLE4442 the low digit of 630x is the
  // counter, so 6303 and 6301 leave attempts and 6300 leaves none. On the SLE4428 the counter is
  // the first byte: FF is full, 7F has one attempt used, 00 is used up. An answer in the other
  // card's form is a protocol error, so a bare 9000 does not pass as a correct SLE4428 PIN.
  const Case cases[] = {
      // The CCID firmware answers an SLE4442 with the counter in SW2.
      {true, "9007", 0, 0},
      {true, "6303", MCARD_W_WRONG_PIN, SCARDSYN_E_WRONG_PIN},
      {true, "6301", MCARD_W_WRONG_PIN, SCARDSYN_E_WRONG_PIN},
      {true, "6300", MCARD_W_PIN_BLOCKED, SCARDSYN_E_PIN_BLOCKED},
      {true, "6983", MCARD_W_PIN_BLOCKED, SCARDSYN_E_PIN_BLOCKED},
      {true, "0790009000", MCARD_E_PROTOCOL_ERROR, SCARDSYN_E_COMMUNICATION},
      // An SLE4428 with the counter, the PIN as shown and 90 00.
      {false, "FF12349000", 0, 0},
      {false, "7F00009000", MCARD_W_WRONG_PIN, SCARDSYN_E_WRONG_PIN},
      {false, "0000009000", MCARD_W_PIN_BLOCKED, SCARDSYN_E_PIN_BLOCKED},
      {false, "6983", MCARD_W_PIN_BLOCKED, SCARDSYN_E_PIN_BLOCKED},
      {false, "9000", MCARD_E_PROTOCOL_ERROR, SCARDSYN_E_COMMUNICATION},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.answer);
    const char* atr = row.sle4442 ? "3B04A2131091" : "3B04922310 91";
    const char* select = row.sle4442 ? kSelect4442 : kSelect4428;
    const std::vector<std::uint8_t> pin = FromHex(row.sle4442 ? "123456" : "1234");
    const std::string command = (row.sle4442 ? "FF20000003" : "FF20000002") + Hex(pin);
    const auto pinLength = static_cast<std::uint8_t>(pin.size());
    {
      ScriptedCard card(atr);
      card.Expect({{select, "9000"}, {command, row.answer}});
      McardSession session(card, MCARD_CONNECT_DETECT, 0);
      EXPECT_EQ(MCardVerifyPIN(session.handle(), 0, pin.data(), pinLength), row.mcard);
      EXPECT_TRUE(card.Done());
    }
    {
      // A new card brings a new handle and an unused script, so nothing the MCard half did can
      // carry over into this one.
      ScriptedCard card(atr);
      card.Expect({{select, "9000"}, {command, row.answer}});
      const auto present = row.sle4442 ? SCard2WBPPresentPIN : SCard3WBPPresentPIN;
      EXPECT_EQ(present(card.handle(), pinLength, pin.data()), row.omnikey);
      std::int32_t presented = -1;
      const auto isPresented = row.sle4442 ? SCard2WBPIsPinPresented : SCard3WBPIsPinPresented;
      // The library answers this from what it remembers of the last presentation. No exchange is
      // scripted for it, so a command sent here would fail the test. Starting from -1 shows that
      // the flag is written in both outcomes.
      EXPECT_EQ(isPresented(card.handle(), &presented), 0u);
      EXPECT_EQ(presented, row.omnikey == 0 ? 1 : 0);
      EXPECT_TRUE(card.Done());
    }
  }
}

TEST(StandIns, Sle4442ProtectionMemoryReadsAsMaskAndAsStatusBytes) {
  // Bytes 0 and 31 protected.
  constexpr char kMask[] = "FEFFFF7F9000";
  {
    ScriptedCard card;
    // The mask is scripted twice because each status call reads it from the card again. In FE FF
    // FF 7F a clear bit means protected: bit 0 of the first byte is address 0, bit 7 of the last
    // is 24 + 7 = 31.
    card.Expect({{kSelect4442, "9000"}, {"FFB2000004", kMask}, {"FFB2000004", kMask}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    std::vector<std::uint8_t> status(32, 0xEE);
    std::uint32_t length = 32;
    EXPECT_EQ(MCardReadMemoryStatus(session.handle(), 0, 0, status.data(), &length), 0u);
    // MCard turns the mask into one byte per address with 1 for protected, so 30 zero bytes stand
    // between the two ones.
    EXPECT_EQ(Hex(status), "01" + std::string(60, '0') + "01");
    // Bytes past 31 cannot be protected.
    status.assign(4, 0xEE);
    length = 4;
    EXPECT_EQ(MCardReadMemoryStatus(session.handle(), 0, 30, status.data(), &length), 0u);
    // Addresses 30 to 33: 30 is free, 31 is protected, and 32 and 33 have no bit in the mask and
    // are reported as 0.
    EXPECT_EQ(Hex(status), "00010000");
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card;
    card.Expect({{kSelect4442, "9000"}, {"FFB2000004", kMask}});
    std::uint8_t mask[4] = {};
    EXPECT_EQ(SCard2WBPReadProtectionMemory(card.handle(), 4, mask), 0u);
    EXPECT_EQ(Hex(mask), "FEFFFF7F");
    // Three bytes cannot hold the four-byte mask. The call is refused before the card is asked, as
    // the script has no second read.
    EXPECT_EQ(SCard2WBPReadProtectionMemory(card.handle(), 3, mask),
              static_cast<SCARDSYN_RESULT>(SCARD_E_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(card.Done());
  }
}

// The SLE4442 takes protection for all 32 bytes at once; the bytes to be
// left alone are offered complemented, so they never compare equal.
std::string Sle4442Offer(std::size_t address, std::uint8_t value) {
  // Takes the card to hold 00 to 1F, as the tests script it. For address 2 and value 0x41 the
  // offer is FF FE 41 FC and so on, so byte 2 alone can match.
  std::vector<std::uint8_t> offer = FromHex(Counting(32));
  for (auto& byte : offer) byte = static_cast<std::uint8_t>(~byte);
  offer[address] = value;
  return "FFD1000020" + Hex(offer);
}

TEST(StandIns, Sle4442ProtectionComparesOneByteAndSparesTheRest) {
  {
    ScriptedCard card;
    // The library has to read the 32 bytes first, since it needs their values to build the
    // complements.
    card.Expect({{kSelect4442, "9000"},
                 {"FFB0000020", Counting(32) + "9000"},
                 {Sle4442Offer(2, 0x41), "9000"}});
    // The card holds 02 at address 2, yet 0x41 is sent as given: the library leaves the comparison
    // to the card and reports the card's answer.
    EXPECT_EQ(SCard2WBPCompareAndProtect(card.handle(), 0x41, 2), 0u);
    EXPECT_EQ(SCard2WBPCompareAndProtect(card.handle(), 0x41, 32), kBadParameter);
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card;
    // The MCard call carries no value, so the byte to protect is offered as it was read, 05 at
    // address 5.
    card.Expect({{kSelect4442, "9000"},
                 {"FFB0000020", Counting(32) + "9000"},
                 {Sle4442Offer(5, 0x05), "6982"}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    std::uint32_t length = 1;
    EXPECT_EQ(MCardSetMemoryWriteProtection(session.handle(), 0, 5, &length),
              MCARD_E_CHAL_RESP_NEEDED);
    EXPECT_TRUE(card.Done());
  }
}

TEST(StandIns, Sle4428ProtectionGoesByteByByte) {
  {
    ScriptedCard card("3B04922310 91");
    // MCard reads the byte first (5A at 03FF) and offers it back, as its caller gives only an
    // address. The status read at 000A answers FE, and its clear bit 0 becomes status 1. Address
    // 1023 is the last one the card has and must still be accepted.
    card.Expect({{kSelect4428, "9000"},
                 {"FFB003FF01", "5A9000"},
                 {"FFD103FF015A", "9000"},
                 {"FFB2000A01", "FE9000"}});
    McardSession session(card, MCARD_CONNECT_DETECT, 0);
    std::uint32_t length = 1;
    EXPECT_EQ(MCardSetMemoryWriteProtection(session.handle(), 0, 1023, &length), 0u);
    std::uint8_t status = 0;
    length = 1;
    EXPECT_EQ(MCardReadMemoryStatus(session.handle(), 0, 10, &status, &length), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card("3B04922310 91");
    // Here the caller supplies the value, so the protect command goes out without a read before
    // it.
    card.Expect({{kSelect4428, "9000"},
                 {"FFD1000A0133", "9000"},
                 {"FFB2000A01", "FE9000"},
                 {"FFB2000B01", "FF9000"}});
    EXPECT_EQ(SCard3WBPCompareAndProtect(card.handle(), 0x33, 10), 0u);
    std::int32_t isProtected = -1;
    EXPECT_EQ(SCard3WBPVerifyProtectBit(card.handle(), 10, &isProtected), 0u);
    EXPECT_EQ(isProtected, 1);
    EXPECT_EQ(SCard3WBPVerifyProtectBit(card.handle(), 11, &isProtected), 0u);
    EXPECT_EQ(isProtected, 0);
    // 1024 is the first address past the card's end. It is refused without a command, as the
    // script is used up by then.
    EXPECT_EQ(SCard3WBPVerifyProtectBit(card.handle(), 1024, &isProtected), kBadParameter);
    EXPECT_TRUE(card.Done());
  }
}

TEST(StandIns, ChangingThePinPresentsTheOldOneFirst) {
  {
    ScriptedCard card;
    // The new PIN may go out only after the old one was accepted with 9007. It is written by a
    // command of its own, FFD2, from address 1.
    card.Expect(
        {{kSelect4442, "9000"}, {"FF20000003 112233", "9007"}, {"FFD2000103 445566", "9000"}});
    const std::uint8_t oldPin[] = {0x11, 0x22, 0x33};
    const std::uint8_t newPin[] = {0x44, 0x55, 0x66};
    EXPECT_EQ(SCard2WBPChangePIN(card.handle(), 3, oldPin, 3, newPin), 0u);
    EXPECT_TRUE(card.Done());
  }
  {
    // The SLE4428 keeps its PIN after the counter, which is written full.
    ScriptedCard card("3B04922310 91");
    // The SLE4428 has no separate command for this: FF 44 55 is an ordinary memory write at 03FD,
    // which is 1021, and fills the last three bytes. Its leading FF is needed because the write
    // covers the counter as well.
    card.Expect(
        {{kSelect4428, "9000"}, {"FF20000002 1122", "FF11229000"}, {"FFD003FD03 FF4455", "9000"}});
    McardSession session(card, MCARD_CONNECT_DETECT, 0);
    const std::uint8_t oldPin[] = {0x11, 0x22};
    const std::uint8_t newPin[] = {0x44, 0x55};
    EXPECT_EQ(MCardChangePIN(session.handle(), 0, oldPin, 2, newPin, 2), 0u);
    EXPECT_TRUE(card.Done());
  }
  {
    ScriptedCard card("3B04922310 91");
    // The script ends after the refused old PIN, so a library that went on to write the new one
    // would fail on an unscripted command.
    card.Expect({{kSelect4428, "9000"}, {"FF20000002 1122", "7F00009000"}});
    const std::uint8_t oldPin[] = {0x11, 0x22};
    const std::uint8_t newPin[] = {0x44, 0x55};
    EXPECT_EQ(SCard3WBPChangePIN(card.handle(), 2, oldPin, 2, newPin), SCARDSYN_E_WRONG_PIN);
    EXPECT_TRUE(card.Done());
  }
}

TEST(OmnikeyStandIn, SelectsTheCardTypeOncePerHandleAndProtocol) {
  ScriptedCard card;
  // One selection serves the three SLE4442 commands after it. Selecting again before each would
  // break the order of this script.
  card.Expect({{kSelect4442, "9000"},
               {"FFB0000001", "A19000"},
               {"FF20000003 010203", "9007"},
               {"FFB0000101", "B29000"},
               // The 3-wire protocol on the same handle starts afresh.
               {kSelect4428, "9000"},
               {"FFB0000001", "C39000"}});
  std::uint8_t byte = 0;
  EXPECT_EQ(SCard2WBPReadData(card.handle(), 1, &byte, 0), 0u);
  const std::uint8_t pin[] = {1, 2, 3};
  EXPECT_EQ(SCard2WBPPresentPIN(card.handle(), 3, pin), 0u);
  EXPECT_EQ(SCard2WBPReadData(card.handle(), 1, &byte, 1), 0u);
  EXPECT_EQ(byte, 0xB2);
  std::int32_t presented = 0;
  EXPECT_EQ(SCard2WBPIsPinPresented(card.handle(), &presented), 0u);
  EXPECT_EQ(presented, 1);
  // The PIN state is kept per protocol as well as per handle: the PIN accepted through 2WBP does
  // not count for 3WBP. The question itself sends nothing, so the SLE4428 selection comes only
  // with the read below.
  EXPECT_EQ(SCard3WBPIsPinPresented(card.handle(), &presented), 0u);
  EXPECT_EQ(presented, 0);
  EXPECT_EQ(SCard3WBPReadData(card.handle(), 1, &byte, 0), 0u);
  EXPECT_EQ(byte, 0xC3);
  EXPECT_TRUE(card.Done());
}

TEST(StandIns, PcscFailuresOfTheExchangePassThrough) {
  {
    ScriptedCard card;
    card.Expect({{kSelect4442, "9000"}});
    McardSession session(card, MCARD_CONNECT_GIVEN, MCARD_TYPE_SLE4442);
    // Set after the session has connected, so it hits the read and not the selection. The PC/SC
    // code comes back unchanged, not turned into one of MCard's own.
    card.FailNextTransmit(SCARD_W_REMOVED_CARD);
    std::uint8_t byte = 0;
    std::uint32_t length = 1;
    EXPECT_EQ(MCardReadMemory(session.handle(), 0, 0, &byte, &length),
              static_cast<MCARD_RESULT>(SCARD_W_REMOVED_CARD));
  }
  {
    ScriptedCard card;
    // On a fresh handle the first transmit is the selection, so the failure strikes there. The
    // read has to give up with that code, as nothing is scripted to follow.
    card.FailNextTransmit(SCARD_W_REMOVED_CARD);
    std::uint8_t byte = 0;
    EXPECT_EQ(SCard2WBPReadData(card.handle(), 1, &byte, 0),
              static_cast<SCARDSYN_RESULT>(SCARD_W_REMOVED_CARD));
  }
}

TEST(OmnikeyStandIn, ServesNoI2CCard) {
  ScriptedCard card;
  std::uint8_t byte = 0;
  // All three entry points must exist, since the adapters' types are checked against them above,
  // but they refuse before any transmit, the card type selection included.
  EXPECT_EQ(SCardI2CInit(card.handle(), 1), SCARDSYN_E_UNSUPPORTED);
  EXPECT_EQ(SCardI2CReadData(card.handle(), 1, &byte, 0), SCARDSYN_E_UNSUPPORTED);
  EXPECT_EQ(SCardI2CWriteData(card.handle(), 1, &byte, 0), SCARDSYN_E_UNSUPPORTED);
  EXPECT_TRUE(card.sent().empty());
}

}  // namespace
}  // namespace pcsc1c
