#pragma once
// The memory cards refuse with coded errors whose source names the card
// family; the tests compare both, and show chunk plans readably.
#include <functional>
#include <ostream>
#include <string>

#include "cards/memory/memory_chunk.h"
#include "common/utf.h"
#include "errors/exceptions.h"

namespace pcsc1c {

inline void PrintTo(const MemoryChunk& c, std::ostream* os) {
  *os << "(" << c.address << ", " << c.length << ")";
}

}  // namespace pcsc1c

namespace pcsc1c::testing {

struct Refusal {
  std::int32_t code = -1;  // -1: nothing was raised
  std::string source;
  friend bool operator==(const Refusal&, const Refusal&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Refusal& r) {
    if (r.code < 0) return os << "no error";
    return os << "coded error " << r.code << " from " << r.source;
  }
};

inline Refusal RefusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CCodedException& e) {
    return {e.GetLibraryCode(), Utf16ToUtf8(e.GetSource())};
  }
  return {};
}

inline Refusal Coded(CodedError code, const char* source) {
  return {static_cast<std::int32_t>(code), source};
}
inline const Refusal kNone{};

}  // namespace pcsc1c::testing
