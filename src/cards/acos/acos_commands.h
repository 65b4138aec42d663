#pragma once
// The ACOS2/ACOS3 command set as pure functions: APDUs built byte for byte,
// the answers and internal-file records decoded, and the arithmetic of
// versions, speeds, file definition blocks, memory and the purse. Nothing
// here talks to a card.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint8_t kAcosClass = 0x80;
inline constexpr std::size_t kAcosBlockSize = 8;
using AcosBlock = std::array<std::uint8_t, kAcosBlockSize>;

// Internal files.
inline constexpr std::uint16_t kIdentificationFile = 0xFF00;
inline constexpr std::uint16_t kManufacturerFile = 0xFF01;
inline constexpr std::uint16_t kPersonalizationFile = 0xFF02;
inline constexpr std::uint16_t kSecurityFile = 0xFF03;
inline constexpr std::uint16_t kFileDefinitionFile = 0xFF04;
inline constexpr std::uint16_t kAccountFile = 0xFF05;
inline constexpr std::uint16_t kAccountSecurityFile = 0xFF06;
inline constexpr std::uint16_t kCardSpeedFile = 0xFF07;

// Card versions: ACOS2, and ACOS3 as 300 plus kilobytes of memory.
inline constexpr std::uint32_t kAcos2Version = 1;
inline constexpr std::uint32_t kFirstBinaryVersion = 324;

bool IsACOSATR(std::span<const std::uint8_t> atr);

// File commands.
Bytes AcosSelectFileApdu(std::uint16_t fileId);
Bytes AcosReadRecordApdu(std::uint8_t record, std::uint8_t length);
// The data's length is the command's length byte: at most 255 bytes.
Bytes AcosWriteRecordApdu(std::uint8_t record, std::span<const std::uint8_t> data);
Bytes AcosReadBinaryApdu(std::uint16_t offset, std::uint8_t length);
Bytes AcosWriteBinaryApdu(std::uint16_t offset, std::span<const std::uint8_t> data);
Bytes AcosClearCardApdu();
Bytes AcosGetResponseApdu(std::uint8_t length);

// Security commands.
Bytes AcosGetChallengeApdu();
Bytes AcosMutualAuthenticateApdu(const AcosBlock& encryptedChallenge,
                                 const AcosBlock& terminalRandom);
Bytes AcosVerifyApdu(std::uint8_t codeNumber, const AcosBlock& code);
Bytes AcosChangePinApdu(const AcosBlock& pin);

// Purse commands; the MAC is the first 4 bytes of the 8-byte purse MAC.
using AcosMac4 = std::array<std::uint8_t, 4>;
using AcosReference = std::array<std::uint8_t, 4>;
Bytes AcosInquireAccountApdu(std::uint8_t keyNumber, std::span<const std::uint8_t, 4> random);
Bytes AcosCreditApdu(const AcosMac4& mac, std::uint32_t amount, const AcosReference& reference);
Bytes AcosDebitApdu(std::uint8_t p1, const AcosMac4& mac, std::uint32_t amount,
                    const AcosReference& reference);
Bytes AcosRevokeDebitApdu(const AcosMac4& mac);

// The identification file's version record.
inline constexpr std::size_t kVersionRecordSize = 8;
// The card version, or none for an ACOS3 memory-size byte the table lacks.
std::optional<std::uint32_t> VersionFromRecord(std::span<const std::uint8_t> record);
// The one ACOS3 revision whose key records 12 and 13 sit one record lower.
bool IsBuggedKcKtRecord(std::span<const std::uint8_t> record);

// Card speeds: the speed file's code byte and its rate in bits per second.
inline constexpr std::uint32_t kFastestCardSpeed = 0x7FFFFFFF;
inline constexpr std::uint32_t kDefaultCardSpeed = 9600;
std::optional<std::uint8_t> SpeedCodeOfRate(std::uint32_t rate);
// Codes the table lacks read as the default speed.
std::uint32_t RateOfSpeedCode(std::uint8_t code);

