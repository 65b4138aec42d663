// The vendor libraries under Wine: the script host copied into a folder of
// its own, started from another folder where a scardsyn.dll is planted. The
// module must not take the planted one: connecting an SLE4442 component to
// an OMNIKEY reader then fails for want of the library, before the reader
// is touched. With the library beside the host instead, the same script
// gets past that point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "wine.h"

namespace pcsc1c::testing {
namespace {

namespace fs = std::filesystem;

const std::string kConfig = std::string(PCSC1C_WINDOWS_SCRIPTS) + "/relay.conf";
const std::string kScript =
    "c = New(\"AddIn.PCSCCard_SLE4442\");\n"
    "c.ConnectionReader = \"OMNIKEY CardMan 3121 00 00\";\n"
    "c.Connect();\n";
const std::string kMissing = "Requested operation requires additional DLL that is missing";

class PlantedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pcsc1c-planted-" + std::to_string(getpid()));
    fs::create_directories(root_ / "host");
    fs::create_directories(root_ / "current");
    // The host and the relay's winscard.dll, which the module needs beside
    // the host; not the vendor stand-ins.
    for (const char* file : {"pcsc1c.exe", "winscard.dll"}) {
      fs::copy_file(fs::path(wine::WindowsBin()) / file, root_ / "host" / file);
    }
    fs::copy_file(fs::path(wine::WindowsBin()) / "scardsyn.dll",
                  root_ / "current" / "scardsyn.dll");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ProcessResult Connect() const {
    wine::Run run{kConfig, {{"LANG", "en_US.UTF-8"}}, (root_ / "current").string()};
    return wine::RunWindows((root_ / "host" / "pcsc1c.exe").string(), {"-e", kScript}, run);
  }
  fs::path root_;
};

TEST_F(PlantedDll, InTheCurrentFolderIsNotLoaded) {
  const ProcessResult planted = Connect();
  EXPECT_NE(planted.err.find(kMissing), std::string::npos) << planted.err << planted.out;

  // Beside the host it is the one the module takes.
  fs::rename(root_ / "current" / "scardsyn.dll", root_ / "host" / "scardsyn.dll");
  const ProcessResult beside = Connect();
  EXPECT_EQ(beside.err.find(kMissing), std::string::npos) << beside.err << beside.out;
  EXPECT_NE(beside.err + beside.out, "");
}

}  // namespace
}  // namespace pcsc1c::testing
