/*
 * Both ends of a line protocol over a Unix stream socket. ControlListener owns the listening
 * descriptor and its socket file; SendCommand connects, sends one line and gathers reply lines
 * until IsFinalLine recognises the last. ReadLine and WriteAll work on a bare descriptor and leave
 * closing it to the caller.
 */
#include "rig/control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rig/rig_commands.h"
#include "rig/rig_error.h"

namespace pcsc1c::rig {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused as well, since the last byte is kept for the
  // terminating zero.
  if (path.size() >= sizeof address.sun_path) throw RigError("socket path too long: " + path);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

int Remaining(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as waiting forever; 0 only checks what
  // is ready now.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ControlListener::ControlListener(std::string path) : path_(std::move(path)) {
  const sockaddr_un address = Address(path_);
  // bind fails if the file already exists. The address is built first, so a path that is too long
  // throws before anything is removed.
  unlink(path_.c_str());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 16) != 0) {
    // Saved before close, which may overwrite errno. The descriptor must be closed here because
    // the destructor does not run when a constructor throws.
    const int error = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    throw RigError("cannot listen on " + path_ + ": " + std::strerror(error));
  }
}

ControlListener::~ControlListener() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

int ControlListener::Accept() const { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout) {
  // One deadline covers the whole line, so neither a slow sender nor an interrupted poll extends
  // the wait.
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    // Byte by byte: a reply is short, and nothing past the newline may be
    // consumed, since the next line belongs to the next read.
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // If the stream ends after some text, that text is returned as a line although no newline
    // came.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. send may take only part of the text, hence the loop.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string SendCommand(const std::string& control_path, const std::string& line,
                        std::chrono::milliseconds timeout) {
  const sockaddr_un address = Address(control_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw RigError(std::string("socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    throw RigError("no rig answers on " + control_path + ": " + std::strerror(error));
  }
  // The reply's lines share this budget: with 5 seconds allowed and the first line read after 3,
  // the rest have 2.
  const auto deadline = Clock::now() + timeout;
  std::string reply;
  bool finished = false;
  if (WriteAll(fd, line + "\n")) {
    while (!finished) {
      const auto got = ReadLine(fd, std::chrono::milliseconds(Remaining(deadline)));
      if (!got) break;
      reply += *got + "\n";
      finished = IsFinalLine(*got);
    }
  }
  close(fd);
  // A failed write or a connection closed before the final line ends here too, and the partial
  // reply is dropped.
  if (!finished)
    throw RigError("the rig on " + control_path + " did not answer \"" + line + "\" in time");
  return reply;
}

}  // namespace pcsc1c::rig
