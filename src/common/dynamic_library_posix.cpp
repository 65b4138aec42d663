#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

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
  // The libraries it needs are found through its own run path, which for a
  // library next to its program is its folder.
  ModuleHandle module = path.is_absolute() ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (module == nullptr) errno = kModuleNotFound;
  return module;
}

namespace {

// The folders the loader goes through for a plain name from this module, in
// its order: LD_LIBRARY_PATH, the run paths, the system's folders. Empty
// when the loader cannot tell.
std::vector<std::string> LoaderSearchFolders() {
  std::vector<std::string> folders;
  Dl_info info{};
  void* self = nullptr;
  if (dladdr(reinterpret_cast<void*>(&LoaderSearchFolders), &info) != 0 && info.dli_fname) {
    self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }
  if (self == nullptr) self = dlopen(nullptr, RTLD_LAZY);
  if (self == nullptr) return folders;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<std::max_align_t> room((size.dls_size + sizeof(std::max_align_t) - 1) /
                                       sizeof(std::max_align_t));
    auto* list = reinterpret_cast<Dl_serinfo*>(room.data());
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, list) == 0 && dlinfo(self, RTLD_DI_SERINFO, list) == 0) {
      const Dl_serpath* paths = list->dls_serpath;
      for (unsigned i = 0; i < list->dls_cnt; ++i) folders.emplace_back(paths[i].dls_name);
    }
  }
  dlclose(self);
  return folders;
}

}  // namespace

// An empty entry of LD_LIBRARY_PATH, or "." or any relative one, makes the
// loader look in the current folder, where anyone may have left a file of
// the name. Such a list is walked here through its full paths only; a list
// without them is the loader's own search, its cache included.
ModuleHandle LoadModuleFromSystemSearch(std::string_view fileName) {
  const std::filesystem::path name(fileName);
  // A name with a folder in it is no name for a search.
  if (name.empty() || name.has_parent_path()) {
    errno = kModuleNotFound;
    return nullptr;
  }
  const std::vector<std::string> folders = LoaderSearchFolders();
  const bool allFull = !folders.empty() && std::ranges::all_of(folders, [](const std::string& f) {
    return std::filesystem::path(f).is_absolute();
  });
  if (allFull) {
    ModuleHandle module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) errno = kModuleNotFound;
    return module;
  }
  for (const std::string& folder : folders) {
    // LoadModule refuses the relative ones.
    if (ModuleHandle module = LoadModule(std::filesystem::path(folder) / name)) return module;
  }
  errno = kModuleNotFound;
  return nullptr;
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
