/*
 * Pins the exact command bytes for contactless storage cards and how they vary with the reader.
 * The storage commands are plain builders; the Mifare functions sit above them and pick key slots,
 * key loading and value commands from a ReaderClass or its family. Most tests walk a table whose
 * expected column holds either hex text or the error text that Raised returns, so one loop covers
 * success and refusal. Where a row has several bad arguments, the expected error also fixes the
 * order of the checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cards/contactless/mifare_commands.h"
#include "cards/contactless/pcsc20_commands.h"
#include "raised.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::Raised;
using testing::ToHex;

constexpr ReaderClass kAcr122{ReaderFamily::ACS, ReaderModel::AcsAcr122};
constexpr ReaderClass kAcr128{ReaderFamily::ACS, ReaderModel::AcsAcr128UPicc};
constexpr ReaderClass kAcsCcid{ReaderFamily::ACS, ReaderModel::AcsCcid};
constexpr ReaderClass kOmnikey{ReaderFamily::OMNIKEY, ReaderModel::OmnikeyCardMan5x21CL};
// Same family as kOmnikey but with no known model, to show that the slot counts there follow the
// family.
constexpr ReaderClass kOmnikeyOther{ReaderFamily::OMNIKEY, ReaderModel::None};
constexpr ReaderClass kScm{ReaderFamily::SCM, ReaderModel::ScmContactless};
constexpr ReaderClass kOther{ReaderFamily::Other, ReaderModel::None};

constexpr char kKey[] = "A0A1A2A3A4A5";
// Appended to the short error texts in the tables, so each Mifare refusal is also checked for its
// source.
constexpr char kMifare[] = " from PCSCCard_Mifare";

std::string Hex(const Bytes& bytes) { return ToHex(bytes, " "); }

TEST(StorageCommands, BytesOnTheWire) {
  // Block addresses are split high byte first into P1 and P2, so 0x0104 becomes 01 04. An empty
  // body still sends a length byte of 00.
  const std::pair<Bytes, const char*> cases[] = {
      {GetUidApdu(), "FF CA 00 00 00"},
      {LoadKeysApdu(0x20, 0x05, FromHex(kKey)), "FF 82 20 05 06 A0 A1 A2 A3 A4 A5"},
      {LoadKeysApdu(0x00, 0x61, FromHex("0102")), "FF 82 00 61 02 01 02"},
      {LoadKeysApdu(0x00, 0x00, {}), "FF 82 00 00 00"},
      {AuthenticateApdu(0x0104, 0x61, 0x03), "FF 88 01 04 61 03"},
      {AuthenticateApdu(0x00F0, 0x60, 0x1F), "FF 88 00 F0 60 1F"},
      {ReadBinaryApdu(0x0005, 0x10), "FF B0 00 05 10"},
      {ReadBinaryApdu(0xABCD, 0x00), "FF B0 AB CD 00"},
      {UpdateBinaryApdu(0x0007, FromHex("00112233")), "FF D6 00 07 04 00 11 22 33"},
      {UpdateBinaryApdu(0x1200, {}), "FF D6 12 00 00"},
  };
  for (const auto& [apdu, expected] : cases) EXPECT_EQ(Hex(apdu), expected);
}

TEST(StorageCommands, BodiesBeyondOneLcByteAreRefused) {
  // Lc is a single byte, so 255 is the longest body: 5 header bytes + 255 = 260. A body of 256
  // would wrap Lc to 00 and must be refused instead.
  const Bytes longest(255, 0x5A);
  const Bytes tooLong(256, 0x5A);
  EXPECT_EQ(LoadKeysApdu(0x20, 0, longest).size(), 260u);
  EXPECT_EQ(UpdateBinaryApdu(4, longest)[4], 0xFF);
  const std::string refused = "coded 0 from PCSCCard_PCSC20_CL";
  EXPECT_EQ(Raised([&] { LoadKeysApdu(0x20, 0, tooLong); }), refused);
  EXPECT_EQ(Raised([&] { UpdateBinaryApdu(4, tooLong); }), refused);
}

TEST(StorageCommands, ResponseRooms) {
  // The room is the requested length plus two status bytes, computed wider than a byte: 255 + 2
  // must give 257, not 1. A length of 0 leaves room for the status alone.
  EXPECT_EQ(ReadBinaryResponseRoom(16), 18u);
  EXPECT_EQ(ReadBinaryResponseRoom(0), 2u);
  EXPECT_EQ(ReadBinaryResponseRoom(255), 257u) << "the room must not wrap at a byte";
}

TEST(MifareKeys, SlotCountsByReader) {
  struct Case {
    const char* name;
    ReaderClass reader;
    std::uint8_t inReader, cached;
  };
  // A count of 0 means that the reader class has no such key store, so even key number 0 is
  // refused there, as the "ACR122 reader" and "SCM cache" rows of kLoads show.
  constexpr Case cases[] = {
      {"SCM", kScm, 1, 0},
      {"OMNIKEY", kOmnikey, 16, 0},
      {"OMNIKEY other", kOmnikeyOther, 16, 0},
      {"ACR122", kAcr122, 0, 16},
      {"ACR128U", kAcr128, 16, 16},
      {"ACS CCID", kAcsCcid, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetKeySlotCount(c.reader, true), c.inReader) << c.name;
    EXPECT_EQ(GetKeySlotCount(c.reader, false), c.cached) << c.name;
  }
  // An unsupported reader raises rather than answering 0, which keeps it apart from a known reader
  // that lacks one kind of store.
  EXPECT_EQ(Raised([] { GetKeySlotCount(kOther, true); }), std::string("coded 7") + kMifare);
  EXPECT_EQ(Raised([] { GetKeySlotCount(kOther, false); }), std::string("coded 7") + kMifare);
}

// The slot is twice the key number, plus one for key B: B with number 15 gives 2 * 15 + 1 = 31.
// Sixteen numbers thus fill slots 0 to 31 without overlap.
TEST(MifareKeys, SlotsPairKeyAAndKeyB) {
  EXPECT_EQ(KeySlot(kKeyTypeA, 0), 0);
  EXPECT_EQ(KeySlot(kKeyTypeB, 0), 1);
  EXPECT_EQ(KeySlot(kKeyTypeA, 3), 6);
  EXPECT_EQ(KeySlot(kKeyTypeB, 15), 31);
}

struct LoadCase {
  const char* name;
  ReaderClass reader;
  bool inReader;
  std::uint8_t keyType, keyNumber;
  const char* key;
  const char* result;  // the LOAD KEYS, "cache", or what is raised
};

// SCM puts the key type itself in P2, while OMNIKEY and ACS readers take P1 = 20 and the paired
// slot, so key B number 15 gives 1F. Loading into the cache builds no command. The rows with two
// bad arguments fix the order: key type before reader, key number before key length. A cached key
// has its length checked at once, not when it is used.
constexpr LoadCase kLoads[] = {
    {"SCM key A", kScm, true, 0x60, 0, kKey, "FF 82 00 60 06 A0 A1 A2 A3 A4 A5"},
    {"SCM key B", kScm, true, 0x61, 0, kKey, "FF 82 00 61 06 A0 A1 A2 A3 A4 A5"},
    {"SCM second slot", kScm, true, 0x60, 1, kKey, "storage 5"},
    {"SCM cache", kScm, false, 0x60, 0, kKey, "storage 5"},
    {"OMNIKEY first", kOmnikey, true, 0x60, 0, kKey, "FF 82 20 00 06 A0 A1 A2 A3 A4 A5"},
    {"OMNIKEY last", kOmnikey, true, 0x61, 15, kKey, "FF 82 20 1F 06 A0 A1 A2 A3 A4 A5"},
    {"OMNIKEY past last", kOmnikey, true, 0x60, 16, kKey, "storage 5"},
    {"OMNIKEY cache", kOmnikey, false, 0x60, 0, kKey, "storage 5"},
    {"ACR128U reader", kAcr128, true, 0x61, 3, kKey, "FF 82 20 07 06 A0 A1 A2 A3 A4 A5"},
    {"ACR128U cache", kAcr128, false, 0x60, 3, kKey, "cache"},
    {"ACR128U past last", kAcr128, false, 0x60, 16, kKey, "storage 5"},
    {"ACS CCID reader", kAcsCcid, true, 0x60, 2, kKey, "FF 82 20 04 06 A0 A1 A2 A3 A4 A5"},
    {"ACR122 reader", kAcr122, true, 0x60, 0, kKey, "storage 5"},
    {"ACR122 cache", kAcr122, false, 0x61, 15, kKey, "cache"},
    {"other reader", kOther, true, 0x60, 0, kKey, "coded 7"},
    {"key type C", kOmnikey, true, 0x62, 0, kKey, "coded 0"},
    {"key type before reader", kOther, true, 0x00, 0, kKey, "coded 0"},
    {"key number before key", kOmnikey, true, 0x60, 16, "A0A1", "storage 5"},
    {"short key", kOmnikey, true, 0x60, 0, "A0A1A2A3A4", "coded 0"},
    {"long key", kAcr128, false, 0x60, 0, "A0A1A2A3A4A5A6", "coded 0"},
};

TEST(MifareKeys, LoadKeyForms) {
  for (const LoadCase& c : kLoads) {
    // Stays empty for a cached key, which is how a successful call without a command is told from
    // one that built bytes.
    std::optional<Bytes> apdu;
    const std::string raised = Raised([&] {
      apdu = MifareLoadKeyApdu(c.reader, c.inReader, c.keyType, c.keyNumber, FromHex(c.key));
    });
    // Raised answers "nothing" when the call completes. An unexpected error still fails the row,
    // because its text cannot match the hex or "cache" expected there.
    if (raised != "nothing") {
      EXPECT_EQ(raised, c.result + std::string(kMifare)) << c.name;
    } else {
      EXPECT_EQ(apdu ? Hex(*apdu) : "cache", c.result) << c.name;
    }
  }
}

struct AuthCase {
  const char* name;
  ReaderClass reader;
  std::uint8_t sector;
  bool inReader;
  std::uint8_t keyType, keyNumber;
  // Empty in the in-reader rows, which succeed all the same: the key bytes matter when the key is
  // cached.
  const char* cachedKey;
  const char* loadKeys;      // "" when nothing is loaded first
  const char* authenticate;  // or what is raised
};

// The block sent is the first of the sector. Sectors 0 to 31 have 4 blocks and 32 to 39 have 16,
// so sector 33 starts at 128 + 16 = 144 = 90 hex, and sector 39 at F0. A cached key is first
// loaded into one fixed slot, 20 or on the ACR122 00, and authentication names that slot whatever
// the key number: number 4 still gives 20. Sector 40 is refused, but a bad key number is reported
// first.
constexpr AuthCase kAuths[] = {
    {"SCM key A", kScm, 1, true, 0x60, 0, "", "", "FF 88 00 04 60 00"},
    {"SCM key B", kScm, 1, true, 0x61, 0, "", "", "FF 88 00 04 61 00"},
    {"OMNIKEY first large sector", kOmnikey, 32, true, 0x61, 2, "", "", "FF 88 00 80 61 05"},
    {"OMNIKEY last sector", kOmnikey, 39, true, 0x60, 15, "", "", "FF 88 00 F0 60 1E"},
    {"OMNIKEY last 1K sector", kOmnikey, 15, true, 0x61, 0, "", "", "FF 88 00 3C 61 01"},
    {"ACR128U reader", kAcr128, 31, true, 0x60, 1, "", "", "FF 88 00 7C 60 02"},
    {"ACR128U cache", kAcr128, 2, false, 0x61, 4, kKey, "FF 82 00 20 06 A0 A1 A2 A3 A4 A5",
     "FF 88 00 08 61 20"},
    {"ACS CCID cache", kAcsCcid, 33, false, 0x60, 0, kKey, "FF 82 00 20 06 A0 A1 A2 A3 A4 A5",
     "FF 88 00 90 60 20"},
    {"ACR122 cache", kAcr122, 0, false, 0x60, 15, "000000000000",
     "FF 82 00 00 06 00 00 00 00 00 00", "FF 88 00 00 60 00"},
    {"ACR122 reader", kAcr122, 0, true, 0x60, 0, "", "", "storage 5"},
    {"sector 40", kOmnikey, 40, true, 0x60, 0, "", "", "coded 0"},
    {"key number before sector", kOmnikey, 40, true, 0x60, 16, "", "", "storage 5"},
    {"key type C", kScm, 0, true, 0x59, 0, "", "", "coded 0"},
    {"other reader", kOther, 0, true, 0x60, 0, "", "", "coded 7"},
    {"short cached key", kAcr128, 0, false, 0x60, 0, "A0A1A2A3A4", "", "coded 0"},
};

TEST(MifareKeys, AuthenticationForms) {
  for (const AuthCase& c : kAuths) {
    MifareAuthentication auth;
    const std::string raised = Raised([&] {
      auth = MifareAuthenticateApdus(c.reader, c.sector, c.inReader, c.keyType, c.keyNumber,
                                     FromHex(c.cachedKey));
    });
    if (raised != "nothing") {
      EXPECT_EQ(raised, c.authenticate + std::string(kMifare)) << c.name;
      // After an error, auth still holds its defaults, so comparing its commands would say
      // nothing.
      continue;
    }
    EXPECT_EQ(auth.loadKeys ? Hex(*auth.loadKeys) : "", c.loadKeys) << c.name;
    EXPECT_EQ(Hex(auth.authenticate), c.authenticate) << c.name;
  }
}

TEST(MifareValueCommands, IncrementAndDecrementByFamily) {
  struct Case {
    ReaderFamily family;
    std::uint8_t block;
    std::int32_t value;
    const char* increment;
    const char* decrement;
  };
  // Byte order depends on the family: SCM and OMNIKEY send the value low byte first, ACS high byte
  // first, so -2 is FE FF FF FF or FF FF FF FE. SCM repeats the block number in the body. OMNIKEY
  // changes the instruction byte between the two operations, while SCM and ACS keep it and change
  // a body byte.
  constexpr Case cases[] = {
      {ReaderFamily::SCM, 5, 100, "FF F0 00 05 06 C1 05 64 00 00 00",
       "FF F0 00 05 06 C0 05 64 00 00 00"},
      {ReaderFamily::SCM, 0xFE, 0x01020304, "FF F0 00 FE 06 C1 FE 04 03 02 01",
       "FF F0 00 FE 06 C0 FE 04 03 02 01"},
      {ReaderFamily::OMNIKEY, 0x80, 0x01020304, "FF D4 00 80 04 04 03 02 01",
       "FF D8 00 80 04 04 03 02 01"},
      {ReaderFamily::OMNIKEY, 1, -2, "FF D4 00 01 04 FE FF FF FF", "FF D8 00 01 04 FE FF FF FF"},
      {ReaderFamily::ACS, 6, 0x01020304, "FF D7 00 06 05 01 01 02 03 04",
       "FF D7 00 06 05 02 01 02 03 04"},
      {ReaderFamily::ACS, 9, -2, "FF D7 00 09 05 01 FF FF FF FE", "FF D7 00 09 05 02 FF FF FF FE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(MifareIncrementApdu(c.family, c.block, c.value)), c.increment);
    EXPECT_EQ(Hex(MifareDecrementApdu(c.family, c.block, c.value)), c.decrement);
  }
  EXPECT_EQ(Raised([] { MifareIncrementApdu(ReaderFamily::Other, 4, 1); }),
            std::string("coded 7") + kMifare);
  EXPECT_EQ(Raised([] { MifareDecrementApdu(ReaderFamily::Other, 4, 1); }),
            std::string("coded 7") + kMifare);
}

TEST(MifareKeys, BinaryCodeFromText) {
  // Short text is padded with FF to six bytes, and its bytes are copied unconverted. A text byte
  // of FF therefore looks like padding: C0 FF gives the same key as C0 alone.
  const std::pair<const char*, const char*> cases[] = {
      {"", "FF FF FF FF FF FF"},
      {"AB", "41 42 FF FF FF FF"},
      {"123456", "31 32 33 34 35 36"},
      {"\xC0\xFF", "C0 FF FF FF FF FF"},
  };
  for (const auto& [text, key] : cases) {
    const std::string_view t(text);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(t.data()),
                                              t.size());
    EXPECT_EQ(ToHex(MakeBinaryCode(bytes), " "), key) << text;
  }
  // Seven bytes are refused rather than cut to six, so two long texts cannot silently end up as
  // the same key.
  const Bytes seven(7, 0x31);
  EXPECT_EQ(Raised([&] { MakeBinaryCode(seven); }), std::string("coded 13") + kMifare);
}

}  // namespace
}  // namespace pcsc1c
