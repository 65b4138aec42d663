// Byte-order helpers shared by the cipher and digest code.
//
// Everything goes through shifts or memcpy so that unaligned buffers are
// fine and no strict-aliasing assumptions are made; the compilers we target
// turn these patterns into single (byte-swapping) loads and stores.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define PCSC1C_CRYPTO_INLINE inline __attribute__((always_inline))
#else
#define PCSC1C_CRYPTO_INLINE inline
#endif

namespace pcsc1c::crypto::detail {

PCSC1C_CRYPTO_INLINE std::uint32_t LoadBe32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

PCSC1C_CRYPTO_INLINE void StoreBe32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

PCSC1C_CRYPTO_INLINE std::uint32_t LoadLe32(const std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }
}

PCSC1C_CRYPTO_INLINE void StoreLe32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace pcsc1c::crypto::detail
