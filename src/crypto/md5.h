// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcsc1c::crypto {

inline constexpr std::size_t kMd5DigestSize = 16;

// Incremental MD5 for data that arrives in pieces.  Lives entirely in the
// object (no heap); Final() leaves it reset for the next message.
class Md5 {
 public:
  Md5() noexcept { Reset(); }

  void Reset() noexcept;
  // `data` may be null when len is 0.
  void Update(const std::uint8_t* data, std::size_t len) noexcept;
  // Writes the digest in its standard byte order and resets the object.
  void Final(std::uint8_t* digest16) noexcept;

 private:
  std::uint32_t state_[4];
  std::uint64_t length_;  // bytes hashed so far
  std::uint8_t buffer_[64];
};

// MD5 of `len` bytes at `data` (which may be null when len is 0).
void Md5Digest(const std::uint8_t* data, std::size_t len, std::uint8_t* digest16) noexcept;

}  // namespace pcsc1c::crypto
