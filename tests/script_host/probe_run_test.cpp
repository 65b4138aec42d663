// End to end against the probe module: outputs written before a failure,
// events, default arguments, procedures, properties and teardown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "probe.h"
#include "process.h"

namespace pcsc1c::testing {
namespace {

// Runs short scripts through the host executable and compares stdout, stderr and exit code with
// expected text. Each table row is executed twice, first against the script module and then with
// --native against its twin, and stdout and exit code must agree between the two. A separate test
// reads the host's trace to check the order of teardown.
const std::string kHost = PCSC1C_HOST;

struct Case {
  const char* name;
  // When true, the statements after a failed one still run, as the "end" printed after two
  // rejected calls shows. The exit code is 1 even so.
  bool keepGoing;
  std::string script;
  std::string out;  // exactly
  std::string err;  // exactly
  int exitCode;
  // Where the Native API has no word for what the probe does (a failure
  // with no error, a class the module does not know), what --native
  // prints on stderr instead.
  std::optional<std::string> nativeErr = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the row's name in place of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProbeRuns : public ::testing::TestWithParam<Case> {};

// The same table through the probe's script entries and through its twin
// behind the Native API.
TEST_P(ProbeRuns, BehaveAsExpected) {
  const Case& c = GetParam();
  ExpectScriptRun(kHost, {{"--module", kProbe}, c.keepGoing, c.script, c.out, c.err, c.exitCode});
  // Only failures from here to the end of the test carry this label, which tells the native run
  // from the first one.
  SCOPED_TRACE("--native");
  ExpectScriptRun(kHost, {{"--native", "--module", kNativeProbe},
                          c.keepGoing,
                          c.script,
                          c.out,
                          c.nativeErr.value_or(c.err),
                          c.exitCode});
}

INSTANTIATE_TEST_SUITE_P(
    Script, ProbeRuns,
    ::testing::Values(
        Case{"OutputsSurviveAFailedCall", true,
             kNew + "r = \"old\"; x = p.WriteThenFail(r); Message(r); Message(x);",
             "written\n-2146435026\n" + kDone, "Error: Probe failed [Probe] (0x8010002E) at 2:18\n",
             1},
        Case{"ByValueArgumentsStayPutOnFailure", true,
             kNew + "r = \"old\"; p.WriteThenFail((r)); Message(r);", "old\n" + kDone,
             "Error: Probe failed [Probe] (0x8010002E) at 2:14\n", 1},
        Case{"FailureStopsTheScript", false, kNew + "p.WriteThenFail(r); Message(\"not reached\");",
             kDone, "Error: Probe failed [Probe] (0x8010002E) at 2:3\n", 1},
        Case{"EventsArePrintedWhenRaised", false,
             kNew + "Message(\"a\"); p.Raise(\"Src\", \"Name\", \"Data 1\"); Message(\"b\");"
                    " p.Raise(\"Монитор\", 2, \"\");",
             "a\nEvent: Src | Name | Data 1\nb\nEvent: Монитор | 2 | \n" + kDone, "", 0},
        Case{"DefaultsFillMissingArguments", false,
             kNew + "Message(p.Defaults(1)); Message(p.Defaults(1, , \"x\"));"
                    " Message(p.Defaults(\"a\", 2)); Message(p.Echo());",
             "1|10|d\n1|10|x\na|2|d\ndefault\n" + kDone, "", 0},
        Case{"RequiredArgumentsCannotBeLeftOut", true,
             kNew + "p.Defaults(); p.Defaults(, 2); Message(\"end\");", "end\n" + kDone,
             "Error: Argument 1 of Defaults cannot be left out [pcsc1c] (0x8002000F) at 2:3\n"
             "Error: Argument 1 of Defaults cannot be left out [pcsc1c] (0x8002000F) at 2:17\n",
             1},
        // Booleans reach a component as the host's automation booleans.
        Case{"BooleansArriveAsMinusOneAndZero", false,
             kNew + "Message(p.Defaults(Истина, Ложь, True));", "-1|0|-1\n" + kDone, "", 0},
        Case{"ProcedureWithoutReturnValue", false, kNew + "x = p.Proc(r); Message(r); Message(x);",
             "from proc\n\n" + kDone, "", 0},
        Case{"PropertiesReadAndWrite", false,
             kNew + "p.Value = 5; Message(p.Value); p.Value = \"t\"; v = p.Value; Message(v);"
                    " Message(p.ReadOnly);",
             "5\nt\n7\n" + kDone, "", 0},
        Case{"PropertyFailures", true,
             kNew + "x = p.Broken; p.Broken = 1; p.ReadOnly = 1; y = p.value; Message(x);",
             "-2147467259\n" + kDone,
             "Error: Cannot read [Probe] (0x80004005) at 2:7\n"
             "Error: Cannot write property Broken [pcsc1c] (0x80070057) at 2:17\n"
             "Error: Property is not writable: ReadOnly [pcsc1c] (0x80020003) at 2:31\n"
             "Error: Property not found: value [pcsc1c] (0x80020006) at 2:51\n",
             1,
             // SetPropVal answers false without AddError: no code but E_FAIL.
             "Error: Cannot read [Probe] (0x80004005) at 2:7\n"
             "Error: Cannot write property Broken [pcsc1c] (0x80004005) at 2:17\n"
             "Error: Property is not writable: ReadOnly [pcsc1c] (0x80020003) at 2:31\n"
             "Error: Property not found: value [pcsc1c] (0x80020006) at 2:51\n"},
        Case{"CreationFailureUsesTheModuleRecord", false, "x = New(\"AddIn.Nope\");", "",
             "Error: Class not registered [ProbeModule] (0x80040154) at 1:5\n", 1,
             // GetClassObject answers 0 and says nothing more.
             "Error: Cannot create component AddIn.Nope [pcsc1c] (0x80040111) at 1:5\n"},
        Case{"NewNeedsText", false, "x = New(5);", "",
             "Error: New expects a ProgID string, such as \"AddIn.Crypto\" [pcsc1c] "
             "(0x80020005) at 1:5\n",
             1},
        Case{"EveryComponentIsShutDown", false,
             "a = New(\"AddIn.Probe\"); b = New(\"AddIn.Probe\"); a = 1; b = a; Message(b);",
             "1\n" + kDone + kDone, "", 0},
        Case{"ObjectsCanBeCopiedAndShown", false,
             kNew + "q = p; q.Value = 3; Message(p.Value); Message(q);", "3\nAddIn.Probe\n" + kDone,
             "", 0}));

// Checks teardown by the position of lines in the trace, which the host writes to stderr. Two
// components are created, p by kNew and q here, so a reference left on either would show.
TEST(ProbeTrace, ModuleCanUnloadOnceEverythingIsReleased) {
  const ProcessResult r =
      RunProcess(kHost, {"--trace", "--module", kProbe, "-e", kNew + "q = New(\"AddIn.Probe\");"});
  EXPECT_EQ(r.exitCode, 0);
  // The text includes the S_OK answer, which the probe module gives only when its count of living
  // objects is zero.
  const std::size_t unload = r.err.find("trace: DllCanUnloadNow() -> S_OK (can unload)\n");
  // Stops here if the line is absent, because npos is the largest size_t and would let the order
  // comparison below pass for nothing.
  ASSERT_NE(unload, std::string::npos) << r.err;
  // Both components were given back before the question was asked.
  const std::size_t lastRelease = r.err.rfind("trace: IInitDone::Release() -> 0\n");
  // rfind picks the last release that reached zero, so the comparison covers the later of the two
  // components.
  ASSERT_NE(lastRelease, std::string::npos) << r.err;
  EXPECT_LT(lastRelease, unload);
  // Shows that the module asked the host for its event interface and got it, the step on which the
  // probe's Init depends.
  EXPECT_NE(r.err.find("trace: <- Connection::QueryInterface(IID_IAsyncEvent) -> S_OK\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace pcsc1c::testing
