#include "vcard/storage_card_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "support/hex.h"
#include "vcard/card_registry.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

std::string Byte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string BigEndian(std::uint32_t v) {
  return Byte(v >> 24) + Byte(v >> 16) + Byte(v >> 8) + Byte(v);
}
std::string LittleEndian(std::uint32_t v) {
  return Byte(v) + Byte(v >> 8) + Byte(v >> 16) + Byte(v >> 24);
}

using ValueCommand = std::string (*)(unsigned block, std::uint32_t value);

// What a terminal sends to each reader and what each reader answers when the
// card says no.
struct Family {
  const char* name;
  // LOAD KEYS header up to Lc, for the slot the AUTHENTICATE below names.
  const char* load_a;
  const char* load_b;
  // Key type and key number bytes that end AUTHENTICATE.
  const char* auth_a;
  const char* auth_b;
  ValueCommand increment;
  ValueCommand decrement;
  const char* wrong_key;
  const char* not_authenticated;
  const char* denied;
  const char* out_of_range;
  const char* not_value;
  const char* unsupported;
};

// Keeps test names and failure messages readable: the reader is the case.
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

std::string AcsIncrement(unsigned b, std::uint32_t v) {
  return "FFD700" + Byte(b) + "0501" + BigEndian(v);
}
std::string AcsDecrement(unsigned b, std::uint32_t v) {
  return "FFD700" + Byte(b) + "0502" + BigEndian(v);
}
std::string OmnikeyIncrement(unsigned b, std::uint32_t v) {
  return "FFD400" + Byte(b) + "04" + LittleEndian(v);
}
std::string OmnikeyDecrement(unsigned b, std::uint32_t v) {
  return "FFD800" + Byte(b) + "04" + LittleEndian(v);
}
std::string ScmIncrement(unsigned b, std::uint32_t v) {
  return "FFF000" + Byte(b) + "06C1" + Byte(b) + LittleEndian(v);
}
std::string ScmDecrement(unsigned b, std::uint32_t v) {
  return "FFF000" + Byte(b) + "06C0" + Byte(b) + LittleEndian(v);
}

const Family kFamilies[] = {
    // ACR122: keys only in its two volatile slots.
    {"acr122", "FF82000006", "FF82000106", "6000", "6101", AcsIncrement, AcsDecrement, "6300",
     "6300", "6300", "6300", "6300", "6300"},
    // ACR128U: non-volatile slots s = number * 2 + (1 for key B).
    {"acr128", "FF82200606", "FF82200706", "6006", "6107", AcsIncrement, AcsDecrement, "6300",
     "6300", "6300", "6300", "6300", "6300"},
    {"omnikey", "FF82200006", "FF82200106", "6000", "6101", OmnikeyIncrement, OmnikeyDecrement,
     "6983", "6982", "6982", "6A82", "6981", "6A81"},
    // SCM: one key per key type, loaded under the type byte, named 0.
    {"scm", "FF82006006", "FF82006106", "6000", "6100", ScmIncrement, ScmDecrement, "6982", "6982",
     "6982", "6A82", "6981", "6A81"},
};

constexpr const char* kTransportKey = "FFFFFFFFFFFF";
const Bytes kValue100At5 = FromHex("640000009BFFFFFF6400000005FA05FA");
// Key A, access bytes FF 07 80 (transport conditions), GPB 69, key B.
constexpr const char* kTransportBits = "FF078069";

class StorageReaderTest : public ::testing::TestWithParam<Family> {
 protected:
  std::shared_ptr<Card> Make(const std::string& type) {
    return CardRegistry::Builtin().Create(type, {{"reader", GetParam().name}});
  }
  std::string Send(const std::string& command) { return ToHex(card_->Apdu(FromHex(command))); }
  std::string Auth(unsigned block, KeyType key) {
    return Send("FF8800" + Byte(block) +
                (key == KeyType::kA ? GetParam().auth_a : GetParam().auth_b));
  }
  std::string LoadA(const std::string& key) { return Send(GetParam().load_a + key); }
  std::string LoadB(const std::string& key) { return Send(GetParam().load_b + key); }
  std::string Read(unsigned block) { return Send("FFB000" + Byte(block) + "10"); }
  std::string Update(unsigned block, const std::string& data) {
    return Send("FFD600" + Byte(block) + "10" + data);
  }

