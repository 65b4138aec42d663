// CBC-MACs over DES and triple DES: ISO/IEC 9797-1 MAC algorithm 1 with
// padding method 1 and the full 8-byte result.
//
// Every block, including the last, goes through the same cipher (no separate
// output transformation).  A final partial block is completed with zero
// bytes; when the length is a multiple of 8, including 0, no block is added.
// The MAC is left in `iv8`: the plain forms read it as the initial value
// first, the ZeroIV forms overwrite it with zeros first.  `data` may be null
// when len is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcsc1c::crypto {

void DesMac(const std::uint8_t* key8, const std::uint8_t* data, std::size_t len,
            std::uint8_t* iv8) noexcept;
// Triple DES with the key K1 || K2 || K1.
void Des2Mac(const std::uint8_t* k1, const std::uint8_t* k2, const std::uint8_t* data,
             std::size_t len, std::uint8_t* iv8) noexcept;
// Triple DES with the key K1 || K2 || K3.
void Des3Mac(const std::uint8_t* key24, const std::uint8_t* data, std::size_t len,
             std::uint8_t* iv8) noexcept;

void DesMacZeroIV(const std::uint8_t* key8, const std::uint8_t* data, std::size_t len,
                  std::uint8_t* iv8) noexcept;
void Des2MacZeroIV(const std::uint8_t* k1, const std::uint8_t* k2, const std::uint8_t* data,
                   std::size_t len, std::uint8_t* iv8) noexcept;
void Des3MacZeroIV(const std::uint8_t* key24, const std::uint8_t* data, std::size_t len,
                   std::uint8_t* iv8) noexcept;

}  // namespace pcsc1c::crypto
