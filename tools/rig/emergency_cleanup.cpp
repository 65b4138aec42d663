/*
 * Keeps a fixed table of what to destroy on a fatal signal, and the handler that walks it.
 * Register claims an entry, SetProcessGroup updates it as the group changes, and Unregister frees
 * it. The handler takes no lock: it acts only on entries whose atomic state is live, so the paths
 * are written before an entry goes live and stay unchanged while it is.
 */
#include "rig/emergency_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace pcsc1c::rig::emergency {
namespace {

constexpr int kTickets = 16;
enum : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Ticket {
  std::atomic<int> state{kFree};
  std::atomic<pid_t> group{0};
  char dir[PATH_MAX] = {};
  char file[PATH_MAX] = {};
};

Ticket g_tickets[kTickets];
std::once_flag g_install;

void Wipe(const char* dir) {
  // Recursive removal is not async-signal-safe in-process; rm in a child is.
  const pid_t child = fork();
  if (child == 0) {
    char rm[] = "/bin/rm";
    char flags[] = "-rf";
    char dashes[] = "--";
    char* argv[] = {rm, flags, dashes, const_cast<char*>(dir), nullptr};
    char* envp[] = {nullptr};
    execve(rm, argv, envp);
    // _exit, unlike exit, runs no atexit handlers and flushes no stdio buffers copied from the
    // parent.
    _exit(127);
  }
  if (child > 0) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void OnSignal(int sig) {
  const int saved = errno;
  for (auto& t : g_tickets) {
    if (t.state.load() != kLive) continue;
    const pid_t group = t.group.load();
    // A negative pid names a whole group; 0 would name our own, hence the test for > 0.
    if (group > 0) kill(-group, SIGKILL);
    if (t.file[0] != '\0') unlink(t.file);
    if (t.dir[0] != '\0') Wipe(t.dir);
  }
  errno = saved;
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this one is delivered on return, and the
  // default action ends the process with the true signal status.
  raise(sig);
}

void InstallWhereDefault() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal stays ignored, such as SIGHUP under nohup.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, nullptr);
    }
  }
}

void Copy(char (&to)[PATH_MAX], const std::string& from) {
  const std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

int Register(const std::string& dir, const std::string& file) {
  std::call_once(g_install, InstallWhereDefault);
  for (int i = 0; i < kTickets; ++i) {
    // A failed exchange overwrites expected with the state it found, so it is reset for each
    // entry.
    int expected = kFree;
    if (!g_tickets[i].state.compare_exchange_strong(expected, kFilling)) continue;
    Copy(g_tickets[i].dir, dir);
    Copy(g_tickets[i].file, file);
    g_tickets[i].group = 0;
    g_tickets[i].state = kLive;
    return i;
  }
  return -1;
}

void SetProcessGroup(int ticket, pid_t group) {
  if (ticket >= 0 && ticket < kTickets) g_tickets[ticket].group = group;
}

void Unregister(int ticket) {
  if (ticket < 0 || ticket >= kTickets) return;
  g_tickets[ticket].state = kFilling;
  g_tickets[ticket].group = 0;
  g_tickets[ticket].state = kFree;
}

}  // namespace pcsc1c::rig::emergency
