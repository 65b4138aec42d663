// CBC encryption and decryption (NIST SP 800-38A) with DES and triple DES.
//
// `iv8` is read as the initial chaining value and receives the last
// ciphertext block, so consecutive calls form one chain.  Lengths are
// expected to be multiples of 8; only len / 8 whole blocks are processed and
// any trailing bytes are left alone.  `in` and `out` may be the same buffer,
// and may be null when len is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcsc1c::crypto {

void DesCbcCrypt(const std::uint8_t* key8, std::uint8_t* iv8, const std::uint8_t* in,
                 std::size_t len, std::uint8_t* out, bool encrypt) noexcept;

// Triple DES with the key K1 || K2 || K1.
void Des2CbcCrypt(const std::uint8_t* k1, const std::uint8_t* k2, std::uint8_t* iv8,
                  const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                  bool encrypt) noexcept;

// Triple DES with the key K1 || K2 || K3.
void Des3CbcCrypt(const std::uint8_t* key24, std::uint8_t* iv8, const std::uint8_t* in,
                  std::size_t len, std::uint8_t* out, bool encrypt) noexcept;

}  // namespace pcsc1c::crypto
