// End to end: the real pcsc1c binary loading the real module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;

// A crypto component and the DES test vector every case below builds on.
const std::string kCrypto = "c = New(\"AddIn.Crypto\");\n";
// The key and the plain text carry the script's own quotes, so they can be pasted in as arguments.
// The cipher text has none because it also serves as expected output; a case that passes it to the
// script adds the quotes.
const std::string kKey = "\"133457799BBCDFF1\"";
const std::string kPlain = "\"0123456789ABCDEF\"";
const std::string kCipher = "85E813540F0AB405";

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Far deeper than the stack holds when every level costs a recursion.
constexpr int kDeep = 20000;

// Output is compared exactly but errors by a piece, so a case may leave out the wording and pin
// only the code and position, as "[pcsc1c] (0x80020005) at 2:3" does.
struct Case {
  const char* name;
  std::vector<std::string> args;  // before the script
  std::string script;             // given with -e
  std::string out;                // stdout, exactly
  std::string err;                // a piece of stderr; empty: stderr must be empty
  // 0 is a run without failure. 1 means something failed while running, even when --keep-going
  // carried the script to its end. 2 means the script did not parse, so nothing ran.
  int exitCode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Some cases mark the two sides of one rule. Variable names ignore case, while a component's
// method names do not: c.Des is found and c.des is not. A bare variable receives a method's
// result, while the same variable in parentheses keeps its old value.
class HostRuns : public ::testing::TestWithParam<Case> {};

TEST_P(HostRuns, ProduceTheExpectedOutput) {
  const Case& c = GetParam();
  // The options are copied first and the script is appended behind -e, so a case lists only what
  // is special about its command line.
  std::vector<std::string> args = c.args;
  args.push_back("-e");
  args.push_back(c.script);
  const ProcessResult r = RunProcess(kHost, args);
  EXPECT_EQ(r.out, c.out);
  // An empty piece would be found in any text, so a case that expects silence needs its own exact
  // comparison.
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr was:\n" << r.err;
  }
  EXPECT_EQ(r.exitCode, c.exitCode) << "stderr was:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Script, HostRuns,
    ::testing::Values(
        Case{"RussianDesName",
             {},
             "c = New(\"AddIn.Crypto\"); c.ШифрованиеDes(\"133457799BBCDFF1\", "
             "\"0123456789ABCDEF\", -1, r); Message(r);",
             kCipher + "\n",
             "",
             0},
        Case{"DesDecryptsBack",
             {},
             kCrypto + "c.Des(" + kKey + ", \"" + kCipher + "\", 0, r); Message(r);",
             "0123456789ABCDEF\n",
             "",
             0},
        Case{"DesFromVariables",
             {},
             kCrypto + "k = " + kKey + "; d = " + kPlain +
                 "; e = -1;\n"
                 "c.Des(k, d, e, r); Message(r); Message(k); Message(d); Message(e);",
             kCipher + "\n133457799BBCDFF1\n0123456789ABCDEF\n-1\n",
             "",
             0},
        Case{"ParenthesesPassByValue",
             {},
             kCrypto + "r = \"untouched\"; c.Des(" + kKey + ", " + kPlain +
                 ", -1, (r)); Message(r);",
             "untouched\n",
             "",
             0},
        Case{"BareVariablePassesByReference",
             {},
             kCrypto + "r = \"untouched\"; c.Des(" + kKey + ", " + kPlain + ", -1, r); Message(r);",
             kCipher + "\n",
             "",
             0},
        Case{"ResultOfAMethodCall",
             {},
             kCrypto + "ok = c.MD5(\"616263\", digest); Message(ok); Message(digest);",
             "1\n900150983CD24FB0D6963F7D28E17F72\n",
             "",
             0},
        Case{"RussianMD5OfNothing",
             {},
             kCrypto + "c.ХешMD5(\"\", h); Сообщить(h);",
             "D41D8CD98F00B204E9800998ECF8427E\n",
             "",
             0},
        Case{"MessageOfEachKind",
             {},
             "Var unset; Message(unset); Message(42); Message(-7); Message(-2147483648);"
             " Message(\"say \"\"hi\"\"\"); Message(\"\"); Message(\"Привет\");",
             "\n42\n-7\n-2147483648\nsay \"hi\"\n\nПривет\n",
             "",
             0},
        Case{"RussianKeywordsInAnyCase",
             {},
             "к = НОВЫЙ(\"AddIn.Crypto\"); к.ХешMD5(\"616263\", х); СООБЩИТЬ(х); сообщить(1);"
             " Ждать(1); MESSAGE(2);",
             "900150983CD24FB0D6963F7D28E17F72\n1\n2\n",
             "",
             0},
        Case{"VariableNamesIgnoreCase",
             {},
             "Abc = 1; Message(aBC); Пер = \"п\"; Сообщить(пЕР); ABC = 2; Message(abc);",
             "1\nп\n2\n",
             "",
             0},
        Case{"DataHelperConversion",
             {},
             "h = New(\"AddIn.DataHelper\"); h.StringToValue(\"01000000\", n); Message(n);"
             " h.ЧислоВСтроку(s, 258); Message(s);",
             "1\n02010000\n",
             "",
             0},
        Case{"CommentsAndEmptyStatements",
             {},
             ";; // nothing here\nMessage(1); // trailing\n;\n// Message(2);\nMessage(3);",
             "1\n3\n",
             "",
             0},
        Case{"WaitThenContinue", {}, "Wait(1); Ждать(0); Message(\"done\");", "done\n", "", 0},

        // Failures in components.
        Case{"BadHexKeyStops",
             {},
             kCrypto + "Message(\"before\"); c.Des(\"XYZ\", " + kPlain +
                 ", -1, r); Message(\"after\");",
             "before\n",
             "Error: Invalid parameter [Hex2Bin] (0x80004005) at 2:22\n",
             1},
        Case{"KeepGoingAssignsTheCode",
             {"--keep-going"},
             kCrypto + "x = c.Des(\"XYZ\", " + kPlain +
                 ", -1, r); Message(x);"
                 " Message(\"after\"); c.Des(" +
                 kKey + ", " + kPlain + ", -1, r); Message(r);",
             "-2147467259\nafter\n" + kCipher + "\n",
             "Error: Invalid parameter [Hex2Bin] (0x80004005) at 2:7\n",
             1},
        Case{"KeepGoingReportsEveryFailure",
             {"--keep-going"},
             kCrypto + "c.Des(\"XYZ\", " + kPlain + ", -1, r); c.Nope(); Message(\"end\");",
             "end\n",
             "Error: Invalid parameter [Hex2Bin] (0x80004005) at 2:3\n"
             "Error: Method not found: Nope [pcsc1c] (0x80020006) at 2:44\n",
             1},
        Case{"KeepGoingFailureFirstThenSuccess",
             {"--keep-going"},
             kCrypto + "c.Nope(); c.MD5(\"\", h); Message(h);",
             "D41D8CD98F00B204E9800998ECF8427E\n",
             "Error: Method not found: Nope [pcsc1c] (0x80020006) at 2:3\n",
             1},
        Case{"KeepGoingWithoutFailure",
             {"--keep-going"},
             kCrypto + "c.MD5(\"\", h); Message(h);",
             "D41D8CD98F00B204E9800998ECF8427E\n",
             "",
             0},

        // Failures the host finds itself.
        Case{"UnknownMethod",
             {},
             kCrypto + "c.NoSuchMethod(1); Message(\"after\");",
             "",
             "Error: Method not found: NoSuchMethod [pcsc1c] (0x80020006) at 2:3\n",
             1},
        Case{"MethodNamesAreCaseSensitive",
             {},
             kCrypto + "c.des(" + kKey + ", " + kPlain + ", -1, r);",
             "",
             "Error: Method not found: des [pcsc1c] (0x80020006) at 2:3\n",
             1},
        Case{"UnknownProperty",
             {},
             kCrypto + "x = c.NoSuchProp;",
             "",
             "Error: Property not found: NoSuchProp [pcsc1c] (0x80020006) at 2:7\n",
             1},
        Case{
            "TooManyArguments",
            {},
            kCrypto + "c.MD5(\"\", r, 3);",
            "",
            "Error: Too many arguments for MD5: 3 given, 2 expected [pcsc1c] (0x8002000E) at 2:3\n",
            1},
        Case{"CallOnANonObject", {}, "x = 5; x.Des();", "", "[pcsc1c] (0x80020005) at 1:10\n", 1},
        Case{"ObjectAsArgument",
             {},
             kCrypto + "c.MD5(c, r);",
             "",
             "[pcsc1c] (0x80020005) at 2:3\n",
             1},
        Case{"UnknownProgId",
             {},
             "Message(\"start\"); x = New(\"AddIn.NoSuchThing\"); Message(\"after\");",
             "start\n",
             "Error: Cannot create component AddIn.NoSuchThing [pcsc1c] (0x80040111) at 1:23\n",
             1},
        Case{"SyntaxErrorRunsNothing",
             {},
             "Message(\"never\");\nMessage(2",
             "",
             "Syntax error: 2:10: expected ',' or ')'",
             2},

        // Nesting: refused before anything runs, at any depth.
        Case{"DeepParentheses",
             {},
             "Message(1); x = " + Repeat("(", kDeep) + "1" + Repeat(")", kDeep) + ";",
             "",
             "Syntax error: 1:217: expression nested too deeply",
             2},
        Case{"DeepMinusSigns",
             {},
             "Message(1); x = " + Repeat("-", kDeep) + "1;",
             "",
             "Syntax error: 1:217: expression nested too deeply",
             2},
        Case{"LongMemberChain",
             {},
             kCrypto + "x = c" + Repeat(".Des", kDeep) + ";",
             "",
             "Syntax error: 2:807: expression nested too deeply",
             2},
        Case{"DeepCallArguments",
             {},
             kCrypto + "c.MD5(" + Repeat("c.F(", kDeep) + Repeat(")", kDeep + 1) + ";",
             "",
             "Syntax error: 2:806: expression nested too deeply",
             2},
        Case{"DeepNew",
             {},
             "x = " + Repeat("New(", kDeep) + "\"AddIn.Crypto\"" + Repeat(")", kDeep) + ";",
             "",
             "Syntax error: 1:808: expression nested too deeply",
             2},
        // As deep as allowed, evaluated to the bottom: the innermost call
        // encrypts, every other one gets its result 1 as the mode and
        // decrypts.
        Case{"CallsNestedToTheLimit",
             {},
             kCrypto + "k = " + kKey + "; d = \"" + kCipher + "\";\n" +
                 Repeat("c.Des(k, d, ", 199) + "c.Des(k, d, -1, r)" + Repeat(", r)", 199) +
                 "; Message(r);",
             "0123456789ABCDEF\n",
             "",
             0},
        Case{"CallsNestedOnePastTheLimit",
             {},
             kCrypto + Repeat("c.Des(k, d, ", 200) + "c.Des(k, d, -1, r)" + Repeat(", r)", 200) +
                 ";",
             "",
             "Syntax error: 2:2406: expression nested too deeply",
             2},
        Case{"ModuleMissing",
             {"--module", "/nonexistent/libpcsc1c.so"},
             "Message(1);",
             "",
             "[pcsc1c] (0x8007007E)",
             1},

        // Tracing.
        Case{"TraceShowsTheCalls",
             {"--trace"},
             kCrypto + "c.Des(" + kKey + ", " + kPlain + ", -1, r); Message(r);",
             kCipher + "\n",
             "trace: ILanguageExtender::FindMethod(\"Des\") -> 0, S_OK\n",
             0}));

