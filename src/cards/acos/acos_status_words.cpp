/*
 * Translates the card's status words into exceptions through a table of value, mask and encoded
 * error. AcosStatusWords pairs that table with RaiseAcosRowError, which undoes the encoding and
 * throws. A row without an error marks a word that passes.
 */
#include "cards/acos/acos_status_words.h"

namespace pcsc1c {

namespace {

constexpr std::uint16_t kWord = 0xFFFF;
constexpr std::uint16_t kSw1 = 0xFF00;
// Leaves the low digit out of the comparison: 63C2 masked is 63C0.
constexpr std::uint16_t kSw1High = 0xFFF0;

// The zero mask of the last row fits every word, so specific rows belong before it.
constexpr StatusWordRow kAcos[] = {
    {0x9000, kWord, std::nullopt},
    {0x9100, kSw1, std::nullopt},
    {0x6100, kSw1, std::nullopt},
    {0x6C00, kSw1, std::nullopt},
    {0x63C0, kSw1High, AcosRowError(CodedError::AccessCodeIncorrect)},
    {0x6982, kWord, AcosRowError(CodedError::AccessDenied)},
    {0x6882, kWord, AcosRowError(AcosError::SecureMessagingNotAllowed)},
    {0x6966, kWord, AcosRowError(CodedError::OperationNotSupported)},
    {0x6A82, kWord, AcosRowError(CodedError::FileDoesNotExist)},
    {0x6983, kWord, AcosRowError(CodedError::AccessCodeBlocked)},
    {0x6985, kWord, AcosRowError(CodedError::ConditionsNotSatisfied)},
    {0x6987, kWord, AcosRowError(AcosError::SecureMessagingObjectMissing)},
    {0x6988, kWord, AcosRowError(AcosError::SecureMessagingMacMismatch)},
    {0x6A83, kWord, AcosRowError(CodedError::RecordDoesNotExist)},
    {0x6B20, kWord, AcosRowError(AcosError::InvalidAmount)},
    {0x6F10, kWord, AcosRowError(AcosError::TransactionCounterAtMaximum)},
    {0x0000, 0x0000, AcosRowError(CodedError::UnexpectedResponse)},
};

}  // namespace

// A row error of 0x106 becomes ACOS error 6, while anything below 0x100 is thrown as a catalogue
// code unchanged.
void RaiseAcosRowError(std::int32_t rowError, std::uint16_t) {
  if (rowError >= kAcosErrorBase) throw CACOSException(rowError - kAcosErrorBase, kAcosSource);
  throw CCodedException(rowError, kAcosSource);
}

StatusWordMap AcosStatusWords() { return {kAcos, RaiseAcosRowError}; }

}  // namespace pcsc1c
