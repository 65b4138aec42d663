/*
 * Looks strings up by binary search in the table sorted by id, and translates between component
 * names and entry numbers over two equal runs of consecutive ids.
 */
#include "addin/string_table.h"

#include <algorithm>

#include "addin/string_table_data.h"

namespace pcsc1c {

std::u16string_view LoadString(int id) {
  const StringTableEntry* begin = kStringTable;
  const StringTableEntry* end = kStringTable + kStringTableSize;
  const auto* it = std::lower_bound(begin, end, id,
                                    [](const StringTableEntry& e, int key) { return e.id < key; });
  if (it == end || it->id != id) return {};
  return it->text;
}

std::int32_t NameTable::Find(std::u16string_view name) const {
  for (std::int32_t k = 0; k < count; ++k) {
    if (LoadString(first + k) == name || LoadString(first + count + k) == name) return k;
  }
  return -1;
}

std::u16string_view NameTable::Name(std::int32_t number, std::int32_t alias) const {
  // With first 100 and count 5, number 2 is id 102 for alias 0 and id 107 for alias 1.
  return LoadString(first + alias * count + number);
}

}  // namespace pcsc1c
