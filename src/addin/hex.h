#pragma once
// Byte strings cross the host boundary as hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::ptrdiff_t kAnyLength = -1;

// Pairs of 0-9, A-F, a-f, nothing else. With `expected` other than
// kAnyLength the decoded length must be exactly `expected`. Bad text raises
// coded error 0 with source "Hex2Bin".
Bytes Hex2Bin(std::u16string_view text, std::ptrdiff_t expected = kAnyLength);
// Fills exactly `length` bytes of `out`.
void Hex2Bin(std::u16string_view text, std::uint8_t* out, std::size_t length);

// Two upper-case digits per byte, no separators.
std::u16string Bin2Hex(const std::uint8_t* data, std::size_t length);
inline std::u16string Bin2Hex(const Bytes& data) { return Bin2Hex(data.data(), data.size()); }

}  // namespace pcsc1c
