#pragma once
#include <cstddef>

namespace pcsc1c {

// Room for an ATR everywhere the library keeps one. A card's ATR is at most
// 33 bytes; the extra room is what the host-facing records have always had.
inline constexpr std::size_t kAtrSize = 36;

}  // namespace pcsc1c
