#include <gtest/gtest.h>

#include <set>

#include "component_script.h"
#include "components/pcsc_card_mifare_1c.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::Int;
using testing::kAcr122;
using testing::kAcr128;
using testing::kAtr1K;
using testing::kAtr4K;
using testing::kOmnikey;
using testing::kScm;
using testing::Ramp;
using testing::S;
using testing::U16;

constexpr char kKey[] = "A0A1A2A3A4A5";
constexpr char kSwOk[] = "9000";
// This marker is put into output positions. If it is still there after a call, the method did not
// write that output, which is what a failed call has to ensure.
const HostValue kKeep(u"keep");

class MifareComponentTest : public testing::ComponentOnFake<CPCSCCard_Mifare_1C> {};

TEST_F(MifareComponentTest, RowsMatchTheNameTable) {
  testing::ExpectRowsMatchNames<CPCSCCard_Mifare_1C>();
}

// The Russian names and parameter counts as scripts use them; every name of
// either language finds its own method and no other.
TEST_F(MifareComponentTest, BothLanguagesNameEachMethodOnce) {
  struct Row {
    const char16_t* russian;
    std::int32_t params;
  };
  // The position in this table is the method number, so the order has to match kMethods; inserting
  // a method in the middle shifts the rows after it.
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
      {u"НомерТБлока", 2},
      {u"ПервыйСекторБлока", 2},
      {u"СекторПоБлоку", 2},
      {u"КоличествоСекторов", 1},
      {u"КоличествоБлоковДанных", 1},
      {u"КоличествоСлотовКлючей", 2},
      {u"ЗагрузитьКлюч", 4},
      {u"Аутентификация", 4},
      {u"СчитатьДБлок", 1},
      {u"ЗаписатьДБлок", 2},
      {u"ПроверитьЦепочкуБлоков", 1},
      {u"ЧтениеФайла", 3},
      {u"ЗаписьФайла", 3},
      {u"СчитатьТБлок", 6},
      {u"ЗаписатьТБлок", 7},
      {u"СчитатьВБлок", 2},
      {u"ЗаписатьВБлок", 3},
      {u"Инкремент", 2},
      {u"Декремент", 2},
      {u"СоздатьДвоичныйКод", 2},
  };
  // The sizes are compared first and the test stops on a difference, because the loop uses one
  // index for both tables.
  ASSERT_EQ(std::size(rows), CPCSCCard_Mifare_1C::kMethods.size());
  std::set<std::u16string> seen;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(std::size(rows)); ++k) {
    const Row& row = rows[static_cast<std::size_t>(k)];
    const std::u16string english =
        CPCSCCard_Mifare_1C::kMethods[static_cast<std::size_t>(k)].english;
    // One set collects the names of both languages, so a Russian name that equals an English one
    // elsewhere is caught as well as a repeat within a language.
    for (const std::u16string& name : {std::u16string(row.russian), english}) {
      std::int32_t number = -1;
      EXPECT_EQ(component_->FindMethod(name, &number), kOk);
      EXPECT_EQ(number, k) << Utf16ToUtf8(name);
      EXPECT_TRUE(seen.insert(name).second) << Utf16ToUtf8(name) << " names two methods";
    }
    std::u16string russian;
    // The second argument chooses the language, and 1 gives the Russian name.
    EXPECT_EQ(component_->GetMethodName(k, 1, &russian), kOk);
    EXPECT_EQ(russian, row.russian);
    std::int32_t params = -1;
    EXPECT_EQ(component_->GetNParams(k, &params), kOk);
    EXPECT_EQ(params, row.params) << Utf16ToUtf8(english);
  }
  const char16_t* props[] = {
      u"ИмяРидера",       u"РежимРазделенияДоступа", u"ДопустимыеПротоколыПодключения",
      u"РежимОтключения", u"ATRПодключеннойКарты",   u"ОтветКарты",
      u"СтатусКоманды"};
  // Property numbers are fixed in the same way; number 0, the reader name, is used directly by the
  // slot count test further down.
  for (std::int32_t k = 0; k < 7; ++k) {
    std::int32_t number = -1;
    component_->FindProp(props[k], &number);
    EXPECT_EQ(number, k) << Utf16ToUtf8(props[k]);
  }
}

