// DES (FIPS 46-3) with a reusable key schedule.
//
// Keys are used exactly as given: parity bits are ignored and weak or
// semi-weak keys are accepted, because card protocols hand us whatever keys
// were personalised into the card.  Nothing here allocates, throws or keeps
// state outside the objects the caller owns, so all of it is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcsc1c::crypto {

namespace detail {
struct DesKeyAccess;
}

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDesKeySize = 8;

// A scheduled DES key.  Scheduling costs about as much as a few blocks, so
// callers that use one key repeatedly (session keys, secure messaging) keep
// one of these instead of calling the free functions.
class DesKey {
 public:
  // Same schedule as the all-zero key.
  DesKey() noexcept = default;
  explicit DesKey(const std::uint8_t* key8) noexcept { Set(key8); }

  void Set(const std::uint8_t* key8) noexcept;

  // One block; `in` and `out` may be the same buffer.
  void EncryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept;
  void DecryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept;

  // CBC over len / 8 whole blocks (a trailing partial block is ignored).
  // `iv8` holds the initial chaining value and receives the last ciphertext
  // block, so a following call continues the chain.  `in` and `out` may be
  // the same buffer; either may be null when len is 0.
  void CbcEncrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                  std::uint8_t* out) const noexcept;
  void CbcDecrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                  std::uint8_t* out) const noexcept;

  // CBC-MAC (ISO/IEC 9797-1 algorithm 1, padding method 1): a final partial
  // block is padded with zero bytes, no block is added otherwise.  `iv8` is
  // the initial chaining value and receives the MAC.
  void Mac(const std::uint8_t* data, std::size_t len, std::uint8_t* iv8) const noexcept;

 private:
  friend struct detail::DesKeyAccess;
  // Two words per round, in the layout the table-driven round consumes.
  std::uint32_t round_keys_[32] = {};
};

// Encrypts or decrypts one block in place.
void DesBlock(const std::uint8_t* key8, std::uint8_t* block8, bool encrypt) noexcept;

}  // namespace pcsc1c::crypto
