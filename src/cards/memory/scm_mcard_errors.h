#pragma once
// Failures of the SCM MCard library: its result codes, the error that
// carries them and their texts in the two languages.
#include <cstdint>
#include <optional>
#include <string>

#include "errors/catalogue.h"
#include "errors/exceptions.h"

namespace pcsc1c {

inline constexpr char16_t kScmMCardSource[] = u"SCMMCard";

inline constexpr std::uint32_t kMCardWrongPin = 0xA0100877;
inline constexpr std::uint32_t kMCardPinBlocked = 0xA0100878;

// The library's own codes, 0xA0100800-0xA01008FF; anything else it returns
// is a PC/SC code passed through.
bool IsMCardResult(std::uint32_t result);
// The text of an MCard code; codes without one of their own read
// "SCM MCard API error XXXXXXXX".
std::u16string MCardMessage(std::uint32_t result, Language language);
// The coded error the cards raise instead of the library's PIN refusals:
// a wrong PIN 11, a blocked one 12.
std::optional<CodedError> MCardPinError(std::uint32_t result);

// The library's result is the error's result code.
class CSCMMCardException : public CSrvExceptionBase {
 public:
  explicit CSCMMCardException(std::uint32_t result);
};

}  // namespace pcsc1c
