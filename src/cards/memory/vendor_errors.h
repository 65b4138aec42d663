#pragma once
// What the errors of the two vendor memory-card libraries share: a table of
// the library's own codes, a fallback naming the code in hexadecimal, and
// the PIN refusals the cards raise as coded errors instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "errors/catalogue.h"

namespace pcsc1c {

// The table's text of `result`, or PREFIX XXXXXXXX with the prefix in the
// language's column.
std::u16string VendorMessage(std::span<const CodedText> texts, std::uint32_t result,
                             Language language, const BilingualText& prefix);

// Coded error 11 for the library's wrong-PIN result, 12 for its blocked-PIN one.
std::optional<CodedError> VendorPinError(std::uint32_t result, std::uint32_t wrongPin,
                                         std::uint32_t pinBlocked);

}  // namespace pcsc1c
