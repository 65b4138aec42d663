#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace pcsc1c::testing {

namespace {

// Owns both ends of a pipe. An end that is closed becomes -1, so closing it again does nothing,
// and the destructor cleans up whatever is still open when an exception leaves RunProcess.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps the original descriptors out of the child, which receives only the
    // copies made by dup2. Otherwise the child would hold the write end of its own input and never
    // see it end.
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
};

bool IsLocaleVariable(const std::string& entry) {
  return entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=") || entry.starts_with("LC_");
}

std::vector<std::string> ChildEnvironment(const Environment& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsLocaleVariable(*e)) entries.emplace_back(*e);
  }
  entries.emplace_back("LANG=C.UTF-8");
  for (const auto& [name, value] : overrides) {
    // The equals sign is part of the match, so overriding PATH leaves a variable such as
    // PATH_EXTRA alone.
    const std::string prefix = name + "=";
    // Removing the earlier entry first keeps each overridden name unique. An override of LANG thus
    // replaces the C.UTF-8 set above, and of two overrides with one name the later wins.
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

// Starts `program` with its three standard streams on the pipes; the
// child's ends are closed here.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const Environment& environment, Pipe& in, Pipe& out, Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> envEntries = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& entry : envEntries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const Environment& environment) {
  Pipe in, out, err;
  const pid_t pid = Spawn(program, args, environment, in, out, err);

  // Feed the input and drain both outputs together, so neither side can
  // block on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  std::size_t written = 0;
  if (input.empty()) in.CloseWrite();
  for (;;) {
    std::vector<pollfd> fds;
    if (in.fd[1] >= 0) fds.push_back({in.fd[1], POLLOUT, 0});
    if (out.fd[0] >= 0) fds.push_back({out.fd[0], POLLIN, 0});
    if (err.fd[0] >= 0) fds.push_back({err.fd[0], POLLIN, 0});
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in.fd[1]) {
        const ssize_t n = write(p.fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 || written == input.size()) in.CloseWrite();
      } else {
        char buffer[4096];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        std::string& sink = p.fd == out.fd[0] ? result.out : result.err;
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          sink.append(buffer, static_cast<std::size_t>(n));
        } else if (p.fd == out.fd[0]) {
          out.CloseRead();
        } else {
          err.CloseRead();
        }
      }
    }
  }
  result.exitCode = WaitForExit(pid);
  return result;
}

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& args,
                               const Environment& environment) {
  Pipe in, out, err;
  pid_ = Spawn(program, args, environment, in, out, err);
  in.CloseWrite();
  out_ = out.fd[0];
  err_ = err.fd[0];
  out.fd[0] = -1;
  err.fd[0] = -1;
}

RunningProcess::~RunningProcess() {
  if (!finished_) Finish();
}

bool RunningProcess::ReadSome() {
  std::vector<pollfd> fds;
  if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
  if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), -1) < 0) return true;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(p.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    int& fd = p.fd == out_ ? out_ : err_;
    if (n > 0) {
      (p.fd == out_ ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }
  return true;
}

bool RunningProcess::WaitForOutput(const std::string& text) {
  while (result_.out.find(text) == std::string::npos) {
    if (out_ < 0 || !ReadSome()) return false;
  }
  return true;
}

ProcessResult RunningProcess::Finish() {
  while (ReadSome()) {
  }
  if (!finished_) result_.exitCode = WaitForExit(pid_);
  finished_ = true;
  return result_;
}

void PrintTo(const SnippetCase& c, std::ostream* os) { *os << c.name; }

const std::vector<HostPath>& HostPaths() {
  static const std::vector<HostPath> paths = {{"entries", {}}, {"native", {"--native"}}};
  return paths;
}

std::vector<std::string> OnPath(const HostPath& path, std::vector<std::string> args) {
  args.insert(args.begin(), path.options.begin(), path.options.end());
  return args;
}

std::vector<std::string> WithHost(std::vector<std::string> before, const std::string& host,
                                  const HostPath& path, const std::vector<std::string>& args) {
  before.push_back(host);
  before.insert(before.end(), path.options.begin(), path.options.end());
  before.insert(before.end(), args.begin(), args.end());
  return before;
}

std::string ShellOptions(const HostPath& path) {
  std::string line;
  for (const std::string& option : path.options) line += " '" + option + "'";
  return line;
}

std::string AsStatementLine(const std::string& line, const HostPath& path) {
  if (path.options.empty()) return line;
  // "::CallAsFunc(N, [in]) -> RESULT, [out], ANSWER"
  const std::string func = "::CallAsFunc(";
  const std::size_t call = line.find(func);
  const std::size_t arrow = line.find(") -> ");
  if (call == std::string::npos || arrow == std::string::npos) return line;
  const std::size_t result = arrow + 5;
  const std::size_t comma = line.find(", [", result);
  const std::size_t last = line.rfind(", ");
  if (comma == std::string::npos || last <= comma) return line;
  const std::string code = line.substr(result, comma - result);
  std::string answer = line.substr(last + 2);
  if (answer == "S_FALSE") {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(std::stol(code)));
    answer = code == "-2147467259" ? "E_FAIL" : hex;
  }
  return line.substr(0, call) + "::CallAsProc(" +
         line.substr(call + func.size(), result - call - func.size()) +
         line.substr(comma + 2, last - comma - 2) + ", " + answer;
}

// Leading arguments come first and the script last, right after -e. No input is passed, so the
// host sees an empty standard input.
void ExpectScriptRun(const std::string& host, const ScriptRun& run) {
  std::vector<std::string> args = run.leading;
  if (run.keepGoing) args.push_back("--keep-going");
  args.push_back("-e");
  args.push_back(run.script);
  const ProcessResult r = RunProcess(host, args);
  EXPECT_EQ(r.out, run.out);
  EXPECT_EQ(r.err, run.err);
  EXPECT_EQ(r.exitCode, run.exitCode);
}

}  // namespace pcsc1c::testing
