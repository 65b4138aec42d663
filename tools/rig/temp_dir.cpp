/*
 * Creates a uniquely named directory and deletes such a tree again, throwing on a failed create
 * but staying silent on a failed delete.
 */
#include "rig/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "rig/rig_error.h"

namespace pcsc1c::rig {

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pcsc1c-rig-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw RigError("cannot create a directory like " + pattern + ": " + std::strerror(errno));
  }
  return pattern;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace pcsc1c::rig
