#pragma once
// Keys, codes and PINs are overwritten before their memory is let go, in a
// way the optimiser may not drop although the bytes are never read again.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pcsc1c {

inline void WipeBytes(std::span<std::uint8_t> bytes) noexcept {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Wipes a buffer owned elsewhere (a command that carries a PIN, a field of a
// returned structure) whichever way the guard's scope ends.
struct WipeOnExit {
  std::span<std::uint8_t> bytes;
  ~WipeOnExit() { WipeBytes(bytes); }
};

}  // namespace pcsc1c