// Returns only stderr, where the trace goes. Standard output and the exit code are dropped, so a
// caller learns of a failed script from the trace text alone.
std::string TraceOf(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--trace"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("-e");
  args.push_back(script);
  return RunProcess(kHost, args).err;
}

// Covers loading, creating, calling and letting go in one run. The two Release lines count down on
// the same object, 1 and then 0, and only after that does the host ask whether the module can be
// unloaded and close it. Unloading earlier would leave live objects without their code.
TEST(HostTrace, FollowsTheLifeOfAComponent) {
  // The steps that end in an open bracket or quote, and the dlclose one, stop before a value this
  // test does not fix. The others include the result and the line end.
  const std::string trace =
      TraceOf(kCrypto + "c.Des(" + kKey + ", " + kPlain + ", -1, r); Message(r);");
  // Each step, in the order the host takes them.
  const std::vector<std::string> steps = {
      "trace: PCSC1C_CreateObject(\"AddIn.Crypto\", IID_IInitDone) -> S_OK\n",
      "trace: IInitDone::QueryInterface(IID_ILanguageExtender) -> S_OK\n",
      "trace: IInitDone::Init(connection) -> S_OK\n",
      "trace: IInitDone::GetInfo() -> [",
      "trace: ILanguageExtender::RegisterExtensionAs() -> \"",
      "trace: ILanguageExtender::FindMethod(\"Des\") -> 0, S_OK\n",
      "trace: ILanguageExtender::GetNParams(0) -> 4, S_OK\n",
      "trace: ILanguageExtender::HasRetVal(0) -> 1, S_OK\n",
      "trace: ILanguageExtender::CallAsFunc(0, [<8 bytes>, \"0123456789ABCDEF\", -1, "
      "empty]) -> 1, [<8 bytes>, \"0123456789ABCDEF\", -1, \"85E813540F0AB405\"], "
      "S_OK\n",
      "trace: IInitDone::Done() -> S_OK\n",
      "trace: ILanguageExtender::Release() -> 1\n",
      "trace: IInitDone::Release() -> 0\n",
      "trace: DllCanUnloadNow() -> S_OK (can unload)\n",
      "trace: dlclose(",
  };
  // Each search starts where the previous match ended, so the steps must appear in this order,
  // though other trace lines may stand between them.
  std::size_t at = 0;
  for (const std::string& step : steps) {
    const std::size_t found = trace.find(step, at);
    // ASSERT rather than EXPECT: after a miss, found is npos, and adding the step's length to it
    // would wrap around to a meaningless start for the next search.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\nin:\n"
                                        << trace;
    // Moving past the whole match keeps one trace line from satisfying two steps.
    at = found + step.size();
  }
  // The key is shown by its size only, in and out.
  EXPECT_EQ(trace.find("133457799BBCDFF1"), std::string::npos) << trace;
}

