#include "cards/acos/acos_commands.h"

#include <algorithm>

#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kSelectFile = 0xA4;
constexpr std::uint8_t kReadRecord = 0xB2;
constexpr std::uint8_t kWriteRecord = 0xD2;
constexpr std::uint8_t kReadBinary = 0xB0;
constexpr std::uint8_t kWriteBinary = 0xD0;
constexpr std::uint8_t kClearCard = 0x30;
constexpr std::uint8_t kGetResponse = 0xC0;
constexpr std::uint8_t kGetChallenge = 0x84;
constexpr std::uint8_t kMutualAuthenticate = 0x82;
constexpr std::uint8_t kVerify = 0x20;
constexpr std::uint8_t kChangePin = 0x24;
constexpr std::uint8_t kInquireAccount = 0xE4;

std::uint8_t Hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

// P3 is the number of data bytes that follow, or for reading commands the number of bytes wanted.
Bytes Header(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
  return {kAcosClass, ins, p1, p2, p3};
}

void Append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Bits above the low 24 are dropped, so callers must keep amounts in range. 100000 is 0x0186A0 and
// becomes 01 86 A0.
void AppendBe24(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void AppendBe16(Bytes& out, std::uint16_t v) {
  out.push_back(Hi(v));
  out.push_back(Lo(v));
}

AccountRecord Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Needs at least three bytes; it reverses AppendBe24, so 01 86 A0 gives 100000.
std::uint32_t ReadBe24(std::span<const std::uint8_t> p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// A version record that does not start with these bytes is taken to come from an ACOS2 card.
constexpr std::uint8_t kVersionMagic[] = {'A', 'C', 'O', 'S', 0x03};

struct VersionRow {
  std::uint8_t memoryByte;
  std::uint32_t version;
};
// The memory byte matches the size in kMemory counted in units of 1024 bytes: 24 stands for 24576.
// The largest card has 256 units, which does not fit in a byte and shows as 0.
constexpr VersionRow kVersions[] = {
    {0, 3256}, {8, 308}, {16, 316}, {24, 324}, {32, 332}, {64, 364}, {72, 372},
};

struct SpeedRow {
  std::uint8_t code;
  std::uint32_t rate;
};
// Searched in both directions, so codes and rates must each stay unique.
constexpr SpeedRow kSpeeds[] = {
    {0x11, 9600}, {0x92, 13950}, {0x93, 27900}, {0x94, 55800}, {0x95, 111600}, {0x96, 223200},
};

struct MemoryRow {
  std::uint32_t version;
  std::uint32_t bytes;
};
// ACOS2 has no row here, which is how TotalMemory comes to calculate its size instead.
constexpr MemoryRow kMemory[] = {
    {308, 8192},  {316, 16384}, {324, 24576},   {332, 32768},
    {364, 65536}, {372, 73728}, {3256, 262144},
};

// ACOS2 keeps its user memory after the internal files the option register
// switches on, and 6 bytes of file definition per user file, in words.
constexpr std::uint32_t kAcos2Base = 7964;
constexpr std::uint32_t kAcos2BaseWithAccount = 7900;
constexpr std::uint32_t kAcos2BaseWithAccountAndKeys = 7868;

}  // namespace

// Byte 2 is not compared, so cards that differ only there are accepted. The tail covers bytes 3 to
// 7, which is why the length must be checked first.
bool IsACOSATR(std::span<const std::uint8_t> atr) {
  static constexpr std::uint8_t kTail[] = {0x00, 0x00, 0x41, 0x01, 0x38};
  return atr.size() >= 8 && atr[0] == 0x3B && atr[1] == 0xBE &&
         std::equal(std::begin(kTail), std::end(kTail), atr.begin() + 3);
}

Bytes AcosSelectFileApdu(std::uint16_t fileId) {
  // File 0x1234 gives the header with P3 = 2, then 12 34.
  Bytes c = Header(kSelectFile, 0, 0, 2);
  AppendBe16(c, fileId);
  return c;
}

Bytes AcosReadRecordApdu(std::uint8_t record, std::uint8_t length) {
  return Header(kReadRecord, record, 0, length);
}

Bytes AcosWriteRecordApdu(std::uint8_t record, std::span<const std::uint8_t> data) {
  // The cast would turn 256 bytes into a length of 0, so the caller has to keep to 255, as
  // WriteRecord does.
  Bytes c = Header(kWriteRecord, record, 0, static_cast<std::uint8_t>(data.size()));
  Append(c, data);
  return c;
}

Bytes AcosReadBinaryApdu(std::uint16_t offset, std::uint8_t length) {
  // The offset is split over P1 and P2: 0x0120 travels as 01 and 20.
  return Header(kReadBinary, Hi(offset), Lo(offset), length);
}

Bytes AcosWriteBinaryApdu(std::uint16_t offset, std::span<const std::uint8_t> data) {
  Bytes c = Header(kWriteBinary, Hi(offset), Lo(offset), static_cast<std::uint8_t>(data.size()));
  Append(c, data);
  return c;
}

Bytes AcosClearCardApdu() { return Header(kClearCard, 0, 0, 0); }

Bytes AcosGetResponseApdu(std::uint8_t length) { return Header(kGetResponse, 0, 0, length); }

Bytes AcosGetChallengeApdu() { return Header(kGetChallenge, 0, 0, kAcosBlockSize); }

Bytes AcosMutualAuthenticateApdu(const AcosBlock& encryptedChallenge,
                                 const AcosBlock& terminalRandom) {
  // The two blocks make 16 data bytes, and their order is fixed: the encrypted challenge first,
  // then the terminal's random block.
  Bytes c = Header(kMutualAuthenticate, 0, 0, 2 * kAcosBlockSize);
  Append(c, encryptedChallenge);
  Append(c, terminalRandom);
  return c;
}

Bytes AcosVerifyApdu(std::uint8_t codeNumber, const AcosBlock& code) {
  Bytes c = Header(kVerify, codeNumber, 0, kAcosBlockSize);
  Append(c, code);
  return c;
}

Bytes AcosChangePinApdu(const AcosBlock& pin) {
  Bytes c = Header(kChangePin, 0, 0, kAcosBlockSize);
  Append(c, pin);
  return c;
}

Bytes AcosInquireAccountApdu(std::uint8_t keyNumber, std::span<const std::uint8_t, 4> random) {
  Bytes c = Header(kInquireAccount, keyNumber, 0, 4);
  Append(c, random);
  return c;
}

Bytes AcosCreditApdu(const AcosMac4& mac, std::uint32_t amount, const AcosReference& reference) {
  // The 0x0B data bytes are 4 of MAC, 3 of amount and 4 of reference. The transaction type serves
  // as the instruction byte here and as the first byte of the MAC input.
  Bytes c = Header(kCreditType, 0, 0, 0x0B);
  Append(c, mac);
  AppendBe24(c, amount);
  Append(c, reference);
  return c;
}

Bytes AcosDebitApdu(std::uint8_t p1, const AcosMac4& mac, std::uint32_t amount,
                    const AcosReference& reference) {
  // P1 decides whether the card returns a certificate: Debit fetches one after sending 1 and
  // expects none after 0.
  Bytes c = Header(kDebitType, p1, 0, 0x0B);
  Append(c, mac);
  AppendBe24(c, amount);
  Append(c, reference);
  return c;
}

Bytes AcosRevokeDebitApdu(const AcosMac4& mac) {
  Bytes c = Header(kRevokeDebitType, 0, 0, 4);
  Append(c, mac);
  return c;
}

// Tells two cases apart: a short or unmarked record means ACOS2, while a marked record with an
// unlisted memory byte gives no version. With the mark present and 24 in byte 7 the result is 324.
std::optional<std::uint32_t> VersionFromRecord(std::span<const std::uint8_t> record) {
  if (record.size() < kVersionRecordSize ||
      !std::equal(std::begin(kVersionMagic), std::end(kVersionMagic), record.begin())) {
    return kAcos2Version;
  }
  for (const VersionRow& row : kVersions) {
    if (row.memoryByte == record[7]) return row.version;
  }
  return std::nullopt;
}

// Matches one exact card: memory byte 8, which is version 308, with 01 00 before it. The record
// must have exactly the version record's size, so status bytes have to be cut off first.
bool IsBuggedKcKtRecord(std::span<const std::uint8_t> record) {
  static constexpr std::uint8_t kBugged[] = {'A', 'C', 'O', 'S', 0x03, 0x01, 0x00, 0x08};
  return record.size() == kVersionRecordSize &&
         std::equal(std::begin(kBugged), std::end(kBugged), record.begin());
}

// Knows only real rates; SetCardSpeed must replace kFastestCardSpeed by one before asking.
std::optional<std::uint8_t> SpeedCodeOfRate(std::uint32_t rate) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.rate == rate) return row.code;
  }
  return std::nullopt;
}