  std::shared_ptr<Card> card_ = Make("mifare1k");
};

TEST_P(StorageReaderTest, ReportsStorageCardAtrAndUid) {
  EXPECT_EQ(ToHex(card_->Atr()), "3B8F8001804F0CA000000306030001000000006A");
  EXPECT_EQ(ToHex(Make("mifare4k")->Atr()), "3B8F8001804F0CA0000003060300020000000069");
  EXPECT_EQ(ToHex(Make("ultralight")->Atr()), "3B8F8001804F0CA0000003060300030000000068");
  EXPECT_EQ(Send("FFCA000000"), "04A1B2C39000");
}

TEST_P(StorageReaderTest, OpensSectorOnlyWithTheRightKey) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA("A0A1A2A3A4A5"), "9000");
  EXPECT_EQ(Auth(4, KeyType::kA), f.wrong_key);
  EXPECT_EQ(Read(4), f.not_authenticated);
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  EXPECT_EQ(Auth(4, KeyType::kA), "9000");
  EXPECT_EQ(Read(4), std::string(32, '0') + "9000");
  // Block 0 of sector 1 opened, not the rest of the card.
  EXPECT_EQ(Read(8), f.not_authenticated);
  EXPECT_EQ(Auth(8, KeyType::kA), "9000");
  const std::string data = "00112233445566778899AABBCCDDEEFF";
  EXPECT_EQ(Update(9, data), "9000");
  EXPECT_EQ(Read(9), data + "9000");
}

TEST_P(StorageReaderTest, NewTrailerKeyReplacesTheOld) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  ASSERT_EQ(Auth(7, KeyType::kA), "9000");
  ASSERT_EQ(Update(7, "112233445566" + std::string(kTransportBits) + kTransportKey), "9000");
  // Key A reads back as zeros; key B is readable under these conditions.
  EXPECT_EQ(Read(7), "000000000000" + std::string(kTransportBits) + kTransportKey + "9000");
  EXPECT_EQ(Auth(4, KeyType::kA), f.wrong_key);
  ASSERT_EQ(LoadA("112233445566"), "9000");
  EXPECT_EQ(Auth(4, KeyType::kA), "9000");
  // The other sectors keep their keys.
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  EXPECT_EQ(Auth(0, KeyType::kA), "9000");
}

TEST_P(StorageReaderTest, AccessBitsDecideWhichKeyWrites) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  ASSERT_EQ(LoadB("B0B1B2B3B4B5"), "9000");
  ASSERT_EQ(Auth(4, KeyType::kA), "9000");
  // Block 4: read A|B, write B only (100); trailer: keys written by B,
  // key B unreadable (011).
  ASSERT_EQ(Update(7, std::string(kTransportKey) + "7E178800B0B1B2B3B4B5"), "9000");
  EXPECT_EQ(Read(4), std::string(32, '0') + "9000");
  EXPECT_EQ(Update(4, std::string(32, '1')), f.denied);
  ASSERT_EQ(Auth(4, KeyType::kB), "9000");
  EXPECT_EQ(Update(4, std::string(32, '1')), "9000");
  EXPECT_EQ(Read(4), std::string(32, '1') + "9000");
}

TEST_P(StorageReaderTest, InconsistentAccessBitsBlockTheSector) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  ASSERT_EQ(Auth(4, KeyType::kA), "9000");
  // Byte 8 low nibble no longer matches the complement in byte 6.
  ASSERT_EQ(Update(7, std::string(kTransportKey) + "FF078169" + kTransportKey), "9000");
  EXPECT_EQ(Auth(4, KeyType::kA), f.wrong_key);
  EXPECT_EQ(Read(4), f.not_authenticated);
  EXPECT_EQ(Auth(8, KeyType::kA), "9000");
}

