// pcsc1c --describe prints what the checked-in reference says, because both
// come from the module's own tables.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kReference = PCSC1C_REFERENCE_DOCS;

// Binary mode keeps the bytes as they are for an exact comparison. A file that cannot be opened
// reads as an empty string, which then differs from the page the host prints.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both forms share one page, so the file name drops the ".1" while the host still gets the id as
// written: AddIn.PCSCCard_Mifare.1 is compared with AddIn.PCSCCard_Mifare.md.
TEST(Describe, PrintsTheReferencePageOfEitherProgIdForm) {
  for (const char* id : {"AddIn.Crypto", "AddIn.PCSCCard_Mifare.1", "AddIn.PCSCMonitor"}) {
    std::string page = id;
    if (page.ends_with(".1")) page.resize(page.size() - 2);
    const ProcessResult r = RunProcess(kHost, {"--describe", id});
    EXPECT_EQ(r.exitCode, 0) << id << r.err;
    EXPECT_EQ(r.out, ReadFile(kReference + "/" + page + ".md")) << id;
  }
}

TEST(Describe, WithoutAProgIdListsTheComponents) {
  const ProcessResult r = RunProcess(kHost, {"--describe"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(kReference + "/README.md"));
  // Comparing with the file alone would still pass if both sides lost this mark, so the row is
  // checked by its text as well.
  EXPECT_NE(r.out.find("[AddIn.PCSCMonitor](AddIn.PCSCMonitor.md) | not implemented"),
            std::string::npos);
}

TEST(Describe, AnUnknownProgIdIsABadCommandLine) {
  const ProcessResult r = RunProcess(kHost, {"--describe", "AddIn.NoSuch"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no component AddIn.NoSuch"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pcsc1c::testing
