#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcsc1c {

using Bytes = std::vector<std::uint8_t>;

// Card addresses and lengths are 32-bit; a buffer can only be longer where
// size_t is wider, so the check is compiled in only there.
constexpr bool FitsUint32(std::size_t size) {
  if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
    return size <= std::size_t{UINT32_MAX};
  } else {
    return true;
  }
}

}  // namespace pcsc1c
