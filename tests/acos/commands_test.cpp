#include <gtest/gtest.h>

#include "acos_fixture.h"
#include "cards/acos/acos_commands.h"
#include "cards/acos/acos_status_words.h"
#include "errors/language.h"

namespace pcsc1c {
namespace {

using testing::Block;
using testing::FromHex;
using testing::Raised;
using testing::ToHex;

TEST(AcosCommands, ApdusByteForByte) {
  const AcosBlock a = Block("A1A2A3A4A5A6A7A8");
  const AcosBlock b = Block("B1B2B3B4B5B6B7B8");
  const std::uint8_t r4[] = {0x01, 0x02, 0x03, 0x04};
  const AcosMac4 mac{0x4D, 0x41, 0x43, 0x21};
  const AcosReference ref{0xC1, 0xC2, 0xC3, 0xC4};
  // Numbers go most significant byte first: file FF04 as FF04, offset 0x01E0 as P1 01 and P2 E0,
  // amount 0x010203 as 010203. The length byte 0B of credit and debit is 4 bytes of MAC, 3 of
  // amount and 4 of reference.
  const struct {
    Bytes apdu;
    const char* expected;
  } cases[] = {
      {AcosSelectFileApdu(0xFF04), "80A4000002FF04"},
      {AcosReadRecordApdu(3, 0x10), "80B2030010"},
      {AcosWriteRecordApdu(0, FromHex("0102")), "80D20000020102"},
      {AcosReadBinaryApdu(0x01E0, 240), "80B001E0F0"},
      {AcosWriteBinaryApdu(0x0102, FromHex("AABB")), "80D0010202AABB"},
      {AcosClearCardApdu(), "8030000000"},
      {AcosGetResponseApdu(0x19), "80C0000019"},
      {AcosGetChallengeApdu(), "8084000008"},
      {AcosMutualAuthenticateApdu(a, b), "8082000010A1A2A3A4A5A6A7A8B1B2B3B4B5B6B7B8"},
      {AcosVerifyApdu(7, a), "8020070008A1A2A3A4A5A6A7A8"},
      {AcosChangePinApdu(b), "8024000008B1B2B3B4B5B6B7B8"},
      {AcosInquireAccountApdu(2, r4),
       "80E4020004"
       "01020304"},
      {AcosCreditApdu(mac, 0x010203, ref), "80E200000B4D414321010203C1C2C3C4"},
      {AcosDebitApdu(1, mac, 0xFFFFFF, ref), "80E601000B4D414321FFFFFFC1C2C3C4"},
      {AcosRevokeDebitApdu(mac), "80E80000044D414321"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(c.apdu), c.expected);
}

TEST(AcosCommands, AtrTest) {
  // The refused rows each miss in one place only: the length, byte 1, byte 7 or byte 0. Bytes
  // after the eighth do not matter.
  const struct {
    const char* atr;
    bool acos;
  } cases[] = {
      {"3BBE110000410138", true},
      {"3BBE9500004101380000000000000000019000", true},  // byte 2 is not examined
      {"3BBE1100004101", false},                         // 7 bytes
      {"3BBF110000410138", false},
      {"3BBE110000410139", false},
      {"3FBE110000410138", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsACOSATR(FromHex(c.atr)), c.acos) << c.atr;
}

TEST(AcosCommands, VersionRecords) {
  // On a record with 03 01 00 the version is 300 plus the last byte: 18 hex is 24, giving 324. A
  // last byte of 00 gives 3256, and an unlisted one such as 0C gives no version. A record without
  // the 03 gives 1 whatever its last byte.
  const struct {
    const char* record;
    std::optional<std::uint32_t> version;
  } cases[] = {
      {"41434F5303010018", 324}, {"41434F5303010000", 3256},         {"41434F5303010008", 308},
      {"41434F5303010010", 316}, {"41434F5303010020", 332},          {"41434F5303010040", 364},
      {"41434F5303010048", 372}, {"41434F530301000C", std::nullopt}, {"41434F5302010018", 1},
      {"0000000000000000", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionFromRecord(FromHex(c.record)), c.version) << c.record;

  // The whole record has to match; a neighbouring last byte or another middle byte is enough to
  // fail.
  EXPECT_TRUE(IsBuggedKcKtRecord(FromHex("41434F5303010008")));
  EXPECT_FALSE(IsBuggedKcKtRecord(FromHex("41434F5303010007")));
  EXPECT_FALSE(IsBuggedKcKtRecord(FromHex("41434F5303010009")));
  EXPECT_FALSE(IsBuggedKcKtRecord(FromHex("41434F5303020008")));
}

TEST(AcosCommands, SpeedTable) {
  const std::pair<std::uint32_t, std::uint8_t> rows[] = {
      {9600, 0x11}, {13950, 0x92}, {27900, 0x93}, {55800, 0x94}, {111600, 0x95}, {223200, 0x96},
  };
  // Runs the table both ways, so each rate and its code must lead back to each other.
  for (const auto& [rate, code] : rows) {
    EXPECT_EQ(SpeedCodeOfRate(rate), code) << rate;
    EXPECT_EQ(RateOfSpeedCode(code), rate) << rate;
  }
  // The two directions treat unknown input differently: an unknown rate has no code, while an
  // unknown code reads as 9600.
  EXPECT_EQ(SpeedCodeOfRate(19200), std::nullopt);
  EXPECT_EQ(RateOfSpeedCode(0x97), 9600u);
  EXPECT_EQ(RateOfSpeedCode(0x00), 9600u);
}

TEST(AcosCommands, FileDefinitionBlocks) {
  // A record file in a 6-byte block and a binary file in a 7-byte block.
  const FileDefinition records = ParseFileDefinitionBlock(FromHex("1020 0102 AB01"));
  EXPECT_EQ(records.recordLength, 0x10);
  EXPECT_EQ(records.recordCount, 0x20);
  EXPECT_EQ(records.binarySize, 0);
  EXPECT_EQ(records.readAttribute, 0x01);
  EXPECT_EQ(records.writeAttribute, 0x02);
  EXPECT_EQ(records.fileId, 0xAB01);
  EXPECT_EQ(records.flags, 0);
  EXPECT_EQ(records.Size(), 0x200u);
  EXPECT_EQ(ToHex(EncodeFileDefinitionBlock(records, 6)), "10200102AB01");
  EXPECT_EQ(ToHex(EncodeFileDefinitionBlock(records, 7)), "10200102AB0100");

  const FileDefinition binary = ParseFileDefinitionBlock(FromHex("9C40 0304 BB02 81"));
  EXPECT_TRUE(binary.IsBinary());
  EXPECT_EQ(binary.binarySize, 40000);
  EXPECT_EQ(binary.recordLength, 0);
  EXPECT_EQ(binary.recordCount, 0);
  EXPECT_EQ(binary.Size(), 40000u);
  EXPECT_EQ(ToHex(EncodeFileDefinitionBlock(binary, 7)), "9C400304BB0281");

  // Bit 7 clear: bytes 0-1 are a record layout even from version 324 on.
  EXPECT_EQ(ParseFileDefinitionBlock(FromHex("0810 0000 0001 01")).Size(), 128u);

  // A card's answer cut short is refused, not read past its end.
  for (const char* shortBlock : {"", "10", "1020 0102 AB"}) {
    EXPECT_THROW(ParseFileDefinitionBlock(FromHex(shortBlock)), CCodedException) << shortBlock;
  }
}

TEST(AcosCommands, TransparentFilesBelowBinaryVersions) {
  // The size is cut into records of at most 32 bytes on version 1 and 128 on 316, with the count
  // rounded up: 1000 bytes need 32 records of 32, or 8 of 128. A size below one full record
  // becomes a single record of that length, as 20 does. More than 255 records are refused: 32640
  // is exactly 255 times 128, and one byte more fails. So is a size of 0.
  const struct {
    std::uint32_t version;
    std::uint16_t size;
    int recordLength;  // 0: refused
    int recordCount;
  } cases[] = {
      {1, 1000, 32, 32},      {1, 40000, 0, 0},   {1, 20, 20, 1}, {316, 1000, 128, 8},
      {316, 32640, 128, 255}, {316, 32641, 0, 0}, {308, 0, 0, 0}, {1, 8160, 32, 255},
  };
  for (const auto& c : cases) {
    const auto layout = RecordLayoutOf(c.version, c.size);
    if (c.recordLength == 0) {
      EXPECT_EQ(layout, std::nullopt) << c.version << "/" << c.size;
      continue;
    }
    // ASSERT ends the test here, because the lines below would read from an empty optional.
    ASSERT_TRUE(layout) << c.version << "/" << c.size;
    EXPECT_EQ(layout->recordLength, c.recordLength) << c.size;
    EXPECT_EQ(layout->recordCount, c.recordCount) << c.size;
  }
  EXPECT_EQ(FileDefinitionBlockLength(1), 6);
  EXPECT_EQ(FileDefinitionBlockLength(316), 6);
  // From 324 on the definition block has the extra flags byte.
  EXPECT_EQ(FileDefinitionBlockLength(324), 7);
  EXPECT_EQ(FileDefinitionBlockLength(3256), 7);
}

TEST(AcosCommands, MemoryAccounting) {
  // Each file costs a 6-byte definition block, and the sum is rounded up to a multiple of 4: three
  // files take 18 + 2 bytes. In the lines below, bit 0 of the options costs 64 bytes and bit 1
  // another 32.
  EXPECT_EQ(TotalMemory(1, 0x00, 3), 7964u - 18 - 2);
  EXPECT_EQ(TotalMemory(1, 0x01, 2), 7900u - 12);
  EXPECT_EQ(TotalMemory(1, 0x03, 1), 7868u - 6 - 2);
  EXPECT_EQ(TotalMemory(1, 0x02, 0), 7964u);  // bit 1 counts only with bit 0
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {308, 8192},  {316, 16384}, {324, 24576},   {332, 32768},
      {364, 65536}, {372, 73728}, {3256, 262144},
  };
  // On these versions the options and the file count change nothing: the total is the memory size
  // in full, such as 8 times 1024 for 308.
  for (const auto& [version, bytes] : sizes) EXPECT_EQ(TotalMemory(version, 0x03, 5), bytes);

  // Version 1 hands out memory in steps of 4 bytes; 324 takes the exact size.
  EXPECT_EQ(AllocatedSize(1, 13), 16u);
  EXPECT_EQ(AllocatedSize(1, 16), 16u);
  EXPECT_EQ(AllocatedSize(324, 13), 13u);

  const struct {
    std::uint32_t version;
    std::uint32_t free;
    std::uint8_t length;
    std::uint8_t count;
  } counts[] = {
      {324, 1000, 10, 100}, {324, 3000, 10, 255}, {1, 10, 3, 2},
      {1, 12, 3, 4},        {324, 9, 10, 0},      {1, 7, 5, 0},
  };
  for (const auto& c : counts) {
    // The length is printed as an int, since a std::uint8_t would be streamed as a character.
    EXPECT_EQ(MaximumRecordCount(c.version, c.free, c.length), c.count)
        << c.version << " " << c.free << " " << int{c.length};
  }
}

TEST(AcosCommands, AccountRecords) {
  const auto records = AccountRecords(0x11223344, 0x000102, 0x123456, 0xC1C2C3C4, 0xD1D2D3D4);
  // Records 1 and 3 hold a counter of 0 and then a checksum: 00 + 01 + 02 + 1 = 04. The account
  // number goes least significant byte first, the other values most significant first.
  const char* expected[] = {"00000102", "00000400", "00000102", "00000400",
                            "12345600", "44332211", "C1C2C3C4", "D1D2D3D4"};
  for (std::size_t r = 0; r < 8; ++r) EXPECT_EQ(ToHex(records[r]), expected[r]) << r;
  // (FF + FF + FF + 1) mod 256 = 2FE mod 100.
  EXPECT_EQ(ToHex(AccountRecords(0, 0xFFFFFF, 0, 0, 0)[1]), "0000FE00");
  // FF + 00 + 00 + 1 = 100, which leaves 00.
  EXPECT_EQ(ToHex(AccountRecords(0, 0xFF0000, 0, 0, 0)[1]), "00000000");
}

TEST(AcosCommands, InquiryAndTransactionMacInputs) {
  const Bytes answer = FromHex("4D414321 02 000102 44332211 00FF 123456 C1C2C3C4 D1D2D3D4");
  // The span below has a fixed size, and building it from a buffer of another length is undefined,
  // so the test must stop here on a mismatch.
  ASSERT_EQ(answer.size(), kInquiryAnswerSize);
  const std::span<const std::uint8_t, kInquiryAnswerSize> a(answer.data(), answer.size());
  const std::uint8_t r[] = {0x01, 0x02, 0x03, 0x04};
  // The input leaves out the answer's own MAC and the maximum balance. Two zero bytes bring the
  // short form to 16 bytes, and the two references extend it to 24, both multiples of the 8-byte
  // DES block.
  EXPECT_EQ(ToHex(InquiryMacInput(r, a, true)),
            "01020304"
            "020001024433221100FF"
            "0000"
            "C1C2C3C4D1D2D3D4");
  EXPECT_EQ(ToHex(InquiryMacInput(r, a, false)), "01020304020001024433221100FF0000");

  const AccountInquiry q = ParseInquiry(a);
  EXPECT_EQ(q.lastTransactionType, 2);
  EXPECT_EQ(q.balance, 0x000102u);
  EXPECT_EQ(q.AccountIdValue(), 0x11223344u);
  EXPECT_EQ(q.transactionCounter, 0x00FF);
  EXPECT_EQ(q.maximumBalance, 0x123456u);
  EXPECT_EQ(ToHex(q.creditReference), "C1C2C3C4");
  EXPECT_EQ(ToHex(q.debitReference), "D1D2D3D4");
  // The counter goes in one higher than the inquiry reported, 00FF becoming 0100, and the account
  // number in the byte order the card sent.
  EXPECT_EQ(ToHex(TransactionMacInput(kCreditType, 0x000A0B, q.creditReference, q)),
            "E2000A0BC1C2C3C4443322110100");

  // The counter after 0xFFFF is 0.
  AccountInquiry last = q;
  last.transactionCounter = 0xFFFF;
  EXPECT_EQ(ToHex(TransactionMacInput(kDebitType, 1, q.debitReference, last)),
            "E6000001D1D2D3D4443322110000");
  // After a first byte of 01 the arguments follow in order, the first two on three bytes each, so
  // 0x000A becomes 00000A.
  EXPECT_EQ(ToHex(DebitCertificateInput(0x0000F8, 0x000A, 0x0101, q.debitReference)),
            "010000F800000A0101D1D2D3D4");
}

TEST(AcosErrors, BothLanguagesAndUnknownCodes) {
  // The texts are compared letter for letter, spelling included.
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(0, Language::English)),
            "Invalid amount in CREDIT/DEBIT command");
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(6, Language::English)),
            "The secure messaing MAC does not match the data");
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(9, Language::Russian)),
            "Была выполнена внешнаяя взаимная аутентификация. Ключ сессии недоступен.");
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(1, Language::Russian)),
            "Превышено максимально количество транзакций с кошельком");
  // A code with no text is printed as a signed decimal in the chosen language.
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(10, Language::English)), "Unknown error 10");
  EXPECT_EQ(Utf16ToUtf8(AcosErrorText(-1, Language::Russian)), "Неизвестная ошибка -1");
  const CACOSException e(AcosError::NotAuthenticated, kAcosSource);
  // GetCode gives the general kFail; the family's own code, 8 here, comes only from GetAcosCode.
  EXPECT_EQ(e.GetCode(), kFail);
  EXPECT_EQ(e.GetAcosCode(), 8);
  EXPECT_EQ(Utf16ToUtf8(e.GetSource()), "PCSCCard_ACOS");
}

