#pragma once
// Splits one fuzz input into the values a target needs, taking from the
// front; an input that runs dry yields zeros and empty spans, so every input
// is a valid call.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "errors/exceptions.h"

namespace pcsc1c::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t U8() {
    if (rest_.empty()) return 0;
    const std::uint8_t v = rest_.front();
    rest_ = rest_.subspan(1);
    return v;
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() << 8 | U8()); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) << 16 | U16(); }
  // Up to `max` bytes, the count taken from the input first.
  std::span<const std::uint8_t> Bytes(std::size_t max) { return Take(U8() % (max + 1)); }
  std::span<const std::uint8_t> Take(std::size_t n) {
    n = n < rest_.size() ? n : rest_.size();
    const std::span<const std::uint8_t> out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  std::span<const std::uint8_t> Rest() { return Take(rest_.size()); }
  // UTF-16 text from pairs of bytes, as a host would pass it.
  std::u16string Text(std::size_t maxUnits) {
    std::u16string out;
    const std::size_t n = U8() % (maxUnits + 1);
    for (std::size_t i = 0; i < n && !rest_.empty(); ++i)
      out.push_back(static_cast<char16_t>(U16()));
    return out;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

// The library's own errors are the answers to bad input; anything else that
// escapes is a fault and ends the run.
template <class F>
void Refusable(F&& call) {
  try {
    call();
  } catch (const ICOMSrvException&) {
  }
}

}  // namespace pcsc1c::fuzz
