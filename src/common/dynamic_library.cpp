#include "common/dynamic_library.h"

namespace pcsc1c {

ModuleHandle LoadModuleBeside(ModuleHandle module, std::string_view fileName) {
  const std::filesystem::path self = ModuleFileName(module);
  // A module opened by a relative name reports that name; its folder would
  // then be the current folder's business.
  if (self.is_absolute()) {
    if (ModuleHandle loaded = LoadModule(self.parent_path() / std::filesystem::path(fileName))) {
      return loaded;
    }
  }
  return LoadModuleFromSystemSearch(fileName);
}

}  // namespace pcsc1c