TEST(AcosStatusWords, EachWordRaisesItsError) {
  // The 61, 6C, 91 and 63C words match with any low digits, but 6300 lies outside the 63C group
  // and 9001 is not 9000. Both fall through to coded 10, as do other unlisted words.
  const struct {
    std::uint16_t sw;
    const char* raised;
  } cases[] = {
      {0x9000, "nothing"},  {0x9103, "nothing"},  {0x6108, "nothing"},  {0x6C10, "nothing"},
      {0x63C2, "coded 11"}, {0x63C0, "coded 11"}, {0x6982, "coded 14"}, {0x6882, "acos 4"},
      {0x6966, "coded 9"},  {0x6A82, "coded 15"}, {0x6983, "coded 12"}, {0x6985, "coded 17"},
      {0x6987, "acos 5"},   {0x6988, "acos 6"},   {0x6A83, "coded 16"}, {0x6B20, "acos 0"},
      {0x6F10, "acos 1"},   {0x6984, "coded 10"}, {0x6986, "coded 10"}, {0x6300, "coded 10"},
      {0x9001, "coded 10"}, {0x0000, "coded 10"},
  };
  for (const auto& c : cases) {
    std::string raised = Raised([&] { CheckStatusWord(AcosStatusWords(), c.sw); });
    // Cuts off the expected source to keep the table short. With another source find returns npos,
    // the text stays whole and the comparison fails.
    if (raised != "nothing") raised = raised.substr(0, raised.find(" from PCSCCard_ACOS"));
    EXPECT_EQ(raised, c.raised) << std::hex << c.sw;
  }
}

}  // namespace
}  // namespace pcsc1c
