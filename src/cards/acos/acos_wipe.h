#pragma once
// Key material is overwritten before its memory is let go, in a way the
// optimiser may not drop although the bytes are never read again.
#include <cstdint>
#include <span>

namespace pcsc1c {

inline void WipeSecret(std::span<std::uint8_t> bytes) noexcept {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Wipes a buffer that holds a key or code whichever way its scope ends.
struct WipeOnScopeExit {
  std::span<std::uint8_t> bytes;
  ~WipeOnScopeExit() { WipeSecret(bytes); }
};

}  // namespace pcsc1c
