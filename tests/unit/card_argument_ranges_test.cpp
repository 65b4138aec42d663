// Every number a card component hands on to a card field of 8 or 16 bits is
// held to the field's range: a number outside it is refused as an invalid
// parameter of the component before anything goes to the card, where cut to
// the field's width it would name another byte, block, record or file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/pcsc_card_acos_1c.h"
#include "components/pcsc_card_mifare_1c.h"
#include "components/pcsc_card_mifare_ul_1c.h"
#include "components/pcsc_card_sle4442_1c.h"
#include "fake_pcsc.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::FakePcsc;
using testing::FromHex;

// Answers every command as a card that has what is asked: Le bytes of
// data, then 90 00.
class WillingCard : public testing::FakeCard {
 public:
  // A command of five bytes is a header of four and Le, where 0 stands for 256: a last byte of 04
  // gets four zero bytes and 90 00. Commands of other lengths get 90 00 alone. As the card never
  // refuses, a refusal seen by the tests comes from the component.
  Bytes Apdu(const Bytes& command) override {
    Bytes answer(command.size() == 5 ? (command[4] == 0 ? 256u : command[4]) : 0u, 0);
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  }
};

// A component connected to a willing card.
struct Target {
  const char* name;  // the component's extension name: the source of its refusals
  // Returns a new component that the caller owns and has to give up with Release.
  std::function<CComponentBase*(PcscEnv)> make;
  std::string reader;
  Bytes atr;
  DWORD protocol;
};

const Target kSle4442{"PCSCCard_SLE4442",
                      [](PcscEnv env) { return new CPCSCCard_SLE4442_1C(env, {}); },
                      "ACS ACR38U 00 00", FromHex("3B 04 A2 13 10 91"), SCARD_PROTOCOL_T0};
const Target kMifare{"PCSCCard_Mifare", [](PcscEnv env) { return new CPCSCCard_Mifare_1C(env); },
                     "ACS ACR122U PICC Interface 00 00",
                     FromHex("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"),
                     SCARD_PROTOCOL_T1};
// Same reader as kMifare; the ATR differs in a single byte, 00 03 in place of 00 01 near the end.
const Target kMifareUL{
    "PCSCCard_MifareUL", [](PcscEnv env) { return new CPCSCCard_MifareUL_1C(env); },
    "ACS ACR122U PICC Interface 00 00",
    FromHex("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 6A"), SCARD_PROTOCOL_T1};
const Target kAcos{"PCSCCard_ACOS", [](PcscEnv env) { return new CPCSCCard_ACOS_1C(env); },
                   "ACS ACR38U-CCID 00 00",
                   FromHex("3B BE 11 00 00 41 01 38 00 00 00 00 00 00 00 00 01 90 00"),
                   SCARD_PROTOCOL_T0};

// The width of the card field an argument ends up in: 8 or 16 bits.
enum class Field { Byte, Word };

// One method; `numbers` are the arguments that fill a field, each tried out
// of range with the others as given.
struct Case {
  const Target* target;
  const char16_t* method;
  std::vector<HostValue> args;
  // Pairs of an index into args and the field's width. The index is used unchecked, so it must lie
  // within args.
  std::vector<std::pair<std::size_t, Field>> numbers;
};

HostValue I(std::int32_t v) { return HostValue(v); }
HostValue H(const char16_t* hex) { return HostValue(hex); }
// Fills the place of an argument the method answers in. It is not listed among the numbers to try.
const HostValue kOut = I(0);
constexpr auto B = Field::Byte;
constexpr auto W = Field::Word;

// The keys and the block have the length their methods ask for. With a wrong length the call could
// be refused as an invalid parameter for that reason, and the range check would go untested.
const char16_t kKey6[] = u"A0A1A2A3A4A5";
const char16_t kKey8[] = u"0102030405060708";
const char16_t kKey16[] = u"01020304050607081112131415161718";
const char16_t kBlock16[] = u"000102030405060708090A0B0C0D0E0F";

