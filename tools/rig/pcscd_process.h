#pragma once
// One private pcscd, socket-activated on a path of our own. It runs in a
// mount namespace with its own /run, because pcscd writes and on exit deletes
// /run/pcscd/pcscd.pid even when socket-activated, which would clobber the
// system daemon's; and with an empty USB driver dir, so it never claims a
// real reader plugged into the machine.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace pcsc1c::rig {

struct PcscdLaunch {
  std::string socket_path;  // what clients get as PCSCLITE_CSOCK_NAME
  std::string conf_dir;     // holds nothing but the reader entries
  std::string log_path;     // pcscd's stdout and stderr, appended
  bool debug = false;       // --debug --apdu into the log
};

class PcscdProcess {
 public:
  PcscdProcess() = default;
  ~PcscdProcess();
  PcscdProcess(const PcscdProcess&) = delete;
  PcscdProcess& operator=(const PcscdProcess&) = delete;

  // Returns once the socket exists. pcscd itself starts only when the
  // first client connects. The child is bound to the calling thread's life
  // (PR_SET_PDEATHSIG), so a rig killed outright does not leave pcscd behind:
  // start it from a thread that outlives the rig.
  void Start(const PcscdLaunch& launch, std::chrono::milliseconds timeout);
  // SIGTERM to the process group, SIGKILL after `grace`. No-op when stopped.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
  // Reaps the child if it died, so this is also how a crash is noticed.
  bool Running();

  pid_t pid() const { return pid_; }
  // "exited with status 1", "killed by signal 9", or empty.
  const std::string& exit_description() const { return exit_; }

 private:
  void Reaped(int status);

  pid_t pid_ = 0;
  std::string exit_;
};

}  // namespace pcsc1c::rig
