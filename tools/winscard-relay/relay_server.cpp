// pcsc1c-winscard-relay: a test tool. It answers the winscard.dll stand-in
// of the Windows tests under Wine by calling pcsc-lite (on the rig's pcscd
// when PCSCLITE_CSOCK_NAME says so); it is never part of what ships. Each
// loopback connection is one thread of the Windows process and is served by
// a thread of its own, so a status-change wait on one blocks nobody else,
// and SCardCancel from another thread reaches it.
//   pcsc1c-winscard-relay [--port N] [--max-connections N] [--idle-seconds N]
// serves only connections that open with the token the test put into
// PCSC1C_RELAY_TOKEN (and will not start without one); prints
// PCSC1C_RELAY_PORT=<port> once it listens (N 0 or absent: any free port),
// then serves until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winscard.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay_protocol.h"

namespace pcsc1c::relay {
namespace {

using Clock = std::chrono::steady_clock;

struct Limits {
  // Connections served at once; one more is closed as it comes.
  std::size_t connections = 32;
  // How long a connection may send nothing before it is dropped, and how
  // long one frame may take once it has started.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
};

// The hello is due at once; a connection that does not bring it soon goes.
constexpr std::chrono::milliseconds kHelloTime = std::chrono::seconds(10);

bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0) return ready > 0;
  }
}

// A whole frame, or false: the peer closed, announced more than a frame may
// hold, sent nothing within `idle`, or took longer than `idle` over one
// frame.
bool ReceiveFrame(int fd, std::chrono::milliseconds idle, FrameReceiver& frame) {
  Clock::time_point deadline = Clock::now() + idle;
  bool started = false;
  while (!frame.Complete()) {
    if (!WaitReadable(fd, deadline)) return false;
    const std::span<std::uint8_t> room = frame.Room();
    const ssize_t n = recv(fd, room.data(), room.size(), 0);
    if (n < 0 && errno == EINTR) {
      frame.Took(0);
      continue;
    }
    if (n <= 0 || !frame.Took(static_cast<std::size_t>(n))) return false;
    if (!started) {
      started = true;
      deadline = Clock::now() + idle;
    }
  }
  return true;
}

