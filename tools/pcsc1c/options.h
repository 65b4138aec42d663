#pragma once
// The command line:
// pcsc1c [--trace] [--keep-going] [--native] [--module PATH] (FILE | -e TEXT | -)
// pcsc1c [--module PATH] --describe [PROGID]
#include <string>
#include <variant>

namespace pcsc1c::script {

struct Options {
  enum class Input { File, Text, Stdin };

  bool trace = false;
  bool keepGoing = false;
  bool native = false;  // through the 1C Native API, as the platform loads it
  std::string module;   // empty: next to the executable
  Input input = Input::File;
  std::string script;  // the file name or the -e text
};

struct ShowHelp {};
// --describe: the reference of one component, or the list for an empty ProgID.
struct DescribeRequest {
  std::string module;  // empty: next to the executable
  std::string progId;
};
struct UsageError {
  std::string message;
};

using ParsedOptions = std::variant<Options, ShowHelp, UsageError, DescribeRequest>;

ParsedOptions ParseOptions(int argc, const char* const* argv);

const char* UsageText();

}  // namespace pcsc1c::script
