// The DES data path shared by single and triple DES: initial and final
// permutations and the sixteen rounds, on big-endian 32-bit halves.
//
// Kept in a header so that every mode loop inlines it; a call per block would
// cost more than the permutations themselves.
#pragma once

#include <bit>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/des.h"
#include "crypto/des_tables.h"

namespace pcsc1c::crypto::detail {

// Swaps the bits of `b` selected by `mask` with the bits of `a` selected by
// `mask << shift`.  Each call is its own inverse.
constexpr void DesSwapBits(std::uint32_t& a, std::uint32_t& b, int shift,
                           std::uint32_t mask) noexcept {
  const std::uint32_t w = ((a >> shift) ^ b) & mask;
  b ^= w;
  a ^= w << shift;
}

// IP as a short sequence of bit-group exchanges between the halves (a
// transposition of the 8x8 bit matrix).  Leaves the halves in the round
// domain, i.e. rotated left by one bit.
PCSC1C_CRYPTO_INLINE constexpr void DesInitialPermutation(std::uint32_t& l,
                                                          std::uint32_t& r) noexcept {
  DesSwapBits(l, r, 4, 0x0f0f0f0fu);
  DesSwapBits(l, r, 16, 0x0000ffffu);
  DesSwapBits(r, l, 2, 0x33333333u);
  DesSwapBits(r, l, 8, 0x00ff00ffu);
  r = std::rotl(r, 1);
  DesSwapBits(l, r, 0, 0xaaaaaaaau);
  l = std::rotl(l, 1);
}

// IP^-1: the same exchanges in reverse order, from the round domain.
PCSC1C_CRYPTO_INLINE constexpr void DesFinalPermutation(std::uint32_t& l,
                                                        std::uint32_t& r) noexcept {
  l = std::rotr(l, 1);
  DesSwapBits(l, r, 0, 0xaaaaaaaau);
  r = std::rotr(r, 1);
  DesSwapBits(r, l, 8, 0x00ff00ffu);
  DesSwapBits(r, l, 2, 0x33333333u);
  DesSwapBits(l, r, 16, 0x0000ffffu);
  DesSwapBits(l, r, 4, 0x0f0f0f0fu);
}

// Both permutations are linear over GF(2), so checking every single-bit input
// proves them equal to the published IP (up to the round-domain rotation).
constexpr bool DesPermutationsMatchStandard() {
  for (int i = 0; i < 64; ++i) {
    const int src = kDesInitialPermutation[i] - 1;  // 0-based input bit
    const std::uint64_t in = std::uint64_t{1} << (63 - src);
    std::uint32_t l = static_cast<std::uint32_t>(in >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(in);
    DesInitialPermutation(l, r);
    const std::uint64_t out = (std::uint64_t{std::rotr(l, 1)} << 32) | std::rotr(r, 1);
    if (out != std::uint64_t{1} << (63 - i)) return false;
    DesFinalPermutation(l, r);
    if (((std::uint64_t{l} << 32) | r) != in) return false;
  }
  return true;
}
static_assert(DesPermutationsMatchStandard(),
              "bit-exchange IP/FP must equal the published permutation");

// f(R, K) in the round domain.
PCSC1C_CRYPTO_INLINE std::uint32_t DesF(std::uint32_t r, std::uint32_t k_even,
                                        std::uint32_t k_odd) noexcept {
  const std::uint32_t t = std::rotr(r, 4) ^ k_even;
  const std::uint32_t u = r ^ k_odd;
  const auto& sp = kDesSp;
  return (sp[0][(t >> 24) & 0x3f] ^ sp[2][(t >> 16) & 0x3f]) ^
         (sp[4][(t >> 8) & 0x3f] ^ sp[6][t & 0x3f]) ^
         ((sp[1][(u >> 24) & 0x3f] ^ sp[3][(u >> 16) & 0x3f]) ^
          (sp[5][(u >> 8) & 0x3f] ^ sp[7][u & 0x3f]));
}

// Sixteen rounds on round-domain halves.  The halves are swapped at the end,
// as the standard does before IP^-1, so the result can go straight into
// another DES pass (triple DES) or into the final permutation.
template <bool kEncrypt>
PCSC1C_CRYPTO_INLINE void DesRounds(std::uint32_t& l, std::uint32_t& r,
                                    const std::uint32_t* ks) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
  for (int i = 0; i < 8; ++i) {
    if constexpr (kEncrypt) {
      l ^= DesF(r, ks[4 * i], ks[4 * i + 1]);
      r ^= DesF(l, ks[4 * i + 2], ks[4 * i + 3]);
    } else {
      l ^= DesF(r, ks[30 - 4 * i], ks[31 - 4 * i]);
      r ^= DesF(l, ks[28 - 4 * i], ks[29 - 4 * i]);
    }
  }
  const std::uint32_t t = l;
  l = r;
  r = t;
}

struct DesKeyAccess {
  static const std::uint32_t* RoundKeys(const DesKey& key) noexcept { return key.round_keys_; }
};

// Block ciphers in the shape the mode templates expect: Encrypt/Decrypt on
// round-domain halves, without the permutations.
struct SingleDesCore {
  const std::uint32_t* ks;

  explicit SingleDesCore(const DesKey& key) noexcept : ks(DesKeyAccess::RoundKeys(key)) {}

  PCSC1C_CRYPTO_INLINE void Encrypt(std::uint32_t& l, std::uint32_t& r) const noexcept {
    DesRounds<true>(l, r, ks);
  }
  PCSC1C_CRYPTO_INLINE void Decrypt(std::uint32_t& l, std::uint32_t& r) const noexcept {
    DesRounds<false>(l, r, ks);
  }
};

// EDE: E(K1), D(K2), E(K3); the permutations between the passes cancel out.
struct TripleDesCore {
  const std::uint32_t* k1;
  const std::uint32_t* k2;
  const std::uint32_t* k3;

  TripleDesCore(const DesKey& a, const DesKey& b, const DesKey& c) noexcept
      : k1(DesKeyAccess::RoundKeys(a)),
        k2(DesKeyAccess::RoundKeys(b)),
        k3(DesKeyAccess::RoundKeys(c)) {}

  PCSC1C_CRYPTO_INLINE void Encrypt(std::uint32_t& l, std::uint32_t& r) const noexcept {
    DesRounds<true>(l, r, k1);
    DesRounds<false>(l, r, k2);
    DesRounds<true>(l, r, k3);
  }
  PCSC1C_CRYPTO_INLINE void Decrypt(std::uint32_t& l, std::uint32_t& r) const noexcept {
    DesRounds<false>(l, r, k3);
    DesRounds<true>(l, r, k2);
    DesRounds<false>(l, r, k1);
  }
};

}  // namespace pcsc1c::crypto::detail