// Each row has to be a call that is fine as it stands, so that the one replaced number is the only
// cause for refusal. Numbers that fill no 8 or 16 bit field are left out of the list, such as the
// 100 stored by WriteVBlock or the amount of Increment.
std::vector<Case> Cases() {
  return {
      {&kSle4442, u"Read", {I(32), I(1)}, {{0, B}}},
      {&kSle4442, u"Write", {I(32), H(u"AA")}, {{0, B}}},

      {&kMifare, u"OverrideCardType", {I(1)}, {{0, W}}},
      {&kMifare, u"TBlockFromBlock", {I(4), kOut}, {{0, B}}},
      {&kMifare, u"FirstBlockOfSector", {I(1), kOut}, {{0, B}}},
      {&kMifare, u"SectorFromBlock", {I(4), kOut}, {{0, B}}},
      {&kMifare, u"LoadKey", {I(-1), I(0x60), I(0), H(kKey6)}, {{1, B}, {2, B}}},
      {&kMifare, u"Authenticate", {I(1), I(-1), I(0x60), I(0)}, {{0, B}, {2, B}, {3, B}}},
      {&kMifare, u"ReadBinary", {I(4)}, {{0, B}}},
      {&kMifare, u"UpdateBinary", {I(4), H(kBlock16)}, {{0, B}}},
      {&kMifare, u"ReadTBlock", {I(1), kOut, kOut, kOut, kOut, kOut}, {{0, B}}},
      {&kMifare,
       u"WriteTBlock",
       {I(1), H(kKey6), H(kKey6), I(0), I(0), I(0), I(1)},
       {{0, B}, {3, B}, {4, B}, {5, B}, {6, B}}},
      {&kMifare, u"ReadVBlock", {I(5), kOut}, {{0, B}}},
      {&kMifare, u"WriteVBlock", {I(5), I(100), I(5)}, {{0, B}, {2, B}}},
      {&kMifare, u"Increment", {I(5), I(1)}, {{0, B}}},
      {&kMifare, u"Decrement", {I(5), I(1)}, {{0, B}}},

      {&kMifareUL, u"OverrideCardType", {I(3)}, {{0, W}}},
      {&kMifareUL, u"ReadBinary", {I(4)}, {{0, B}}},
      {&kMifareUL, u"UpdateBinary", {I(4), H(u"01020304")}, {{0, B}}},

      {&kAcos,
       u"ReadFileDefinitionBlockEx",
       {I(0), kOut, kOut, kOut, kOut, kOut, kOut, kOut},
       {{0, B}}},
      {&kAcos, u"ReadBinaryFileDefinitionBlock", {I(0), kOut, kOut, kOut, kOut, kOut}, {{0, B}}},
      {&kAcos, u"Manufacture", {I(0)}, {{0, B}}},
      {&kAcos, u"Personalize", {I(0), I(0), I(1), I(0)}, {{0, B}, {1, B}, {2, B}}},
      {&kAcos, u"GetMaximumFileRecordsCount", {I(8), kOut}, {{0, B}}},
      {&kAcos,
       u"WriteFileDefinitionBlockEx",
       {I(0), I(0x3001), I(8), I(2), I(0), I(0), I(0), I(0)},
       {{0, B}, {1, W}, {2, B}, {3, B}, {4, W}, {5, B}, {6, B}, {7, B}}},
      {&kAcos,
       u"WriteBinaryFileDefinitionBlock",
       {I(0), I(0x3001), I(100), I(0), I(0), I(0), kOut},
       {{0, B}, {1, W}, {2, W}, {3, B}, {4, B}, {5, B}}},
      {&kAcos, u"ZeroFileDefinitionBlock", {I(0)}, {{0, B}}},
      {&kAcos, u"ZeroAllFileDefinitionBlocksFrom", {I(0)}, {{0, B}}},
      {&kAcos, u"WriteSecurityFile", {I(1), H(kKey8)}, {{0, B}}},
      {&kAcos, u"WriteSecurityFile3", {I(2), H(kKey16)}, {{0, B}}},
      {&kAcos, u"WriteAccountSecurityFile1", {I(0), H(kKey8)}, {{0, B}}},
      {&kAcos, u"WriteAccountSecurityFile3", {I(0), H(kKey16)}, {{0, B}}},
      {&kAcos, u"Verify", {I(1), H(kKey8), I(0)}, {{0, B}}},
      {&kAcos, u"SelectFile", {I(0x3001), kOut}, {{0, W}}},
      {&kAcos, u"ReadRecord", {I(0), I(8)}, {{0, B}, {1, B}}},
      {&kAcos, u"WriteRecord", {I(0), H(u"41424344")}, {{0, B}}},
      {&kAcos, u"ReadBinaryFile", {I(0x3001), I(0), I(4)}, {{0, W}}},
      {&kAcos, u"WriteBinaryFile", {I(0x3001), I(0), H(u"A1A2")}, {{0, W}}},
      {&kAcos,
       u"InquireAccount",
       {I(0), H(kKey8), kOut, kOut, kOut, kOut, kOut, kOut, kOut},
       {{0, B}}},
  };
}

// The numbers just past each end of the field, and ones that cut to the
// field's width land on an ordinary value (288 is byte 32, -224 too).
std::vector<std::int32_t> OutOfRange(Field field) {
  // Cut to a byte these become 0, 32, 255, 32 and 32. The last, 65568, would also slip through a
  // cut to 16 bits first.
  if (field == Field::Byte) return {256, 288, -1, -224, 65536 + 32};
  // Cut to a word these become 0, 3001 hex, 65535 and 3001 hex; the second and fourth would name
  // the very file the cases use.
  return {65536, 65536 + 0x3001, -1, -65536 + 0x3001};
}

