#pragma once
// The thread's 8-bit character set: Windows-1251 for a Russian thread,
// Windows-1252 otherwise, as the host's ANSI code page would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "errors/language.h"

namespace pcsc1c {

// Characters without a mapping become '?', one per character (a surrogate
// pair is one character).
Bytes EncodeAnsi(std::u16string_view text, Language language);
// Every byte decodes; bytes the code page leaves undefined keep their value
// as the C1 control of the same number.
std::u16string DecodeAnsi(const std::uint8_t* data, std::size_t length, Language language);

}  // namespace pcsc1c
