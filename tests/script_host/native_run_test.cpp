// --native against the Native API twin of the probe: the platform's order
// of calls, statement-form calls, the locale handed over, the attach forms,
// events from the module's own threads, the memory accounting, and a run
// failed for each breach of the memory manager's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe.h"
#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;

ProcessResult RunNative(const std::vector<std::string>& options, const std::string& script,
                        const Environment& environment = {}) {
  std::vector<std::string> args = {"--native", "--module", kNativeProbe};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-e");
  args.push_back(script);
  return RunProcess(kHost, args, {}, environment);
}

// The lines of the trace that name a Native API call, in order.
std::vector<std::string> NativeCalls(const std::string& err) {
  const char* const kinds[] = {
      "GetClassNames",  "SetPlatformCapabilities", "GetAttachType",
      "GetClassObject", "IInitDoneBase::",         "ILanguageExtenderBase::",
      "LocaleBase::",   "UserLanguageBase::",      "DestroyObject"};
  std::vector<std::string> calls;
  std::size_t from = 0;
  while (from < err.size()) {
    std::size_t end = err.find('\n', from);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(from, end - from);
    from = end + 1;
    const std::string prefix = "trace: ";
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string call = line.substr(prefix.size());
    for (const char* kind : kinds) {
      if (call.rfind(kind, 0) == 0) calls.push_back(call.substr(0, call.find(" -> ")));
    }
  }
  return calls;
}

// Attaching looks the class up in GetClassNames and creates nothing: the
// one object is the one Новый makes.
TEST(NativeHost, DrivesAnObjectInThePlatformsOrder) {
  const ProcessResult r = RunNative(
      {"--trace"}, "Message(AttachAddIn(\"AddIn.Probe\"));\n" + kNew + "Message(p.Echo(\"a\"));");
  EXPECT_EQ(r.out, "Да\na\n" + kDone);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> expected = {
      "GetClassNames()",
      "SetPlatformCapabilities(3)",
      "GetAttachType()",
      "GetClassObject(\"Probe\")",
      "IInitDoneBase::setMemManager(memory)",
      "IInitDoneBase::Init(connection)",
      "IInitDoneBase::GetInfo()",
      "ILanguageExtenderBase::RegisterExtensionAs()",
      "LocaleBase::SetLocale(\"en_US\")",
      "UserLanguageBase::SetUserInterfaceLanguageCode(\"en\")",
      "ILanguageExtenderBase::FindMethod(\"Echo\")",
      "ILanguageExtenderBase::GetNParams(0)",
      "ILanguageExtenderBase::HasRetVal(0)",
      "ILanguageExtenderBase::CallAsFunc(0, [PWSTR])",
      "IInitDoneBase::Done()",
      "DestroyObject(Probe)",
  };
  EXPECT_EQ(NativeCalls(r.err), expected) << r.err;
}

// A method called as a statement goes to CallAsProc, one whose value is
// used to CallAsFunc; the probe logs which it got (P or F).
TEST(NativeHost, StatementsAreCalledAsProcedures) {
  const std::string script = kNew +
                             "p.Echo(\"s\"); x = p.Echo(\"f\"); Message(p.Echo(\"g\")); "
                             "p.Defaults(1); Message(p.Calls());";
  const ProcessResult r = RunNative({}, script);
  EXPECT_EQ(r.out, "g\nPFFPF\n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  // A failure in the statement form reads as in the function form.
  const ProcessResult failed = RunNative({}, kNew + "r = 1; p.WriteThenFail(r);");
  EXPECT_EQ(failed.out, kDone);
  EXPECT_EQ(failed.err, "Error: Probe failed [Probe] (0x8010002E) at 2:10\n");
  EXPECT_EQ(failed.exitCode, 1);
}

TEST(NativeHost, HandsThePlatformsLocaleNames) {
  struct Case {
    Environment environment;
    std::string out;
  };
  const Case cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, "ru_RU|ru\n"},
      {{{"LANG", "en_US.UTF-8"}}, "en_US|en\n"},
      {{{"LANG", "C.UTF-8"}}, "en_US|en\n"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}}, "ru_RU|ru\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunNative({}, kNew + "Message(p.Locale());", c.environment);
    EXPECT_EQ(r.out, c.out + kDone) << c.environment.back().second;
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// The three-argument attach and AddIn.<Symbolic>.<Class>, on both paths;
// the old ProgID forms under --native too.
TEST(NativeHost, AttachFormsWorkOnBothPaths) {
  const std::string script =
      "Сообщить(ПодключитьВнешнююКомпоненту(\"ОбщийМакет.PCSC\", \"PCSC\", "
      "ТипВнешнейКомпоненты.Native));\n"
      "Message(AttachAddIn(\"CommonTemplate.Probe\", \"Other\", AddInType.Native));\n"
      "a = Новый(\"AddIn.PCSC.Probe\"); b = New(\"AddIn.Other.Probe\"); c = New(\"AddIn.Probe\");\n"
      "Message(a.Echo(1)); Message(ПодключитьВнешнююКомпоненту(\"AddIn.Probe\"));\n"
      "Message(ТипВнешнейКомпоненты.Native);\n"
      "Попытка x = Новый(\"AddIn.Unattached.Probe\"); Исключение Сообщить(ОписаниеОшибки()); "
      "КонецПопытки;\n"
      "Попытка x = Новый(\"AddIn.PCSC.Nothing\"); Исключение Сообщить(ОписаниеОшибки()); "
      "КонецПопытки;";
  const std::string out =
      "Да\nДа\n1\nДа\nNative\nТип не определен (AddIn.Unattached.Probe)\n"
      "Тип не определен (AddIn.PCSC.Nothing)\n" +
      kDone + kDone + kDone;
  for (const std::vector<std::string>& leading :
       {std::vector<std::string>{"--module", kProbe},
        std::vector<std::string>{"--native", "--module", kNativeProbe}}) {
    std::vector<std::string> args = leading;
    args.push_back("-e");
    args.push_back(script);
    const ProcessResult r = RunProcess(kHost, args);
    EXPECT_EQ(r.out, out) << leading.front();
    EXPECT_EQ(r.err, "") << leading.front();
    EXPECT_EQ(r.exitCode, 0) << leading.front();
  }
}

