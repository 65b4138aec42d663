// pcsc1c: runs 1C-style scripts against the module's add-in components,
// driving them through the same entries and interfaces as 1C:Enterprise.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "console.h"
#include "host_objects.h"
#include "host_platform.h"
#include "interpreter.h"
#include "module_loader.h"
#include "names.h"
#include "options.h"
#include "parser.h"
#include "script_failure.h"
#include "trace.h"
#include "value_print.h"

namespace {

using namespace pcsc1c::script;

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

std::optional<std::string> ReadScript(const Options& options) {
  switch (options.input) {
    case Options::Input::Text: return options.script;
    case Options::Input::Stdin: {
      std::ostringstream text;
      text << std::cin.rdbuf();
      if (std::cin.bad()) {
        std::fprintf(stderr, "pcsc1c: cannot read standard input\n");
        return std::nullopt;
      }
      return text.str();
    }
    case Options::Input::File: {
      std::ifstream file(options.script, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "pcsc1c: cannot read %s: %s\n", options.script.c_str(),
                     std::strerror(errno));
        return std::nullopt;
      }
      return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return std::nullopt;
}

int Run(const Options& options, const Script& script) {
  Console console;
  Tracer tracer(console, options.trace);
  Connection connection(console, tracer);
  try {
    const std::string path = options.module.empty() ? DefaultModulePath() : options.module;
    std::optional<Module> loaded;
    if (options.native) {
      loaded.emplace(path, tracer, NativeHost{connection, console});
    } else {
      loaded.emplace(path, tracer);
    }
    Module& module = *loaded;
    int rc = 0;
    {
      Interpreter interpreter(module, connection, console, tracer, options.keepGoing);
      rc = interpreter.Run(script);
      interpreter.Shutdown();
    }
    module.CanUnloadNow();
    module.Unload();
    return module.Clean() ? rc : kExitFailed;
  } catch (const ScriptFailure& failure) {
    // Only loading the module fails outside a statement.
    console.Err(ErrorLine(failure.description, failure.source, failure.code));
    return kExitFailed;
  } catch (const std::exception& error) {
    // Out of memory and the like: the components were still shut down on
    // the way here.
    console.Err(std::string("pcsc1c: ") + error.what());
    return kExitFailed;
  }
}

// The reference comes from the module itself, generated from the tables it
// dispatches from, so it is always that of the module being run.
int PrintReference(const DescribeRequest& describe) {
  Console console;
  Tracer tracer(console, false);
  try {
    const std::string path = describe.module.empty() ? DefaultModulePath() : describe.module;
    const std::optional<std::string> text =
        DescribeComponent(path, pcsc1c::Utf8ToUtf16(describe.progId), tracer);
    if (!text) {
      std::fprintf(stderr, "pcsc1c: no component %s; pcsc1c --describe lists them\n",
                   describe.progId.c_str());
      return kExitBadInput;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
  } catch (const ScriptFailure& failure) {
    console.Err(ErrorLine(failure.description, failure.source, failure.code));
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Like any C program, the host takes its locale from the environment; the
  // components follow it for the language of their messages and their
  // 8-bit character set.
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> args = CommandLine(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const ParsedOptions parsed = ParseOptions(static_cast<int>(pointers.size()), pointers.data());
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::fputs(UsageText(), stdout);
    std::fputs(LanguageSummary().c_str(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "pcsc1c: %s\n%s", error->message.c_str(), UsageText());
    return kExitBadInput;
  }
  if (const auto* describe = std::get_if<DescribeRequest>(&parsed))
    return PrintReference(*describe);
  const Options& options = std::get<Options>(parsed);

  const std::optional<std::string> text = ReadScript(options);
  if (!text) return kExitBadInput;

  Script script;
  try {
    script = Compile(*text);
  } catch (const SyntaxError& error) {
    std::fprintf(stderr, "Syntax error: %d:%d: %s\n", error.where().line, error.where().column,
                 error.what());
    return kExitBadInput;
  }
  return Run(options, script);
}
