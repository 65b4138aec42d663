// Run from a folder without the vendor libraries, with the complete
// stand-ins on the system's search path: the adapters fall back to the
// plain file name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "vendor/library_paths.h"

namespace pcsc1c {
namespace {

using testing::ExecutableFolder;
using testing::FileOfEntryPoint;

// The folder the test's environment puts on the search path.
std::filesystem::path SearchFolder() {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  return path == nullptr ? std::filesystem::path() : std::filesystem::canonical(path);
}

TEST(VendorLibraryByPlainName, IsFoundThroughTheSystemsSearch) {
  ASSERT_FALSE(SearchFolder().empty());
  ASSERT_FALSE(std::filesystem::exists(ExecutableFolder() / "libMCSCM.so"));
  ASSERT_FALSE(std::filesystem::exists(ExecutableFolder() / "libscardsyn.so"));

  CSCMMCardLibrary scm;
  ASSERT_TRUE(scm.Load(nullptr));
  EXPECT_EQ(FileOfEntryPoint(scm.MCardGetAttrib), SearchFolder() / "libMCSCM.so");

  COmnikeyLibrary omnikey;
  ASSERT_TRUE(omnikey.Load(nullptr));
  EXPECT_EQ(FileOfEntryPoint(omnikey.SCardI2CWriteData), SearchFolder() / "libscardsyn.so");
}

}  // namespace
}  // namespace pcsc1c
