// Block, CBC and CBC-MAC loops over any DES core (single or triple).
//
// The chaining value is carried through the loop in the round domain: IP is
// linear, so IP(P xor C) == IP(P) xor IP(C), and IP(C) is exactly what the
// rounds produce.  The permutations of the incoming and outgoing blocks then
// stay off the block-to-block dependency chain, which is what limits CBC
// encryption and MAC speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/bytes.h"
#include "crypto/des_core.h"

namespace pcsc1c::crypto::detail {

PCSC1C_CRYPTO_INLINE void DesLoad(const std::uint8_t* p, std::uint32_t& l,
                                  std::uint32_t& r) noexcept {
  l = LoadBe32(p);
  r = LoadBe32(p + 4);
  DesInitialPermutation(l, r);
}

PCSC1C_CRYPTO_INLINE void DesStore(std::uint8_t* p, std::uint32_t l, std::uint32_t r) noexcept {
  DesFinalPermutation(l, r);
  StoreBe32(p, l);
  StoreBe32(p + 4, r);
}

template <class Core>
PCSC1C_CRYPTO_INLINE void DesEncryptBlock(const Core& core, const std::uint8_t* in,
                                          std::uint8_t* out) noexcept {
  std::uint32_t l, r;
  DesLoad(in, l, r);
  core.Encrypt(l, r);
  DesStore(out, l, r);
}

template <class Core>
PCSC1C_CRYPTO_INLINE void DesDecryptBlock(const Core& core, const std::uint8_t* in,
                                          std::uint8_t* out) noexcept {
  std::uint32_t l, r;
  DesLoad(in, l, r);
  core.Decrypt(l, r);
  DesStore(out, l, r);
}

// Whole blocks only; a trailing partial block is neither read nor written.
template <class Core>
PCSC1C_CRYPTO_INLINE void DesCbcEncrypt(const Core& core, std::uint8_t* iv, const std::uint8_t* in,
                                        std::size_t len, std::uint8_t* out) noexcept {
  std::uint32_t cl, cr;
  DesLoad(iv, cl, cr);
  for (std::size_t n = len / 8; n != 0; --n, in += 8, out += 8) {
    std::uint32_t l, r;
    DesLoad(in, l, r);
    cl ^= l;
    cr ^= r;
    core.Encrypt(cl, cr);
    DesStore(out, cl, cr);
  }
  DesStore(iv, cl, cr);
}

template <class Core>
PCSC1C_CRYPTO_INLINE void DesCbcDecrypt(const Core& core, std::uint8_t* iv, const std::uint8_t* in,
                                        std::size_t len, std::uint8_t* out) noexcept {
  std::uint32_t cl, cr;
  DesLoad(iv, cl, cr);
  for (std::size_t n = len / 8; n != 0; --n, in += 8, out += 8) {
    std::uint32_t l, r;
    DesLoad(in, l, r);
    // Keep the ciphertext: with in == out it is about to be overwritten.
    const std::uint32_t next_l = l;
    const std::uint32_t next_r = r;
    core.Decrypt(l, r);
    DesStore(out, l ^ cl, r ^ cr);
    cl = next_l;
    cr = next_r;
  }
  DesStore(iv, cl, cr);
}

// CBC-MAC with zero padding of a final partial block and no extra block when
// the length is a multiple of eight.
template <class Core>
PCSC1C_CRYPTO_INLINE void DesCbcMac(const Core& core, const std::uint8_t* data, std::size_t len,
                                    std::uint8_t* iv) noexcept {
  std::uint32_t cl, cr;
  DesLoad(iv, cl, cr);
  for (; len >= 8; len -= 8, data += 8) {
    std::uint32_t l, r;
    DesLoad(data, l, r);
    cl ^= l;
    cr ^= r;
    core.Encrypt(cl, cr);
  }
  if (len != 0) {
    std::uint8_t last[8] = {};
    std::memcpy(last, data, len);
    std::uint32_t l, r;
    DesLoad(last, l, r);
    cl ^= l;
    cr ^= r;
    core.Encrypt(cl, cr);
  }
  DesStore(iv, cl, cr);
}

}  // namespace pcsc1c::crypto::detail