std::uint32_t RateOfSpeedCode(std::uint8_t code) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.code == code) return row.rate;
  }
  // An unlisted code counts as the default rate, whereas an unlisted rate in SpeedCodeOfRate gives
  // no code.
  return kDefaultCardSpeed;
}

std::uint8_t FileDefinitionBlockLength(std::uint32_t version) {
  // The seventh byte holds the flags, which older cards do not store.
  return version >= kFirstBinaryVersion ? 7 : 6;
}

FileDefinition ParseFileDefinitionBlock(std::span<const std::uint8_t> block) {
  // The block is the card's answer: one cut short is no block at all.
  if (block.size() < 6) throw CCodedException(CodedError::UnexpectedResponse, u"PCSCCard_ACOS");
  FileDefinition f;
  f.flags = block.size() >= 7 ? block[6] : 0;
  f.readAttribute = block[2];
  f.writeAttribute = block[3];
  f.fileId = static_cast<std::uint16_t>(block[4] << 8 | block[5]);
  if (f.IsBinary()) {
    f.binarySize = static_cast<std::uint16_t>(block[0] << 8 | block[1]);
  } else {
    f.recordLength = block[0];
    f.recordCount = block[1];
  }
  return f;
}

Bytes EncodeFileDefinitionBlock(const FileDefinition& file, std::uint8_t blockLength) {
  Bytes b;
  if (file.IsBinary()) {
    AppendBe16(b, file.binarySize);
  } else {
    b.push_back(file.recordLength);
    b.push_back(file.recordCount);
  }
  b.push_back(file.readAttribute);
  b.push_back(file.writeAttribute);
  AppendBe16(b, file.fileId);
  // A six-byte block has no room for the flags, so they are dropped without an error.
  if (blockLength >= 7) b.push_back(file.flags);
  return b;
}

