// DES tables as published in FIPS 46-3, and the lookup tables the fast
// implementation derives from them at compile time.
//
// Bit numbers follow the standard: 1-based, bit 1 being the leftmost (most
// significant) bit of the first byte.  Keeping the published tables verbatim
// and deriving everything else by constexpr code means a reviewer can check
// the cipher against the standard line by line instead of trusting opaque
// hexadecimal constants.
//
// The round function works on 32-bit halves held in a "round domain": each
// half of the standard is rotated left by one bit.  In that domain the four
// odd-numbered 6-bit groups of the expansion E sit on byte boundaries of the
// half itself, and the four even-numbered ones on byte boundaries of the half
// rotated right by four, so E costs one rotation instead of a bit gather.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace pcsc1c::crypto::detail {

// ---------------------------------------------------------------------------
// Published tables.

inline constexpr std::uint8_t kDesInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr std::uint8_t kDesExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

inline constexpr std::uint8_t kDesPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                                     26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                                     3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

inline constexpr std::uint8_t kDesSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

inline constexpr std::uint8_t kDesPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

inline constexpr std::uint8_t kDesPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

inline constexpr std::uint8_t kDesKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// ---------------------------------------------------------------------------
// Layout of the round domain.

// Right rotation applied to a round-domain half before S-box group g
// (0-based) is read from it, and the shift at which the group's six bits then
// sit.  Group g's most significant bit is bit (shift + 5) of the rotated word.
constexpr int DesGroupRotation(int g) { return (g % 2 == 0) ? 4 : 0; }
constexpr int DesGroupShift(int g) { return 24 - 8 * (g / 2); }

// Standard bit number (1..32) of a half that ends up at bit position `pos` of
// the round-domain half rotated right by `rotation`.
constexpr int DesHalfBitAt(int pos, int rotation) {
  const int standard_pos = (pos + rotation - 1 + 64) % 32;  // undo rotl by 1
  return 32 - standard_pos;
}

// The whole point of the layout: reading the groups this way is E.
constexpr bool DesGroupsMatchExpansion() {
  for (int g = 0; g < 8; ++g) {
    for (int b = 0; b < 6; ++b) {
      const int pos = DesGroupShift(g) + 5 - b;
      if (DesHalfBitAt(pos, DesGroupRotation(g)) != kDesExpansion[6 * g + b]) {
        return false;
      }
    }
  }
  return true;
}
static_assert(DesGroupsMatchExpansion(),
              "round-domain group layout must reproduce the expansion E");

// ---------------------------------------------------------------------------
// Combined S-box and P tables: entry [g][v] is P applied to the output of
// S-box g+1 on input v (placed in its four bits of the 32-bit S output, the
// other bits zero), expressed in the round domain.  XOR-ing the eight entries
// gives f(R, K) directly.

using DesSpTables = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr DesSpTables MakeDesSpTables() {
  DesSpTables t{};
  for (int g = 0; g < 8; ++g) {
    for (int v = 0; v < 64; ++v) {
      const int row = ((v >> 4) & 2) | (v & 1);  // outer bits b1 b6
      const int col = (v >> 1) & 0xf;            // inner bits b2..b5
      const std::uint32_t s = std::uint32_t{kDesSBoxes[g][row][col]} << (28 - 4 * g);
      std::uint32_t p = 0;
      for (int j = 0; j < 32; ++j) {
        const std::uint32_t bit = (s >> (32 - kDesPermutation[j])) & 1u;
        p |= bit << (31 - j);
      }
      t[static_cast<std::size_t>(g)][static_cast<std::size_t>(v)] = std::rotl(p, 1);
    }
  }
  return t;
}

inline constexpr DesSpTables kDesSp = MakeDesSpTables();

// ---------------------------------------------------------------------------
// Key schedule.  C and D are kept as 28-bit values (standard bit 1 of C at
// bit 27).  PC-2 is evaluated as eight lookups, one per 7-bit chunk of C || D;
// each entry holds the chunk's contribution to the round key in the layout
// the round function consumes: the high word pairs with the half rotated
// right by four (even groups), the low word with the half itself (odd groups).

using DesPc2Tables = std::array<std::array<std::uint64_t, 128>, 8>;

constexpr DesPc2Tables MakeDesPc2Tables() {
  DesPc2Tables t{};
  for (int chunk = 0; chunk < 8; ++chunk) {
    for (int v = 0; v < 128; ++v) {
      std::uint64_t key = 0;
      for (int j = 0; j < 48; ++j) {
        const int src = kDesPermutedChoice2[j] - 1;  // 0-based bit of C || D
        if (src / 7 != chunk || ((v >> (6 - src % 7)) & 1) == 0) continue;
        const int g = j / 6;
        const int pos = DesGroupShift(g) + 5 - j % 6;
        key |= std::uint64_t{1} << (pos + (g % 2 == 0 ? 32 : 0));
      }
      t[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(v)] = key;
    }
  }
  return t;
}

inline constexpr DesPc2Tables kDesPc2 = MakeDesPc2Tables();

}  // namespace pcsc1c::crypto::detail
