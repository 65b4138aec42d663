#pragma once
#include <cstddef>

namespace pcsc1c {

struct StringTableEntry {
  int id;
  const char16_t* text;
};

// Compiled from resources/strings.txt, sorted by id.
extern const StringTableEntry kStringTable[];
extern const std::size_t kStringTableSize;

}  // namespace pcsc1c
