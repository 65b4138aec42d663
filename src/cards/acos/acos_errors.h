#pragma once
// The errors of the ACOS card family: a family code of its own beside the
// E_FAIL result code, with a description from the family's two-language
// table in the raising thread's language.
#include <cstdint>
#include <string>

#include "errors/exceptions.h"

namespace pcsc1c {

inline constexpr char16_t kAcosSource[] = u"PCSCCard_ACOS";

// Codes of the family errors, named after their English texts.
enum class AcosError : std::int32_t {
  InvalidAmount = 0,
  TransactionCounterAtMaximum = 1,
  InvalidSignature = 2,
  ShouldCallExtended = 3,
  SecureMessagingNotAllowed = 4,
  SecureMessagingObjectMissing = 5,
  SecureMessagingMacMismatch = 6,
  ExternalCryptographyFailed = 7,
  NotAuthenticated = 8,
  AuthenticatedExternally = 9,
};

// Text of a family code; codes outside the table read "Unknown error N".
std::u16string AcosErrorText(std::int32_t code, Language language);

class CACOSException : public CSrvExceptionBase {
 public:
  CACOSException(std::int32_t code, std::u16string source);
  CACOSException(AcosError code, std::u16string source)
      : CACOSException(static_cast<std::int32_t>(code), std::move(source)) {}
  std::int32_t GetAcosCode() const { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace pcsc1c
