#include <gtest/gtest.h>

#include <set>

#include "component_script.h"
#include "components/pcsc_card_mifare_ul_1c.h"
#include "method_tables_test.h"

namespace pcsc1c {
namespace {

using testing::Hex;
using testing::Int;
using testing::kAcr122;
using testing::kAtr1K;
using testing::kAtrUltralight;
using testing::kGeneric;
using testing::kOmnikey;
using testing::Ramp;
using testing::S;
using testing::U16;

// Status word text for the scripted answers; kOk in this file is the result code of the
// component's own calls.
constexpr char kSwOk[] = "9000";
// Fills the place of an output argument. The method's result replaces it, so an output left
// unwritten would show up as this text.
const HostValue kKeep(u"keep");

class UltralightComponentTest : public testing::ComponentOnFake<CPCSCCard_MifareUL_1C> {};

TEST_F(UltralightComponentTest, RowsMatchTheNameTable) {
  testing::ExpectRowsMatchNames<CPCSCCard_MifareUL_1C>();
}

TEST_F(UltralightComponentTest, BothLanguagesNameEachMethodOnce) {
  struct Row {
    const char16_t* russian;
    std::int32_t params;
  };
  // The position of a row is the method's number, so reordering methods or inserting one in the
  // middle breaks this test. The second value is the number of parameters, outputs included: the
  // card type getter has 1.
  const Row rows[] = {
      {u"ПолучитьСтатусКарты", 2},
      {u"НастроитьРидерНаТипКарт", 0},
      {u"НастроитьРидерACSНаТипКарт", 1},
      {u"Подключиться", 0},
      {u"НачатьТранзакцию", 0},
      {u"ПередатьAPDU", 2},
      {u"ПередатьДрайверуIOCTLЗапрос", 3},
      {u"ЗавершитьТранзакцию", 0},
      {u"Отключиться", 0},
      {u"ATRКонтактнойКарты", 2},
      {u"ПолучитьТипПоATR", 2},
      {u"ПолучитьТипКарты", 1},
      {u"ЗадатьТипКарты", 1},
      {u"ПолучитьСерийныйНомер", 1},
      {u"ПрочитатьСтраницу", 1},
      {u"ЗаписатьСтраницу", 2},
      {u"ЧтениеФайла", 3},
      {u"ЗаписьФайла", 3},
      {u"ПроверитьЦепочкуСтраниц", 1},
  };
  // Stops the test on a mismatch, because the loop below uses the row number as an index into
  // kMethods.
  ASSERT_EQ(std::size(rows), CPCSCCard_MifareUL_1C::kMethods.size());
  std::set<std::u16string> seen;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(std::size(rows)); ++k) {
    const Row& row = rows[static_cast<std::size_t>(k)];
    const std::u16string english =
        CPCSCCard_MifareUL_1C::kMethods[static_cast<std::size_t>(k)].english;
    for (const std::u16string& name : {std::u16string(row.russian), english}) {
      // Starts at -1, which is no valid method number, so a lookup that leaves it unset cannot
      // pass for method 0.
      std::int32_t number = -1;
      EXPECT_EQ(component_->FindMethod(name, &number), kOk);
      EXPECT_EQ(number, k) << Utf16ToUtf8(name);
      // The set spans both languages and all rows, so a name shared by two methods is caught, and
      // so is a method whose two names are equal.
      EXPECT_TRUE(seen.insert(name).second) << Utf16ToUtf8(name) << " names two methods";
    }
    std::u16string russian;
    EXPECT_EQ(component_->GetMethodName(k, 1, &russian), kOk);
    EXPECT_EQ(russian, row.russian);
    std::int32_t params = -1;
    EXPECT_EQ(component_->GetNParams(k, &params), kOk);
    EXPECT_EQ(params, row.params) << Utf16ToUtf8(english);
  }
  // Nothing an Ultralight script passes is a secret.
  void* raw = nullptr;
  ASSERT_EQ(component_->QueryInterface(kIID_ISecretParams, &raw), kOk);
  auto* secrets = static_cast<ISecretParams*>(raw);
  // Nineteen methods by three positions, three being the largest parameter count above. Positions
  // past a method's own count are asked for as well and must also give 0.
  for (std::int32_t m = 0; m < 19; ++m) {
    for (std::int32_t p = 0; p < 3; ++p) {
      std::int32_t secret = -1;
      secrets->IsParamSecret(m, p, &secret);
      EXPECT_EQ(secret, 0);
    }
  }
  // Gives back the reference obtained from QueryInterface.
  secrets->Release();
}

TEST_F(UltralightComponentTest, ConnectTakesOnlyUltralightCards) {
  fake_.InsertCard(kGeneric, kAtrUltralight);
  ASSERT_EQ(component_->SetPropVal(0, HostValue(testing::U16(kGeneric))), kOk);
  EXPECT_EQ(Call(u"Connect", {}).text, "Reader type is not supported [PCSCCard_MifareUL]");
  EXPECT_EQ(fake_.Count(testing::Call::Connect), 0u);

  fake_.InsertCard(kAcr122, kAtr1K);
  ASSERT_EQ(component_->SetPropVal(0, HostValue(testing::U16(kAcr122))), kOk);
  EXPECT_EQ(Call(u"Подключиться", {}).text, "Unsupported token type [PCSCCard_MifareUL]");
  EXPECT_EQ(Prop(u"ATR"), HostValue(u""));
  Ok(u"ЗадатьТипКарты", {Int(3)});
  EXPECT_EQ(Ok(u"GetCardType", {kKeep})[0], Int(3));
  Ok(u"Connect", {});
  EXPECT_EQ(Prop(u"ATR"), HostValue(testing::U16(testing::ToHex(kAtr1K))));
  EXPECT_EQ(Ok(u"CardTypeFromATR", {Prop(u"ATR"), kKeep})[1], Int(1));
  EXPECT_EQ(Ok(u"ATRКонтактнойКарты", {Prop(u"ATR"), kKeep})[1], Int(-1));
}

TEST_F(UltralightComponentTest, PagesAndPageMaps) {
  ConnectTo(kOmnikey,
            {
                S("FF CA 00 00 00", "04112233445566" + std::string(kSwOk)),
                // OMNIKEY readers read 16 bytes; the page is the first 4.
                S("FF B0 00 00 10", Ramp(0) + kSwOk),
                S("FF B0 00 C8 10", Ramp(0) + kSwOk),
                S("FF D6 00 05 04 01020304", kSwOk),
                S("FF B0 00 05 10", Ramp(0x50) + kSwOk),
                S("FF B0 00 06 10", Ramp(0x60) + kSwOk),
                S("FF B0 00 04 10", Ramp(0x40) + kSwOk),
                S("FF D6 00 04 04 40AABB43", kSwOk),
            },
            kAtrUltralight);
  EXPECT_EQ(Ok(u"ПолучитьСерийныйНомер", {kKeep})[0], HostValue(u"04112233445566"));
  // Single pages have no range test.
  Ok(u"ReadBinary", {Int(0)});
  EXPECT_EQ(Prop(u"Response"), HostValue(u"000102039000"));
  Ok(u"ПрочитатьСтраницу", {Int(200)});
  Ok(u"UpdateBinary", {Int(5), HostValue(u"01020304")});
  Ok(u"ReadBinaryLong", {HostValue(u""), Int(6), Int(4)});
  EXPECT_EQ(Prop(u"ОтветКарты"), HostValue(u"52536061"));
  Ok(u"WriteBinaryLong", {HostValue(u"04"), Int(1), HostValue(u"AABB")});
  EXPECT_TRUE(script_->Finished());
}

TEST_F(UltralightComponentTest, BadMapsAndDataAreRefusedBeforeAnythingIsSent) {
  ConnectTo(kAcr122, {}, kAtrUltralight);
  const char* const invalid = "Invalid parameter [PCSCCard_PCSC20_CL_MemCard]";
  const struct {
    const char16_t* method;
    std::vector<HostValue> args;
    std::string outcome;
  } cases[] = {
      {u"CheckPageMap", {HostValue(u"0304")}, invalid},
      {u"ПроверитьЦепочкуСтраниц", {HostValue(u"0405")}, "ok"},
      {u"CheckPageMap", {HostValue(u"0404")}, invalid},
      {u"CheckPageMap", {HostValue(u"10")}, invalid},
      {u"CheckPageMap", {HostValue(u"0405060708090A0B0C0D0E0F04")}, invalid},
      {u"CheckPageMap", {HostValue(u"040")}, "Invalid parameter [Hex2Bin]"},
      {u"ReadBinaryLong", {HostValue(u""), Int(0), Int(49)}, invalid},
      {u"ReadBinaryLong", {HostValue(u"0405"), Int(8), Int(1)}, invalid},
      {u"WriteBinaryLong", {HostValue(u""), Int(46), HostValue(u"010203")}, invalid},
      {u"WriteBinaryLong",
       {HostValue(u"0405060708090A0B0C0D0E0F10"), Int(0), HostValue(u"01")},
       invalid},
      {u"UpdateBinary", {Int(4), HostValue(u"010203")}, "Invalid parameter [Hex2Bin]"},
      {u"UpdateBinary", {Int(4), HostValue(u"0102030405")}, "Invalid parameter [Hex2Bin]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.method, c.args).text, c.outcome) << Utf16ToUtf8(c.method);
  }
  EXPECT_EQ(Transmits(), 0u);
}

TEST_F(UltralightComponentTest, ALockedPageIsTheCardsCodedRefusal) {
  ConnectTo(kAcr122, {S("FF D6 00 04 04 01020304", "6981"), S("FF B0 00 10 04", "6A82")},
            kAtrUltralight);
  EXPECT_EQ(Call(u"UpdateBinary", {Int(4), HostValue(u"01020304")}).text,
            "Command is incompatible [PCSCCard_PCSC20_CL_MemCard]");
  // The card's status word stays readable after the failed call, so a script can get the exact
  // word behind the message.
  EXPECT_EQ(Prop(u"StatusWord"), Int(0x6981));
  // Page 16 lies just past the default map but is sent all the same, since single pages are not
  // range-checked; the error is the card's own 6A 82.
  EXPECT_EQ(Call(u"ReadBinary", {Int(16)}).text,
            "Token file does not exist [PCSCCard_PCSC20_CL_MemCard]");
}

}  // namespace
}  // namespace pcsc1c