TEST_P(StorageReaderTest, ValueBlockCommandsOfTheFamily) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  ASSERT_EQ(Auth(4, KeyType::kA), "9000");
  EXPECT_EQ(Send(f.increment(5, 1)), f.not_value);
  ASSERT_EQ(Auth(4, KeyType::kA), "9000");
  ASSERT_EQ(Update(5, ToHex(kValue100At5)), "9000");
  EXPECT_EQ(Send(f.increment(5, 20)), "9000");
  EXPECT_EQ(Send(f.decrement(5, 50)), "9000");
  EXPECT_EQ(Read(5), "46000000B9FFFFFF4600000005FA05FA9000");
  EXPECT_EQ(Send(f.decrement(5, 80)), "9000");
  EXPECT_EQ(Read(5), "F6FFFFFF09000000F6FFFFFF05FA05FA9000");
}

TEST_P(StorageReaderTest, RefusesMalformedCommands) {
  const Family& f = GetParam();
  ASSERT_EQ(LoadA(kTransportKey), "9000");
  ASSERT_EQ(Auth(4, KeyType::kA), "9000");
  struct Case {
    std::string command;
    std::string response;
  };
  const Case cases[] = {
      {std::string(f.load_a, 8) + "05" + "FFFFFFFFFF", "6989"},
      {"FF82800006" + std::string(kTransportKey), "6983"},
      {"FF82400006" + std::string(kTransportKey), "6985"},
      {"FFB0000404", "6C10"},
      {"FFB0000400", std::string(32, '0') + "9000"},
      {"FFD600040F" + std::string(30, '0'), "6700"},
      {"FFB0004010", f.out_of_range},
      {"FF88000462" + std::string(f.auth_a + 2), "6A86"},
  };
  for (const auto& c : cases) EXPECT_EQ(Send(c.command), c.response) << c.command;
}

TEST_P(StorageReaderTest, UltralightPagesBehindTheReader) {
  const Family& f = GetParam();
  card_ = Make("ultralight");
  // Page 14 onward wraps to the UID pages.
  EXPECT_EQ(Send("FFB0000E10"), std::string(16, '0') + "041122BF" + "33445566" + "9000");
  EXPECT_EQ(Send("FFD6000404 CAFEBABE"), "9000");
  EXPECT_EQ(Send("FFB0000404"), "CAFEBABE9000");
  // Lock page 4, then the same write is refused and the page keeps its data.
  EXPECT_EQ(Send("FFD6000204 00001000"), "9000");
  EXPECT_EQ(Send("FFD6000404 00000000"), f.denied);
  EXPECT_EQ(Send("FFB0000404"), "CAFEBABE9000");
  EXPECT_EQ(Send("FFB0001004"), f.out_of_range);
  EXPECT_EQ(Send("FFCA000000"), "041122334455669000");
  // No keys on an Ultralight.
  ASSERT_EQ(Send(f.load_a + std::string(kTransportKey)), "9000");
  EXPECT_EQ(Send("FF880004" + std::string(f.auth_a)), f.unsupported);
  EXPECT_EQ(Send("FFD6000510 " + std::string(32, '0')), "6700");
}

INSTANTIATE_TEST_SUITE_P(Families, StorageReaderTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& p) {
                           return std::string(p.param.name);
                         });

// Commands only some models have: ACS copies a value block (restore and
// transfer) and reads a value; SCM passes the card's own restore frame.
TEST(StorageReaderValues, ModelSpecificForms) {
  struct Case {
    const char* reader;
    const char* command;
    const char* response;
  };
  const Case cases[] = {
      {"acr122", "FFB1000504",
       "00000064"
       "9000"},
      {"acr122", "FFD7000502 0306", "9000"},
      {"acr122", "FFB1000604",
       "00000064"
       "9000"},
      {"acr122", "FFB1000404", "6300"},       // block 4 holds no value
      {"acr122", "FFD7000502 0307", "6300"},  // a trailer takes no value
      {"acr128", "FFD7000505 00 0000012C", "9000"},
      {"acr128", "FFB1000504",
       "0000012C"
       "9000"},
      {"acr128", "FFB0000510",
       "2C010000D3FEFFFF2C01000005FA05FA"
       "9000"},
      {"scm", "FFF0000506 C205 00000000", "9000"},
      {"scm", "FFF0000506 C206 01000000", "6A86"},  // the frame names another block
      {"scm", "FFD7000505 0100000001", "6D00"},
      {"omnikey", "FFB1000504", "6D00"},
  };
  // Key A in the slot each reader authenticates from, and sector 1 opened
  // with block 5 holding 100.
  const std::map<std::string, std::pair<std::string, std::string>> setup = {
      {"acr122", {"FF82000006", "FF8800046000"}},
      {"acr128", {"FF82200006", "FF8800046000"}},
      {"omnikey", {"FF82200006", "FF8800046000"}},
      {"scm", {"FF82006006", "FF8800046000"}},
  };
  std::map<std::string, std::shared_ptr<Card>> cards;
  for (const auto& c : cases) {
    auto& card = cards[c.reader];
    if (!card) {
      card = CardRegistry::Builtin().Create("mifare1k", {{"reader", c.reader}});
      const auto& [load, auth] = setup.at(c.reader);
      ASSERT_EQ(ToHex(card->Apdu(FromHex(load + kTransportKey))), "9000") << c.reader;
      ASSERT_EQ(ToHex(card->Apdu(FromHex(auth))), "9000") << c.reader;
      ASSERT_EQ(ToHex(card->Apdu(FromHex("FFD6000510" + ToHex(kValue100At5)))), "9000");
    }
    EXPECT_EQ(ToHex(card->Apdu(FromHex(c.command))), c.response) << c.reader << " " << c.command;
  }
}

