/*
 * Starts, watches and stops one pcscd behind systemd-socket-activate, in a process group and mount
 * namespace of its own. Start prepares all data, forks, and learns through a close-on-exec pipe
 * whether the child reached exec; then it polls until the socket file exists. Running, Stop and
 * Start share pid_, which is 0 whenever there is no child to signal or reap. Reaping happens only
 * in calls to these methods, so a dead child is noticed at the next one.
 */
#include "rig/pcscd_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rig/rig_error.h"

namespace pcsc1c::rig {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsbDriverDir = "/usr/lib/pcsc/drivers";

// What the child failed at, reported through the exec pipe.
enum Stage : int {
  // Stages start at 1, so 0 in a zeroed message matches none of them.
  kSetpgid = 1,
  kNamespace,
  kUserMap,
  kPrivateMounts,
  kMountRun,
  kMountDrivers,
  kRedirect,
  kExec,
};

const char* StageName(int stage) {
  switch (stage) {
    case kSetpgid: return "setpgid";
    case kNamespace: return "unshare(CLONE_NEWNS) (needs root or user namespaces)";
    case kUserMap: return "writing the user namespace id maps";
    case kPrivateMounts: return "making mounts private";
    case kMountRun: return "mounting a private /run";
    case kMountDrivers: return "hiding the USB reader drivers";
    case kRedirect: return "redirecting output";
    case kExec: return "exec systemd-socket-activate";
    default: return "starting";
  }
}

// Searches PATH and then the fixed system directories, and returns the first executable match, or
// an empty string.
std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // pcscd lives in sbin, which a non-root PATH often lacks.
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::size_t start = 0;
  // The <= lets an empty last element through, to be skipped below. After the last element start
  // is size + 1, which ends the loop.
  while (start <= path.size()) {
    const std::size_t colon = std::min(path.find(':', start), path.size());
    const std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool IsDir(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Everything the child touches is prepared before fork: after fork in a
// threaded process only async-signal-safe calls are allowed.
struct ChildPlan {
  // argv holds pointers into these strings, so args must not change once argv is filled. The same
  // goes for env and envp.
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<std::string> env;
  std::vector<char*> envp;
  std::string uid_map;
  std::string gid_map;
  bool hide_drivers = false;
  // Taken before fork, so the child can tell whether its parent is still the one that made it.
  pid_t parent = 0;
  int log_fd = -1;
  int null_fd = -1;
  // Write end of the pipe. Closed by a successful exec, which is how the parent learns of success.
  int report_fd = -1;
};

// Sends stage and errno in one small write, which a pipe delivers whole. errno is read before any
// other call can change it.
[[noreturn]] void Report(int fd, int stage) {
  const int message[2] = {stage, errno};
  [[maybe_unused]] const ssize_t n = write(fd, message, sizeof message);
  _exit(127);
}

// Uses only async-signal-safe calls, since it runs after fork. The text goes out in one write
// because the kernel accepts an id map only once.
bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  const int fd = plan.report_fd;
  // The group comes first, so that a signal to the group reaches the child through all later
  // steps.
  if (setpgid(0, 0) != 0) Report(fd, kSetpgid);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before prctl took effect, and then no death signal would come. A
  // changed parent pid shows that case.
  if (getppid() != plan.parent) _exit(0);

  sigset_t all;
  sigemptyset(&all);
  // Despite its name the set is empty, so this unblocks everything. A blocked mask and ignored
  // signals survive exec, and pcscd would otherwise inherit them and could miss the SIGTERM from
  // Stop.
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);

  if (unshare(CLONE_NEWNS) != 0) {
    // Without root, a user namespace of our own grants the right to mount.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Report(fd, kNamespace);
    // An unprivileged process may write gid_map only after setgroups has been denied, so the order
    // of these writes matters.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", plan.uid_map) ||
        !WriteFile("/proc/self/gid_map", plan.gid_map)) {
      Report(fd, kUserMap);
    }
  }
  // Must precede the mounts below: where mounts are shared, they would otherwise propagate out of
  // this namespace and cover the machine's real /run.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Report(fd, kPrivateMounts);
  if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    Report(fd, kMountRun);
  if (plan.hide_drivers &&
      mount("tmpfs", kUsbDriverDir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0) {
    Report(fd, kMountDrivers);
  }
  // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive exec while the original
  // descriptors close.
  if (dup2(plan.null_fd, 0) < 0 || dup2(plan.log_fd, 1) < 0 || dup2(plan.log_fd, 2) < 0) {
    Report(fd, kRedirect);
  }
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  // Reached only if execve failed, since on success it does not return.
  Report(fd, kExec);
}

}  // namespace

// May block for the default grace period while the child shuts down.
PcscdProcess::~PcscdProcess() { Stop(); }

