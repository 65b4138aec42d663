/*
 * Prefers a library beside the given module; when that module's folder is unknown, only the plain
 * name is tried.
 */
#include "common/dynamic_library.h"

namespace pcsc1c {

ModuleHandle LoadModuleBeside(ModuleHandle module, std::string_view fileName) {
  const std::filesystem::path plain(fileName);
  const std::filesystem::path self = ModuleFileName(module);
  if (self.has_parent_path()) {
    if (ModuleHandle loaded = LoadModule(self.parent_path() / plain)) return loaded;
  }
  return LoadModule(plain);
}

}  // namespace pcsc1c