class CardArgumentRanges : public ::testing::Test {
 protected:
  // The outcome of the call as "DESCRIPTION [SOURCE]", or "ok".
  std::string Call(const Target& target, const std::u16string& method,
                   std::vector<HostValue> args) {
    // Every call gets its own fake service, card and component, so nothing set by one case can
    // affect the next.
    FakePcsc fake;
    fake.AddReader(target.reader).protocol = target.protocol;
    fake.InsertCard(target.reader, target.atr, std::make_shared<WillingCard>());
    CComponentBase* component = target.make(fake.env());
    // Takes away any error left from before, so that LastError reports only what happens from here
    // on.
    TakeHostErrorInfo();
    // Stays as the outcome if setting the reader or connecting fails. It matches neither expected
    // text, so a broken setup cannot pass for a refusal.
    std::string outcome = "not connected";
    // Property 0 takes the reader name and has to be set before Connect.
    if (component->SetPropVal(0, HostValue(Utf8ToUtf16(target.reader))) == kOk &&
        CallByName(*component, u"Connect", {}) == kOk) {
      // Forgets what connecting sent, so that the count below belongs to the tested method alone.
      fake.ClearCalls();
      outcome = CallByName(*component, method, args) == kOk ? "ok" : LastError();
      // A component can reach the card by transmit or by control, so both are counted. This
      // happens before Release, whose own traffic would otherwise be added.
      sent_ = fake.Count(testing::Call::Transmit) + fake.Count(testing::Call::Control);
    }
    // The component works on the fake's environment, so it has to go before the fake leaves scope.
    component->Release();
    return outcome;
  }
  // Calls that went to the card or reader during the last method run by Call; read it right after
  // that call.
  std::size_t sent_ = 0;

 private:
  static HRESULT CallByName(CComponentBase& component, const std::u16string& name,
                            std::vector<HostValue> args) {
    std::int32_t number = -1;
    // A misspelt method name ends here with no error set, so the outcome becomes "no error
    // information" and the test fails.
    if (component.FindMethod(name, &number) != kOk) return kFalse;
    HostValue result;
    // args is this function's own copy, so what the method writes into its output arguments is
    // dropped.
    return component.CallAsFunc(number, &result, args);
  }
  static std::string LastError() {
    // A refusal reads like "Invalid parameter [PCSCCard_ACOS]", which checks the source along with
    // the text.
    const auto error = TakeHostErrorInfo();
    if (!error) return "no error information";
    return Utf16ToUtf8(error->description) + " [" + Utf16ToUtf8(error->source) + "]";
  }
};

TEST_F(CardArgumentRanges, NumbersOutsideTheFieldAreRefusedBeforeAnythingIsSent) {
  for (const Case& c : Cases()) {
    const std::string invalid = std::string("Invalid parameter [") + c.target->name + "]";
    for (const auto& [index, field] : c.numbers) {
      for (const std::int32_t value : OutOfRange(field)) {
        // A fresh copy for each value, so exactly one argument is out of range at a time.
        std::vector<HostValue> args = c.args;
        args[index] = HostValue(value);
        EXPECT_EQ(Call(*c.target, c.method, args), invalid)
            << Utf16ToUtf8(c.method) << " argument " << index << " = " << value;
        // The error alone is not enough: the same text could come after a command had already gone
        // out.
        EXPECT_EQ(sent_, 0u) << Utf16ToUtf8(c.method) << " argument " << index << " = " << value;
      }
    }
  }
}

// The last number of each field is still taken, and goes to the card as
// it is.
TEST_F(CardArgumentRanges, TheWholeFieldIsTaken) {
  const struct {
    const Target* target;
    const char16_t* method;
    std::vector<HostValue> args;
    // Expected count of calls to the card. It is 0 for the two methods that need no card access,
    // overriding the type and working out a block number, and 1 for the reads and the file
    // selection.
    std::size_t sent;
  } cases[] = {
      {&kSle4442, u"Read", {I(255), I(1)}, 1},
      {&kMifare, u"OverrideCardType", {I(65535)}, 0},
      {&kMifare, u"TBlockFromBlock", {I(255), kOut}, 0},
      {&kMifareUL, u"ReadBinary", {I(255)}, 1},
      {&kAcos, u"SelectFile", {I(65535), kOut}, 1},
      {&kAcos, u"ReadRecord", {I(255), I(255)}, 1},
  };
  for (const auto& c : cases) {
    // A limit set one too low, refusing 255 or 65535, would show here and not in the test above.
    EXPECT_EQ(Call(*c.target, c.method, c.args), "ok") << Utf16ToUtf8(c.method);
    EXPECT_EQ(sent_, c.sent) << Utf16ToUtf8(c.method);
  }
}

}  // namespace
}  // namespace pcsc1c