bool WriteFull(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the frame, so done marks where the next round resumes.
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the whole relay.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// pcsc-lite's LONG is 64 bits wide on 64-bit Linux. The cast keeps the low 32 bits, so a result
// such as 0x8010000A has the same value on the wire however it was sign-extended.
std::uint32_t Code(LONG rv) { return static_cast<std::uint32_t>(rv); }

// pcsc-lite's handles are LONG; they travel as u64 and come back unchanged.
SCARDCONTEXT Context(std::uint64_t wire) { return static_cast<SCARDCONTEXT>(wire); }
SCARDHANDLE Card(std::uint64_t wire) { return static_cast<SCARDHANDLE>(wire); }
std::uint64_t Wire(LONG handle) { return static_cast<std::uint64_t>(handle); }

// A transmit needs exactly one protocol. A mask with two bits set, or none, matches no case and
// yields nullptr, which the transmit branch answers with an error code.
const SCARD_IO_REQUEST* SendPci(std::uint32_t liteProtocol) {
  switch (liteProtocol) {
    case SCARD_PROTOCOL_T0: return SCARD_PCI_T0;
    case SCARD_PROTOCOL_T1: return SCARD_PCI_T1;
    case SCARD_PROTOCOL_RAW: return SCARD_PCI_RAW;
    default: return nullptr;
  }
}

class Session {
 public:
  Session(int fd, const std::string& token, const Limits& limits)
      : fd_(fd), token_(token), limits_(limits) {}

  void Serve() {
    if (Greet()) {
      for (;;) {
        FrameReceiver frame;
        if (!ReceiveFrame(fd_, limits_.idle, frame)) break;
        Writer answer;
        Reader in(frame.payload().data(), frame.payload().size());
        if (!Answer(in, answer)) break;  // a malformed request ends the connection
        if (!WriteFull(fd_, answer.Frame())) break;
      }
    }
    // Whatever the thread left established dies with its connection.
    for (SCARDCONTEXT context : contexts_) SCardReleaseContext(context);
    close(fd_);
  }

 private:
  // The first frame must be the hello with the token; anything else, or
  // nothing in time, and the connection is closed unanswered.
  bool Greet() {
    FrameReceiver frame;
    if (!ReceiveFrame(fd_, std::min(limits_.idle, kHelloTime), frame)) return false;
    Reader in(frame.payload().data(), frame.payload().size());
    const bool hello = in.U32() == kHello;
    const std::string offered = in.Text(kMaxToken);
    if (!hello || !in.Done() || !TokensMatch(token_, offered)) return false;
    Writer welcome;
    welcome.U32(0);
    return WriteFull(fd_, welcome.Frame());
  }

  bool Answer(Reader& in, Writer& out) {
    const auto op = static_cast<Op>(in.U32());
    switch (op) {
      case Op::kEstablishContext: {
        const std::uint32_t scope = in.U32();
        if (!in.Done()) return false;
        SCARDCONTEXT context = 0;
        const LONG rv = SCardEstablishContext(scope, nullptr, nullptr, &context);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS) {
          contexts_.insert(context);
          out.U64(Wire(context));
        }
        return true;
      }
      case Op::kReleaseContext: {
        const SCARDCONTEXT context = Context(in.U64());
        if (!in.Done()) return false;
        const LONG rv = SCardReleaseContext(context);
        contexts_.erase(context);
        out.U32(Code(rv));
        return true;
      }
      case Op::kIsValidContext: {
        const SCARDCONTEXT context = Context(in.U64());
        if (!in.Done()) return false;
        out.U32(Code(SCardIsValidContext(context)));
        return true;
      }
      case Op::kCancel: {
        const SCARDCONTEXT context = Context(in.U64());
        if (!in.Done()) return false;
        out.U32(Code(SCardCancel(context)));
        return true;
      }
      case Op::kListReaders: {
        const SCARDCONTEXT context = Context(in.U64());
        if (!in.Done()) return false;
        DWORD size = 0;
        LONG rv = SCardListReaders(context, nullptr, nullptr, &size);
        std::vector<char> names(size);
        if (rv == SCARD_S_SUCCESS) rv = SCardListReaders(context, nullptr, names.data(), &size);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS)
          out.Bytes(names.data(), std::min<std::size_t>(size, names.size()));
        return true;
      }
      case Op::kGetStatusChange: {
        const SCARDCONTEXT context = Context(in.U64());
        const std::uint32_t timeout = in.U32();
        const std::uint32_t count = in.U32();
        if (!in.ok() || count > kMaxReaderStates) return false;
        std::vector<std::string> names(count);
        std::vector<SCARD_READERSTATE> states(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          names[i] = in.Text(kMaxReaderName);
          states[i] = SCARD_READERSTATE{};
          states[i].dwCurrentState = in.U32();
        }
        if (!in.Done()) return false;
        for (std::uint32_t i = 0; i < count; ++i) states[i].szReader = names[i].c_str();
        const LONG rv = SCardGetStatusChange(context, timeout, states.data(), count);
        out.U32(Code(rv));
        // Windows fills the records on a time-out as well; the caller reads
        // them only on success, but they are sent whenever they are there.
        if (rv == SCARD_S_SUCCESS || Code(rv) == 0x8010000A) {
          for (const SCARD_READERSTATE& state : states) {
            out.U32(static_cast<std::uint32_t>(state.dwEventState));
            out.Bytes(state.rgbAtr, std::min<std::size_t>(state.cbAtr, kMaxAtr));
          }
        }
        return true;
      }
      case Op::kConnect: {
        const SCARDCONTEXT context = Context(in.U64());
        const std::string reader = in.Text(kMaxReaderName);
        const std::uint32_t share = in.U32();
        const std::uint32_t protocols = in.U32();
        if (!in.Done()) return false;
        SCARDHANDLE card = 0;
        DWORD active = 0;
        const LONG rv = SCardConnect(context, reader.c_str(), share, ProtocolsToLite(protocols),
                                     &card, &active);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS) {
          out.U64(Wire(card)).U32(ProtocolsFromLite(static_cast<std::uint32_t>(active)));
        }
        return true;
      }
      case Op::kStatus: {
        const SCARDHANDLE card = Card(in.U64());
        if (!in.Done()) return false;
        char names[1024];
        DWORD namesLength = sizeof names;
        DWORD state = 0;
        DWORD protocol = 0;
        BYTE atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        const LONG rv = SCardStatus(card, names, &namesLength, &state, &protocol, atr, &atrLength);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS) {
          out.Bytes(names, std::min<std::size_t>(namesLength, sizeof names));
          out.U32(CardStateFromLite(static_cast<std::uint32_t>(state)));
          out.U32(ProtocolsFromLite(static_cast<std::uint32_t>(protocol)));
          out.Bytes(atr, std::min<std::size_t>(atrLength, sizeof atr));
        }
        return true;
      }
      case Op::kTransmit: {
        const SCARDHANDLE card = Card(in.U64());
        const std::uint32_t protocol = ProtocolsToLite(in.U32());
        const std::vector<std::uint8_t> command = in.Bytes(kMaxBuffer);
        const std::uint32_t room = in.U32();
        if (!in.Done() || room > kMaxBuffer) return false;
        const SCARD_IO_REQUEST* pci = SendPci(protocol);
        if (pci == nullptr) {
          out.U32(kInvalidParameter);
          return true;
        }
        std::vector<BYTE> response(room);
        DWORD length = room;
        const LONG rv = SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()),
                                      nullptr, response.data(), &length);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS) out.Bytes(response.data(), std::min<std::size_t>(length, room));
        return true;
      }
      case Op::kControl: {
        const SCARDHANDLE card = Card(in.U64());
        const std::uint32_t code = ControlCodeToLite(in.U32());
        const std::vector<std::uint8_t> input = in.Bytes(kMaxBuffer);
        const std::uint32_t room = in.U32();
        if (!in.Done() || room > kMaxBuffer) return false;
        std::vector<BYTE> output(room);
        DWORD length = 0;
        const LONG rv = SCardControl(card, code, input.data(), static_cast<DWORD>(input.size()),
                                     output.data(), room, &length);
        out.U32(Code(rv));
        if (rv == SCARD_S_SUCCESS) out.Bytes(output.data(), std::min<std::size_t>(length, room));
        return true;
      }
      case Op::kBeginTransaction: {
        const SCARDHANDLE card = Card(in.U64());
        if (!in.Done()) return false;
        out.U32(Code(SCardBeginTransaction(card)));
        return true;
      }
      case Op::kEndTransaction:
      case Op::kDisconnect: {
        const SCARDHANDLE card = Card(in.U64());
        const std::uint32_t disposition = in.U32();
        if (!in.Done()) return false;
        const LONG rv = op == Op::kDisconnect ? SCardDisconnect(card, disposition)
                                              : SCardEndTransaction(card, disposition);
        out.U32(Code(rv));
        return true;
      }
    }
    return false;  // an operation this relay does not know
  }

  int fd_;
  const std::string& token_;
  const Limits& limits_;
  std::set<SCARDCONTEXT> contexts_;
};

