// The examples are part of the documentation: they must keep running and
// keep printing what their comments promise, through the module's script
// entries and through the Native API alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "rig/rig.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kRig = PCSC1C_RIG;
const std::string kExamples = PCSC1C_EXAMPLES;

// The parameter says which way the host reaches the module, so each test body runs once for every
// entry of HostPaths() and must expect the same output from all of them.
class Examples : public ::testing::TestWithParam<HostPath> {};

TEST_P(Examples, CryptoDemo) {
  const ProcessResult r = RunProcess(kHost, OnPath(GetParam(), {kExamples + "/crypto.1c"}));
  // The whole output is compared, so any new line in the example must be added here. The integer
  // line shows the byte order: 305419896 is 0x12345678 and prints lowest byte first, 78563412. The
  // failing DES call prints its message through the script, which is why it stands in stdout.
  EXPECT_EQ(r.out,
            "DES encrypt 0123456789ABCDEF:\n"
            "85E813540F0AB405\n"
            "DES decrypt it again:\n"
            "0123456789ABCDEF\n"
            "MAC of 0123456789ABCDEF0123456789ABCDEF:\n"
            "EB46291166493CD4\n"
            "MacEx from that value over one more block:\n"
            "3A6AA09C61C24C66\n"
            "MD5 of nothing and of 616263 (abc):\n"
            "D41D8CD98F00B204E9800998ECF8427E\n"
            "900150983CD24FB0D6963F7D28E17F72\n"
            "305419896 as little-endian bytes:\n"
            "78563412\n"
            "DES with a key that is not hexadecimal:\n"
            "Ошибка при вызове метода контекста (ШифрованиеDes): Invalid parameter\n"
            "done\n");
  EXPECT_EQ(r.err, "") << "the one failing call is caught by Попытка";
  EXPECT_EQ(r.exitCode, 0);
}

