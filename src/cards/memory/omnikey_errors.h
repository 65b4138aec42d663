#pragma once
// Failures of the OMNIKEY synchronous-card library: its result codes, the
// error that carries them and their texts in the two languages.
#include <cstdint>
#include <optional>
#include <string>

#include "errors/catalogue.h"
#include "errors/exceptions.h"

namespace pcsc1c {

inline constexpr char16_t kOmnikeySource[] = u"Omnikey";

inline constexpr std::uint32_t kOmnikeyWrongPin = 0x81100001;
inline constexpr std::uint32_t kOmnikeyPinBlocked = 0x81100002;

// The library's own codes have the high byte 0x81; anything else it
// returns is a PC/SC code passed through.
bool IsOmnikeyResult(std::uint32_t result);
// The text of an OMNIKEY code; codes without one of their own read
// "OMNIKEY API error XXXXXXXX".
std::u16string OmnikeyMessage(std::uint32_t result, Language language);
// The coded error the cards raise instead of the library's PIN refusals:
// a wrong PIN 11, a blocked one 12.
std::optional<CodedError> OmnikeyPinError(std::uint32_t result);

// The library's result is the error's result code.
class COmnikeyException : public CSrvExceptionBase {
 public:
  explicit COmnikeyException(std::uint32_t result);
};

}  // namespace pcsc1c
