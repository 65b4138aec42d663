/*
 * Hashes a message with MD5, either in pieces through the class or in one call through the free
 * function at the end. Update counts the bytes, completes a partly filled buffer first, compresses
 * whole blocks directly from the input and keeps the remainder. Final appends the padding and bit
 * length, compresses what is left and writes out the state. The number of pending bytes is not
 * stored but derived as length_ % 64, so length_ and buffer_ must change together.
 */
#include "crypto/md5.h"

#include <bit>
#include <cstring>

#include "crypto/bytes.h"

namespace pcsc1c::crypto {

namespace {

using detail::LoadLe32;
using detail::StoreLe32;

// The four step forms.  Message word and sine constant are added first and
// the boolean function last, because only the function depends on the value
// the previous step has just produced; G is split into two additions of
// disjoint bit sets for the same reason.  Some compilers reassociate the sum
// (moving the constant after the function) or fold G's two halves back into
// one expression, each lengthening every step; the empty asm pins the early
// partial sum in a register so neither can happen.
#if defined(__GNUC__) || defined(__clang__)
#define PCSC1C_MD5_PIN(x) __asm__("" : "+r"(x))
#else
#define PCSC1C_MD5_PIN(x) ((void)0)
#endif

// S is the left rotation, fixed at compile time. A step overwrites only its first argument, and
// the caller passes that register as b of the next step, which chains the steps together.
template <int S>
PCSC1C_CRYPTO_INLINE void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                std::uint32_t xt) noexcept {
  a += xt;
  PCSC1C_MD5_PIN(a);
  // Takes the bits of c where b is 1 and those of d where b is 0, without needing a complement.
  a += d ^ (b & (c ^ d));
  a = std::rotl(a, S) + b;
}

template <int S>
PCSC1C_CRYPTO_INLINE void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                std::uint32_t xt) noexcept {
  a += xt;
  PCSC1C_MD5_PIN(a);
  // This half needs a bit of d to be 0 and the other needs it to be 1, so the two never overlap
  // and adding them equals OR, with no carries.
  a += c & ~d;
  PCSC1C_MD5_PIN(a);
  a += b & d;
  a = std::rotl(a, S) + b;
}

template <int S>
PCSC1C_CRYPTO_INLINE void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                std::uint32_t xt) noexcept {
  a += xt;
  PCSC1C_MD5_PIN(a);
  a += b ^ (c ^ d);
  a = std::rotl(a, S) + b;
}

template <int S>
PCSC1C_CRYPTO_INLINE void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                std::uint32_t xt) noexcept {
  a += xt;
  PCSC1C_MD5_PIN(a);
  a += c ^ (b | ~d);
  a = std::rotl(a, S) + b;
}

