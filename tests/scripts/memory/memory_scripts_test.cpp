// The personalisation scripts through pcsc1c on the rig, one run per reader
// path and card: the same script must print the same story on every path,
// but for what the path itself decides (the card type only the vendor
// libraries report, and how each one words a refusal of the card).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "rig/rig.h"
#include "script_host/process.h"
#include "script_host/pulled_card.h"
#include "vcard/card_registry.h"

namespace pcsc1c::testing {
namespace {

// The four paths come from macros the build has to define as string literals; the file does not
// compile without them. kHost runs the scripts and kRig wraps it with the simulated readers and
// cards.
const std::string kHost = PCSC1C_HOST;
const std::string kRig = PCSC1C_RIG;
const std::string kScripts = PCSC1C_MEMORY_SCRIPTS;
const std::string kExamples = PCSC1C_EXAMPLES;

// A file that cannot be opened gives empty text and no error, so a wrong path shows up only later,
// when the output of the script is compared.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a path answers in its own words.
struct PathWords {
  // Kept as text because it is pasted into the story as printed. The ACS paths print 0 for both
  // cards, the other two print 2 for the SLE4442 and 1 for the SLE4428.
  const char* type_sle4442;
  const char* type_sle4428;
  // A write over a protected byte, and a write on a blocked card.
  const char* protected_write;
  // Used for the last write of each story, made after the wrong PINs have blocked the card.
  // Omnikey and SCM word this one alike and differ only in protected_write.
  const char* blocked_write;
};

// ACS readers return the card's status word, which the component reports
// as an unexpected answer; the vendor libraries have result codes of their own.
constexpr PathWords kAcs = {"0", "0", "Unexpected response received from token",
                            "Unexpected response received from token"};
constexpr PathWords kOmnikey = {"2", "1", "Insufficient privileges for card access",
                                "PIN code is blocked"};
constexpr PathWords kScm = {"2", "1", "Protected area of the card was accessed",
                            "PIN code is blocked"};

// One row of the test table. The script name also decides which story is expected, select_type
// becomes the second argument of the script's entry procedure, and words points at one of the
// constants above.
struct Path {
  const char* name;
  const char* script;
  const char* reader;
  bool select_type;
  const PathWords* words;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct, which are mostly pointers.
void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

// Rows come in pairs on one reader model: slot 00 00 goes with the SLE4442 script and slot 00 01
// with the SLE4428 script. Only the two plain ACR38U rows leave the card type unselected. A new
// row needs a name of its own, since the names become test names.
const Path kPaths[] = {
    {"Acr38Sle4442", "sle4442.1c", "ACS ACR38U 00 00", false, &kAcs},
    {"Acr38Sle4428", "sle4428.1c", "ACS ACR38U 00 01", false, &kAcs},
    {"CcidSle4442", "sle4442.1c", "ACS CCID USB Reader 00 00", true, &kAcs},
    {"CcidSle4428", "sle4428.1c", "ACS CCID USB Reader 00 01", true, &kAcs},
    {"OmnikeySle4442", "sle4442.1c", "OMNIKEY CardMan 3121 00 00", true, &kOmnikey},
    {"OmnikeySle4428", "sle4428.1c", "OMNIKEY CardMan 3121 00 01", true, &kOmnikey},
    {"ScmSle4442", "sle4442.1c", "SCM Microsystems Inc. SCR3310 00 00", true, &kScm},
    {"ScmSle4428", "sle4428.1c", "SCM Microsystems Inc. SCR3310 00 01", true, &kScm},
    // The same paths on readers named as pcsc-lite names them.
    {"Acr38CcidSle4442", "sle4442.1c", "ACS ACR38U-CCID 00 00", true, &kAcs},
    {"Acr38CcidSle4428", "sle4428.1c", "ACS ACR38U-CCID 00 01", true, &kAcs},
    {"Acr39uSle4442", "sle4442.1c", "ACS ACR39U ICC Reader 00 00", true, &kAcs},
    {"Acr39uSle4428", "sle4428.1c", "ACS ACR39U ICC Reader 00 01", true, &kAcs},
    {"HidOmnikeySle4442", "sle4442.1c", "HID Global OMNIKEY 3x21 Smart Card Reader 00 00", true,
     &kOmnikey},
    {"HidOmnikeySle4428", "sle4428.1c", "HID Global OMNIKEY 3x21 Smart Card Reader 00 01", true,
     &kOmnikey},
    {"IdentivSle4442", "sle4442.1c", "Identiv SCR3500 A Contact Reader 00 00", true, &kScm},
    {"IdentivSle4428", "sle4428.1c", "Identiv SCR3500 A Contact Reader 00 01", true, &kScm},
};

// Rebuilds the sentence the script prints for a caught error, for example "Ошибка при вызове
// метода контекста (ЗаписьДанных): Token access denied". It adds no newline, so the stories place
// their own.
std::string Failed(const std::string& method, const std::string& text) {
  return "Ошибка при вызове метода контекста (" + method + "): " + text;
}

// The expected output, line by line, in the order the script acts on the card. A mask bit is 1
// while its byte is writable: all 32 bits set print as -1, and clearing bits 0-3 for the protected
// bytes gives FFFFFFF0, printed as -16. Asking to unprotect leaves -16, as protection is
// permanent. The old PIN costs one attempt, but the new PIN restores the count, so the block comes
// exactly at the third wrong PIN that follows.
std::string Sle4442Story(const PathWords& w) {
  const std::string invalid = "Invalid parameter";
  return "ATR 3B04A2131091, memory card type " + std::string(w.type_sle4442) +
         "\n"
         "read all: 256 bytes A2131091...FFFFFFFF\n"
         "write without the PIN: " +
         Failed("ЗаписьДанных", "Token access denied") +
         "\n"
         "PIN presented\n"
         "write all 256 bytes: read back equal\n"
         "write 16 bytes at 120: read back equal\n"
         "protection mask: -1\n"
         "mask after protecting bytes 0-3: -16\n"
         "write over protected byte 2: " +
         Failed("ЗаписьДанных", w.protected_write) +
         "\n"
         "bytes 0-5 now 000102030405\n"
         "mask after asking to unprotect: -16\n"
         "PIN changed\n"
         "write after a new Connect: " +
         Failed("ЗаписьДанных", "Token access denied") +
         "\n"
         "old PIN: " +
         Failed("ПредъявитьPIN", "Token access code is incorrect") +
         "\n"
         "new PIN presented\n"
         "read past the end: " +
         Failed("ЧтениеДанных", invalid) +
         "\nwrite past the end: " + Failed("ЗаписьДанных", invalid) +
         "\nnegative length: " + Failed("ЧтениеДанных", invalid) +
         "\nPIN of two bytes: " + Failed("ПредъявитьPIN", invalid) +
         "\nodd hex data: " + Failed("ЗаписьДанных", invalid) +
         "\nnon-hex data: " + Failed("ЗаписьДанных", invalid) +
         "\n"
         "card after bad input: read back equal\n"
         "wrong PIN 1: " +
         Failed("ПредъявитьPIN", "Token access code is incorrect") +
         "\nwrong PIN 2: " + Failed("ПредъявитьPIN", "Token access code is incorrect") +
         "\nwrong PIN 3: " + Failed("ПредъявитьPIN", "Token access code is blocked") +
         "\nright PIN on the blocked card: " +
         Failed("ПредъявитьPIN", "Token access code is blocked") +
         "\nwrite on the blocked card: " + Failed("ЗаписьДанных", w.blocked_write) +
         "\n"
         "the blocked card still reads: 00010203\n";
}

// The SLE4428 counterpart, where protection is asked byte by byte and -1 means protected. Byte
// 1022 reads as protected until the PIN is presented, then as 0. In the data written here byte n
// holds n + 7, so bytes 3-7 are 0A to 0E and the last line reads 07 to 0A from byte 0. The refused
// write over byte 5 must leave 0C there.
std::string Sle4428Story(const PathWords& w) {
  const std::string invalid = "Invalid parameter";
  std::string wrong;
  // This card allows eight attempts: seven answers say the code is incorrect, and the eighth,
  // added further down, already says it is blocked. Each line carries its own newline, so the
  // block can be inserted whole.
  for (int n = 1; n <= 7; ++n) {
    wrong += "wrong PIN " + std::to_string(n) + ": " +
             Failed("ПредъявитьPIN", "Token access code is incorrect") + "\n";
  }
  return "ATR 3B0492231091, memory card type " + std::string(w.type_sle4428) +
         "\n"
         "read all: 1021 bytes C0C1C2C3...FFFFFFFF\n"
         "byte 1022 protected before the PIN: -1\n"
         "write without the PIN: " +
         Failed("ЗаписьДанных", "Token access denied") +
         "\n"
         "PIN presented\n"
         "byte 1022 protected after the PIN: 0\n"
         "write 600 bytes: read back equal\n"
         "read across the chunk ends: read back equal\n"
         "byte 5 protected: 0\n"
         "byte 5 protected after ProtectByte: -1\n"
         "write over protected byte 5: " +
         Failed("ЗаписьДанных", w.protected_write) +
         "\n"
         "bytes 3-7 now 0A0B0C0D0E\n"
         "byte 6 protected: 0\n"
         "PIN changed\n"
         "write after a new Connect: " +
         Failed("ЗаписьДанных", "Token access denied") +
         "\n"
         "old PIN: " +
         Failed("ПредъявитьPIN", "Token access code is incorrect") +
         "\n"
         "new PIN presented\n"
         "read past the data: " +
         Failed("ЧтениеДанных", invalid) +
         "\nwrite past the data: " + Failed("ЗаписьДанных", invalid) +
         "\nnegative length: " + Failed("ЧтениеДанных", invalid) +
         "\nIsByteProtected at 1024: " + Failed("ЗащищенБайт", invalid) +
         "\nPIN of three bytes: " + Failed("ПредъявитьPIN", invalid) +
         "\nodd hex data: " + Failed("ЗаписьДанных", invalid) +
         "\nnon-hex data: " + Failed("ЗаписьДанных", invalid) +
         "\n"
         "card after bad input: read back equal\n" +
         wrong + "wrong PIN 8: " + Failed("ПредъявитьPIN", "Token access code is blocked") +
         "\nright PIN on the blocked card: " +
         Failed("ПредъявитьPIN", "Token access code is blocked") +
         "\nwrite on the blocked card: " + Failed("ЗаписьДанных", w.blocked_write) +
         "\n"
         "the blocked card still reads: 0708090A\n";
}

class PersonalisationScript : public ::testing::TestWithParam<Path> {};

TEST_P(PersonalisationScript, TellsTheSameStoryOnEveryPath) {
  const Path& path = GetParam();
  // The file only defines the procedure, and the call appended here starts it with the reader name
  // and the type selection. The newline in front keeps the call off the file's last line, which
  // may lack a line end or be a comment.
  const std::string script = ReadFile(kScripts + "/" + path.script) + "\nПерсонализация(\"" +
                             path.reader + "\", " + (path.select_type ? "Истина" : "Ложь") + ");\n";
  // The name is a plain char pointer, so it is turned into a string to compare the text and not
  // the addresses.
  const bool sle4442 = std::string(path.script) == "sle4442.1c";
  for (const HostPath& host : HostPaths()) {
    SCOPED_TRACE(host.name);
    // The rig is started anew for each host path. The story ends with a changed PIN and a blocked
    // card, so a second host on the same card could not tell it from the beginning. What follows
    // "--" is the command run inside the rig.
    const ProcessResult r =
        RunProcess(kRig, WithHost({"run", "--config", kScripts + "/memory-rig.conf", "--"}, kHost,
                                  host, {"-e", script}));
    // The entire output is compared, so an extra, missing or reordered line fails. The error
    // stream and exit code are checked as well, because a script could print everything and still
    // end badly.
    EXPECT_EQ(r.out, sle4442 ? Sle4442Story(*path.words) : Sle4428Story(*path.words));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PersonalisationScript, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& p) {
                           // Test names may hold only letters, digits and underscores, which is
                           // why rows carry a short name and the reader name, with its spaces and
                           // dots, is not used here.
                           return std::string(p.param.name);
                         });

// PINs travel as arguments; a traced run shows their size and nothing of
// their value, whether the card takes them, refuses them or they never
// reach it, while the other arguments are shown as they are.
TEST(MemoryCardTrace, ShowsPinsBySizeOnly) {
  struct Case {
    const char* progId;
    const char* reader;
    // The three PINs of a card have one length, so they are traced with the same size text; only
    // badPin differs. The whole trace is searched for each of them, so pick digits that do not
    // turn up elsewhere in it.
    const char* pin;
    const char* newPin;
    const char* wrongPin;
    const char* badPin;  // of the other card's length: refused before the card
  };
  const Case cases[] = {
      {"AddIn.PCSCCard_SLE4442", "ACS ACR38U 00 00", "A1B2C3", "D4E5F6", "0A0B0C", "5A6B"},
      {"AddIn.PCSCCard_SLE4428", "ACS ACR38U 00 01", "A1B2", "C3D4", "0E0F", "5A6B7C"},
  };
  for (const Case& c : cases) {
    // Both refused PINs are presented inside a try block that prints the error. The script
    // therefore runs on after the first refusal and ends with exit code 0.
    const std::string tryPin = "Попытка Карта.ПредъявитьPIN(\"";
    const std::string report = "\"); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;";
    const std::string script =
        "Карта = Новый(\"" + std::string(c.progId) + "\"); Карта.ИмяРидера = \"" + c.reader +
        "\"; Карта.Подключиться();"
        "Карта.ПредъявитьPIN(\"" +
        c.pin + "\"); Карта.СменитьPIN(\"" + c.newPin + "\"); Карта.ЧтениеДанных(0, 4);" + tryPin +
        c.wrongPin + report + tryPin + c.badPin + report;
    for (const HostPath& host : HostPaths()) {
      SCOPED_TRACE(host.name);
      const ProcessResult r =
          RunProcess(kRig, WithHost({"run", "--config", kScripts + "/memory-rig.conf", "--"}, kHost,
                                    host, {"--trace", "-e", script}));
      EXPECT_EQ(r.exitCode, 0) << c.progId << "\n" << r.err;
      // The wrong PIN gets the card's refusal and the PIN of the wrong length gets the component's
      // own. Nothing else in the script prints, so standard output holds these two lines while the
      // trace is looked for in the error stream.
      EXPECT_EQ(r.out, Failed("ПредъявитьPIN", "Token access code is incorrect") + "\n" +
                           Failed("ПредъявитьPIN", "Invalid parameter") + "\n")
          << c.progId;
      for (const char* secret : {c.pin, c.newPin, c.wrongPin, c.badPin}) {
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in\n" << r.err;
      }
      // Two hex digits make a byte: "A1B2C3" has six and gives "<3 bytes>".
      const auto bySize = [](const char* hex) {
        return "<" + std::to_string(std::string(hex).size() / 2) + " bytes>";
      };
      const std::string pin = bySize(c.pin);
      const std::string badPin = bySize(c.badPin);
      // Methods 10, 11 and 12 are presenting the PIN, changing it and reading data, as the script
      // calls them. Both refusals trace the same result, -2147467259, which is 80004005 as a
      // signed 32-bit number; only the size tells them apart, such as <3 bytes> against <2 bytes>.
      // The read shows its 0 and 4 in full.
      const std::string shown[] = {
          "::CallAsFunc(10, [" + pin + "]) -> 1, [" + pin + "], S_OK",
          "::CallAsFunc(11, [" + pin + "]) -> 1, [" + pin + "], S_OK",
          "::CallAsFunc(10, [" + pin + "]) -> -2147467259, [" + pin + "], S_FALSE",
          "::CallAsFunc(10, [" + badPin + "]) -> -2147467259, [" + badPin + "], S_FALSE",
          "::CallAsFunc(12, [0, 4]) -> 1, [0, 4], S_OK",
      };
      for (const std::string& line : shown) {
        // The lines above are written once in the function-call form, and this turns each into the
        // form expected for the current host path.
        const std::string traced = AsStatementLine(line, host);
        EXPECT_NE(r.err.find(traced), std::string::npos) << traced << "\nnot in\n" << r.err;
      }
    }
  }
}

// The two memory-card examples as tools/demo-session runs them: the demo's
// rig, with the cards put into the ACR38U-CCID reader just before.
TEST(MemoryCardExamples, RunOnTheDemoRig) {
  struct Example {
    const char* file;
    const char* insert;
    // A std::string and not a char pointer, because the expected text is joined at run time from
    // literals and the shared error prefix.
    std::string out;
  };
  // Ends at the open bracket; each use goes on with the method name and closes it.
  const std::string caught = "caught: Ошибка при вызове метода контекста (";
  // The bytes given as memory= are the start of the card, and the SLE4442 example shows FF behind
  // them. Each expected text depends on exactly these bytes, so change both together.
  const Example examples[] = {
      {"sle4442.1c", "'ACS ACR38U-CCID 00 00' sle4442 reader=ccid memory=A2131091",
       "ATR 3B04A2131091, bytes 0-7: A2131091FFFFFFFF\n" + caught +
           "ПредъявитьPIN): Token access code is incorrect\n"
           "bytes 32-36: 48656C6C6F\n"
           "protection mask before: -1\n"
           "protection mask after: -16\n"
           "PIN changed\n"},
      {"sle4428.1c", "'ACS ACR38U-CCID 00 01' sle4428 reader=ccid memory=C0C1C2C3",
       "ATR 3B0492231091, bytes 0-3: C0C1C2C3\n"
       "byte 1022 protected before the PIN: -1\n"
       "byte 1022 protected after the PIN: 0\n"
       "300 bytes written from byte 100 and read back: the same\n"
       "byte 0 protected: -1, byte 1 protected: 0\n" +
           caught +
           "ЗаписьДанных): Unexpected response received from token\n"
           "bytes 0-3 still: C0C1C2C3\n"
           "PIN changed\n"},
  };
  for (const HostPath& host : HostPaths()) {
    for (const Example& e : examples) {
      // The rig runs a single command, so a shell joins the two steps. With && the example starts
      // only after the card is in, and the output of the insert is dropped to leave only the
      // example's own. The single quotes keep paths and reader names with spaces in one piece.
      const std::string session = "'" + kRig + "' insert " + e.insert + " >/dev/null && '" + kHost +
                                  "'" + ShellOptions(host) + " '" + kExamples + "/" + e.file + "'";
      // Each pair of example and host path gets a fresh rig, since both examples change the PIN
      // and write to the card.
      const ProcessResult r = RunProcess(
          kRig, {"run", "--config", kExamples + "/demo-rig.conf", "--", "sh", "-c", session});
      EXPECT_EQ(r.out, e.out) << e.file << " " << host.name;
      EXPECT_EQ(r.err, "") << e.file << " " << host.name;
      EXPECT_EQ(r.exitCode, 0) << e.file << " " << host.name;
    }
  }
}

// A long write that loses its card after the first chunk fails, the same
// object connects again once the card is back (the script retries while
// the slot is empty or the service has not yet seen the card go), and the
// chunk written before the pull is on the card, the rest as it was.
TEST(MemoryCardPull, ACardPulledBetweenTwoChunksFailsTheWriteAndTheObjectConnectsAgain) {
  // firmware chooses both the reader the script names and the reader option the simulated card is
  // created with, so the two cannot disagree.
  struct Case {
    const char* type;
    const char* firmware;
    const char* progId;
    const char* pin;
    bool selectType;
    int length;
    // Bytes of the first chunk: an SLE4428 on ACS readers takes 255 a
    // command, an SLE4442's whole-card write goes in halves.
    int kept;
  };
  // The 600 bytes need three commands of 255, 255 and 90, so 255 remain after the first. The 256
  // bytes go as 128 and 128, so 128 remain.
  const Case cases[] = {
      {"sle4428", "acr38", "AddIn.PCSCCard_SLE4428", "FFFF", false, 600, 255},
      {"sle4442", "ccid", "AddIn.PCSCCard_SLE4442", "FFFFFF", true, 256, 128},
  };
  // Here the rig lives in the test process and only the host is a child. The variable must be set
  // before the host starts, because the child inherits it and pcsc-lite clients take their socket
  // from it.
  setenv("PCSCLITE_CSOCK_NAME", rig::ProcessSocketPath().c_str(), 1);
  // The variable hides the namespace of the same name from here on, yet rig::ParseConfig still
  // works: a name in front of :: is looked up among namespaces and types only.
  rig::Rig rig(rig::ParseConfig("reader \"ACS CCID USB Reader\"\nreader \"ACS ACR38U\"\n"));
  rig.Start();
  for (const Case& c : cases) {
    const std::string reader =
        std::string(c.firmware) == "ccid" ? "ACS CCID USB Reader 00 00" : "ACS ACR38U 00 00";
    const std::string select = c.selectType ? "Карта.НастроитьРидерНаТипКарт();" : "";
    // The data is "5A" repeated length times. If the write succeeds after all, the script prints
    // "written" and the prefix check below fails. Reconnecting also reads one byte, since a
    // connect may succeed before the service has noticed the pull, and the loop gives up after 600
    // tries so the test cannot hang. The last read prints the whole written range.
    const std::string script =
        "Карта = Новый(\"" + std::string(c.progId) + "\"); Карта.ИмяРидера = \"" + reader + "\";" +
        select + "Карта.Подключиться(); Карта.ПредъявитьPIN(\"" + c.pin +
        "\");"
        "Данные = \"\"; Для Номер = 1 По " +
        std::to_string(c.length) +
        " Цикл Данные = Данные + \"5A\"; КонецЦикла;"
        "Попытка Карта.ЗаписьДанных(0, Данные); Сообщить(\"written\");"
        "Исключение Сообщить(\"pulled: \" + ОписаниеОшибки()); КонецПопытки;"
        "Подключена = Ложь; Попыток = 0;"
        "Пока НЕ Подключена И Попыток < 600 Цикл"
        "  Попытка Карта.Подключиться(); Карта.ЧтениеДанных(0, 1); Подключена = Истина;"
        "  Исключение Ждать(50); Попыток = Попыток + 1; КонецПопытки;"
        "КонецЦикла;"
        "Сообщить(?(Подключена, \"connected again\", \"the card did not come back\"));"
        "Карта.ЧтениеДанных(0, " +
        std::to_string(c.length) + "); Сообщить(Карта.ОтветКарты);";
    const std::size_t slot = rig.FindSlot(reader);
    // The wrapper counts only commands the predicate accepts and lets one of them through before
    // the pull. Selecting the type, presenting the PIN and reading are not counted.
    auto card = std::make_shared<PulledMidWrite>(
        vcard::CardRegistry::Builtin().Create(c.type, {{"reader", c.firmware}}), 1,
        [](const vcard::Bytes& command) {
          // The size is tested first so that a command of one byte or none is never indexed past
          // its end.
          return command.size() > 1 && command[0] == 0xFF && command[1] == 0xD0;
        });

    ProcessResult r;
    // The host runs inside the callback while the card is pulled and put back. Its result is
    // stored in a variable outside, because the return value only tells whether the pull took
    // place.
    const bool pulled = RunThroughAPull(rig, slot, card, [&] {
      r = RunProcess(kHost, {"-e", script});
    });
    // Without a pull the checks below would mean nothing, so the test stops here and shows what
    // the host printed.
    ASSERT_TRUE(pulled) << c.type << "\n" << r.out << r.err;
    // One rig serves both cases, so the slot is emptied before the next one.
    rig.Remove(slot);

    const std::string before = "pulled: Ошибка при вызове метода контекста (ЗаписьДанных): ";
    // Looking backwards from position 0 can match only at the start, so this is a starts-with
    // test. It has to be an ASSERT: substr below throws if the output is shorter than the prefix.
    ASSERT_EQ(r.out.rfind(before, 0), 0u) << c.type << "\n" << r.out;
    const std::string rest = r.out.substr(before.size());
    // For the SLE4428 this is 255 times 5A and 345 times FF, for the SLE4442 128 of each. An FF
    // among the first or a 5A among the rest means the chunk border is not where the case says.
    std::string expected;
    for (int i = 0; i < c.kept; ++i) expected += "5A";
    for (int i = c.kept; i < c.length; ++i) expected += "FF";
    // The wording of the failure, up to the first newline, is skipped and not checked. Without a
    // newline npos + 1 wraps to 0, the whole rest is compared and the check fails.
    EXPECT_EQ(rest.substr(rest.find('\n') + 1), "connected again\n" + expected + "\n") << c.type;
    EXPECT_EQ(r.err, "") << c.type;
    EXPECT_EQ(r.exitCode, 0) << c.type;
    // Prints the wording left unchecked above, so the log still shows what each reader answered.
    std::printf("%s on %s: %s", c.type, c.firmware, rest.substr(0, rest.find('\n') + 1).c_str());
  }
}

}  // namespace
}  // namespace pcsc1c::testing
