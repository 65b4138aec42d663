// "PCSCCard_ACOS" as the host calls it: names, argument conversions,
// outputs, secrets and errors, over the reference card.
#include <gtest/gtest.h>

#include <set>

#include "acos_fixture.h"
#include "addin/host_error.h"
#include "components/pcsc_card_acos_1c.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::kAcsReader;
using testing::ReferenceAcosCard;
using testing::RefKey;
using testing::Text;
using testing::ToHex;

// Filler for output arguments. A call that fails must leave it in place, so finding -7 after an
// error shows that the output was not touched.
const HostValue kKeep{std::int32_t{-7}};

// Drives the component by method name through FindMethod and CallAsFunc, with a reference card
// behind the fake reader. Tests that need a card call Insert first; the others use the component
// unconnected.
class AcosComponentTest : public ::testing::Test {
 protected:
  // Taking the host error here discards one left pending earlier, which the first Call would
  // otherwise report as its own.
  AcosComponentTest() {
    fake_.AddReader(kAcsReader).protocol = SCARD_PROTOCOL_T0;
    component_ = new CPCSCCard_ACOS_1C(fake_.env());
    TakeHostErrorInfo();
  }
  // The component is reference counted, so it is released instead of deleted.
  ~AcosComponentTest() override { component_->Release(); }

  // Puts a fresh card in the reader, selects that reader through property 0 and connects. The
  // memory byte ends up in the card's version record: 24 gives version 324 and 8 gives 308. A
  // later Insert replaces ref_, so a reference returned by an earlier one must not be used any
  // more.
  ReferenceAcosCard& Insert(std::uint8_t memoryByte = 24) {
    ref_ = std::make_shared<ReferenceAcosCard>(memoryByte);
    fake_.InsertCard(kAcsReader, testing::kAcosAtr, ref_);
    EXPECT_EQ(component_->SetPropVal(0, HostValue(testing::U16(kAcsReader))), kOk);
    Run(u"Connect", {});
    return *ref_;
  }

  struct Outcome {
    HostValue result;
    std::vector<HostValue> args;
    std::string text;  // the error's "description [source]", or empty
  };
  // A failure shows in two places, the result value and the pending host error, so both are
  // collected. The arguments are a copy that comes back in the Outcome, with outputs at the index
  // where they were passed.
  Outcome Call(const std::u16string& name, std::vector<HostValue> args) {
    std::int32_t number = -1;
    EXPECT_EQ(component_->FindMethod(name, &number), kOk) << Utf16ToUtf8(name);
    Outcome o;
    component_->CallAsFunc(number, &o.result, args);
    o.args = std::move(args);
    // Taking the error also clears it, so it cannot show up in the next call.
    if (auto e = TakeHostErrorInfo()) {
      o.text = Utf16ToUtf8(e->description) + " [" + Utf16ToUtf8(e->source) + "]";
    }
    return o;
  }
  // A call that must complete.
  std::vector<HostValue> Run(const std::u16string& name, std::vector<HostValue> args) {
    // A completed method returns 1. A failure is recorded without stopping the test, and the text
    // of the host error is printed with it.
    Outcome o = Call(name, std::move(args));
    EXPECT_EQ(o.result, HostValue(std::int32_t{1})) << Utf16ToUtf8(name) << ": " << o.text;
    return o.args;
  }
  HostValue Prop(std::int32_t n) {
    HostValue v;
    EXPECT_EQ(component_->GetPropVal(n, &v), kOk);
    return v;
  }
  // The two eight-byte halves differ, so a test can see which record received which half.
  std::u16string Keys() const { return u"01020304050607081112131415161718"; }

  testing::FakePcsc fake_;
  CPCSCCard_ACOS_1C* component_;
  std::shared_ptr<ReferenceAcosCard> ref_;
};