// The reader-specific key stores: where keys may go and what AUTHENTICATE
// may name.
TEST(StorageReaderKeys, SlotsFollowTheReaderModel) {
  struct Case {
    const char* reader;
    const char* load;
    const char* load_answer;
  };
  const Case cases[] = {
      {"acr122", "FF82000106", "9000"},  {"acr122", "FF82000206", "6988"},
      {"acr122", "FF82200006", "6987"},  {"acr128", "FF82002006", "9000"},
      {"acr128", "FF82000006", "6988"},  {"acr128", "FF82201F06", "9000"},
      {"acr128", "FF82202006", "6988"},  {"omnikey", "FF82201F06", "9000"},
      {"omnikey", "FF82002006", "6986"}, {"scm", "FF82006106", "9000"},
      {"scm", "FF82000006", "6988"},     {"scm", "FF82200006", "6987"},
  };
  for (const auto& c : cases) {
    auto card = CardRegistry::Builtin().Create("mifare1k", {{"reader", c.reader}});
    EXPECT_EQ(ToHex(card->Apdu(FromHex(c.load + std::string(kTransportKey)))), c.load_answer)
        << c.reader << " " << c.load;
  }
}

TEST(StorageReaderKeys, AuthenticateNamesOnlyLoadedSlots) {
  struct Case {
    const char* reader;
    const char* command;
    const char* response;
  };
  const Case cases[] = {
      {"acr122", "FF8800046001", "6984"},  // a slot nothing was loaded into
      {"acr122", "FF8800046002", "6988"},  // no such slot
      {"omnikey", "FF8800046020", "6988"},
      {"scm", "FF8800046001", "6988"},             // SCM names its keys 0
      {"scm", "FF8800046100", "6984"},             // key B never loaded
      {"acr128", "FF860000050100046000", "9000"},  // the general form, slot 0
      {"acr128", "FF860000050200046000", "6700"},
  };
  for (const auto& c : cases) {
    auto card = CardRegistry::Builtin().Create("mifare1k", {{"reader", c.reader}});
    const std::string load = std::string(c.reader) == "scm" ? "FF82006006" : "FF82200006";
    const std::string acr122_load = "FF82000006";
    card->Apdu(FromHex((std::string(c.reader) == "acr122" ? acr122_load : load) + kTransportKey));
    EXPECT_EQ(ToHex(card->Apdu(FromHex(c.command))), c.response) << c.reader << " " << c.command;
  }
}

TEST(StorageReaderRegistry, RefusesMissingOrUnknownReader) {
  const auto& registry = CardRegistry::Builtin();
  EXPECT_THROW(registry.Create("mifare1k", {}), std::invalid_argument);
  EXPECT_THROW(registry.Create("ultralight", {{"reader", "acr38"}}), std::invalid_argument);
  EXPECT_THROW(registry.Create("mifare4k", {{"reader", "scm"}, {"uid", "0102"}}),
               std::invalid_argument);
  EXPECT_NO_THROW(registry.Create("mifare4k", {{"reader", "scm"}, {"uid", "01020304050607"}}));
}

}  // namespace
}  // namespace pcsc1c::vcard
