#pragma once
// Where a vendor library the adapters loaded came from, told by the file
// that holds one of its entry points.
#include <dlfcn.h>

#include <filesystem>

#include "common/dynamic_library.h"

namespace pcsc1c::testing {

template <typename Function>
std::filesystem::path FileOfEntryPoint(Function* entryPoint) {
  Dl_info info{};
  if (entryPoint == nullptr || dladdr(reinterpret_cast<const void*>(entryPoint), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::canonical(info.dli_fname);
}

inline std::filesystem::path ExecutableFolder() {
  return std::filesystem::canonical(ModuleFileName(nullptr)).parent_path();
}

}  // namespace pcsc1c::testing