// File definition blocks.
inline constexpr std::uint8_t kBinaryFileFlag = 0x80;
struct FileDefinition {
  std::uint16_t fileId = 0;
  std::uint8_t recordLength = 0;
  std::uint8_t recordCount = 0;
  std::uint16_t binarySize = 0;
  std::uint8_t readAttribute = 0;
  std::uint8_t writeAttribute = 0;
  std::uint8_t flags = 0;

  bool IsBinary() const { return (flags & kBinaryFileFlag) != 0; }
  std::uint32_t Size() const {
    return IsBinary() ? binarySize : std::uint32_t{recordLength} * recordCount;
  }
};
std::uint8_t FileDefinitionBlockLength(std::uint32_t version);
// A block of 6 bytes (no flags byte) or 7; a shorter one is coded error 10.
FileDefinition ParseFileDefinitionBlock(std::span<const std::uint8_t> block);
Bytes EncodeFileDefinitionBlock(const FileDefinition& file, std::uint8_t blockLength);
// The longest record this layer lays a transparent file out in below
// version 324.
std::uint8_t MaximumRecordLength(std::uint32_t version);
// The file a transparent file of `size` bytes becomes below version 324:
// none when it would need more than 255 records or has no size at all.
std::optional<FileDefinition> RecordLayoutOf(std::uint32_t version, std::uint16_t size);

// Memory accounting.
std::uint32_t TotalMemory(std::uint32_t version, std::uint8_t optionRegister,
                          std::uint8_t fileCount);
// The bytes a file of `size` takes: ACOS2 allocates in words of 4.
std::uint32_t AllocatedSize(std::uint32_t version, std::uint32_t size);
std::uint8_t MaximumRecordCount(std::uint32_t version, std::uint32_t freeBytes,
                                std::uint8_t recordLength);

// Transparent transfers of binary files go in chunks of at most this.
inline constexpr std::uint32_t kBinaryChunk = 240;

// The purse.
inline constexpr std::uint32_t kMaxAmount = 0xFFFFFF;
using AccountRecord = std::array<std::uint8_t, 4>;
// Records 0 to 7 of the account file, in record order.
std::array<AccountRecord, 8> AccountRecords(std::uint32_t accountId, std::uint32_t balance,
                                            std::uint32_t maximumBalance,
                                            std::uint32_t creditReference,
                                            std::uint32_t debitReference);

// The card's answer to INQUIRE ACCOUNT, 25 bytes.
inline constexpr std::size_t kInquiryAnswerSize = 25;
struct AccountInquiry {
  AcosMac4 mac{};
  std::uint8_t lastTransactionType = 0;
  std::uint32_t balance = 0;
  std::array<std::uint8_t, 4> accountId{};  // as the card sent them
  std::uint16_t transactionCounter = 0;
  std::uint32_t maximumBalance = 0;
  AcosReference creditReference{};
  AcosReference debitReference{};

  // The identifier as the script sees it: its bytes are little-endian.
  std::uint32_t AccountIdValue() const;
};
AccountInquiry ParseInquiry(std::span<const std::uint8_t, kInquiryAnswerSize> answer);
// What the inquiry MAC covers: 24 bytes, or the first 16 of them when the
// manufacturer options leave the references out.
Bytes InquiryMacInput(std::span<const std::uint8_t, 4> random,
                      std::span<const std::uint8_t, kInquiryAnswerSize> answer, bool longMac);

// Transaction types, the first byte of a transaction MAC input.
inline constexpr std::uint8_t kCreditType = 0xE2;
inline constexpr std::uint8_t kDebitType = 0xE6;
inline constexpr std::uint8_t kRevokeDebitType = 0xE8;
// Type, amount, terminal reference, account identifier, counter + 1.
Bytes TransactionMacInput(std::uint8_t type, std::uint32_t amount, const AcosReference& reference,
                          const AccountInquiry& inquiry);
// What the card's debit certificate covers.
Bytes DebitCertificateInput(std::uint32_t newBalance, std::uint32_t amount,
                            std::uint16_t nextCounter, const AcosReference& reference);

}  // namespace pcsc1c
