// Helpers shared by the crypto tests: hexadecimal notation (how the test
// vectors are published) and reproducible pseudo-random inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pcsc1c::crypto::testing {

using Bytes = std::vector<std::uint8_t>;

// Accepts upper or lower case; spaces are ignored so long vectors can be
// written in groups.
inline Bytes FromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int v = nibble(c);
    if (v < 0) throw std::invalid_argument("bad hex digit in test vector");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex length in test vector");
  return out;
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 0xf];
  }
  return s;
}

inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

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
