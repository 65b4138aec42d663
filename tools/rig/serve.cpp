/*
 * Runs a rig for the life of the process: it starts the rig, publishes its environment, then sits
 * in a single poll loop until something ends it. Signals arrive through a pipe, so they are
 * handled in the loop like control connections and stdin, and all commands run one after another
 * on the thread that owns the Rig. With a program to run, the loop also watches for its exit and
 * stdin is left to it. Afterwards the program is reaped before pcscd goes down, and a temporary
 * directory is removed last.
 */
#include "rig/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "rig/control_socket.h"
#include "rig/rig.h"
#include "rig/rig_commands.h"
#include "rig/temp_dir.h"

extern char** environ;

namespace pcsc1c::rig {
namespace {

// OnSignal writes to end 1 and the loop in Serve polls end 0. It must be global because a signal
// handler gets no context argument.
int g_signal_pipe[2] = {-1, -1};

// Limited to write, which is async-signal-safe; errno is put back so the interrupted code does not
// see a changed value.
void OnSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

// Installed before the rig starts, so the rig's own last-resort handler
// stays out of the way and shutdown runs in order here.
void CatchSignals() {
  // Non-blocking, so a full pipe cannot hang the handler; close-on-exec, so the spawned program
  // does not inherit it.
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw RigError("pipe: " + std::string(std::strerror(errno)));
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A client that hangs up before its reply is written then causes a failed write instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);
}

void WriteEnvFile(const std::string& dir, const std::string& text) {
  // Renamed into place, so a script polling for the file never reads half.
  const std::string temporary = dir + "/.env.tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) throw RigError("cannot write " + temporary);
  }
  // Runs after the inner block has closed the stream. Both names are in one directory, so the
  // rename replaces the target in one step.
  std::filesystem::rename(temporary, dir + "/env");
}

pid_t Spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so without this the program would inherit the
  // SIG_IGN set in CatchSignals. Caught signals go back to default by themselves.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  // The error comes back as the return value, not in errno.
  const int error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw RigError("cannot run " + command[0] + ": " + std::strerror(error));
  return child;
}

// Follows the shell convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Serves one command per connection. The time limit matters because the loop does nothing else
// while it waits here.
void Answer(Rig& rig, int fd, bool& quit) {
  const auto line = ReadLine(fd, std::chrono::seconds(5));
  if (!line) return;
  const Reply reply = RunCommand(rig, *line);
  WriteAll(fd, FormatReply(reply));
  quit = quit || reply.quit;
}

}  // namespace

int Serve(const ServeOptions& options) {
  const bool run_mode = !options.command.empty();
  std::string dir = options.dir;
  // Declared outside the try so the handler below can remove the directory; by then the Rig has
  // been destroyed.
  bool made_dir = false;
  try {
    CatchSignals();
    const RigConfig config =
        options.config_path.empty() ? DefaultConfig() : LoadConfig(options.config_path);
    if (dir.empty()) {
      dir = MakeTempDir();
      made_dir = true;
    }
    RigOptions rig_options;
    rig_options.dir = dir;
    rig_options.socket_path = dir + "/sock";
    rig_options.pcscd_debug = options.debug;
    Rig rig(config, rig_options);
    rig.Start();
    ControlListener control(rig.Dir() + "/control");
    const std::string env =
        "PCSCLITE_CSOCK_NAME=" + rig.SocketPath() + "\nPCSC1C_RIG_DIR=" + rig.Dir() + "\n";
    // Set before Spawn, which hands this process's environment to the program.
    setenv("PCSC1C_RIG_DIR", rig.Dir().c_str(), 1);
    // stdout first: whoever sees DIR/env may rely on the lines being out.
    if (!run_mode) std::cout << env << std::flush;
    WriteEnvFile(rig.Dir(), env);
    pid_t child = run_mode ? Spawn(options.command) : 0;
    int exit_code = 0;

    bool quit = false;
    bool stdin_open = !run_mode;
    std::string pending;
    while (!quit) {
      // poll skips a negative descriptor and leaves its revents at 0, so closing stdin keeps the
      // indexes fixed.
      pollfd fds[3] = {{g_signal_pipe[0], POLLIN, 0},
                       {control.fd(), POLLIN, 0},
                       {stdin_open ? 0 : -1, POLLIN, 0}};
      // In run mode the program's end is noticed by polling, a tenth of a
      // second at most after it exits.
      const int ready = poll(fds, 3, run_mode ? 100 : -1);
      if (ready < 0 && errno != EINTR) throw RigError(std::string("poll: ") + std::strerror(errno));
      if (child > 0) {
        int status = 0;
        // WNOHANG yields 0 while the program runs. Clearing child once it is reaped keeps later
        // code from signalling or waiting on a stale pid.
        if (waitpid(child, &status, WNOHANG) == child) {
          exit_code = ExitCode(status);
          child = 0;
          quit = true;
        }
      }
      // After a timeout or EINTR there are no events to read; a caught signal's byte is still in
      // the pipe for the next pass.
      if (ready <= 0) continue;
      if (fds[0].revents) {
        char sig = 0;
        [[maybe_unused]] const ssize_t n = read(g_signal_pipe[0], &sig, 1);
        std::cerr << "pcsc1c-rig: signal " << static_cast<int>(sig) << ", shutting down\n";
        if (child > 0) kill(child, SIGTERM);
        exit_code = 128 + sig;
        quit = true;
      }
      if (fds[1].revents & POLLIN) {
        const int client = control.Accept();
        if (client >= 0) {
          Answer(rig, client, quit);
          close(client);
        }
      }
      // Any event counts, not just POLLIN: a hangup or bad descriptor must reach read so stdin is
      // dropped, or poll would return at once forever.
      if (fds[2].revents) {
        char buffer[1024];
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got <= 0) {
          // Scripts start the rig with stdin closed; the control socket and
          // signals still work.
          stdin_open = false;
        } else {
          pending.append(buffer, static_cast<std::size_t>(got));
          // Input may end mid-line: "status\nqui" runs status and keeps "qui" for the next read.
          // Lines after a quit are not run.
          for (std::size_t nl; !quit && (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const Reply reply = RunCommand(rig, line);
            std::cout << FormatReply(reply) << std::flush;
            quit = reply.quit;
          }
        }
      }
    }
    if (child > 0) {
      int status = 0;
      // The status is dropped; after a signal the exit code is already set, such as 130 for
      // SIGINT.
      waitpid(child, &status, 0);
    }
    std::filesystem::remove(rig.Dir() + "/env");
    // pcscd must stop before its directory is deleted. The destructor's second shutdown is
    // harmless.
    rig.Shutdown();
    if (made_dir) RemoveTree(dir);
    return exit_code;
  } catch (const std::exception& e) {
    std::cerr << "pcsc1c-rig: " << e.what() << "\n";
    if (made_dir) RemoveTree(dir);
    return 1;
  }
}

}  // namespace pcsc1c::rig
