/*
 * Turns vendor result codes into message text or PIN errors; both functions depend on their
 * arguments alone.
 */
#include "cards/memory/vendor_errors.h"

#include <cstdio>

#include "common/utf.h"

namespace pcsc1c {

std::u16string VendorMessage(std::span<const CodedText> texts, std::uint32_t result,
                             Language language, const BilingualText& prefix) {
  if (const BilingualText* text = FindCodedText(texts, result)) return text->In(language);
  // Eight hexadecimal digits and the terminating null: 0x1F becomes "0000001F".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(result));
  return prefix.In(language) + Utf8ToUtf16(digits);
}

std::optional<CodedError> VendorPinError(std::uint32_t result, std::uint32_t wrongPin,
                                         std::uint32_t pinBlocked) {
  if (result == wrongPin) return CodedError::AccessCodeIncorrect;
  if (result == pinBlocked) return CodedError::AccessCodeBlocked;
  // No value means the result was neither PIN refusal, not that it was a success.
  return std::nullopt;
}

}  // namespace pcsc1c
