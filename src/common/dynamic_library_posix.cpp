#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <system_error>

#include "common/dynamic_library.h"

namespace pcsc1c {

// errno has no codes of the loader's own; these two stand for Windows'
// "module not found" and "procedure not found", which the last system
// error reads them as.
namespace {
constexpr int kModuleNotFound = ELIBACC;
constexpr int kEntryPointNotFound = ELIBBAD;
}  // namespace

std::filesystem::path ModuleFileName(ModuleHandle module) {
  if (module == nullptr) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
  }
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return {};
  }
  return std::filesystem::path(map->l_name);
}

ModuleHandle LoadModule(const std::filesystem::path& path) {
  // A name without a slash goes through the system's search; a path is
  // opened as it is, and the libraries it needs are found through its own
  // run path, which for a library next to its program is its folder.
  ModuleHandle module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) errno = kModuleNotFound;
  return module;
}

EntryPoint FindEntryPoint(ModuleHandle module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    SetEntryPointNotFound();
    return nullptr;
  }
  return reinterpret_cast<EntryPoint>(address);
}

void SetEntryPointNotFound() { errno = kEntryPointNotFound; }

bool FreeModule(ModuleHandle module) { return dlclose(module) == 0; }

}  // namespace pcsc1c
