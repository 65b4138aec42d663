// The module as an MSVC-built 1C platform calls it through the Native API:
// the C client beside it (native_msvc_client.c) reaches every method only
// by its MSVC vtable slot and checks each answer itself. Crypto and
// DataHelper reach no reader, so no rig and no relay.
#include <gtest/gtest.h>

#include <string>

#include "wine.h"

namespace pcsc1c::testing {
namespace {

TEST(NativeApiMsvcClient, DrivesCryptoDataHelperAndErrorsThroughMsvcSlots) {
  const ProcessResult r =
      wine::RunWindows(wine::WindowsBin() + "/native_msvc_client.exe", {wine::ModuleWindowsPath()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A client that stopped early without saying so must not pass.
  EXPECT_NE(r.out.find("all checks passed"), std::string::npos) << "the client did not finish";
}

// A statement-form call through the registered COM server.
TEST(ComStatementForm, CallAsProcRunsTheMethodAndReportsItsFailure) {
  const ProcessResult r = wine::RunWindows(wine::WindowsBin() + "/com_statement_client.exe", {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("all checks passed"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace pcsc1c::testing
