/*
 * Offers one-shot CBC on raw key bytes: the entry points build a scheduled key for their cipher
 * and pass it to one shared template that picks the direction.
 */
#include "crypto/cbc.h"

#include "crypto/des.h"
#include "crypto/triple_des.h"

namespace pcsc1c::crypto {

namespace {

// Key can be any type whose CbcEncrypt and CbcDecrypt take these parameters, as DesKey does.
template <class Key>
void CbcCrypt(const Key& key, std::uint8_t* iv8, const std::uint8_t* in, std::size_t len,
              std::uint8_t* out, bool encrypt) noexcept {
  if (encrypt) {
    key.CbcEncrypt(iv8, in, len, out);
  } else {
    key.CbcDecrypt(iv8, in, len, out);
  }
}

}  // namespace

void DesCbcCrypt(const std::uint8_t* key8, std::uint8_t* iv8, const std::uint8_t* in,
                 std::size_t len, std::uint8_t* out, bool encrypt) noexcept {
  // The temporary key lives until the call returns, and its schedule is rebuilt on the next call.
  CbcCrypt(DesKey(key8), iv8, in, len, out, encrypt);
}

void Des2CbcCrypt(const std::uint8_t* k1, const std::uint8_t* k2, std::uint8_t* iv8,
                  const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                  bool encrypt) noexcept {
  CbcCrypt(Des3Key(k1, k2), iv8, in, len, out, encrypt);
}

void Des3CbcCrypt(const std::uint8_t* key24, std::uint8_t* iv8, const std::uint8_t* in,
                  std::size_t len, std::uint8_t* out, bool encrypt) noexcept {
  CbcCrypt(Des3Key(key24), iv8, in, len, out, encrypt);
}

}  // namespace pcsc1c::crypto
