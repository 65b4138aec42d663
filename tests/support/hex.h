#pragma once
// Byte strings in tests: expectations and vectors are written as hex text,
// and failure messages show bytes the same way.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pcsc1c::testing {

// Takes "0A1B" or "0A 1B" in either case; spaces may group digits anywhere.
// Throws std::invalid_argument, naming the text, on a foreign character or
// an odd digit count, so a mistyped vector fails its test instead of passing
// with a shorter value.
std::vector<std::uint8_t> FromHex(std::string_view text);

// Upper case, `separator` between bytes: ToHex(b) gives "0A1B",
// ToHex(b, " ") gives "0A 1B".
std::string ToHex(std::span<const std::uint8_t> bytes, std::string_view separator = {});
std::string ToHex(const std::uint8_t* data, std::size_t length, std::string_view separator = {});

}  // namespace pcsc1c::testing
