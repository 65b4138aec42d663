// Helpers shared by the crypto tests: text as bytes and reproducible
// pseudo-random inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace pcsc1c::crypto::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fixed seed: failures must reproduce.
class RandomBytes {
 public:
  explicit RandomBytes(std::uint64_t seed = 0x5eed) : rng_(seed) {}
  Bytes operator()(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
    return b;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace pcsc1c::crypto::testing