TEST_F(MifareComponentTest, PureMethodsConvertTheirArguments) {
  struct Case {
    const char16_t* method;
    std::vector<HostValue> in;
    std::size_t out;
    HostValue expected;  // at `out`, or kKeep when the call fails
    const char* outcome;
  };
  const std::string atr = testing::ToHex(kAtr1K);
  const Case cases[] = {
      {u"IsContactlessStorageCardATR", {Hex(atr), kKeep}, 1, Int(-1), "ok"},
      {u"ATRКонтактнойКарты", {HostValue(u"3B00"), kKeep}, 1, Int(0), "ok"},
      {u"IsContactlessStorageCardATR",
       {HostValue(u"3B0"), kKeep},
       1,
       kKeep,
       "Invalid parameter [Hex2Bin]"},
      {u"CardTypeFromATR", {Hex(testing::ToHex(kAtr4K)), kKeep}, 1, Int(2), "ok"},
      {u"CardTypeFromATR", {HostValue(u"3B00"), kKeep}, 1, Int(0), "ok"},
      {u"TBlockFromBlock", {Int(200), kKeep}, 1, Int(207), "ok"},
      {u"TBlockFromBlock", {Int(256 + 62), kKeep}, 1, kKeep, "Invalid parameter [PCSCCard_Mifare]"},
      {u"FirstBlockOfSector", {Int(33), kKeep}, 1, Int(144), "ok"},
      {u"ПервыйСекторБлока", {Int(15), kKeep}, 1, Int(60), "ok"},
      {u"FirstBlockOfSector", {Int(40), kKeep}, 1, kKeep, "Invalid parameter [PCSCCard_Mifare]"},
      {u"SectorFromBlock", {Int(255), kKeep}, 1, Int(39), "ok"},
      {u"SectorFromBlock", {Int(-1), kKeep}, 1, kKeep, "Invalid parameter [PCSCCard_Mifare]"},
      // Without a card and without an override the type is 0.
      {u"GetSectorCount", {kKeep}, 0, Int(0), "ok"},
      {u"GetDataBlockCount", {kKeep}, 0, Int(0), "ok"},
      {u"GetCardType", {kKeep}, 0, Int(0), "ok"},
      {u"MakeBinaryCode", {HostValue(u"AB"), kKeep}, 1, HostValue(u"4142FFFFFFFF"), "ok"},
      {u"СоздатьДвоичныйКод", {HostValue(u""), kKeep}, 1, HostValue(u"FFFFFFFFFFFF"), "ok"},
      {u"MakeBinaryCode",
       {HostValue(u"1234567"), kKeep},
       1,
       kKeep,
       "Access code is too long [PCSCCard_Mifare]"},
      {u"CheckBlockMap",
       {HostValue(u"0102")},
       0,
       HostValue(u"0102"),
       "Invalid parameter [PCSCCard_Mifare]"},
  };
  for (const Case& c : cases) {
    const auto outcome = Call(c.method, c.in);
    EXPECT_EQ(outcome.text, c.outcome) << Utf16ToUtf8(c.method);
    EXPECT_EQ(outcome.args[c.out], c.expected) << Utf16ToUtf8(c.method);
  }
  EXPECT_EQ(Transmits(), 0u);
}

TEST_F(MifareComponentTest, CardTypeOverrideIsA16BitNumber) {
  EXPECT_EQ(Call(u"OverrideCardType", {Int(0x10002)}).text, "Invalid parameter [PCSCCard_Mifare]");
  EXPECT_EQ(Ok(u"GetCardType", {kKeep})[0], Int(0));
  Ok(u"OverrideCardType", {Int(2)});
  EXPECT_EQ(Ok(u"GetCardType", {kKeep})[0], Int(2));
  EXPECT_EQ(Ok(u"КоличествоСекторов", {kKeep})[0], Int(40));
  EXPECT_EQ(Ok(u"КоличествоБлоковДанных", {kKeep})[0], Int(215));
  // 216 entries are too many for a 4K card, whatever the entries are.
  EXPECT_EQ(Call(u"CheckBlockMap", {HostValue(U16(std::string(432, '1')))}).text,
            "Invalid parameter [PCSCCard_Mifare]");
  EXPECT_EQ(Ok(u"CheckBlockMap", {HostValue(u"40")}).size(), 1u);
  Ok(u"OverrideCardType", {Int(0)});
  EXPECT_EQ(Call(u"CheckBlockMap", {HostValue(u"01")}).text, "Invalid parameter [PCSCCard_Mifare]");
}

