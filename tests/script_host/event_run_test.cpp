// External events reaching the script's ВнешнееСобытие handler: from the
// probe module, which raises them on request, and from the monitoring
// component on the virtual readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "probe.h"
#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kRig = PCSC1C_RIG;
const std::string kExamples = PCSC1C_EXAMPLES;

struct Case {
  const char* name;
  bool keepGoing;
  std::string script;
  std::string out;  // exactly
  std::string err;  // exactly
  int exitCode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProbeEvents : public ::testing::TestWithParam<Case> {};

// Through the probe's script entries and through its Native API twin.
TEST_P(ProbeEvents, ReachTheHandler) {
  const Case& c = GetParam();
  ExpectScriptRun(kHost, {{"--module", kProbe}, c.keepGoing, c.script, c.out, c.err, c.exitCode});
  SCOPED_TRACE("--native");
  ExpectScriptRun(
      kHost,
      {{"--native", "--module", kNativeProbe}, c.keepGoing, c.script, c.out, c.err, c.exitCode});
}

const std::string kHandler =
    "Процедура ВнешнееСобытие(Источник, Событие, Данные)\n"
    "  Сообщить(\"handler: \" + Источник + \"/\" + Событие + \"/\" + Данные);\n"
    "КонецПроцедуры\n";

// kDone comes after the script ended: no handler runs then, so it is
// printed.
INSTANTIATE_TEST_SUITE_P(
    Script, ProbeEvents,
    ::testing::Values(
        // The event arrives during the call and is handled before the next
        // statement.
        Case{"HandledBetweenStatements", false,
             kHandler + "p = Новый(\"AddIn.Probe\"); p.Raise(\"Src\", \"Name\", \"1\"); "
                        "Сообщить(\"next\");",
             "handler: Src/Name/1\nnext\n" + kDone, "", 0},
        Case{"EnglishHandler", false,
             "Procedure ExternalEvent(Source, Event, Data) Message(Event + \"=\" + Data); "
             "EndProcedure\n"
             "p = New(\"AddIn.Probe\"); p.Raise(\"S\", \"E\", \"D\");",
             "E=D\n" + kDone, "", 0},
        // The handler sees the module's variables.
        Case{
            "HandlerSeesModuleVariables", false,
            "Перем Счет;\nПроцедура ВнешнееСобытие(Ист, Соб, Дан) Счет = Счет + 1; КонецПроцедуры\n"
            "Счет = 0; p = Новый(\"AddIn.Probe\"); p.Raise(\"a\", \"b\", \"c\");"
            " p.Raise(\"a\", \"b\", \"c\"); Ждать(1); Сообщить(Счет);",
            "2\n" + kDone, "", 0},
        // A failure inside the handler ends that call only: the next event
        // is handled, the script goes on, and the exit code tells.
        Case{"FailureInTheHandlerEndsOnlyThatCall", false,
             "Процедура ВнешнееСобытие(Ист, Событие, Дан)\n"
             "  Если Событие = \"bad\" Тогда p.Nope(); КонецЕсли;\n"
             "  Сообщить(\"handled \" + Событие);\n"
             "КонецПроцедуры\n"
             "Перем p;\np = Новый(\"AddIn.Probe\"); p.Raise(\"s\", \"bad\", \"\");"
             " p.Raise(\"s\", \"good\", \"\"); Сообщить(\"script goes on\");",
             "handled good\nscript goes on\n" + kDone,
             "Error: Method not found: Nope [pcsc1c] (0x80020006) at 2:32\n", 1},
        // An event inside Попытка is not the Попытка's to catch.
        Case{"HandlerFailureIsNotCaughtByTheScriptsTry", false,
             "Процедура ВнешнееСобытие(Ист, Соб, Дан) ВызватьИсключение \"в обработчике\"; "
             "КонецПроцедуры\n"
             "p = Новый(\"AddIn.Probe\");\n"
             "Попытка p.Raise(\"s\", \"e\", \"\"); Сообщить(\"inside\");"
             " Исключение Сообщить(\"caught\"); КонецПопытки;",
             "inside\n" + kDone, "Error: в обработчике [pcsc1c] (0x80004005) at 1:41\n", 1},
        // A handler with another number of parameters is just a procedure.
        Case{"OtherSignatureIsNotAHandler", false,
             "Процедура ВнешнееСобытие(А) КонецПроцедуры\n"
             "p = Новый(\"AddIn.Probe\"); p.Raise(\"S\", \"E\", \"D\");",
             "Event: S | E | D\n" + kDone, "", 0}));

// The card reader example on the virtual readers of the demo: monitoring
// reports the two cards already inserted, and the handler connects to each
// and reads its UID; under --native with no message pump, the events
// coming from the monitoring thread itself.
TEST(RigEvents, CardReaderExampleReadsEveryInsertedCard) {
  for (const HostPath& path : HostPaths()) {
    for (const char* example : {"card-reader.1c", "card-reader-en.1c"}) {
      SCOPED_TRACE(path.name);
      const ProcessResult r =
          RunProcess(kRig, WithHost({"run", "--config", kExamples + "/demo-rig.conf", "--"}, kHost,
                                    path, {kExamples + "/" + example}));
      EXPECT_EQ(r.exitCode, 0) << example << "\n" << r.err;
      EXPECT_EQ(r.err, "") << example;
      for (const char* uid : {"  UID 04A1B2C3\n", "  UID 11223344\n"}) {
        EXPECT_NE(r.out.find(uid), std::string::npos) << example << ": " << uid << "in\n" << r.out;
      }
      const std::string total =
          std::string(example) == "card-reader.1c" ? "Прочитано карт: 2\n" : "Cards read: 2\n";
      EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
    }
  }
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The monitoring example as the demo runs it: monitoring reports the card
// put in before, capture takes it, and once the rig pulls it out both
// report that; after ОстановитьМониторинг nothing more comes (an event
// then would print after "monitoring stopped", and under --native an
// event after Done fails the run). Monitoring and capture report in
// either order, so the lines are compared as a set, the last one apart.
TEST(RigEvents, MonitorExampleSeesTheCaptureAndNothingAfterTheStop) {
  const std::string reader = "ACS ACR38U-CCID 00 00";
  const std::vector<std::string> expected = SortedLines(
      "monitoring and capture running\n"
      "reader appeared: ACS ACR122U PICC Interface 00 00\n"
      "card inserted into ACS ACR122U PICC Interface 00 00, ATR 3B8A8001803180665643415244312F\n"
      "reader appeared: ACS ACR122U PICC Interface 00 01\n"
      "reader appeared: " +
      reader + "\ncard inserted into " + reader +
      ", ATR 3B6F00\n"
      "reader appeared: ACS ACR38U-CCID 00 01\n"
      "reader appeared: HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard "
      "Reader] 00 00\n"
      "card inserted into HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard "
      "Reader] 00 00, ATR 3B021450\n"
      "reader appeared: HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard "
      "Reader] 00 01\n"
      "reader appeared: ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00\n"
      "reader appeared: ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 01\n"
      "captured the card in " +
      reader + "\ncard removed from " + reader + "\nreleased the card in " + reader + "\n");
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    // The card goes in first; the rig takes it out once the capture is
    // reported, and the script ends when both components saw it go.
    const std::string session = "out=$(mktemp) || exit 1\n'" + kRig + "' insert '" + reader +
                                "' generic atr=3B6F00 >/dev/null || exit 1\n'" + kHost + "'" +
                                ShellOptions(path) + " '" + kExamples +
                                "/monitor.1c' >\"$out\" &\n"
                                "host=$!\n"
                                "n=0\n"
                                "until grep -q 'captured the card' \"$out\" || [ $n -ge 400 ]; do\n"
                                "  sleep 0.05; n=$((n+1))\n"
                                "done\n'" +
                                kRig + "' remove '" + reader +
                                "' >/dev/null\n"
                                "wait $host; rc=$?\n"
                                "cat \"$out\"; rm -f \"$out\"; exit $rc\n";
    const ProcessResult r = RunProcess(
        kRig, {"run", "--config", kExamples + "/demo-rig.conf", "--", "sh", "-c", session});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    const std::string last = "monitoring stopped\n";
    ASSERT_GE(r.out.size(), last.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
    EXPECT_EQ(SortedLines(r.out.substr(0, r.out.size() - last.size())), expected) << r.out;
  }
}

}  // namespace
}  // namespace pcsc1c::testing