std::uint8_t MaximumRecordLength(std::uint32_t version) {
  return version == kAcos2Version ? 32 : 128;
}

// Uses the longest record the card allows, or a single record of the exact size if that is
// shorter. An empty file, or one needing more than 255 records, has no layout.
std::optional<FileDefinition> RecordLayoutOf(std::uint32_t version, std::uint16_t size) {
  if (size == 0) return std::nullopt;
  const std::uint32_t length = std::min<std::uint32_t>(size, MaximumRecordLength(version));
  // Rounds up so the last bytes get a record too: 1100 bytes in records of 128 need (1100 + 127) /
  // 128 = 9 records, or 1152 bytes.
  const std::uint32_t count = (size + length - 1) / length;
  if (count > 255) return std::nullopt;
  FileDefinition f;
  f.recordLength = static_cast<std::uint8_t>(length);
  f.recordCount = static_cast<std::uint8_t>(count);
  return f;
}

// For the versions listed in kMemory the other two arguments have no effect. On ACOS2 with options
// 0x03 and three files the result is 7868 - 18 - 2 = 7848.
std::uint32_t TotalMemory(std::uint32_t version, std::uint8_t optionRegister,
                          std::uint8_t fileCount) {
  for (const MemoryRow& row : kMemory) {
    if (row.version == version) return row.bytes;
  }
  std::uint32_t total = (optionRegister & 0x01) == 0   ? kAcos2Base
                        : (optionRegister & 0x02) == 0 ? kAcos2BaseWithAccount
                                                       : kAcos2BaseWithAccountAndKeys;
  total -= 6u * fileCount;
  // An odd number of six-byte definitions ends two bytes short of a multiple of four, so the gap
  // is taken off as well.
  if (fileCount % 2 != 0) total -= 2;
  return total;
}

std::uint32_t AllocatedSize(std::uint32_t version, std::uint32_t size) {
  if (version != kAcos2Version) return size;
  // ACOS2 hands out memory in steps of four bytes: 32 stays 32, and 33 becomes 36.
  return (size + 3) / 4 * 4;
}

// recordLength must not be 0, since it divides the free space. The result is capped at 255 because
// a record count is one byte.
std::uint8_t MaximumRecordCount(std::uint32_t version, std::uint32_t freeBytes,
                                std::uint8_t recordLength) {
  // Plain division ignores rounding, so the loop steps back until the file fits. On ACOS2, 10 free
  // bytes and records of 5 start at 2, but 10 rounds up to 12, so the result is 1.
  std::uint32_t n = std::min<std::uint32_t>(freeBytes / recordLength, 255);
  while (n > 0 && AllocatedSize(version, std::uint32_t{recordLength} * n) > freeBytes) --n;
  return static_cast<std::uint8_t>(n);
}

