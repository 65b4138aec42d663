#include "des_reference.h"

// The published tables are shared with the library; they are pinned down by
// the known-answer tests, which the reference itself also has to pass.
#include "crypto/des_tables.h"

namespace pcsc1c::crypto::testing {

namespace {

using namespace pcsc1c::crypto::detail;

// out bit i (1-based, from the left) = in bit table[i-1].
std::uint64_t Permute(std::uint64_t in, int in_bits, const std::uint8_t* table, int out_bits) {
  std::uint64_t out = 0;
  for (int i = 0; i < out_bits; ++i) {
    out = (out << 1) | ((in >> (in_bits - table[i])) & 1u);
  }
  return out;
}

std::uint32_t Rotate28(std::uint32_t v, int n) {
  return ((v << n) | (v >> (28 - n))) & 0x0fffffffu;
}

std::uint32_t F(std::uint32_t r, std::uint64_t subkey) {
  const std::uint64_t e = Permute(r, 32, kDesExpansion, 48) ^ subkey;
  std::uint32_t s = 0;
  for (int box = 0; box < 8; ++box) {
    const int six = static_cast<int>((e >> (42 - 6 * box)) & 0x3f);
    const int row = ((six >> 4) & 2) | (six & 1);
    const int col = (six >> 1) & 0xf;
    s = (s << 4) | kDesSBoxes[box][row][col];
  }
  return static_cast<std::uint32_t>(Permute(s, 32, kDesPermutation, 32));
}

}  // namespace

std::uint64_t ReferenceDes(std::uint64_t key, std::uint64_t block, bool encrypt) {
  const std::uint64_t cd = Permute(key, 64, kDesPermutedChoice1, 56);
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28);
  std::uint32_t d = static_cast<std::uint32_t>(cd & 0x0fffffffu);
  std::uint64_t subkeys[16];
  for (int i = 0; i < 16; ++i) {
    c = Rotate28(c, kDesKeyShifts[i]);
    d = Rotate28(d, kDesKeyShifts[i]);
    subkeys[i] = Permute((std::uint64_t{c} << 28) | d, 56, kDesPermutedChoice2, 48);
  }

  const std::uint64_t ip = Permute(block, 64, kDesInitialPermutation, 64);
  std::uint32_t l = static_cast<std::uint32_t>(ip >> 32);
  std::uint32_t r = static_cast<std::uint32_t>(ip);
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t next = l ^ F(r, subkeys[encrypt ? i : 15 - i]);
    l = r;
    r = next;
  }
  const std::uint64_t preoutput = (std::uint64_t{r} << 32) | l;

  // IP^-1, built by inverting IP rather than typing a second table.
  std::uint8_t inverse[64];
  for (int i = 0; i < 64; ++i) {
    inverse[kDesInitialPermutation[i] - 1] = static_cast<std::uint8_t>(i + 1);
  }
  return Permute(preoutput, 64, inverse, 64);
}

}  // namespace pcsc1c::crypto::testing
