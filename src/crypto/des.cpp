/*
 * Expands an 8-byte key into sixteen round keys and applies them to blocks, CBC chains and MACs.
 * Set does the bit work; the other DesKey members wrap the stored round keys in a SingleDesCore
 * and leave the loops to the shared mode templates. Set must not run while another thread uses the
 * same key object.
 */
#include "crypto/des.h"

#include <bit>

#include "crypto/bytes.h"
#include "crypto/des_modes.h"
#include "crypto/des_tables.h"

namespace pcsc1c::crypto {

namespace {

constexpr std::uint32_t kMask28 = 0x0fffffffu;

// The mask drops bits pushed above bit 27 after they re-enter at the bottom: 0x08000001 rotated by
// 1 gives 0x00000003. Inputs must already fit in 28 bits.
constexpr std::uint32_t Rotl28(std::uint32_t v, int n) noexcept {
  return ((v << n) | (v >> (28 - n))) & kMask28;
}

}  // namespace

void DesKey::Set(const std::uint8_t* key8) noexcept {
  using namespace detail;

  const std::uint64_t key = (std::uint64_t{LoadBe32(key8)} << 32) | LoadBe32(key8 + 4);

  // PC-1 runs once per key; a plain bit loop is cheap enough here.
  std::uint32_t c = 0;
  std::uint32_t d = 0;
  for (int i = 0; i < 28; ++i) {
    // Table entries count from 1 at the leftmost bit, so the first entry, 57, means a shift of 7;
    // its bit lands at position 27 of c.
    c |= static_cast<std::uint32_t>((key >> (64 - kDesPermutedChoice1[i])) & 1u) << (27 - i);
    d |= static_cast<std::uint32_t>((key >> (64 - kDesPermutedChoice1[28 + i])) & 1u) << (27 - i);
  }

  for (int round = 0; round < 16; ++round) {
    // Rotations build on the previous round; the sixteen shifts add up to 28, a full turn.
    c = Rotl28(c, kDesKeyShifts[round]);
    d = Rotl28(d, kDesKeyShifts[round]);
    // OR is enough to merge the lookups, since each key bit position is fed by just one chunk.
    const std::uint64_t k = kDesPc2[0][(c >> 21) & 0x7f] | kDesPc2[1][(c >> 14) & 0x7f] |
                            kDesPc2[2][(c >> 7) & 0x7f] | kDesPc2[3][c & 0x7f] |
                            kDesPc2[4][(d >> 21) & 0x7f] | kDesPc2[5][(d >> 14) & 0x7f] |
                            kDesPc2[6][(d >> 7) & 0x7f] | kDesPc2[7][d & 0x7f];
    round_keys_[2 * round] = static_cast<std::uint32_t>(k >> 32);
    round_keys_[2 * round + 1] = static_cast<std::uint32_t>(k);
  }
}

void DesKey::EncryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept {
  detail::DesEncryptBlock(detail::SingleDesCore(*this), in8, out8);
}

void DesKey::DecryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept {
  detail::DesDecryptBlock(detail::SingleDesCore(*this), in8, out8);
}

void DesKey::CbcEncrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                        std::uint8_t* out) const noexcept {
  detail::DesCbcEncrypt(detail::SingleDesCore(*this), iv8, in, len, out);
}

void DesKey::CbcDecrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                        std::uint8_t* out) const noexcept {
  detail::DesCbcDecrypt(detail::SingleDesCore(*this), iv8, in, len, out);
}

void DesKey::Mac(const std::uint8_t* data, std::size_t len, std::uint8_t* iv8) const noexcept {
  detail::DesCbcMac(detail::SingleDesCore(*this), data, len, iv8);
}

void DesBlock(const std::uint8_t* key8, std::uint8_t* block8, bool encrypt) noexcept {
  const DesKey key(key8);
  if (encrypt) {
    // Input and output may coincide because the whole block is loaded before anything is stored.
    key.EncryptBlock(block8, block8);
  } else {
    key.DecryptBlock(block8, block8);
  }
}

}  // namespace pcsc1c::crypto
