#pragma once
// The loader seam: shared libraries opened at run time by file name, and
// their entry points looked up by name. The vendor libraries the memory
// cards use are optional, so nothing of them is linked in.
#include <filesystem>
#include <string_view>

#if defined(_WIN32)
// The system headers define FreeModule as a macro from 16-bit days; they
// are taken in first, once, so that the macro is gone for good below.
#include <windows.h>
#undef FreeModule
#endif

namespace pcsc1c {

// The calling convention of the Windows API, which the vendor libraries
// export their functions with; the platforms here have only one.
#if defined(_WIN32)
#define PCSC1C_WINAPI __stdcall
#else
#define PCSC1C_WINAPI
#endif

// A loaded library; null names the host executable where a module is asked
// for, and means "not loaded" where one is returned.
using ModuleHandle = void*;
// What an entry point is looked up as; the caller casts it to its own type.
using EntryPoint = void (*)();

// The full file name of `module`; for null, of the host process's
// executable. Empty when the system cannot tell.
std::filesystem::path ModuleFileName(ModuleHandle module);

// Loads the library at the full path `path`; the library's own folder
// takes part in the search for the libraries it needs. A relative path is
// refused, as it would be looked up from the current folder. Null on
// failure, with the thread's last system error set.
ModuleHandle LoadModule(const std::filesystem::path& path);

// Loads `fileName` through the system's own search for libraries, kept to
// the folders it names in full: never the current folder, and on Windows
// never PATH (the host program's folder, the system folder and folders
// added with AddDllDirectory). Null on failure, with the thread's last
// system error set.
ModuleHandle LoadModuleFromSystemSearch(std::string_view fileName);

// Loads `fileName` from the folder of `module` (null: the host executable),
// then, if that fails, through LoadModuleFromSystemSearch.
ModuleHandle LoadModuleBeside(ModuleHandle module, std::string_view fileName);

// The entry point `name` of a loaded library; null when it has none, with
// the thread's last system error set to the "procedure not found" error
// (127).
EntryPoint FindEntryPoint(ModuleHandle module, const char* name);

// Sets the thread's last system error to "procedure not found" (127), for
// a library found to lack an entry point by other means.
void SetEntryPointNotFound();

// Unloads a library LoadModule returned; false when the system refuses.
bool FreeModule(ModuleHandle module);

}  // namespace pcsc1c
