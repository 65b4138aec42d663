#pragma once
// The module's string resources: component names live here, not in code,
// so each component only states where its names start.
#include <cstdint>
#include <string_view>

namespace pcsc1c {

// The string with this id; a missing id gives the empty text.
std::u16string_view LoadString(int id);

// A component's names: English names first .. first+count-1, Russian
// names first+count .. first+2*count-1.
struct NameTable {
  std::int32_t count = 0;
  int first = 0;

  // Entry number for an exact match of either name, -1 if none.
  std::int32_t Find(std::u16string_view name) const;
  // alias 0: English, 1: Russian. Caller checks the number.
  std::u16string_view Name(std::int32_t number, std::int32_t alias) const;
};

}  // namespace pcsc1c
