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
  // With a full path, the libraries the vendor library needs are looked
  // for in its own folder first, as they would be beside a program.
  const DWORD flags = path.is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  return LoadLibraryExW(path.c_str(), nullptr, flags);
}

EntryPoint FindEntryPoint(ModuleHandle module, const char* name) {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
  // GetProcAddress sets the "procedure not found" error itself.
  return reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(address));
}

void SetEntryPointNotFound() { SetLastError(ERROR_PROC_NOT_FOUND); }

bool FreeModule(ModuleHandle module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }

}  // namespace pcsc1c
