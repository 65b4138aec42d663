/*
 * Plays the card's side of a loopback TCP connection. Insert connects, retrying until its
 * deadline, and starts a thread on Serve, which reads bytes, cuts them into frames, hands the
 * messages to the card and sends back any reply. Remove signals that thread through an eventfd,
 * joins it and then closes both descriptors. The descriptors are written only while no such thread
 * runs, so connected_ is the one member that has to be atomic.
 */
#include "vcard/vpcd_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "vcard/vpcd_frame.h"
#include "vcard/vpcd_message.h"

namespace pcsc1c::vcard {
namespace {

using Clock = std::chrono::steady_clock;

// How long one connect attempt may take before it counts as refused: a
// slot whose backlog is full drops SYNs instead of refusing them.
constexpr auto kAttempt = std::chrono::milliseconds(250);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

// kRefused covers whatever Insert should retry, a timeout included; kFailed ends Insert with an
// exception.
enum class Attempt { kConnected, kRefused, kFailed };

Attempt TryConnect(int fd, std::uint16_t port, std::chrono::milliseconds wait, int& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return Attempt::kConnected;
  }
  if (errno == ECONNREFUSED) return Attempt::kRefused;
  if (errno != EINPROGRESS) {
    error = errno;
    return Attempt::kFailed;
  }
  // The socket is non-blocking, so a pending connect reports its end as writability, and SO_ERROR
  // then tells success from failure.
  pollfd p{fd, POLLOUT, 0};
  const int ready = poll(&p, 1, static_cast<int>(wait.count()));
  // A timeout and a poll error both count as refused, so Insert tries again with a fresh socket.
  if (ready <= 0) return Attempt::kRefused;
  socklen_t length = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error == 0) return Attempt::kConnected;
  if (error == ECONNREFUSED) return Attempt::kRefused;
  return Attempt::kFailed;
}

// The setsockopt result is dropped because both options only affect latency.
void SetFlag(int fd, int level, int option) {
  const int on = 1;
  setsockopt(fd, level, option, &on, sizeof on);
}

}  // namespace

VpcdLink::VpcdLink(std::uint16_t port, std::shared_ptr<Card> card, LinkOptions options)
    : port_(port), card_(std::move(card)), options_(options) {}

VpcdLink::~VpcdLink() { Remove(); }

void VpcdLink::Insert(std::chrono::milliseconds timeout) {
  // A link the driver hung up on is reusable: the card goes back in.
  if (thread_.joinable() && !connected_) Remove();
  if (thread_.joinable())
    throw LinkError("a card is already in the slot on port " + std::to_string(port_));
  const auto deadline = Clock::now() + timeout;
  int error = 0;
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw LinkError(std::string("socket: ") + std::strerror(errno));
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With 5000 ms left the attempt gets 250 ms, with 80 ms left it gets 80, and past the deadline
    // still 1, so even a zero timeout makes one attempt.
    wait = std::clamp(wait, std::chrono::milliseconds(1), kAttempt);
    const Attempt attempt = TryConnect(fd, port_, wait, error);
    if (attempt == Attempt::kConnected) {
      socket_ = fd;
      break;
    }
    close(fd);
    if (attempt == Attempt::kFailed) {
      throw LinkError("connecting to 127.0.0.1:" + std::to_string(port_) + ": " +
                      std::strerror(error));
    }
    // Gives up when the pause itself would reach the deadline.
    if (Clock::now() + kRetryPause >= deadline) {
      throw LinkError("no vpcd slot listens on 127.0.0.1:" + std::to_string(port_) + " after " +
                      std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  if (options_.low_latency) SetFlag(socket_, IPPROTO_TCP, TCP_NODELAY);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    close(socket_);
    socket_ = -1;
    throw LinkError(std::string("eventfd: ") + std::strerror(errno));
  }
  // Set before the thread starts; set afterwards, it could overwrite the false that Serve stores
  // when the driver hangs up at once.
  connected_ = true;
  thread_ = std::thread([this] { Serve(); });
}

void VpcdLink::Remove() {
  // A thread whose Serve has returned is still joinable, so the descriptors left after a hang-up
  // get closed here too.
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
  // Serve uses both descriptors until it returns, so they may only be closed after the join.
  thread_.join();
  close(socket_);
  close(wake_);
  socket_ = -1;
  wake_ = -1;
  connected_ = false;
}

void VpcdLink::Serve() {
  FrameDecoder decoder;
  std::uint8_t buffer[4096];
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The eventfd is never read, so it stays readable: a wake-up that interrupts SendAll is still
    // pending for any later poll.
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    // Linux drops quick-ACK mode after a while, so it is asked for again
    // after every read rather than once.
    if (options_.low_latency) SetFlag(socket_, IPPROTO_TCP, TCP_QUICKACK);
    decoder.Feed(buffer, static_cast<std::size_t>(got));
    bool alive = true;
    // One read may complete several frames or none; the decoder keeps an unfinished one for the
    // next read.
    while (alive) {
      const auto message = decoder.Next();
      if (!message) break;
      const auto reply = HandleMessage(*card_, *message);
      // If the card left the field while handling the message, its reply is dropped.
      if (!card_->InField()) {
        alive = false;
        break;
      }
      if (!reply) continue;
      Bytes frame;
      try {
        frame = EncodeFrame(*reply);
      } catch (const std::length_error&) {
        frame = EncodeFrame(Bytes{0x6F, 0x00});
      }
      alive = SendAll(frame.data(), frame.size());
    }
    if (!alive) break;
  }
  // A card that left the field is gone for the driver at once, not only
  // when the rig takes it out of the slot.
  if (!card_->InField()) shutdown(socket_, SHUT_RDWR);
  // Pulling a card, or the reader going away with pcscd, cuts its power.
  card_->PowerOff();
  connected_ = false;
}

bool VpcdLink::SendAll(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t sent = send(socket_, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      pollfd p{socket_, POLLOUT, 0};
      // Waiting on wake_ as well lets Remove finish even when the driver has stopped reading.
      pollfd fds[2] = {p, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;
      continue;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace pcsc1c::vcard
