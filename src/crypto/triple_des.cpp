/*
 * Implements triple DES by holding three single DES keys and combining them into one core for each
 * operation. The block, CBC and MAC methods pass that core to the shared DES mode routines, so the
 * mode logic is not repeated here. A key must be set before any operation; the methods that use it
 * are const and leave it unchanged.
 */
#include "crypto/triple_des.h"

#include "crypto/des_modes.h"

namespace pcsc1c::crypto {

void Des3Key::Set(const std::uint8_t* key24) noexcept {
  k1_.Set(key24);
  k2_.Set(key24 + kDesKeySize);
  k3_.Set(key24 + 2 * kDesKeySize);
}

void Des3Key::Set(const std::uint8_t* k1, const std::uint8_t* k2) noexcept {
  k1_.Set(k1);
  k2_.Set(k2);
  // Copies the key just set from k1, so this must stay after k1_.Set.
  k3_ = k1_;
}

void Des3Key::EncryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept {
  detail::DesEncryptBlock(detail::TripleDesCore(k1_, k2_, k3_), in8, out8);
}

void Des3Key::DecryptBlock(const std::uint8_t* in8, std::uint8_t* out8) const noexcept {
  detail::DesDecryptBlock(detail::TripleDesCore(k1_, k2_, k3_), in8, out8);
}

void Des3Key::CbcEncrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                         std::uint8_t* out) const noexcept {
  detail::DesCbcEncrypt(detail::TripleDesCore(k1_, k2_, k3_), iv8, in, len, out);
}

void Des3Key::CbcDecrypt(std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
                         std::uint8_t* out) const noexcept {
  detail::DesCbcDecrypt(detail::TripleDesCore(k1_, k2_, k3_), iv8, in, len, out);
}

void Des3Key::Mac(const std::uint8_t* data, std::size_t len, std::uint8_t* iv8) const noexcept {
  detail::DesCbcMac(detail::TripleDesCore(k1_, k2_, k3_), data, len, iv8);
}

void Des2Block(const std::uint8_t* k1, const std::uint8_t* k2, std::uint8_t* block8,
               bool encrypt) noexcept {
  // The key is set up again on every call; for many blocks under one key, keep a Des3Key instead.
  const Des3Key key(k1, k2);
  if (encrypt) {
    // Input and output are the same buffer, so the block routines must keep supporting in-place
    // use.
    key.EncryptBlock(block8, block8);
  } else {
    key.DecryptBlock(block8, block8);
  }
}

void Des3Block(const std::uint8_t* key24, std::uint8_t* block8, bool encrypt) noexcept {
  const Des3Key key(key24);
  if (encrypt) {
    key.EncryptBlock(block8, block8);
  } else {
    key.DecryptBlock(block8, block8);
  }
}

}  // namespace pcsc1c::crypto
