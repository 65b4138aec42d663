// One script, both platforms: the Windows module driven through COM by the
// Windows script host under Wine must print exactly what the Linux module
// prints through the Linux host, on the same virtual readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "wine.h"

namespace pcsc1c::testing {
namespace {

const std::string kExamples = PCSC1C_EXAMPLES;
const std::string kDemoRig = kExamples + "/demo-rig.conf";
const std::string kScripts = PCSC1C_WINDOWS_SCRIPTS;
const std::string kRigScripts = PCSC1C_TEST_SCRIPTS;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A file of its own for the life of the object: a rig configuration, or a
// script longer than a Windows command line takes.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/pcsc1c-windows-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns the Linux host's run, for cases that ask more of it. Each host has
// a rig run of its own, so the two run side by side.
ProcessResult ExpectBothPrintTheSame(const std::vector<std::string>& args, const wine::Run& run) {
  std::future<ProcessResult> linuxRun =
      std::async(std::launch::async, [&] { return wine::RunLinuxHost(args, run); });
  const ProcessResult windows = wine::RunWindowsHost(args, run);
  const ProcessResult linux = linuxRun.get();
  EXPECT_FALSE(linux.out.empty() && linux.err.empty()) << "the case shows nothing to compare";
  EXPECT_EQ(windows.out, linux.out);
  EXPECT_EQ(windows.err, linux.err);
  EXPECT_EQ(windows.exitCode, linux.exitCode);
  return linux;
}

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
  ExpectBothPrintTheSame(c.args, {c.rigConfig, c.environment});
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

// The card families: their examples and rig scripts, each on the readers and
// cards its Linux test gives it, a new rig per run so both hosts meet the
// same fresh cards.
struct CardRun {
  const char* name;
  std::string script;
  std::string rigConfig;  // the text of the configuration
};

void PrintTo(const CardRun& run, std::ostream* os) { *os << run.name; }

class CardFamilies : public ::testing::TestWithParam<CardRun> {};

TEST_P(CardFamilies, PrintTheSame) {
  const CardRun& c = GetParam();
  const TempFile config(c.rigConfig);
  const TempFile script(c.script);
  const ProcessResult linux = ExpectBothPrintTheSame({script.path()}, {config.path(), {}});
  // Each of these ends clean on Linux: what is compared is the whole story,
  // not a failure both hosts share early on.
  EXPECT_EQ(linux.err, "");
  EXPECT_EQ(linux.exitCode, 0);
}

// The demo's rig with `card` put into `reader`, where tools/demo-session
// inserts it for the example's step.
std::string DemoRigWith(const std::string& reader, const std::string& card) {
  std::string config = ReadFile(kDemoRig);
  const std::string line = "reader \"" + reader + "\"\n";
  const std::size_t at = config.find(line);
  EXPECT_NE(at, std::string::npos) << reader;
  if (at != std::string::npos) config.insert(at + line.size(), card + "\n");
  return config;
}

CardRun Example(const char* name, const std::string& file, const std::string& reader,
                const std::string& cards) {
  return {name, ReadFile(kExamples + "/" + file), DemoRigWith(reader, cards)};
}

// Both contactless cards in the two slots of one reader of the family.
CardRun StorageCards(const char* name, const std::string& reader, const std::string& model) {
  return {name, ReadFile(kRigScripts + "/contactless/storage-cards.1c"),
          "reader \"" + reader + "\"\ncard 0 mifare1k reader=" + model +
              " uid=04A1B2C3\ncard 1 ultralight reader=" + model +
              " uid=04112233445566 lock=4000\n"};
}

CardRun Personalisation(const char* name, const std::string& script, const std::string& reader,
                        bool selectType) {
  return {name,
          ReadFile(kRigScripts + "/memory/" + script) + "\nПерсонализация(\"" + reader + "\", " +
              (selectType ? "Истина" : "Ложь") + ");\n",
          ReadFile(kRigScripts + "/memory/memory-rig.conf")};
}

// A new ACOS3 in stage 1; `settings` adds to the card.
CardRun AcosFlow(const char* name, const std::string& call, const std::string& settings) {
  return {name, ReadFile(kRigScripts + "/acos/acos.1c") + "\n" + call + ";\n",
          "reader \"ACS ACR38U-CCID\"\ncard 0 acos3 version=324 serial=4143533300000001 " +
              settings + "\n"};
}

const std::string kAcosReader = "\"ACS ACR38U-CCID 00 00\"";

INSTANTIATE_TEST_SUITE_P(
    Cards, CardFamilies,
    ::testing::Values(
        Example("MifareExample", "mifare.1c",
                "ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC]",
                "card 0 mifare1k reader=acr128 uid=04C1D2E3"),
        Example("UltralightExample", "ultralight.1c",
                "ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC]",
                "card 1 ultralight reader=acr128 uid=04A0B1C2D3E4F5 lock=4000"),
        StorageCards("StorageCardsAcr122", "ACS ACR122U PICC Interface", "acr122"),
        StorageCards("StorageCardsAcr128", "ACS ACR128U PICC Interface", "acr128"),
        StorageCards("StorageCardsOmnikey", "OMNIKEY CardMan 5x21-CL", "omnikey"),
        StorageCards("StorageCardsScm", "SCM Microsystems SCL01x Contactless Reader", "scm"),
        // Readers named as pcsc-lite names them.
        StorageCards("StorageCardsOmnikey5422",
                     "HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader]",
                     "omnikey"),
        StorageCards("StorageCardsUTrust3700", "Identiv uTrust 3700 F CL Reader", "scm"),
        Example("Sle4442Example", "sle4442.1c", "ACS ACR38U-CCID",
                "card 0 sle4442 reader=ccid memory=A2131091"),
        Example("Sle4428Example", "sle4428.1c", "ACS ACR38U-CCID",
                "card 1 sle4428 reader=ccid memory=C0C1C2C3"),
        Personalisation("Acr38Sle4442", "sle4442.1c", "ACS ACR38U 00 00", false),
        Personalisation("Acr38Sle4428", "sle4428.1c", "ACS ACR38U 00 01", false),
        Personalisation("CcidSle4442", "sle4442.1c", "ACS CCID USB Reader 00 00", true),
        Personalisation("CcidSle4428", "sle4428.1c", "ACS CCID USB Reader 00 01", true),
        // Through the vendor stand-ins beside the Windows host.
        Personalisation("OmnikeySle4442", "sle4442.1c", "OMNIKEY CardMan 3121 00 00", true),
        Personalisation("OmnikeySle4428", "sle4428.1c", "OMNIKEY CardMan 3121 00 01", true),
        Personalisation("ScmSle4442", "sle4442.1c", "SCM Microsystems Inc. SCR3310 00 00", true),
        Personalisation("ScmSle4428", "sle4428.1c", "SCM Microsystems Inc. SCR3310 00 01", true),
        Personalisation("Acr38CcidSle4442", "sle4442.1c", "ACS ACR38U-CCID 00 00", true),
        Personalisation("HidOmnikeySle4428", "sle4428.1c",
                        "HID Global OMNIKEY 3x21 Smart Card Reader 00 01", true),
        Personalisation("IdentivSle4442", "sle4442.1c", "Identiv SCR3500 A Contact Reader 00 00",
                        true),
        Example("AcosExample", "acos.1c", "ACS ACR38U-CCID", "card 0 acos3"),
        AcosFlow("AcosPersonalisation", "Персонализация(" + kAcosReader + ")", ""),
        AcosFlow("AcosSecureMessagingDes", "ЗащищённыйОбмен(" + kAcosReader + ", Ложь)", ""),
        AcosFlow("AcosSecureMessagingTripleDes", "ЗащищённыйОбмен(" + kAcosReader + ", Истина)",
                 ""),
        AcosFlow("AcosPurseDesUnderSessionLongInquiryMac",
                 "Кошелёк(" + kAcosReader + ", Ложь, Истина)", "manufacturer=64"),
        AcosFlow("AcosPurseDes", "Кошелёк(" + kAcosReader + ", Ложь, Ложь)", ""),
        AcosFlow("AcosPurseTripleDesUnderSession", "Кошелёк(" + kAcosReader + ", Истина, Истина)",
                 ""),
        AcosFlow("AcosWrongKeysDes", "НеверныеКлючи(" + kAcosReader + ", Ложь)", ""),
        AcosFlow("AcosWrongKeysTripleDes", "НеверныеКлючи(" + kAcosReader + ", Истина)", ""),
        AcosFlow("AcosSpoiledResponseMac", "ИспорченныйMAC(" + kAcosReader + ")", "spoil=3"),
        AcosFlow("AcosWrongPinCountsDownAndBlocks", "НеверныйПИН(" + kAcosReader + ")", "")),
    [](const ::testing::TestParamInfo<CardRun>& row) { return std::string(row.param.name); });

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

// The relay serves only the run that started it: a host offering another
// token finds no PC/SC service, as the Linux host does without pcscd.
TEST(Relay, AHostWithoutTheRunsTokenFindsNoService) {
  const std::string create = "info = New(\"AddIn.PCSCInfo\");";
  wine::Run run{kDemoRig, kEnglish};
  ProcessResult r = wine::RunWindowsHost({"-e", create}, run);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  run.offeredToken = std::string(48, '0');
  r = wine::RunWindowsHost({"-e", create}, run);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[SCard] (0x8010001D)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pcsc1c::testing
