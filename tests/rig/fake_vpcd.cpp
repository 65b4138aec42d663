/*
 * Listens on loopback and exchanges length-prefixed frames with the one peer it has accepted.
 * Accept must succeed before frames can be sent or received, since both work on the socket it
 * stores. Waits for a connection or for data are bounded, so a silent peer makes a test fail
 * instead of hang.
 */
#include "fake_vpcd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pcsc1c::vcard::testing {
namespace {

constexpr int kWaitMs = 5000;

// Collects short reads until size bytes are in. The timeout applies to each wait, not to the
// total, and end of stream counts as failure.
bool ReadExactly(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return false;
    const ssize_t got = read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

FakeVpcd::FakeVpcd() { Listen(0); }
FakeVpcd::FakeVpcd(std::uint16_t port) { Listen(port); }

void FakeVpcd::Listen(std::uint16_t port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0) {
    throw std::runtime_error("fake vpcd cannot listen");
  }
  socklen_t length = sizeof address;
  // With port 0 the kernel picks a free port, which is only known after bind.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

FakeVpcd::~FakeVpcd() {
  if (peer_ >= 0) close(peer_);
  if (listener_ >= 0) close(listener_);
}

bool FakeVpcd::Accept() {
  pollfd p{listener_, POLLIN, 0};
  if (poll(&p, 1, kWaitMs) <= 0) return false;
  peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return peer_ >= 0;
}

void FakeVpcd::Send(const Bytes& payload) {
  // Two bytes, high byte first: 256 bytes are announced as 01 00. The payload can be at most 65535
  // bytes.
  const std::uint8_t length[2] = {static_cast<std::uint8_t>(payload.size() >> 8),
                                  static_cast<std::uint8_t>(payload.size() & 0xFF)};
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the test program.
  if (send(peer_, length, 2, MSG_NOSIGNAL) != 2 ||
      send(peer_, payload.data(), payload.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(payload.size())) {
    throw std::runtime_error("fake vpcd cannot send");
  }
}

std::optional<Bytes> FakeVpcd::Receive() {
  std::uint8_t length[2];
  if (!ReadExactly(peer_, length, 2)) return std::nullopt;
  Bytes payload(static_cast<std::size_t>(length[0]) << 8 | length[1]);
  // A frame of length zero yields an empty payload, which differs from nullopt.
  if (!ReadExactly(peer_, payload.data(), payload.size())) return std::nullopt;
  return payload;
}

void FakeVpcd::Hangup() {
  close(peer_);
  // Keeps the destructor from closing the same descriptor again.
  peer_ = -1;
}

}  // namespace pcsc1c::vcard::testing
