#pragma once
// Runs a program to completion with the given standard input and collects
// everything it wrote.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pcsc1c::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when the program did not exit normally
};

// Variables the child's environment has on top of this process's own.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The child inherits this process's environment, but with LANG=C.UTF-8 and
// no other locale variable unless `environment` sets them: what the host
// prints follows its locale, and an expectation must not change with the
// shell the tests are started from.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {}, const Environment& environment = {});

// A program left running while the test acts on what it prints: the test
// waits for a line, changes the world (a card goes in), waits for the next.
class RunningProcess {
 public:
  RunningProcess(const std::string& program, const std::vector<std::string>& args,
                 const Environment& environment = {});
  // Waits for the program if Finish did not.
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Reads until standard output holds `text`; false when the program
  // closed it first.
  bool WaitForOutput(const std::string& text);
  // Reads both outputs to their end and waits for the exit.
  ProcessResult Finish();

 private:
  // One read from whichever output has data; false once both are closed.
  bool ReadSome();

  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  ProcessResult result_;
  bool finished_ = false;
};

// One row of a snippet table: a script given with -e (and --keep-going
// when asked), what it must print on each stream, exactly, and its exit code.
struct SnippetCase {
  const char* name;
  std::string script;
  std::string out;
  std::string err;
  int exitCode;
  bool keepGoing = false;
};
void PrintTo(const SnippetCase& c, std::ostream* os);

// The two ways pcsc1c drives the module: through its script entries (the
// default), and as 1C:Enterprise loads a Native API add-in (--native). A
// script must print the same through both.
struct HostPath {
  const char* name;
  std::vector<std::string> options;  // right after the host's name
};
const std::vector<HostPath>& HostPaths();
// The host's arguments on `path`: its options, then `args`.
std::vector<std::string> OnPath(const HostPath& path, std::vector<std::string> args);
// A command line that runs the host under another program: `before`, the
// host, the path's options, then `args`.
std::vector<std::string> WithHost(std::vector<std::string> before, const std::string& host,
                                  const HostPath& path, const std::vector<std::string>& args);
// The same options for a shell command line, each quoted, with a leading
// space when there are any.
std::string ShellOptions(const HostPath& path);

// A traced "::CallAsFunc(...)" line of the default path as --native traces
// the same call made as a statement: CallAsProc, with no result, and a
// failure's code as the call's own answer.
std::string AsStatementLine(const std::string& line, const HostPath& path);

// One row of a script table: the script, given with -e after `leading`
// arguments (and --keep-going when asked), and what the host must print on
// each stream and end with, exactly.
struct ScriptRun {
  std::vector<std::string> leading;
  bool keepGoing;
  const std::string& script;
  const std::string& out;
  const std::string& err;
  int exitCode;
};
void ExpectScriptRun(const std::string& host, const ScriptRun& run);

}  // namespace pcsc1c::testing
