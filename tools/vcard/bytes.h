#pragma once
// Byte strings as the emulators pass them around, and the hex text that
// configs, commands and test tables write them in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcsc1c::vcard {

using Bytes = std::vector<std::uint8_t>;

// Accepts "3B8F80", "3B 8F 80" and "3b:8f:80"; throws std::invalid_argument
// on an odd digit count or a non-hex character, naming the offending text.
Bytes ParseHex(std::string_view text);

// Upper case, no separators: the form the config file and `status` print.
std::string ToHex(const Bytes& bytes);

}  // namespace pcsc1c::vcard