int Listen(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // Lets a fixed port be bound again while connections of an earlier run still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to loopback only, so other machines cannot connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace
}  // namespace pcsc1c::relay

int main(int argc, char** argv) {
  using namespace pcsc1c::relay;
  const char* usage =
      "usage: pcsc1c-winscard-relay [--port N] [--max-connections N] [--idle-seconds N]\n"
      "A test tool of pcsc1c's Windows tests: forwards the PC/SC calls of the winscard.dll\n"
      "stand-in to pcsc-lite, for connections that bring the token in PCSC1C_RELAY_TOKEN.\n";
  long port = 0;
  // Static: the detached sessions may outlive main's return.
  static Limits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    long value = -1;
    if (i + 1 < argc) {
      char* end = nullptr;
      value = std::strtol(argv[i + 1], &end, 10);
      if (*end != '\0' || end == argv[i + 1]) value = -1;
    }
    if (option == "--port" && value >= 0 && value <= 65535) {
      port = value;
    } else if (option == "--max-connections" && value >= 1 && value <= 1024) {
      limits.connections = static_cast<std::size_t>(value);
    } else if (option == "--idle-seconds" && value >= 1 && value <= 86400) {
      limits.idle = std::chrono::seconds(value);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
    ++i;
  }
  const char* variable = std::getenv(kTokenVariable);
  static const std::string token = variable != nullptr ? variable : "";
  if (!TokenIsUsable(token)) {
    std::fprintf(stderr,
                 "pcsc1c-winscard-relay: %s must hold a random token of %zu to %u printable "
                 "characters\n%s",
                 kTokenVariable, kMinToken, kMaxToken, usage);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int server = Listen(static_cast<std::uint16_t>(port));
  if (server < 0) {
    std::fprintf(stderr, "pcsc1c-winscard-relay: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(server, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  std::printf("PCSC1C_RELAY_PORT=%u\n", static_cast<unsigned>(ntohs(bound.sin_port)));
  std::fflush(stdout);
  static std::atomic<std::size_t> sessions{0};
  for (;;) {
    const int fd = accept(server, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "pcsc1c-winscard-relay: accept: %s\n", std::strerror(errno));
      return 1;
    }
    if (sessions.load() >= limits.connections) {
      close(fd);
      continue;
    }
    // Every call is a short request and a short answer: no batching delay.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++sessions;
    std::thread([fd] {
      Session(fd, token, limits).Serve();
      --sessions;
    }).detach();
  }
}
