#pragma once
// The command line: pcsc1c [--trace] [--keep-going] [--module PATH] (FILE | -e TEXT | -)
#include <string>
#include <variant>

namespace pcsc1c::script {

struct Options {
  enum class Input { File, Text, Stdin };

  bool trace = false;
  bool keepGoing = false;
  std::string module;  // empty: next to the executable
  Input input = Input::File;
  std::string script;  // the file name or the -e text
};

struct ShowHelp {};
struct UsageError {
  std::string message;
};

using ParsedOptions = std::variant<Options, ShowHelp, UsageError>;

ParsedOptions ParseOptions(int argc, const char* const* argv);

const char* UsageText();

}  // namespace pcsc1c::script