// Returns with the child listening, or throws. Each failure path leaves no child behind: it was
// never forked, has been reaped, or is stopped here.
void PcscdProcess::Start(const PcscdLaunch& launch, std::chrono::milliseconds timeout) {
  // Tests pid_ without looking at the process, so a child that died unnoticed still counts until
  // Running or Stop reaps it.
  if (pid_ > 0) throw RigError("pcscd is already running");
  const std::string activate = FindProgram("systemd-socket-activate");
  if (activate.empty())
    throw RigError("systemd-socket-activate not found (Debian package systemd)");
  const std::string pcscd = FindProgram("pcscd");
  if (pcscd.empty()) throw RigError("pcscd not found (Debian package pcscd)");

  ChildPlan plan;
  // No --auto-exit: an idle rig must keep its pcscd.
  plan.args = {activate, "-l", launch.socket_path, pcscd, "--foreground", "-c", launch.conf_dir};
  if (launch.debug) {
    plan.args.push_back("--debug");
    plan.args.push_back("--apdu");
  }
  // Pointers are taken only now, with args complete: a later push_back could move the strings and
  // leave them dangling.
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  // The child gets this variable and no others, so settings in the caller's environment do not
  // reach pcscd.
  plan.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  for (auto& e : plan.env) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  // Format is inside id, outside id, count. For uid 1000 this gives "1000 1000 1", so the user
  // keeps the same id in the namespace.
  plan.uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
  plan.gid_map = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1";
  // Mounting on a directory that does not exist fails, so the step is left out where there are no
  // drivers to hide.
  plan.hide_drivers = IsDir(kUsbDriverDir);
  plan.parent = getpid();

  // A leftover socket file would make the bind fail, and would also pass for the new one in the
  // wait loop below.
  unlink(launch.socket_path.c_str());
  plan.log_fd = open(launch.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (plan.log_fd < 0)
    throw RigError("cannot open " + launch.log_path + ": " + std::strerror(errno));
  plan.null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2];
  if (plan.null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
    close(plan.log_fd);
    if (plan.null_fd >= 0) close(plan.null_fd);
    throw RigError(std::string("cannot prepare pcscd's descriptors: ") + std::strerror(errno));
  }
  plan.report_fd = report[1];

  const pid_t child = fork();
  if (child == 0) RunChild(plan);
  // Saved because the close calls below may change errno.
  const int fork_errno = errno;
  // As long as the parent held a write end, the read below would never see end of file.
  close(report[1]);
  close(plan.log_fd);
  close(plan.null_fd);
  if (child < 0) {
    close(report[0]);
    throw RigError(std::string("fork: ") + std::strerror(fork_errno));
  }
  // Also set from here, so the group exists even if we signal it before
  // the child got to run.
  setpgid(child, child);

  int failure[2] = {0, 0};
  ssize_t got;
  do {
    // Blocks until the child execs or fails. Exec closes the pipe and gives 0 bytes, while a
    // failed stage gives the full two-int message.
    got = read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  pid_ = child;
  exit_.clear();
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    // The child exits right after reporting, so this wait is short and leaves no zombie.
    waitpid(child, &status, 0);
    pid_ = 0;
    throw RigError(std::string("cannot start pcscd: ") + StageName(failure[0]) + ": " +
                   std::strerror(failure[1]));
  }

  const auto deadline = Clock::now() + timeout;
  while (!IsSocket(launch.socket_path)) {
    // Running also reaps a dead child and fills exit_, which the message uses.
    if (!Running()) {
      throw RigError("systemd-socket-activate " + exit_ + " before listening on " +
                     launch.socket_path + " (see " + launch.log_path + ")");
    }
    if (Clock::now() >= deadline) {
      Stop();
      throw RigError("systemd-socket-activate did not listen on " + launch.socket_path +
                     " within " + std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PcscdProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return;
  // The child leads its group, so its negated pid addresses the group and reaches its descendants
  // there too.
  kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Running()) {
    if (Clock::now() >= deadline) {
      kill(-pid_, SIGKILL);
      int status = 0;
      // After SIGKILL a blocking wait is enough. If the child cannot be reaped here, pid_ is still
      // cleared, so no later signal goes to a reused pid.
      if (waitpid(pid_, &status, 0) == pid_)
        Reaped(status);
      else
        pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PcscdProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  // 0 means the child exists and has not changed state.
  if (r == 0) return true;
  if (r == pid_) {
    Reaped(status);
  } else {
    // waitpid failed, for example because other code in the process already collected the child,
    // so its status is unknown.
    exit_ = "vanished";
    pid_ = 0;
  }
  return false;
}

void PcscdProcess::Reaped(int status) {
  if (WIFEXITED(status)) {
    exit_ = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    exit_ = "killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    exit_ = "stopped";
  }
  pid_ = 0;
}

}  // namespace pcsc1c::rig
