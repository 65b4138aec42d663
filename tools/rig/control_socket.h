#pragma once
// The rig's control socket, DIR/control: other processes (test scripts, the
// client subcommands) connect, send one command line and read the reply up
// to its "ok" or "error: ..." line.
#include <chrono>
#include <optional>
#include <string>

namespace pcsc1c::rig {

class ControlListener {
 public:
  // Throws RigError; removes a stale socket file first.
  explicit ControlListener(std::string path);
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // A connected client, or -1.
  int Accept() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// One line without its newline; nullopt on EOF, error or timeout.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout);
bool WriteAll(int fd, const std::string& text);

// Sends `line`, returns the whole reply text. Throws RigError when nothing
// listens or the rig does not answer in time.
std::string SendCommand(const std::string& control_path, const std::string& line,
                        std::chrono::milliseconds timeout);

}  // namespace pcsc1c::rig