TEST_P(Examples, DataHelperDemo) {
  const ProcessResult r = RunProcess(kHost, OnPath(GetParam(), {kExamples + "/datahelper.1c"}));
  // Numbers are stored lowest byte first: 258 is 0x0102 and gives 02010000. Integers are signed,
  // so FFFFFFFF is -1. The double 1.5 is 3FF8000000000000, reversed to 000000000000F83F.
  EXPECT_EQ(r.out,
            "258 as bytes: 02010000\n"
            "FFFFFFFF as an integer: -1\n"
            "78563412 as an integer: 305419896\n"
            "000000000000F83F as a double: 1.5\n"
            "1 as double bytes: 000000000000F03F\n"
            "Card as bytes: 43617264\n"
            "4F4B as text: OK\n"
            "3B00 as text: ;\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// The reader demo and its English twin on the virtual readers of the demo:
// the same output but for the method name the platform's error text quotes.
TEST_P(Examples, ReaderDemoOnTheRig) {
  // This text stops in the middle of the error line, right after the opening parenthesis, and the
  // text below starts with the closing one, so each twin's method name fits between them. Status
  // words are the last two answer bytes as a number: 9000 is 36864 and 6D00 is 27904. The random
  // bytes are described rather than printed, which keeps the output the same on every run.
  const std::string before =
      "== Readers\n"
      "8 readers found:\n"
      "  ACS ACR122U PICC Interface 00 00\n"
      "  ACS ACR122U PICC Interface 00 01\n"
      "  ACS ACR38U-CCID 00 00\n"
      "  ACS ACR38U-CCID 00 01\n"
      "  HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 00 00\n"
      "  HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 00 01\n"
      "  ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00\n"
      "  ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 01\n"
      "== Cards\n"
      "  ACS ACR122U PICC Interface 00 00: card, ATR 3B8A8001803180665643415244312F\n"
      "  ACS ACR122U PICC Interface 00 01: no card\n"
      "  ACS ACR38U-CCID 00 00: no card\n"
      "  ACS ACR38U-CCID 00 01: no card\n"
      "  HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 00 00: card, "
      "ATR 3B021450\n"
      "  HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 00 01: no "
      "card\n"
      "  ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00: no card\n"
      "  ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 01: no card\n"
      "== APDUs to the card in ACS ACR122U PICC Interface 00 00\n"
      "connected to ACS ACR122U PICC Interface 00 00, ATR 3B8A8001803180665643415244312F\n"
      "active protocol: T=1\n"
      "  SELECT 00A4040007A0000000031010: answer 9000, status word 36864\n"
      "  GET DATA (UID) FFCA000000: answer 04A1B2C39000, status word 36864\n"
      "  GET CHALLENGE 0084000008: answer 8 random bytes and 9000, status word 36864\n"
      "  READ BINARY 00B0000010: answer 6D00, status word 27904\n"
      "  READ BINARY is not supported by this card\n"
      "== One clear error: an APDU after Disconnect\n"
      "caught: Ошибка при вызове метода контекста (";
  const std::string after =
      "): Card was not connected\n"
      "the script goes on after the error\n";
  // Pairs an example with the method name its error line quotes, the one place where the two
  // outputs differ.
  struct Twin {
    const char* example;
    const char* method;
  };
  for (const Twin& twin : {Twin{"demo.1c", "ПередатьAPDU"}, Twin{"demo-en.1c", "Transmit"}}) {
    const ProcessResult r =
        RunProcess(kRig, WithHost({"run", "--config", kExamples + "/demo-rig.conf", "--"}, kHost,
                                  GetParam(), {kExamples + "/" + twin.example}));
    EXPECT_EQ(r.out, before + twin.method + after) << twin.example;
    EXPECT_EQ(r.err, "") << twin.example << ": the one failing call is caught by Попытка";
    EXPECT_EQ(r.exitCode, 0) << twin.example;
  }
}

// A final newline does not produce an extra empty line, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line that is absent gives lines.size(), one past the last index. An order check therefore
// cannot prove that its later line exists; the sorted comparison of all lines does that.
std::size_t LineIndex(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// The monitoring example on the demo's readers while a card with the ATR it
// captures goes into the second reader and out again: the test puts the
// card in once the module says it watches, and takes it out once the module
// says it captured it. Monitoring and capture report on their own threads,
// and the readers they find at the start may be reported before the module
// says it runs: before the last line only the order within each story is
// fixed.
TEST_P(Examples, MonitorWatchesACardGoInAndOutAndCapturesIt) {
  std::ifstream demo(kExamples + "/demo-rig.conf");
  // The PC/SC client library takes its socket path from this variable, and a child process
  // inherits the environment as it is when it starts. It must be set before the host is launched,
  // and it stays set after this test.
  setenv("PCSCLITE_CSOCK_NAME", rig::ProcessSocketPath().c_str(), 1);
  rig::Rig rig(rig::ParseConfig(std::string(std::istreambuf_iterator<char>(demo), {})));
  rig.Start();
  const std::string reader = "ACS ACR38U-CCID 00 00";
  const std::size_t slot = rig.FindSlot(reader);

  // Declared after the rig, so when a failed ASSERT leaves the test early the host object is
  // destroyed first, while the rig still exists.
  RunningProcess host(kHost, OnPath(GetParam(), {kExamples + "/monitor.1c"}));
  ASSERT_TRUE(host.WaitForOutput("monitoring and capture running\n"));
  // Inserting only after the script says it runs is what makes the first order check below hold.
  // With the card already in, its report could come before that line.
  rig.Insert(slot, rig::CardSetup{"generic", {{"atr", "3B6F00"}}});
  // Removing the card before the capture is reported could leave nothing to capture, and the
  // captured and released lines would be missing. ASSERT stops here because the later steps depend
  // on it.
  ASSERT_TRUE(host.WaitForOutput("captured the card in " + reader + "\n"));
  rig.Remove(slot);
  const ProcessResult r = host.Finish();

  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.out);
  // back() and end() - 1 below need at least one line.
  ASSERT_GE(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines.back(), "monitoring stopped");
  // The last line is checked by its position, the others only as a sorted list, since two threads
  // may interleave them differently on each run.
  std::vector<std::string> between(lines.begin(), lines.end() - 1);
  std::vector<std::string> expected{"monitoring and capture running"};
  // The demo rig's readers, named as pcsc-lite names them.
  const char* const omnikey =
      "HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader]";
  // Four names with two indexes each give the eight "reader appeared" lines.
  for (const char* name : {"ACS ACR122U PICC Interface", "ACS ACR38U-CCID", omnikey,
                           "ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC]"}) {
    for (const char* index : {" 00 00", " 00 01"}) {
      expected.push_back(std::string("reader appeared: ") + name + index);
    }
  }
  // The first two cards come from the demo configuration, the other four lines belong to the card
  // this test inserts. The explicit std::string is needed because omnikey is a plain pointer, and
  // two character pointers cannot be added.
  expected.insert(
      expected.end(),
      {"card inserted into ACS ACR122U PICC Interface 00 00, ATR "
       "3B8A8001803180665643415244312F",
       std::string("card inserted into ") + omnikey + " 00 00, ATR 3B021450",
       "card inserted into " + reader + ", ATR 3B6F00", "captured the card in " + reader,
       "card removed from " + reader, "released the card in " + reader});
  // Sorting keeps duplicates, so an event reported twice still fails the comparison.
  std::sort(between.begin(), between.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(between, expected) << r.out;
  // Three orders are fixed: running before inserted, inserted before removed, and captured before
  // released. Inserted against captured is left open, as these come from different threads.
  EXPECT_LT(LineIndex(lines, "monitoring and capture running"),
            LineIndex(lines, "card inserted into " + reader + ", ATR 3B6F00"))
      << r.out;
  EXPECT_LT(LineIndex(lines, "card inserted into " + reader + ", ATR 3B6F00"),
            LineIndex(lines, "card removed from " + reader))
      << r.out;
  EXPECT_LT(LineIndex(lines, "captured the card in " + reader),
            LineIndex(lines, "released the card in " + reader))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Paths, Examples, ::testing::ValuesIn(HostPaths()),
                         [](const ::testing::TestParamInfo<HostPath>& p) {
                           // The name becomes part of the test name, so it must be unique and made
                           // of letters, digits and underscores only.
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace pcsc1c::testing