TEST_F(AcosComponentTest, RowsMatchTheNameTable) {
  testing::ExpectRowsMatchNames<CPCSCCard_ACOS_1C>();
  // Counts include output arguments: ReadBinaryFileDefinitionBlock has 6, one input and five
  // outputs. Russian names go through the same lookup as English ones.
  const std::pair<const char16_t*, std::int32_t> counts[] = {
      {u"GetVersion", 1},
      {u"ReadPersonalizationOptions", 3},
      {u"ReadFileDefinitionBlockEx", 8},
      {u"ReadBinaryFileDefinitionBlock", 6},
      {u"Personalize", 4},
      {u"WriteBinaryFileDefinitionBlock", 7},
      {u"InitAccount", 5},
      {u"InquireAccount", 9},
      {u"Debit", 3},
      {u"StartSession", 0},
      {u"ПолучитьОтвет", 0},
      {u"ЧтениеДвоичногоФайла", 3},
  };
  for (const auto& [name, count] : counts) {
    // An unknown name stops the test here, because a parameter count for method number -1 would
    // mean nothing.
    std::int32_t number = -1, n = -1;
    ASSERT_EQ(component_->FindMethod(name, &number), kOk) << Utf16ToUtf8(name);
    EXPECT_EQ(component_->GetNParams(number, &n), kOk);
    EXPECT_EQ(n, count) << Utf16ToUtf8(name);
  }
}

TEST_F(AcosComponentTest, KeysAndCodesAreMarkedSecret) {
  void* raw = nullptr;
  ASSERT_EQ(component_->QueryInterface(kIID_ISecretParams, &raw), kOk);
  auto* secrets = static_cast<ISecretParams*>(raw);
  // Pairs of English name and zero-based argument index. Outputs count too: argument 2 of
  // MutualAuthenticate3 returns the session key, and argument 1 of MakeBinaryCode returns the
  // binary code.
  const std::set<std::pair<std::u16string, std::int32_t>> expected = {
      {u"WriteSecurityFile", 1},
      {u"WriteSecurityFile3", 1},
      {u"WriteAccountSecurityFile1", 1},
      {u"WriteAccountSecurityFile3", 1},
      {u"Verify", 1},
      {u"ChangePIN", 0},
      {u"MakeBinaryCode", 0},
      {u"MakeBinaryCode", 1},
      {u"MutualAuthenticate1", 0},
      {u"MutualAuthenticate1", 1},
      {u"MutualAuthenticate1", 2},
      {u"MutualAuthenticate3", 0},
      {u"MutualAuthenticate3", 1},
      {u"MutualAuthenticate3", 2},
      {u"EncryptWithSessionKey", 0},
      {u"EncryptWithSessionKey", 1},
      {u"DecryptWithSessionKey", 0},
      {u"DecryptWithSessionKey", 1},
      {u"WriteRecord", 1},
      {u"InquireAccount", 1},
      {u"Credit", 0},
      {u"Debit", 0},
      {u"RevokeDebit", 0},
  };
  // The whole method table is walked, not just the expected pairs, so an argument wrongly marked
  // secret fails as well as one left unmarked.
  for (const auto& row : CPCSCCard_ACOS_1C::kMethods) {
    for (std::int32_t p = 0; p < row.params; ++p) {
      std::int32_t secret = -1;
      EXPECT_EQ(secrets->IsParamSecret(row.number, p, &secret), kOk);
      EXPECT_EQ(secret, expected.count({row.english, p}) ? 1 : 0)
          << Utf16ToUtf8(row.english) << " argument " << p;
    }
  }
  // QueryInterface added a reference, which has to be given back apart from the one the fixture
  // releases.
  secrets->Release();
}

TEST_F(AcosComponentTest, Properties) {
  EXPECT_EQ(Prop(3), HostValue(std::int32_t{1}));  // reset the card
  EXPECT_EQ(Prop(7), HostValue(std::int32_t{-1}));
  std::int32_t readable = 0, writable = 0;
  EXPECT_EQ(component_->IsPropReadable(7, &readable), kOk);
  EXPECT_EQ(component_->IsPropWritable(7, &writable), kOk);
  EXPECT_EQ(readable, 1);
  EXPECT_EQ(writable, 1);
  // Only -1 sets the flag.
  EXPECT_EQ(component_->SetPropVal(7, HostValue(std::int32_t{1})), kOk);
  // The 1 was accepted but stored as false; a true flag reads back as -1.
  EXPECT_EQ(Prop(7), HostValue(std::int32_t{0}));
  EXPECT_EQ(component_->SetPropVal(7, HostValue(std::int32_t{-1})), kOk);
  EXPECT_EQ(Prop(7), HostValue(std::int32_t{-1}));
  std::int32_t number = -1;
  EXPECT_EQ(component_->FindProp(u"ATRКартыACOS", &number), kOk);
  EXPECT_EQ(number, 7);

  // The script's protocols do not survive Connect.
  EXPECT_EQ(component_->SetPropVal(2, HostValue(std::int32_t{3})), kOk);
  Insert();
  // The 3 asked for both T=0 and T=1. After Connect the property reads 1, the value of
  // SCARD_PROTOCOL_T0, which is the protocol given to the fake reader.
  EXPECT_EQ(Prop(2), HostValue(std::int32_t{1}));
}

