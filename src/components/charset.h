#pragma once
// Text in a Windows ANSI code page (1250-1258), the 8-bit character set the
// host gives a thread after its locale's language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace pcsc1c {

// Characters without a mapping become '?', one per character (a surrogate
// pair is one character). A code page outside 1250-1258 is taken as 1252.
Bytes EncodeAnsi(std::u16string_view text, std::uint32_t codePage);
// Every byte decodes; a byte the code page leaves undefined keeps its value
// as a code point: the C1 control of the same number, or for the few above
// 9F (in 1253, 1255 and 1257) the Latin-1 character.
std::u16string DecodeAnsi(const std::uint8_t* data, std::size_t length, std::uint32_t codePage);

}  // namespace pcsc1c
