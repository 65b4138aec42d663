// Run from a folder without the vendor libraries, with a relative entry
// (".") first on LD_LIBRARY_PATH and the complete stand-ins after it, from
// a current folder where a copy of each has been planted: the adapters take
// the ones the search names in full, never the planted ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "vendor/library_paths.h"

namespace pcsc1c {
namespace {

using testing::ExecutableFolder;
using testing::FileOfEntryPoint;

// The folder after the relative entry.
std::filesystem::path SearchFolder() {
  const std::string path = std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "";
  const auto colon = path.find(':');
  return colon == std::string::npos ? std::filesystem::path()
                                    : std::filesystem::canonical(path.substr(colon + 1));
}

class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SearchFolder().empty());
    ASSERT_EQ(std::string(std::getenv("LD_LIBRARY_PATH")).substr(0, 2), ".:");
    ASSERT_FALSE(std::filesystem::exists(ExecutableFolder() / kMCardLibraryFile));
    planted_ =
        std::filesystem::temp_directory_path() / ("pcsc1c-planted-" + std::to_string(::getpid()));
    std::filesystem::create_directories(planted_);
    for (const char* file : {kMCardLibraryFile, kOmnikeyLibraryFile}) {
      std::filesystem::copy_file(SearchFolder() / file, planted_ / file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(planted_);
  }
  void TearDown() override {
    if (!before_.empty()) std::filesystem::current_path(before_);
    std::error_code ignored;
    std::filesystem::remove_all(planted_, ignored);
  }
  std::filesystem::path planted_;
  std::filesystem::path before_;
};

TEST_F(PlantedLibrary, IsPassedOverForTheOneTheSearchNamesInFull) {
  CSCMMCardLibrary scm;
  ASSERT_TRUE(scm.Load(nullptr));
  EXPECT_EQ(FileOfEntryPoint(scm.MCardGetAttrib), SearchFolder() / kMCardLibraryFile);

  COmnikeyLibrary omnikey;
  ASSERT_TRUE(omnikey.Load(nullptr));
  EXPECT_EQ(FileOfEntryPoint(omnikey.SCardI2CWriteData), SearchFolder() / kOmnikeyLibraryFile);
}

TEST_F(PlantedLibrary, IsNotOpenedByARelativePath) {
  for (const char* path : {kMCardLibraryFile, "./libMCSCM.so"}) {
    EXPECT_EQ(LoadModule(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace pcsc1c
