#pragma once
// The component classes the module serves, in registration order.
#include <cstdint>
#include <span>

#include "addin/guid.h"
#include "addin/interfaces.h"

namespace pcsc1c {

// Builds a component with one reference; raises if its creation step fails.
using CreateComponentFn = IUnknownLike* (*)();

struct ClassEntry {
  int index;
  const char16_t* versionIndependentProgId;
  const char16_t* progId;
  const char16_t* description;
  const char16_t* className;
  const char16_t* interfaceName;
  Guid clsid;
  Guid iid;
  int resource;
  const char16_t* threading;  // null: none declared
  CreateComponentFn create;   // null: not available in this build
};

// The module's catalogue, defined above the components it names.
std::span<const ClassEntry> ClassTable();
// Either form of the ProgID; null when unknown.
const ClassEntry* FindClassByProgId(std::u16string_view progId);
const ClassEntry* FindClassById(const Guid& clsid);

}  // namespace pcsc1c
