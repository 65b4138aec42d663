#include <string>

#include "common/dynamic_library.h"

namespace pcsc1c {

std::filesystem::path ModuleFileName(ModuleHandle module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), path.data(),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A name that filled the buffer may have been cut.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

ModuleHandle LoadModule(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The libraries the vendor library needs are looked for in its own folder
  // first, as they would be beside a program, then in the safe folders
  // only: the standard order would go on to the current folder and PATH.
  return LoadLibraryExW(path.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// The host program's folder, System32 (where the vendors' drivers install
// their libraries) and the folders added with AddDllDirectory; a DLL
// planted in the current folder or on PATH is never reached.
ModuleHandle LoadModuleFromSystemSearch(std::string_view fileName) {
  const std::filesystem::path name(fileName);
  if (name.has_parent_path()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

EntryPoint FindEntryPoint(ModuleHandle module, const char* name) {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
  // GetProcAddress sets the "procedure not found" error itself.
  return reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(address));
}

void SetEntryPointNotFound() { SetLastError(ERROR_PROC_NOT_FOUND); }

bool FreeModule(ModuleHandle module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }

}  // namespace pcsc1c
