#pragma once
// Keys, codes and PINs that pass through a component, decoded from the
// script's text or handed back by a card, are overwritten before their memory
// is let go, whichever way the call ends.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/bytes.h"

namespace pcsc1c {

// The optimiser may not drop these stores although the bytes are never read
// again.
inline void WipeBytes(std::span<std::uint8_t> bytes) noexcept {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Owns a secret buffer (a byte vector or a fixed-size array) and wipes it at
// the end of its scope. Not copyable, so no copy is left behind unwiped.
template <typename Buffer>
class Secret {
 public:
  explicit Secret(Buffer bytes) : bytes_(std::move(bytes)) {}
  ~Secret() { WipeBytes(bytes_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  Buffer& value() { return bytes_; }
  const Buffer& value() const { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Buffer bytes_;
};

using SecretBytes = Secret<Bytes>;

// Wipes a buffer owned elsewhere (a field of a returned structure, a text's
// encoding) at the end of the guard's scope.
struct WipeOnExit {
  std::span<std::uint8_t> bytes;
  ~WipeOnExit() { WipeBytes(bytes); }
};

}  // namespace pcsc1c