// No message pump under --native: an event raised on a thread of the
// module's reaches the handler all the same.
TEST(NativeHost, EventsFromTheModulesThreadsReachTheHandler) {
  const std::string script =
      "Процедура ВнешнееСобытие(Источник, Событие, Данные)\n"
      "  Сообщить(\"handler: \" + Источник + \"/\" + Событие + \"/\" + Данные);\n"
      "КонецПроцедуры\n" +
      kNew + "p.RaiseFromThread(\"Src\", \"Name\", \"1\"); Сообщить(\"next\");";
  const ProcessResult r = RunNative({}, script);
  EXPECT_EQ(r.out, "handler: Src/Name/1\nnext\n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// Under --trace the last line tells what crossed the memory manager: the
// host freed the extension name, the default value and both of Echo's
// results; the probe freed its scratch block and, at the end, the copy it
// kept as its property; the host lent "abc", the default and "kept".
TEST(NativeHost, AccountsForEveryBlock) {
  const ProcessResult r =
      RunNative({"--trace"}, kNew +
                                 "x = p.Echo(\"abc\"); y = p.Echo(); p.Value = \"kept\"; "
                                 "p.Scratch();");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trace: native memory: 6 allocated by the module, 4 freed by the host, "
                       "2 freed by the module, 3 host strings lent\n"),
            std::string::npos)
      << r.err;
}

// Each breach fails the run: a clear message, exit code 1, and the
// script goes no further than the call that brought it.
TEST(NativeHost, FailsTheRunOnEveryBreachOfTheMemoryRules) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    std::string fault;  // a piece of stderr
  };
  const std::string after = " Message(\"not reached\");";
  const Case cases[] = {
      {"ForeignResult", kNew + "x = p.ForeignResult();" + after, kDone,
       "CallAsFunc result: the string at 0x"},
      {"ForeignResultIsNamed", kNew + "x = p.ForeignResult();" + after, kDone,
       " was not allocated through the memory manager"},
      {"HostStringHandedBack", kNew + "x = p.HostResult(\"mine\");" + after, kDone,
       "is a string of the host's own"},
      {"ForeignExtensionName", "b = New(\"AddIn.BadName\");" + after, kDone,
       "RegisterExtensionAs: the string at 0x"},
      {"DoubleFree", kNew + "p.FreeTwice();" + after, kDone, " a second time"},
      {"HostBlockFreed", kNew + "p.FreeArgument(\"mine\");" + after, kDone,
       "the module freed a string of the host's"},
      {"Leak", kNew + "p.Leak(); Message(\"reached\");", "reached\n" + kDone,
       "1 block(s) of the module's (32 bytes) were never freed"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunNative({}, c.script);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_NE(r.err.find("pcsc1c: Native API: "), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 1) << c.name;
  }
  // The same script without a breach runs clean: the manager is not simply
  // failing everything.
  const ProcessResult clean = RunNative({}, kNew + "p.Scratch(); x = p.Echo(\"x\");");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.exitCode, 0);
}

}  // namespace
}  // namespace pcsc1c::testing
