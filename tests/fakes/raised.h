#pragma once
// What a call raised, for tests that compare codes rather than catch.
#include <cstdint>
#include <functional>

#include "errors/exceptions.h"

namespace pcsc1c::testing {

// The result code of the error `f` raised; 0 when it raised nothing.
inline std::uint32_t ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CSrvExceptionBase& e) {
    return static_cast<std::uint32_t>(e.GetCode());
  }
  return 0;
}

// The library code of the coded error `f` raised; -1 when it raised none.
inline std::int32_t CodedErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CCodedException& e) {
    return e.GetLibraryCode();
  }
  return -1;
}

}  // namespace pcsc1c::testing