TEST_F(MifareComponentTest, KeySlotCountTakesOnlyMinusOneAsTrue) {
  ASSERT_EQ(component_->SetPropVal(0, HostValue(testing::U16(kAcr122))), kOk);
  // The flag asks about slots in the reader. The ACR122 stores none, so -1 gives 0, while 1 does
  // not count as true and gives the 16 entries of the object's own cache. The reader name is
  // enough for the answer; nothing is connected here.
  EXPECT_EQ(Ok(u"GetKeySlotCount", {Int(-1), kKeep})[1], Int(0));
  EXPECT_EQ(Ok(u"GetKeySlotCount", {Int(1), kKeep})[1], Int(16));
  EXPECT_EQ(Ok(u"КоличествоСлотовКлючей", {Int(0), kKeep})[1], Int(16));
  ASSERT_EQ(component_->SetPropVal(0, HostValue(testing::U16(kScm))), kOk);
  EXPECT_EQ(Ok(u"GetKeySlotCount", {Int(-1), kKeep})[1], Int(1));
  ASSERT_EQ(component_->SetPropVal(0, HostValue(u"Generic Reader 00 00")), kOk);
  EXPECT_EQ(Call(u"GetKeySlotCount", {Int(-1), kKeep}).text,
            "Reader type is not supported [PCSCCard_Mifare]");
}

TEST_F(MifareComponentTest, KeysOfTheWrongLengthAreRefusedBeforeAnythingIsSent) {
  ConnectTo(kAcr128, {}, kAtr1K);
  // The keys have 5 bytes, 7 bytes and 11 digits, and the data blocks 15 and 17 bytes. The
  // conversion knows the length it must produce and refuses them itself, so the source is Hex2Bin
  // and not the card class.
  const struct {
    const char16_t* method;
    std::vector<HostValue> args;
  } cases[] = {
      {u"LoadKey", {Int(-1), Int(0x60), Int(0), HostValue(u"A0A1A2A3A4")}},
      {u"LoadKey", {Int(-1), Int(0x60), Int(0), HostValue(u"A0A1A2A3A4A5A6")}},
      {u"LoadKey", {Int(-1), Int(0x60), Int(0), HostValue(u"A0A1A2A3A4A")}},
      {u"WriteTBlock",
       {Int(1), HostValue(u"A0A1A2A3A4"), Hex(kKey), Int(0), Int(0), Int(0), Int(1)}},
      {u"WriteTBlock",
       {Int(1), Hex(kKey), HostValue(u"B0B1B2B3B4B5B6"), Int(0), Int(0), Int(0), Int(1)}},
      {u"UpdateBinary", {Int(4), HostValue(U16(Ramp(0, 15)))}},
      {u"UpdateBinary", {Int(4), HostValue(U16(Ramp(0, 17)))}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.method, c.args).text, "Invalid parameter [Hex2Bin]") << Utf16ToUtf8(c.method);
  }
  EXPECT_EQ(Transmits(), 0u);
}

