#pragma once
// What the two vendor-library adapters share: a table of entry points bound
// from the library file, or taken from a fake's table in its place, and
// cleared again when the library is let go.
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/dynamic_library.h"

namespace pcsc1c {

// `forEach(points, visit)` walks the table's slots in the library's order.
// A fake's table must fill every slot, as the library would. On a partial
// binding the caller's next Unload lets the library go.
template <class Points, class ForEach>
bool BindEntryPoints(Points& points, const std::optional<Points>& fake, bool& fakeLoaded,
                     ModuleHandle& library, ModuleHandle beside, std::string_view fileName,
                     ForEach forEach) {
  bool complete = true;
  if (fake) {
    fakeLoaded = true;
    points = *fake;
    forEach(points, [&](const char*, auto* slot) { complete = complete && slot; });
    if (!complete) SetEntryPointNotFound();
    return complete;
  }
  library = LoadModuleBeside(beside, fileName);
  if (library == nullptr) return false;
  forEach(points, [&](const char* name, auto*& slot) {
    if (!complete) return;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindEntryPoint(library, name));
    complete = slot != nullptr;
  });
  return complete;
}

// A library the system refuses to free keeps its entry points.
template <class Points>
void ReleaseEntryPoints(Points& points, bool& fakeLoaded, ModuleHandle& library) {
  if (fakeLoaded) {
    fakeLoaded = false;
  } else if (library == nullptr || !FreeModule(library)) {
    return;
  }
  library = nullptr;
  points = {};
}

}  // namespace pcsc1c