std::array<AccountRecord, 8> AccountRecords(std::uint32_t accountId, std::uint32_t balance,
                                            std::uint32_t maximumBalance,
                                            std::uint32_t creditReference,
                                            std::uint32_t debitReference) {
  const auto b0 = static_cast<std::uint8_t>(balance >> 16);
  const auto b1 = static_cast<std::uint8_t>(balance >> 8);
  const auto b2 = static_cast<std::uint8_t>(balance);
  // The low byte of the sum of the balance bytes plus one. A balance of 1000 is 00 03 E8, which
  // gives 0xEC.
  const auto checksum = static_cast<std::uint8_t>(b0 + b1 + b2 + 1);
  const AccountRecord balanceRecord{0x00, b0, b1, b2};
  const AccountRecord checksumRecord{0x00, 0x00, checksum, 0x00};
  // The maximum fills the first three bytes with the zero last, while the balance record has its
  // zero first.
  const AccountRecord maximum{static_cast<std::uint8_t>(maximumBalance >> 16),
                              static_cast<std::uint8_t>(maximumBalance >> 8),
                              static_cast<std::uint8_t>(maximumBalance), 0x00};
  const AccountRecord id{
      static_cast<std::uint8_t>(accountId), static_cast<std::uint8_t>(accountId >> 8),
      static_cast<std::uint8_t>(accountId >> 16), static_cast<std::uint8_t>(accountId >> 24)};
  // The position in the array is the record number. Balance and checksum appear twice, as records
  // 0 and 1 and again as 2 and 3.
  return {balanceRecord,         checksumRecord,      balanceRecord, checksumRecord, maximum, id,
          Be32(creditReference), Be32(debitReference)};
}

// Reads the lowest byte first, matching how AccountRecords stores it: 78 56 34 12 gives
// 0x12345678.
std::uint32_t AccountInquiry::AccountIdValue() const {
  return std::uint32_t{accountId[0]} | std::uint32_t{accountId[1]} << 8 |
         std::uint32_t{accountId[2]} << 16 | std::uint32_t{accountId[3]} << 24;
}

// Splits the 25 bytes by fixed offsets and copies them, so the result outlives the response.
// Nothing is verified here; InquireAccount compares the MAC.
AccountInquiry ParseInquiry(std::span<const std::uint8_t, kInquiryAnswerSize> a) {
  AccountInquiry q;
  std::copy_n(a.begin(), 4, q.mac.begin());
  q.lastTransactionType = a[4];
  q.balance = ReadBe24(a.subspan(5, 3));
  std::copy_n(a.begin() + 8, 4, q.accountId.begin());
  q.transactionCounter = static_cast<std::uint16_t>(a[12] << 8 | a[13]);
  q.maximumBalance = ReadBe24(a.subspan(14, 3));
  std::copy_n(a.begin() + 17, 4, q.creditReference.begin());
  std::copy_n(a.begin() + 21, 4, q.debitReference.begin());
  return q;
}

Bytes InquiryMacInput(std::span<const std::uint8_t, 4> random,
                      std::span<const std::uint8_t, kInquiryAnswerSize> answer, bool longMac) {
  Bytes in(random.begin(), random.end());
  // Takes type, balance, account ID and counter, bytes 4 to 13 of the answer. The MAC in front is
  // left out because it is the value being checked.
  Append(in, answer.subspan(4, 10));
  in.push_back(0x00);
  in.push_back(0x00);
  Append(in, answer.subspan(17, 8));
  // The random bytes, these ten and two zeros make 16 bytes, and the two references bring it to
  // 24. The short form drops the references.
  if (!longMac) in.resize(16);
  return in;
}

Bytes TransactionMacInput(std::uint8_t type, std::uint32_t amount, const AcosReference& reference,
                          const AccountInquiry& inquiry) {
  Bytes in{type};
  AppendBe24(in, amount);
  Append(in, reference);
  Append(in, inquiry.accountId);
  // The card signs with the number of the transaction about to happen, so a counter of 41 enters
  // as 42, and 65535 wraps to 0.
  AppendBe16(in, static_cast<std::uint16_t>(inquiry.transactionCounter + 1));
  return in;
}

// Needs the balance and counter as they stand after the debit, unlike TransactionMacInput, which
// adds one to the counter itself.
Bytes DebitCertificateInput(std::uint32_t newBalance, std::uint32_t amount,
                            std::uint16_t nextCounter, const AcosReference& reference) {
  Bytes in{0x01};
  AppendBe24(in, newBalance);
  AppendBe24(in, amount);
  AppendBe16(in, nextCounter);
  Append(in, reference);
  return in;
}

}  // namespace pcsc1c
