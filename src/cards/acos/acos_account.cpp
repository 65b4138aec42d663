// The electronic purse: setting it up, inquiries with the card's MAC, and
// transactions signed with the terminal's MAC over the purse state just read.
#include <algorithm>

#include "cards/acos/acos_card.h"
#include "cards/acos/acos_errors.h"
#include "cards/acos/acos_terminal_random.h"
#include "crypto/mac.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

// Key numbers run from 0 to 3. The count is also the distance between the two records of a triple
// DES key in WriteAccountSecurityFile3.
constexpr std::uint8_t kPurseKeys = 4;
constexpr std::uint8_t kDebitKey = 0;
constexpr std::uint8_t kCreditKey = 1;
constexpr std::uint8_t kRevokeDebitKey = 3;
constexpr std::size_t kCertificateSize = 4;

// Option register bits.
constexpr std::uint8_t kTripleDesPurse = 0x02;
constexpr std::uint8_t kInquiryMacEncrypted = 0x80;
constexpr std::uint8_t kTransactionMacEncrypted = 0x40;
// Manufacturer option bit.
constexpr std::uint8_t kLongInquiryMac = 0x40;

// Compares over the length of sent, four bytes at both callers, so the rest of the computed block
// plays no part. sent must not be longer than the block.
bool MacsEqual(const AcosBlock& mac, std::span<const std::uint8_t> sent) {
  return std::equal(sent.begin(), sent.end(), mac.begin());
}

AcosMac4 First4(const AcosBlock& mac) { return {mac[0], mac[1], mac[2], mac[3]}; }

}  // namespace

// Computes the eight-byte MAC under key1 alone or under both keys. Callers take both flags from
// the option register, so that the host follows the card's own settings.
AcosBlock CPCSCCard_ACOS::PurseMac(std::span<const std::uint8_t> input, const AcosBlock& key1,
                                   const std::optional<AcosBlock>& key2, bool tripleDes,
                                   bool sessionEncrypted) const {
  AcosBlock mac{};
  if (tripleDes) {
    if (!key2) Raise(CodedError::InvalidParameter);
    crypto::Des2MacZeroIV(key1.data(), key2->data(), input.data(), input.size(), mac.data());
  } else {
    crypto::DesMacZeroIV(key1.data(), input.data(), input.size(), mac.data());
  }
  // Encryption works on the whole block, so it has to come before the callers cut the MAC to four
  // bytes.
  if (sessionEncrypted) EncryptWithSessionKey(mac);
  return mac;
}

void CPCSCCard_ACOS::WriteAccountSecurityFile1(std::uint8_t keyNumber, const AcosBlock& key) {
  const OneTransaction transaction{*this};
  if (keyNumber >= kPurseKeys) Raise(CodedError::InvalidParameter);
  SelectFile(kAccountSecurityFile);
  WriteRecord(key, keyNumber);
}

void CPCSCCard_ACOS::WriteAccountSecurityFile3(std::uint8_t keyNumber, const AcosBlock& left,
                                               const AcosBlock& right) {
  const OneTransaction transaction{*this};
  if (keyNumber >= kPurseKeys) Raise(CodedError::InvalidParameter);
  SelectFile(kAccountSecurityFile);
  WriteRecord(right, keyNumber);
  WriteRecord(left, static_cast<std::uint8_t>(keyNumber + kPurseKeys));
}

void CPCSCCard_ACOS::InitAccount(std::uint32_t accountId, std::uint32_t balance,
                                 std::uint32_t maximumBalance, std::uint32_t creditReference,
                                 std::uint32_t debitReference) {
  const OneTransaction transaction{*this};
  if (balance > kMaxAmount || maximumBalance > kMaxAmount) Raise(CodedError::InvalidParameter);
  const auto records =
      AccountRecords(accountId, balance, maximumBalance, creditReference, debitReference);
  SelectFile(kAccountFile);
  // The card's order, not the record numbers': both balance copies first.
  static constexpr std::uint8_t kOrder[] = {0, 2, 1, 3, 4, 5, 6, 7};
  for (const std::uint8_t r : kOrder) WriteRecord(records[r], r);
}