// A session as a script runs it on an ACR128: a key into reader slot 2 A,
// sector 1 opened, single blocks, a long read across sectors 1 and 2, the
// trailer, a value block and its commands.
TEST_F(MifareComponentTest, ASessionReachesTheCardInTheReadersForm) {
  const std::string keyB = "B0B1B2B3B4B5";
  // The write of the trailer passes 8 as its first condition, yet the script expects the same
  // FF0780 as for 0: the 8 lies above the three bits of a condition and drops out.
  ConnectTo(kAcr128,
            {
                S("FF 82 20 04 06" + std::string(kKey), kSwOk),
                S("FF 88 00 04 60 04", kSwOk),
                S("FF B0 00 04 10", Ramp(0x40) + kSwOk),
                S("FF D6 00 05 10" + Ramp(0x50), kSwOk),
                S("FF B0 00 06 10", Ramp(0x60) + kSwOk),
                S("FF 88 00 08 60 04", kSwOk),
                S("FF B0 00 08 10", Ramp(0x80) + kSwOk),
                S("FF 88 00 04 60 04", kSwOk),
                S("FF B0 00 07 10", "000000000000 FF0780 69" + keyB + kSwOk),
                S("FF D6 00 07 10" + std::string(kKey) + "FF0780 00" + keyB, kSwOk),
                S("FF D6 00 05 10 9CFFFFFF 63000000 9CFFFFFF 05FA05FA", kSwOk),
                S("FF B0 00 05 10", "9CFFFFFF 63000000 9CFFFFFF 05FA05FA" + std::string(kSwOk)),
                S("FF D7 00 05 05 01 00 00 01 00", kSwOk),
                S("FF D7 00 05 05 02 FF FF FF FF", kSwOk),
            },
            kAtr1K);
  Ok(u"ЗагрузитьКлюч", {Int(-1), Int(0x60), Int(2), Hex(kKey)});
  Ok(u"Аутентификация", {Int(1), Int(-1), Int(0x60), Int(2)});
  Ok(u"ReadBinary", {Int(4)});
  EXPECT_EQ(Prop(u"Response"), HostValue(U16(Ramp(0x40) + kSwOk)));
  Ok(u"UpdateBinary", {Int(5), HostValue(U16(Ramp(0x50)))});
  // Bytes 38-57 of the map 04 06 08: the end of block 6 and all of block 8.
  Ok(u"ReadBinaryLong", {HostValue(u"040608"), Int(26), Int(22)});
  // Offset 26 is byte 10 of the second map entry, block 6, so 6 bytes (6A to 6F) come from there
  // and all 16 from block 8. A long read leaves just the data in the response, while the single
  // read above keeps the status word too.
  EXPECT_EQ(Prop(u"ОтветКарты"), HostValue(U16(Ramp(0x6A, 6) + Ramp(0x80))));
  // The long read ended in sector 2, and opening that sector closed sector 1. The trailer and
  // value block used next lie in sector 1, so it must be opened again first.
  Ok(u"Authenticate", {Int(1), Int(-1), Int(0x60), Int(2)});
  const auto trailer = Ok(u"СчитатьТБлок", {Int(1), kKeep, kKeep, kKeep, kKeep, kKeep});
  // The outputs are the four access conditions, with the trailer's last, and then key B as hex.
  // Key A has no output, since the card answers zeros in its place.
  EXPECT_EQ(trailer,
            (std::vector<HostValue>{Int(1), Int(0), Int(0), Int(0), Int(1), HostValue(U16(keyB))}));
  // The general-purpose byte is always written as 00.
  Ok(u"WriteTBlock", {Int(1), Hex(kKey), Hex(keyB), Int(8), Int(0), Int(0), Int(1)});
  // -100 is FFFFFF9C, stored low byte first as 9CFFFFFF with the inverse 63000000. The read below
  // has to turn it back into a negative number.
  Ok(u"WriteVBlock", {Int(5), Int(-100), Int(5)});
  EXPECT_EQ(Ok(u"ReadVBlock", {Int(5), kKeep})[1], Int(-100));
  Ok(u"Инкремент", {Int(5), Int(256)});
  // The amount travels as its 32 bits, so -1 goes out as FFFFFFFF, and 256 in the call above as 00
  // 00 01 00, high byte first on this reader.
  Ok(u"Decrement", {Int(5), Int(-1)});
  EXPECT_TRUE(script_->Finished());
}

TEST_F(MifareComponentTest, FailuresLeaveTheOutputsAndNameTheirSource) {
  ConnectTo(kOmnikey,
            {
                S("FF 88 00 04 60 00", kSwOk),
                S("FF B0 00 04 10", "00000000 00000000 00000000 00000000" + std::string(kSwOk)),
            },
            kAtr1K);
  // The card is connected but no sector is open, so the long read stops before it sends its first
  // command.
  EXPECT_EQ(Call(u"ReadBinaryLong", {HostValue(u""), Int(0), Int(1)}).text,
            "Token access denied [PCSCCard_Mifare]");
  Ok(u"Authenticate", {Int(1), Int(-1), Int(0x60), Int(0)});
  // Sixteen zero bytes are no value block: the inverse of a zero value would have to be FFFFFFFF.
  // The read itself succeeds and uses up the script's second step, so the refusal comes from the
  // format check.
  const auto vblock = Call(u"ReadVBlock", {Int(4), kKeep});
  EXPECT_EQ(vblock.text, "Invalid V-block format [PCSCCard_Mifare]");
  EXPECT_EQ(vblock.args[1], kKeep);
  // Block 8 lies in sector 2 while sector 1 is open, so it is refused without a command.
  EXPECT_EQ(Call(u"ReadVBlock", {Int(8), kKeep}).text, "Token access denied [PCSCCard_Mifare]");
  EXPECT_EQ(Call(u"UpdateBinary", {Int(7), HostValue(U16(Ramp(0)))}).text,
            "Direct writes to T-blocks disallowed for safety reasons [PCSCCard_Mifare]");
  // The trailer rule holds for value blocks as well; writing one to block 7 would overwrite the
  // keys and access bits of sector 1.
  EXPECT_EQ(Call(u"WriteVBlock", {Int(7), Int(1), Int(7)}).text,
            "Direct writes to T-blocks disallowed for safety reasons [PCSCCard_Mifare]");
  EXPECT_EQ(Call(u"LoadKey", {Int(-1), Int(0x62), Int(0), Hex(kKey)}).text,
            "Invalid parameter [PCSCCard_Mifare]");
  EXPECT_EQ(Call(u"LoadKey", {Int(-1), Int(0x60), Int(16), Hex(kKey)}).text,
            "Invalid key number [PCSCCard_Mifare]");
  // 47 data blocks of 16 bytes on a 1K card.
  EXPECT_EQ(Call(u"WriteBinaryLong", {HostValue(u""), Int(750), HostValue(u"010203")}).text,
            "Invalid parameter [PCSCCard_Mifare]");
  // The offset -1 arrives as 0xFFFFFFFF, and adding the length 1 in 32 bits would wrap to 0 and
  // seem to fit.
  EXPECT_EQ(Call(u"ReadBinaryLong", {HostValue(u""), Int(-1), Int(1)}).text,
            "Invalid parameter [PCSCCard_Mifare]");
  EXPECT_TRUE(script_->Finished());
  Ok(u"Disconnect", {});
  // The source here is PCSCCard, not PCSCCard_Mifare, so a host that compares error texts must
  // expect both names.
  EXPECT_EQ(Call(u"GetUID", {kKeep}).text, "Card was not connected [PCSCCard]");
}