// Processes `blocks` consecutive 64-byte blocks.
void Compress(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) noexcept {
  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];
  for (; blocks != 0; --blocks, p += 64) {
    // Words are little-endian at byte offset 4 * k, so X(15) covers bytes 60 to 63 of the block.
    const auto X = [p](int k) noexcept { return LoadLe32(p + 4 * k); };
    const std::uint32_t a0 = a;
    const std::uint32_t b0 = b;
    const std::uint32_t c0 = c;
    const std::uint32_t d0 = d;

    // Round 1.
    StepF<7>(a, b, c, d, X(0) + 0xd76aa478u);
    // The register roles move round by one place per step, so after four steps each register has
    // been updated once and the order is back to a, b, c, d.
    StepF<12>(d, a, b, c, X(1) + 0xe8c7b756u);
    StepF<17>(c, d, a, b, X(2) + 0x242070dbu);
    StepF<22>(b, c, d, a, X(3) + 0xc1bdceeeu);
    StepF<7>(a, b, c, d, X(4) + 0xf57c0fafu);
    StepF<12>(d, a, b, c, X(5) + 0x4787c62au);
    StepF<17>(c, d, a, b, X(6) + 0xa8304613u);
    StepF<22>(b, c, d, a, X(7) + 0xfd469501u);
    StepF<7>(a, b, c, d, X(8) + 0x698098d8u);
    StepF<12>(d, a, b, c, X(9) + 0x8b44f7afu);
    StepF<17>(c, d, a, b, X(10) + 0xffff5bb1u);
    StepF<22>(b, c, d, a, X(11) + 0x895cd7beu);
    StepF<7>(a, b, c, d, X(12) + 0x6b901122u);
    StepF<12>(d, a, b, c, X(13) + 0xfd987193u);
    StepF<17>(c, d, a, b, X(14) + 0xa679438eu);
    StepF<22>(b, c, d, a, X(15) + 0x49b40821u);
    // Round 2.
    StepG<5>(a, b, c, d, X(1) + 0xf61e2562u);
    // In this round the word index advances by 5 modulo 16 (1, 6, 11, 0, 5 ...), which still uses
    // each word exactly once.
    StepG<9>(d, a, b, c, X(6) + 0xc040b340u);
    StepG<14>(c, d, a, b, X(11) + 0x265e5a51u);
    StepG<20>(b, c, d, a, X(0) + 0xe9b6c7aau);
    StepG<5>(a, b, c, d, X(5) + 0xd62f105du);
    StepG<9>(d, a, b, c, X(10) + 0x02441453u);
    StepG<14>(c, d, a, b, X(15) + 0xd8a1e681u);
    StepG<20>(b, c, d, a, X(4) + 0xe7d3fbc8u);
    StepG<5>(a, b, c, d, X(9) + 0x21e1cde6u);
    StepG<9>(d, a, b, c, X(14) + 0xc33707d6u);
    StepG<14>(c, d, a, b, X(3) + 0xf4d50d87u);
    StepG<20>(b, c, d, a, X(8) + 0x455a14edu);
    StepG<5>(a, b, c, d, X(13) + 0xa9e3e905u);
    StepG<9>(d, a, b, c, X(2) + 0xfcefa3f8u);
    StepG<14>(c, d, a, b, X(7) + 0x676f02d9u);
    StepG<20>(b, c, d, a, X(12) + 0x8d2a4c8au);
    // Round 3.
    StepH<4>(a, b, c, d, X(5) + 0xfffa3942u);
    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1 and so on.
    StepH<11>(d, a, b, c, X(8) + 0x8771f681u);
    StepH<16>(c, d, a, b, X(11) + 0x6d9d6122u);
    StepH<23>(b, c, d, a, X(14) + 0xfde5380cu);
    StepH<4>(a, b, c, d, X(1) + 0xa4beea44u);
    StepH<11>(d, a, b, c, X(4) + 0x4bdecfa9u);
    StepH<16>(c, d, a, b, X(7) + 0xf6bb4b60u);
    StepH<23>(b, c, d, a, X(10) + 0xbebfbc70u);
    StepH<4>(a, b, c, d, X(13) + 0x289b7ec6u);
    StepH<11>(d, a, b, c, X(0) + 0xeaa127fau);
    StepH<16>(c, d, a, b, X(3) + 0xd4ef3085u);
    StepH<23>(b, c, d, a, X(6) + 0x04881d05u);
    StepH<4>(a, b, c, d, X(9) + 0xd9d4d039u);
    StepH<11>(d, a, b, c, X(12) + 0xe6db99e5u);
    StepH<16>(c, d, a, b, X(15) + 0x1fa27cf8u);
    StepH<23>(b, c, d, a, X(2) + 0xc4ac5665u);
    // Round 4.
    StepI<6>(a, b, c, d, X(0) + 0xf4292244u);
    // Here the index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12 and so on.
    StepI<10>(d, a, b, c, X(7) + 0x432aff97u);
    StepI<15>(c, d, a, b, X(14) + 0xab9423a7u);
    StepI<21>(b, c, d, a, X(5) + 0xfc93a039u);
    StepI<6>(a, b, c, d, X(12) + 0x655b59c3u);
    StepI<10>(d, a, b, c, X(3) + 0x8f0ccc92u);
    StepI<15>(c, d, a, b, X(10) + 0xffeff47du);
    StepI<21>(b, c, d, a, X(1) + 0x85845dd1u);
    StepI<6>(a, b, c, d, X(8) + 0x6fa87e4fu);
    StepI<10>(d, a, b, c, X(15) + 0xfe2ce6e0u);
    StepI<15>(c, d, a, b, X(6) + 0xa3014314u);
    StepI<21>(b, c, d, a, X(13) + 0x4e0811a1u);
    StepI<6>(a, b, c, d, X(4) + 0xf7537e82u);
    StepI<10>(d, a, b, c, X(11) + 0xbd3af235u);
    StepI<15>(c, d, a, b, X(2) + 0x2ad7d2bbu);
    StepI<21>(b, c, d, a, X(9) + 0xeb86d391u);

    // Adding the values from before the block keeps the compression from being undone by running
    // the steps backwards, and chains this block to the earlier ones.
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5::Reset() noexcept {
  state_[0] = 0x67452301u;
  state_[1] = 0xefcdab89u;
  state_[2] = 0x98badcfeu;
  state_[3] = 0x10325476u;
  // A zero length also marks buffer_ as empty, so its old bytes need no clearing.
  length_ = 0;
}

void Md5::Update(const std::uint8_t* data, std::size_t len) noexcept {
  // Leaving early keeps a null data pointer away from memcpy.
  if (len == 0) return;
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  length_ += len;
  if (used != 0) {
    // Takes no more than fills the block. With 60 bytes pending and len 10, take is 4, the full
    // buffer is compressed, and the other 6 bytes end up at the start of buffer_, matching 70 % 64
    // = 6.
    const std::size_t take = len < 64 - used ? len : 64 - used;
    std::memcpy(buffer_ + used, data, take);
    data += take;
    len -= take;
    used += take;
    if (used < 64) return;
    Compress(state_, buffer_, 1);
  }
  const std::size_t blocks = len / 64;
  if (blocks != 0) {
    // Whole blocks straight from the caller's buffer, without copying.
    Compress(state_, data, blocks);
    data += blocks * 64;
    len -= blocks * 64;
  }
  // Fewer than 64 bytes remain and any earlier pending bytes have been compressed, so the copy
  // starts at the front of the buffer.
  if (len != 0) std::memcpy(buffer_, data, len);
}

void Md5::Final(std::uint8_t* digest16) noexcept {
  // Taken before padding, which must not count towards the length; the product wraps modulo 2^64,
  // as MD5 specifies.
  const std::uint64_t bit_length = length_ * 8;
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  buffer_[used++] = 0x80;
  // The last 8 bytes of the final block hold the length. A 55-byte message has used == 56 here and
  // fits in one block; a 56-byte one has 57, so this block is zero-filled and compressed and the
  // length goes into another.
  if (used > 56) {
    std::memset(buffer_ + used, 0, 64 - used);
    Compress(state_, buffer_, 1);
    used = 0;
  }
  std::memset(buffer_ + used, 0, 56 - used);
  StoreLe32(buffer_ + 56, static_cast<std::uint32_t>(bit_length));
  StoreLe32(buffer_ + 60, static_cast<std::uint32_t>(bit_length >> 32));
  Compress(state_, buffer_, 1);
  for (int i = 0; i < 4; ++i) StoreLe32(digest16 + 4 * i, state_[i]);
  Reset();
}

void Md5Digest(const std::uint8_t* data, std::size_t len, std::uint8_t* digest16) noexcept {
  Md5 md5;
  md5.Update(data, len);
  md5.Final(digest16);
}

}  // namespace pcsc1c::crypto