AccountInquiry CPCSCCard_ACOS::InquireAccount(std::uint8_t keyNumber, const AcosBlock& key1,
                                              const std::optional<AcosBlock>& key2) {
  const OneTransaction transaction{*this};
  if (keyNumber >= kPurseKeys) Raise(CodedError::InvalidParameter);
  const std::uint8_t options = ReadPersonalizationOptions().optionRegister;
  const std::uint8_t manufacturer = ReadManufacturerOptions();
  const bool tripleDes = (options & kTripleDesPurse) != 0;
  if (tripleDes && !key2) Raise(CodedError::InvalidParameter);

  const AcosBlock random = MakeTerminalRandom();
  const std::span<const std::uint8_t, 4> r(random.data(), 4);
  TransmitChecked(AcosInquireAccountApdu(keyNumber, r), 2);
  GetResponse();
  ExpectResponseLength(kInquiryAnswerSize + 2);

  const std::span<const std::uint8_t, kInquiryAnswerSize> answer(Response().data(),
                                                                 kInquiryAnswerSize);
  const Bytes input = InquiryMacInput(r, answer, (manufacturer & kLongInquiryMac) != 0);
  const AcosBlock mac =
      PurseMac(input, key1, key2, tripleDes, (options & kInquiryMacEncrypted) != 0);
  const AccountInquiry inquiry = ParseInquiry(answer);
  if (!MacsEqual(mac, inquiry.mac)) throw CACOSException(AcosError::InvalidSignature, kAcosSource);
  return inquiry;
}

void CPCSCCard_ACOS::Credit(const AcosBlock& key1, const std::optional<AcosBlock>& key2,
                            std::uint32_t amount) {
  const OneTransaction transaction{*this};
  if (amount > kMaxAmount) Raise(CodedError::InvalidParameter);
  const AccountInquiry inquiry = InquireAccount(kCreditKey, key1, key2);
  const Bytes input = TransactionMacInput(kCreditType, amount, inquiry.creditReference, inquiry);
  const std::uint8_t options = ReadPersonalizationOptions().optionRegister;
  const AcosBlock mac = PurseMac(input, key1, key2, (options & kTripleDesPurse) != 0,
                                 (options & kTransactionMacEncrypted) != 0);
  TransmitChecked(AcosCreditApdu(First4(mac), amount, inquiry.creditReference), 2);
}

void CPCSCCard_ACOS::Debit(const AcosBlock& key1, const std::optional<AcosBlock>& key2,
                           std::uint32_t amount, bool certificate) {
  const OneTransaction transaction{*this};
  if (amount > kMaxAmount) Raise(CodedError::InvalidParameter);
  const bool acos2 = GetVersion() == kAcos2Version;
  if (acos2 && certificate) Raise(CodedError::OperationNotSupported);
  const std::uint8_t options = ReadPersonalizationOptions().optionRegister;
  const bool tripleDes = (options & kTripleDesPurse) != 0;
  const bool encrypted = (options & kTransactionMacEncrypted) != 0;
  const AccountInquiry inquiry = InquireAccount(kDebitKey, key1, key2);
  const auto nextCounter = static_cast<std::uint16_t>(inquiry.transactionCounter + 1);
  const Bytes input = TransactionMacInput(kDebitType, amount, inquiry.debitReference, inquiry);
  const AcosBlock mac = PurseMac(input, key1, key2, tripleDes, encrypted);

  // ACOS3 always answers with a certificate; it is checked whether or not
  // the caller asked for it.
  const std::uint8_t p1 = acos2 ? 0 : 1;
  TransmitChecked(AcosDebitApdu(p1, First4(mac), amount, inquiry.debitReference), 2);
  if (p1 == 0) return;
  GetResponse();
  ExpectResponseLength(kCertificateSize + 2);
  const Bytes expectedInput = DebitCertificateInput((inquiry.balance - amount) & kMaxAmount, amount,
                                                    nextCounter, inquiry.debitReference);
  const AcosBlock expected = PurseMac(expectedInput, key1, key2, tripleDes, encrypted);
  if (!MacsEqual(expected, std::span<const std::uint8_t>(Response()).first(kCertificateSize))) {
    throw CACOSException(AcosError::InvalidSignature, kAcosSource);
  }
}

void CPCSCCard_ACOS::RevokeDebit(const AcosBlock& key1, const std::optional<AcosBlock>& key2,
                                 std::uint32_t amount) {
  const OneTransaction transaction{*this};
  if (amount > kMaxAmount) Raise(CodedError::InvalidParameter);
  const AccountInquiry inquiry = InquireAccount(kRevokeDebitKey, key1, key2);
  const Bytes input =
      TransactionMacInput(kRevokeDebitType, amount, inquiry.debitReference, inquiry);
  const std::uint8_t options = ReadPersonalizationOptions().optionRegister;
  const AcosBlock mac = PurseMac(input, key1, key2, (options & kTripleDesPurse) != 0,
                                 (options & kTransactionMacEncrypted) != 0);
  TransmitChecked(AcosRevokeDebitApdu(First4(mac)), 2);
}

}  // namespace pcsc1c