// A key the reader refuses: neither the error nor anything else the host
// can read afterwards carries it.
TEST_F(MifareComponentTest, ARefusedKeyStaysOutOfTheErrorText) {
  ConnectTo(kScm, {S("FF 82 00 60 06" + std::string(kKey), "6A89")}, kAtr1K);
  const auto outcome = Call(u"LoadKey", {Int(-1), Int(0x60), Int(0), Hex(kKey)});
  EXPECT_EQ(outcome.text, "Invalid key length [PCSCCard_Mifare]");
  // After the refusal the response holds the two status bytes and nothing of the command that
  // carried the key.
  EXPECT_EQ(Prop(u"Response"), HostValue(u"6A89"));
}

TEST_F(MifareComponentTest, MakeBinaryCodeUsesTheThreadsAnsiCodePage) {
  // The four letters become CA EB FE F7 in code page 1251 and are then padded with FF. In the
  // UTF-8 named by the locale they would take eight bytes and exceed the limit of six. The same
  // locale makes the error text Russian.
  testing::ScopedThreadLocale russian("ru_RU.UTF-8");
  EXPECT_EQ(Ok(u"MakeBinaryCode", {HostValue(u"Ключ"), kKeep})[1], HostValue(u"CAEBFEF7FFFF"));
  // Seven characters, seven bytes in code page 1251.
  EXPECT_EQ(Call(u"MakeBinaryCode", {HostValue(u"Пароль1"), kKeep}).text,
            "Превышение максимальной длины кода доступа [PCSCCard_Mifare]");
}

// What a tracing host is told about each argument.
TEST_F(MifareComponentTest, KeyArgumentsAreMarkedSecret) {
  void* raw = nullptr;
  // The pointer is used right below, so a failed query must end the test here. A successful one
  // hands out a reference, which the Release at the end gives back.
  ASSERT_EQ(component_->QueryInterface(kIID_ISecretParams, &raw), kOk);
  auto* secrets = static_cast<ISecretParams*>(raw);
  // Arguments count from 0, so LoadKey 3 is its fourth. Outputs are listed too: ReadTBlock 5
  // receives key B, and MakeBinaryCode is marked for both the code and its binary form.
  const std::set<std::pair<std::u16string, std::int32_t>> expected = {
      {u"LoadKey", 3},     {u"ReadTBlock", 5},     {u"WriteTBlock", 1},
      {u"WriteTBlock", 2}, {u"MakeBinaryCode", 0}, {u"MakeBinaryCode", 1},
  };
  // The loop goes over the complete method table, so a new method with a secret argument has to be
  // added to the set above, and marking too much fails as well.
  for (const auto& row : CPCSCCard_Mifare_1C::kMethods) {
    for (std::int32_t p = 0; p < row.params; ++p) {
      std::int32_t secret = -1;
      EXPECT_EQ(secrets->IsParamSecret(row.number, p, &secret), kOk);
      EXPECT_EQ(secret, expected.count({row.english, p}) ? 1 : 0)
          << Utf16ToUtf8(row.english) << " argument " << p;
    }
  }
  std::int32_t secret = -1;
  // The table has 34 methods numbered from 0, so 34 is the first number past the end. The call
  // reports failure but still sets the output to 0 in place of -1.
  EXPECT_EQ(secrets->IsParamSecret(34, 0, &secret), kFalse);
  EXPECT_EQ(secret, 0);
  secrets->Release();
}

}  // namespace
}  // namespace pcsc1c