TEST_F(AcosComponentTest, IdentificationOutputs) {
  Insert(8);
  EXPECT_EQ(Text(Run(u"GetSerialNumber", {kKeep})[0]), "0102030405060708");
  // The version is the card's major number times 100 plus the memory byte: 3 * 100 + 8 = 308.
  EXPECT_EQ(Run(u"ВерсияКарты", {kKeep})[0], HostValue(std::int32_t{308}));
  EXPECT_EQ(Run(u"IsBuggedACOS3_KcKt", {kKeep})[0], HostValue(std::int32_t{-1}));
  EXPECT_EQ(Run(u"GetStage", {kKeep})[0], HostValue(std::int32_t{0}));
  const auto options = Run(u"ReadPersonalizationOptions", {kKeep, kKeep, kKeep});
  EXPECT_EQ(options[2], HostValue(std::int32_t{0}));
  EXPECT_EQ(Run(u"GetCardSpeed", {kKeep})[0], HostValue(std::int32_t{9600}));
  // A file without index.
  EXPECT_EQ(Run(u"SelectFile", {std::int32_t{0xFF02}, kKeep})[1], HostValue(std::int32_t{255}));
}

TEST_F(AcosComponentTest, BinaryFileSizeIsA16BitNumber) {
  ReferenceAcosCard& ref = Insert();
  const std::size_t sent = ref.received.size();
  const Outcome tooLarge = Call(u"WriteBinaryFileDefinitionBlock",
                                {std::int32_t{0}, std::int32_t{0x3001}, std::int32_t{70000},
                                 std::int32_t{1}, std::int32_t{2}, std::int32_t{0}, kKeep});
  EXPECT_EQ(tooLarge.text, "Invalid parameter [PCSCCard_ACOS]");
  EXPECT_EQ(tooLarge.args[6], kKeep);
  EXPECT_EQ(ref.received.size(), sent);
  const auto out = Run(u"WriteBinaryFileDefinitionBlock",
                       {std::int32_t{0}, std::int32_t{0x3001}, std::int32_t{4464}, std::int32_t{1},
                        std::int32_t{2}, std::int32_t{0}, kKeep});
  EXPECT_EQ(out[6], HostValue(std::int32_t{4464}));
  EXPECT_EQ(ToHex(ref.files[0xFF04].records[0]), "11700102300180");
  const auto block =
      Run(u"ReadBinaryFileDefinitionBlock", {std::int32_t{0}, kKeep, kKeep, kKeep, kKeep, kKeep});
  EXPECT_EQ(block[1], HostValue(std::int32_t{0x3001}));
  EXPECT_EQ(block[2], HostValue(std::int32_t{4464}));
  EXPECT_EQ(block[5], HostValue(std::int32_t{0x80}));
}

TEST_F(AcosComponentTest, TripleDesCodesSplitOverTheirRecords) {
  const struct {
    std::uint8_t memoryByte;
    std::int32_t record;
    std::size_t left, right;
  } cases[] = {{24, 2, 2, 12}, {24, 3, 3, 13}, {8, 2, 2, 11}, {8, 3, 3, 12}};
  for (const auto& c : cases) {
    ReferenceAcosCard& ref = Insert(c.memoryByte);
    Run(u"WriteSecurityFile3", {c.record, HostValue(Keys())});
    EXPECT_EQ(ToHex(ref.files[0xFF03].records[c.left]), "0102030405060708") << c.record;
    EXPECT_EQ(ToHex(ref.files[0xFF03].records[c.right]), "1112131415161718") << c.record;
  }
}

