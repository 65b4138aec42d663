// One script, both platforms: the Windows module driven through COM by the
// Windows script host under Wine must print exactly what the Linux module
// prints through the Linux host, on the same virtual readers.
#include <gtest/gtest.h>

#include <string>

#include "wine.h"

namespace pcsc1c::testing {
namespace {

const std::string kExamples = PCSC1C_EXAMPLES;
const std::string kDemoRig = kExamples + "/demo-rig.conf";
const std::string kScripts = PCSC1C_WINDOWS_SCRIPTS;

struct Parity {
  const char* name;
  std::vector<std::string> args;
  std::string rigConfig;  // empty: no readers needed
  Environment environment;
};

void PrintTo(const Parity& parity, std::ostream* os) { *os << parity.name; }

class BothPlatforms : public ::testing::TestWithParam<Parity> {};

TEST_P(BothPlatforms, PrintTheSame) {
  const Parity& c = GetParam();
  const wine::Run run{c.rigConfig, c.environment};
  const ProcessResult linux = wine::RunLinuxHost(c.args, run);
  const ProcessResult windows = wine::RunWindowsHost(c.args, run);
  ASSERT_FALSE(linux.out.empty() && linux.err.empty()) << "the case shows nothing to compare";
  EXPECT_EQ(windows.out, linux.out);
  EXPECT_EQ(windows.err, linux.err);
  EXPECT_EQ(windows.exitCode, linux.exitCode);
}

const std::string kFailingDes =
    "к = Новый(\"AddIn.Crypto\"); к.ШифрованиеDes(\"ZZ\", \"0011223344556677\", -1, р);";
const Environment kRussian{{"LANG", "ru_RU.UTF-8"}};
const Environment kEnglish{{"LANG", "C.UTF-8"}};

INSTANTIATE_TEST_SUITE_P(
    Scripts, BothPlatforms,
    ::testing::Values(
        Parity{"CryptoExample", {kExamples + "/crypto.1c"}, "", {}},
        Parity{"DataHelperExample", {kExamples + "/datahelper.1c"}, "", {}},
        // The host's error information, in the thread's language.
        Parity{"ErrorInRussian", {"-e", kFailingDes}, "", kRussian},
        Parity{"ErrorInEnglish", {"-e", kFailingDes}, "", kEnglish},
        Parity{"ErrorDescriptionInRussian",
               {"-e",
                "к = Новый(\"AddIn.Crypto\"); Попытка к.ШифрованиеDes(\"ZZ\", \"00\", -1, р); "
                "Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;"},
               "",
               kRussian},
        // Registered and creatable, but Init is refused with E_NOTIMPL.
        Parity{"MonitorRefusesInit", {"-e", "м = Новый(\"AddIn.PCSCMonitor\");"}, "", {}},
        Parity{"ReaderDemo", {kExamples + "/demo.1c"}, kDemoRig, {}},
        Parity{"ReaderDemoInEnglish", {kExamples + "/demo-en.1c"}, kDemoRig, {}},
        // Monitoring events through IAsyncEvent and the message loop.
        Parity{"CardReaderExample", {kExamples + "/card-reader.1c"}, kDemoRig, {}},
        // Capture events, sent to the window on the host thread.
        Parity{"CaptureOfAPresentCard", {kScripts + "/capture.1c"}, kDemoRig, {}}),
    [](const ::testing::TestParamInfo<Parity>& row) { return std::string(row.param.name); });

// The two error cases above are worth comparing only if the languages
// really differ.
TEST(ErrorLanguage, RussianAndEnglishDiffer) {
  const ProcessResult ru = wine::RunWindowsHost({"-e", kFailingDes}, {"", kRussian});
  const ProcessResult en = wine::RunWindowsHost({"-e", kFailingDes}, {"", kEnglish});
  EXPECT_NE(ru.err, en.err);
  EXPECT_NE(en.err.find("Invalid parameter [Hex2Bin] (0x80004005)"), std::string::npos) << en.err;
}

// What only the trace shows: the error record carries the component's own
// interface identifier, and the monitoring component takes IAsyncEvent from
// the connection at Init, sets the buffer depth and raises its events
// through it.
TEST(HostTrace, ErrorRecordNamesTheComponentsInterface) {
  const ProcessResult r = wine::RunWindowsHost({"--trace", "-e", kFailingDes}, {"", kEnglish});
  EXPECT_NE(r.err.find("GetErrorInfo() -> {\"Invalid parameter\", \"Hex2Bin\", "
                       "{4BC2C775-B0BE-4857-89BD-98120824AEF5}}, S_OK"),
            std::string::npos)
      << r.err;
}

TEST(HostTrace, MonitorIsCreatedButRefusesInit) {
  const ProcessResult r =
      wine::RunWindowsHost({"--trace", "-e", "м = Новый(\"AddIn.PCSCMonitor\");"}, {"", kEnglish});
  EXPECT_EQ(r.exitCode, 1);
  for (const char* line : {
           "CoCreateInstance(\"AddIn.PCSCMonitor\", IID_IInitDone) -> S_OK\n",
           "IInitDone::Init(connection) -> E_NOTIMPL\n",
           "Error: Cannot create component AddIn.PCSCMonitor [pcsc1c] (0x80004001) at 1:5\n",
       }) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "in\n" << r.err;
  }
}

TEST(HostTrace, MonitoringRaisesEventsThroughTheConnection) {
  const ProcessResult r =
      wine::RunWindowsHost({"--trace", kExamples + "/card-reader.1c"}, {kDemoRig, {}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {
           "CoCreateInstance(\"AddIn.PCSCMonitoring\", IID_IInitDone) -> S_OK\n",
           "<- Connection::QueryInterface(IID_IAsyncEvent) -> S_OK\n",
           "<- IAsyncEvent::SetEventBufferDepth(100) -> S_OK\n",
           "<- IAsyncEvent::ExternalEvent(\"PCSCMonitoring\", \"КартаВставлена\", ",
           "<- IAsyncEvent::CleanBuffer() -> S_OK\n",
       }) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "in\n" << r.err;
  }
}

}  // namespace
}  // namespace pcsc1c::testing
