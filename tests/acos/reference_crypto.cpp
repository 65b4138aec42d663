/*
 * Builds single DES, two-key triple DES, CBC and a CBC-MAC over byte strings from one reference
 * DES on 64-bit integers. RefBlock packs key and block into integers and unpacks the result;
 * RefCbc and RefMac both chain through it, block by block. The byte helpers throw on short input
 * instead of reading past the end.
 */
#include "reference_crypto.h"

#include <stdexcept>

#include "crypto/des_reference.h"

namespace pcsc1c::testing {

namespace {

// The first byte becomes the most significant. at() makes a key or block with fewer than eight
// bytes throw.
std::uint64_t Load(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b.at(at + i);
  return v;
}

Bytes Store(std::uint64_t v) {
  Bytes b(8);
  for (std::size_t i = 0; i < 8; ++i) b[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

std::uint64_t Des(std::uint64_t key, std::uint64_t block, bool encrypt) {
  return crypto::testing::ReferenceDes(key, block, encrypt);
}

}  // namespace

Bytes RefBlock(const RefKey& key, const Bytes& block, bool encrypt) {
  const std::uint64_t k1 = Load(key.key, 0);
  const std::uint64_t in = Load(block, 0);
  if (!key.Triple()) return Store(Des(k1, in, encrypt));
  const std::uint64_t k2 = Load(key.key, 8);
  // Encrypt, decrypt, encrypt: with K1 equal to K2 the first two steps cancel and single DES is
  // left. The next line runs the inverse.
  if (encrypt) return Store(Des(k1, Des(k2, Des(k1, in, true), false), true));
  return Store(Des(k1, Des(k2, Des(k1, in, false), true), false));
}

Bytes RefCbc(const RefKey& key, const Bytes& iv, const Bytes& data, bool encrypt) {
  if (data.size() % 8 != 0) throw std::invalid_argument("RefCbc: partial block");
  Bytes chain = iv;
  Bytes out;
  for (std::size_t at = 0; at < data.size(); at += 8) {
    const Bytes block = Slice(data, at, 8);
    if (encrypt) {
      chain = RefBlock(key, Xor(block, chain), true);
      out = Cat(out, chain);
    } else {
      out = Cat(out, Xor(RefBlock(key, block, false), chain));
      // Decryption chains on the ciphertext just read, not on the plaintext produced.
      chain = block;
    }
  }
  return out;
}

Bytes RefMac(const RefKey& key, const Bytes& iv, const Bytes& data, bool pad80) {
  Bytes padded = data;
  if (pad80) {
    padded = Pad80(data);
  } else {
    while (padded.size() % 8 != 0) padded.push_back(0);
  }
  // Empty data runs no round, so the MAC is then `iv` itself.
  Bytes chain = iv;
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    chain = RefBlock(key, Xor(Slice(padded, at, 8), chain), true);
  }
  return chain;
}

Bytes Pad80(Bytes data) {
  // Whole input gets no marker, so padding cannot be recognised from the plaintext alone.
  if (data.size() % 8 == 0) return data;
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0);
  return data;
}

Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b.at(i));
  return out;
}

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  if (from + n > b.size()) throw std::out_of_range("Slice");
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace pcsc1c::testing