TEST_F(AcosComponentTest, KeyTextsOfTheWrongLength) {
  ReferenceAcosCard& ref = Insert();
  ref.balance = 10;
  // Commands sent while connecting are counted here, so the comparison below covers just the
  // refused calls.
  const std::size_t sent = ref.received.size();
  // Debit refuses a text of eight key bytes, although Credit accepts the same one below. The
  // source Hex2Bin shows that the text conversion refused it.
  const Outcome debit = Call(u"Debit", {u"2122232425262728", std::int32_t{1}, std::int32_t{0}});
  EXPECT_EQ(debit.result, HostValue(kFail));
  EXPECT_EQ(debit.text, "Invalid parameter [Hex2Bin]");
  // Fifteen digits, so the last byte has just one.
  const Outcome verify = Call(u"Verify", {std::int32_t{1}, u"313233343536373", std::int32_t{0}});
  EXPECT_EQ(verify.text, "Invalid parameter [Hex2Bin]");
  const Outcome odd = Call(u"MutualAuthenticate1", {u"0102", u"0102030405060708", kKeep});
  EXPECT_EQ(odd.text, "Invalid parameter [Hex2Bin]");
  EXPECT_EQ(odd.args[2], kKeep);
  // Twelve bytes convert from hex without error, so this refusal names the component as its
  // source: twelve is no key length for Credit.
  const Outcome twelve = Call(u"Credit", {u"212223242526272829303132", std::int32_t{1}});
  EXPECT_EQ(twelve.text, "Invalid parameter [PCSCCard_ACOS]");
  // The bad keys were refused before a command went to the card.
  EXPECT_EQ(ref.received.size(), sent);
  // Eight bytes are a DES key for Credit.
  Run(u"Credit", {u"2122232425262728", std::int32_t{5}});
  EXPECT_EQ(ref.balance, 15u);
  // Debit wants the long text even for a single DES key. Zeros fill the second half, which the
  // reference card does not use while bit 0x02 of its option register is clear.
  Run(u"Debit", {u"21222324252627280000000000000000", std::int32_t{5}, std::int32_t{-1}});
  EXPECT_EQ(ref.balance, 10u);
  Run(u"RevokeDebit", {u"21222324252627280000000000000000", std::int32_t{5}});
  // The card adds back the 5 it remembers from the last debit, so 10 becomes 15 again.
  EXPECT_EQ(ref.balance, 15u);
}

TEST_F(AcosComponentTest, InquiryOutputs) {
  ReferenceAcosCard& ref = Insert();
  Run(u"InitAccount",
      {std::int32_t{0x11223344}, std::int32_t{0x000102}, std::int32_t{0x00FFFF},
       std::int32_t{static_cast<std::int32_t>(0xC1C2C3C4)}, std::int32_t{0x01020304}});
  ref.balance = 0x000102;  // the reference card keeps its purse apart from the records
  ref.maximumBalance = 0x00FFFF;
  ref.creditReference = FromHex("C1C2C3C4");
  ref.debitReference = FromHex("01020304");
  ref.counter = 7;
  ref.lastType = 1;
  // Key number and key text go in, and seven outputs come back, in another order than the card's
  // answer: there the last transaction type comes first, here it is argument 8.
  const auto q = Run(u"ОпросКошелька", {std::int32_t{0}, u"2122232425262728", kKeep, kKeep, kKeep,
                                        kKeep, kKeep, kKeep, kKeep});
  EXPECT_EQ(q[2], HostValue(std::int32_t{0x000102}));
  EXPECT_EQ(q[3], HostValue(std::int32_t{0x00FFFF}));
  EXPECT_EQ(q[4], HostValue(std::int32_t{7}));
  EXPECT_EQ(q[5], HostValue(std::int32_t{0x11223344}));
  // The top bit is set, so the host sees this reference as a negative 32-bit number.
  EXPECT_EQ(q[6], HostValue(static_cast<std::int32_t>(0xC1C2C3C4)));
  EXPECT_EQ(q[7], HostValue(std::int32_t{0x01020304}));
  EXPECT_EQ(q[8], HostValue(std::int32_t{1}));
}

