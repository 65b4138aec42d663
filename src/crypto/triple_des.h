// Triple DES, EDE form: encryption is E(K1), D(K2), E(K3); decryption is
// D(K3), E(K2), D(K1).  The two-key form is the three-key form with K3 = K1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/des.h"

namespace pcsc1c::crypto {

inline constexpr std::size_t kDes3KeySize = 24;

// A scheduled triple DES key; see DesKey for the contract of each operation.
class Des3Key {
 public:
  Des3Key() noexcept = default;
  // K1 || K2 || K3.
  explicit Des3Key(const std::uint8_t* key24) noexcept { Set(key24); }
  // Two-key form: K1, K2, K1.
  Des3Key(const std::uint8_t* k1, const std::uint8_t* k2) noexcept { Set(k1, k2); }

  void Set(const std::uint8_t* key24) noexcept;
  void Set(const std::uint8_t* k1, const std::uint8_t* k2) noexcept;

  void EncryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept;
  void DecryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept;
  void CbcEncrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                  std::uint8_t* out) const noexcept;
  void CbcDecrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                  std::uint8_t* out) const noexcept;
  void Mac(const std::uint8_t* data, std::size_t len, std::uint8_t* iv8) const noexcept;

 private:
  DesKey k1_;
  DesKey k2_;
  DesKey k3_;
};

// One block in place with the key K1 || K2 || K1.
void Des2Block(const std::uint8_t* k1, const std::uint8_t* k2, std::uint8_t* block8,
               bool encrypt) noexcept;

// One block in place with the key K1 || K2 || K3.
void Des3Block(const std::uint8_t* key24, std::uint8_t* block8, bool encrypt) noexcept;

}  // namespace pcsc1c::crypto