TEST(HostTrace, ShowsDefaultsForArgumentsLeftOut) {
  // MD5 takes two arguments and gets one here. The host asks for the default of the parameter with
  // index 1, receives empty and passes that in its place.
  const std::string trace = TraceOf(kCrypto + "c.MD5(\"\");");
  EXPECT_NE(trace.find("::GetParamDefValue(12, 1) -> empty, S_OK"), std::string::npos) << trace;
  // The digest still appears in the second slot after the call, although the script named no
  // variable to receive it.
  EXPECT_NE(trace.find("::CallAsFunc(12, [\"\", empty]) -> 1, "
                       "[\"\", \"D41D8CD98F00B204E9800998ECF8427E\"], S_OK"),
            std::string::npos)
      << trace;
}

TEST(HostTrace, ShowsTheErrorRecordOfAFailedCall) {
  // The key is not hexadecimal, so the trace gives its length in characters rather than bytes and
  // again keeps its text out.
  const std::string trace = TraceOf(kCrypto + "c.Des(\"XYZ\", " + kPlain + ", -1, r);");
  // A failed method comes back as S_FALSE with the error code as its value, -2147467259 for
  // 0x80004005. The result slot stays empty.
  EXPECT_NE(
      trace.find("-> -2147467259, [<3 characters>, \"0123456789ABCDEF\", -1, empty], S_FALSE\n"),
      std::string::npos)
      << trace;
  // The message is matched only up to its first words, so the rest of the error record may change
  // without breaking this test.
  EXPECT_NE(trace.find("trace: PCSC1C_GetErrorInfo() -> {\"Invalid parameter"), std::string::npos)
      << trace;
  // Even a stopped script lets go of its components.
  EXPECT_NE(trace.find("trace: IInitDone::Release() -> 0\n"), std::string::npos) << trace;
}

