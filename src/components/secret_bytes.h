#pragma once
// Keys, codes and PINs that pass through a component, decoded from the
// script's text or handed back by a card, are overwritten before their memory
// is let go, whichever way the call ends.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/bytes.h"
#include "common/wipe.h"

namespace pcsc1c {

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

}  // namespace pcsc1c
