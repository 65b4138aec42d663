/*
 * Computes CBC-MACs in one call: each plain form builds a temporary key object and runs its Mac
 * over the data, with iv8 as both chaining input and result. The ZeroIV forms clear iv8, then
 * delegate to the matching plain form.
 */
#include "crypto/mac.h"

#include <cstring>

#include "crypto/des.h"
#include "crypto/triple_des.h"

namespace pcsc1c::crypto {

void DesMac(const std::uint8_t* key8, const std::uint8_t* data, std::size_t len,
            std::uint8_t* iv8) noexcept {
  // Because iv8 carries the chain, a long message may be split over several calls if each piece
  // but the last is a multiple of 8 bytes.
  DesKey(key8).Mac(data, len, iv8);
}

void Des2Mac(const std::uint8_t* k1, const std::uint8_t* k2, const std::uint8_t* data,
             std::size_t len, std::uint8_t* iv8) noexcept {
  Des3Key(k1, k2).Mac(data, len, iv8);
}

void Des3Mac(const std::uint8_t* key24, const std::uint8_t* data, std::size_t len,
             std::uint8_t* iv8) noexcept {
  Des3Key(key24).Mac(data, len, iv8);
}

void DesMacZeroIV(const std::uint8_t* key8, const std::uint8_t* data, std::size_t len,
                  std::uint8_t* iv8) noexcept {
  // This write comes before the key and data are read, so iv8 must not overlap either.
  std::memset(iv8, 0, kDesBlockSize);
  DesMac(key8, data, len, iv8);
}

void Des2MacZeroIV(const std::uint8_t* k1, const std::uint8_t* k2, const std::uint8_t* data,
                   std::size_t len, std::uint8_t* iv8) noexcept {
  std::memset(iv8, 0, kDesBlockSize);
  Des2Mac(k1, k2, data, len, iv8);
}

void Des3MacZeroIV(const std::uint8_t* key24, const std::uint8_t* data, std::size_t len,
                   std::uint8_t* iv8) noexcept {
  std::memset(iv8, 0, kDesBlockSize);
  Des3Mac(key24, data, len, iv8);
}

}  // namespace pcsc1c::crypto
