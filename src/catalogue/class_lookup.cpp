/*
 * Searches the class table from the top and returns a pointer to the first matching row itself,
 * not a copy, or null.
 */
#include "catalogue/class_table.h"

namespace pcsc1c {

const ClassEntry* FindClassByProgId(std::u16string_view progId) {
  for (const auto& c : ClassTable()) {
    if (progId == c.versionIndependentProgId || progId == c.progId) return &c;
  }
  return nullptr;
}

const ClassEntry* FindClassById(const Guid& clsid) {
  for (const auto& c : ClassTable()) {
    if (c.clsid == clsid) return &c;
  }
  return nullptr;
}

}  // namespace pcsc1c
