#pragma once
// The tests' own DES family, built on the bit-by-bit reference DES of the
// crypto tests, so that expected cryptograms and MACs do not come from the
// code under test.
#include <cstdint>

#include "common/bytes.h"

namespace pcsc1c::testing {

// An 8-byte DES key, or a 16-byte two-key triple-DES key (K1 || K2).
struct RefKey {
  Bytes key;
  bool Triple() const { return key.size() == 16; }
};

Bytes RefBlock(const RefKey& key, const Bytes& block, bool encrypt);
// CBC over whole blocks from `iv`.
Bytes RefCbc(const RefKey& key, const Bytes& iv, const Bytes& data, bool encrypt);
// CBC-MAC from `iv`; a partial last block is padded with 80 00 .. when
// `pad80`, else with zeros.
Bytes RefMac(const RefKey& key, const Bytes& iv, const Bytes& data, bool pad80);
// 80 00 .. padding to a whole number of blocks (none when already whole).
Bytes Pad80(Bytes data);
Bytes Xor(const Bytes& a, const Bytes& b);
Bytes Cat(const Bytes& a, const Bytes& b);
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n);

}  // namespace pcsc1c::testing