// The script succeeds, so any text on stderr would have to come from tracing that nobody asked
// for.
TEST(HostTrace, IsSilentWithoutTheOption) {
  const ProcessResult r = RunProcess(kHost, {"-e", kCrypto + "c.MD5(\"\", h); Message(h);"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "D41D8CD98F00B204E9800998ECF8427E\n");
}

// The three ways to hand over a script.
const std::string kInputScript =
    kCrypto + "c.Des(" + kKey + ", " + kPlain + ", -1, r);\nСообщить(r);\n";

// The lone dash names standard input, and the third argument of RunProcess is what the host reads
// there.
TEST(HostInput, ReadsTheScriptFromStandardInput) {
  const ProcessResult r = RunProcess(kHost, {"-"}, kInputScript);
  EXPECT_EQ(r.out, kCipher + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(HostInput, ReadsTheScriptFromAFile) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char path[] = "/tmp/pcsc1c_script_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed. The descriptor is closed here because the content is written
  // through a stream that opens the file again.
  close(fd);
  // A byte order mark and CRLF line ends, as a Windows editor saves them.
  std::string crlf = "\xEF\xBB\xBF";
  // Every newline gets a carriage return in front of it. The host has to skip both that and the
  // leading mark, or the first name and the line ends would not parse.
  for (char ch : kInputScript) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before the host opens it.
  std::ofstream(path, std::ios::binary) << crlf;
  const ProcessResult r = RunProcess(kHost, {path});
  // The result is already in memory, so the file can go before the checks, whatever they find.
  std::remove(path);
  EXPECT_EQ(r.out, kCipher + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(HostInput, ReportsSyntaxErrorsFromStandardInputToo) {
  // The first statement is valid but must not print, since the whole script is parsed before any
  // of it runs. The error is at 2:5, the semicolon where a value should stand.
  const ProcessResult r = RunProcess(kHost, {"-"}, "Message(1);\nx = ;\n");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Syntax error: 2:5: "), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 2);
}

// err is a piece of the message, as in the script cases. No output is listed because a refused
// command line must print none.
struct UsageCase {
  std::vector<std::string> args;
  int exitCode;
  std::string err;
};

class HostUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsage, RefusesBadCommandLines) {
  const ProcessResult r = RunProcess(kHost, GetParam().args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// All three fail before a script is read, so they share exit code 2 with syntax errors. In the
// second case the unknown option is reported although a valid script source follows it.
INSTANTIATE_TEST_SUITE_P(Cases, HostUsage,
                         ::testing::Values(UsageCase{{}, 2, "no script given"},
                                           UsageCase{{"--bogus", "-"}, 2, "unknown option"},
                                           UsageCase{{"/nonexistent/x.1c"}, 2, "cannot read"}));

}  // namespace
}  // namespace pcsc1c::testing