TEST_F(AcosComponentTest, SessionKeyMethods) {
  ReferenceAcosCard& ref = Insert();
  // The halves of both keys differ, so mixing up halves, or the card and terminal keys, gives a
  // session key that does not match.
  ref.cardKey = RefKey{FromHex("0102030405060708A1A2A3A4A5A6A7A8")};
  ref.terminalKey = RefKey{FromHex("1112131415161718B1B2B3B4B5B6B7B8")};
  const Outcome before = Call(u"Зашифровать", {u"0001020304050607", kKeep});
  EXPECT_EQ(before.text, "Mutual authentication has not been completed [PCSCCard_ACOS]");
  EXPECT_EQ(before.args[1], kKeep);

  const auto auth = Run(u"MutualAuthenticate3", {u"0102030405060708A1A2A3A4A5A6A7A8",
                                                 u"1112131415161718B1B2B3B4B5B6B7B8", kKeep});
  // Both sides derive the key on their own, so equality shows that the derivations agree.
  EXPECT_EQ(Text(auth[2]), ToHex(ref.session->key));
  EXPECT_EQ(Text(auth[2]).size(), 32u);
  const auto encrypted = Run(u"EncryptWithSessionKey", {u"0001020304050607", kKeep});
  const auto decrypted = Run(u"DecryptWithSessionKey", {encrypted[1], kKeep});
  EXPECT_EQ(Text(decrypted[1]), "0001020304050607");
  // Without this check, methods that merely copied their input would pass the round trip.
  EXPECT_NE(Text(encrypted[1]), "0001020304050607");
}

TEST_F(AcosComponentTest, ErrorsNeverCarryTheCode) {
  ReferenceAcosCard& ref = Insert();
  // The stored code is the digits 1234 in ASCII, filled with FF to eight bytes.
  ref.codes[1] = {FromHex("31323334FFFFFFFF")};
  // Wrong from the fourth byte on. Comparing the complete error text shows that no part of the
  // code is in it.
  const Outcome wrong = Call(u"Verify", {std::int32_t{1}, u"3132333500000000", std::int32_t{0}});
  EXPECT_EQ(wrong.text, "Token access code is incorrect [PCSCCard_ACOS]");
  // One failed try does not block the code, and the right value resets the tries on the card.
  Run(u"Verify", {std::int32_t{1}, u"31323334FFFFFFFF", std::int32_t{0}});
  const auto code = Run(u"MakeBinaryCode", {u"1234", kKeep});
  EXPECT_EQ(Text(code[1]), "31323334FFFFFFFF");
  // Nine characters do not fit into an eight-byte code; the output argument stays as it was.
  const Outcome longCode = Call(u"MakeBinaryCode", {u"123456789", kKeep});
  EXPECT_EQ(longCode.text, "Access code is too long [PCSCCard_ACOS]");
  EXPECT_EQ(longCode.args[1], kKeep);
}

TEST_F(AcosComponentTest, FileTransfersAndRawSecureMessaging) {
  ReferenceAcosCard& ref = Insert();
  ref.files[0x3001] = {{}, Bytes(300, 0), true, 0};
  ref.files[0xFF04].records[0] = FromHex("012C0000300180");
  Run(u"WriteBinaryFile", {std::int32_t{0x3001}, std::int32_t{298}, u"A1A2"});
  Run(u"ReadBinaryFile", {std::int32_t{0x3001}, std::int32_t{297}, std::int32_t{3}});
  EXPECT_EQ(Text(Prop(5)), "00A1A2");
  Run(u"SelectFile", {std::int32_t{0xFF00}, kKeep});
  Run(u"ReadRecord", {std::int32_t{0}, std::int32_t{8}});
  EXPECT_EQ(Text(Prop(5)), "01020304050607089000");

  // Secure messaging needs a session key first.
  EXPECT_EQ(Call(u"SMEnable", {std::int32_t{-1}}).text,
            "Mutual authentication has not been completed [PCSCCard_ACOS]");
  EXPECT_EQ(Run(u"SMIsEnabled", {kKeep})[0], HostValue(std::int32_t{0}));
  Run(u"MutualAuthenticate1", {u"0102030405060708", u"1112131415161718", kKeep});
  Run(u"SMEnable", {std::int32_t{-1}});
  EXPECT_EQ(Run(u"SMIsEnabled", {kKeep})[0], HostValue(std::int32_t{-1}));
  Run(u"SMEnable", {std::int32_t{1}});
  EXPECT_EQ(Run(u"SMIsEnabled", {kKeep})[0], HostValue(std::int32_t{0}));
  Run(u"TransmitSM", {u"80B2000008"});
  EXPECT_EQ(Text(Prop(5)), "01020304050607089000");
  const Outcome empty = Call(u"TransmitSMWithCommonSWCheck", {u""});
  EXPECT_EQ(empty.text, "Unexpected response received from token [PCSCCard_ACOS]");
}

}  // namespace
}  // namespace pcsc1c
