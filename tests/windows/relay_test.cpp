// The winscard relay's Linux side and its wire form, without Wine: a client
// here speaks the protocol the winscard.dll stand-in speaks. Runs inside a
// rig run (PCSCLITE_CSOCK_NAME names its pcscd).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "relay_protocol.h"

namespace pcsc1c::relay {
namespace {

// The head of a frame that announces `length` payload bytes.
std::vector<std::uint8_t> HeadOf(std::uint32_t length) {
  std::vector<std::uint8_t> head;
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return head;
}

// --- The wire form ---

TEST(RelayWire, ReaderStopsAtTheFirstFieldThatDoesNotFit) {
  Writer w;
  w.U32(7).U64(0x1122334455667788ull).Bytes("abc", 3);
  const std::vector<std::uint8_t> frame = w.Frame();
  ASSERT_EQ(frame.size(), 4u + 4 + 8 + 4 + 3);
  std::uint32_t length = 0;
  ASSERT_TRUE(FrameLength(frame.data(), &length));
  EXPECT_EQ(length, frame.size() - 4);

  Reader whole(frame.data() + 4, length);
  EXPECT_EQ(whole.U32(), 7u);
  EXPECT_EQ(whole.U64(), 0x1122334455667788ull);
  EXPECT_EQ(whole.Text(16), "abc");
  EXPECT_TRUE(whole.Done());

  // A byte string longer than the reader allows, or longer than what is
  // left, fails the whole message, and so does every later field.
  Reader tooLong(frame.data() + 4, length);
  tooLong.U32();
  tooLong.U64();
  EXPECT_TRUE(tooLong.Bytes(2).empty());
  EXPECT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.U32(), 0u);

  Reader cut(frame.data() + 4, length - 1);
  cut.U32();
  cut.U64();
  EXPECT_TRUE(cut.Bytes(16).empty());
  EXPECT_FALSE(cut.ok());

  Reader leftOver(frame.data() + 4, length);
  leftOver.U32();
  EXPECT_TRUE(leftOver.ok());
  EXPECT_FALSE(leftOver.Done()) << "fields left unread";

  const std::vector<std::uint8_t> huge = HeadOf(kMaxFrame + 1);
  EXPECT_FALSE(FrameLength(huge.data(), &length));
}

TEST(RelayWire, TokensMatchOnlyWholeAndOnlyWhenUsable) {
  const std::string token(48, 'a');
  struct Row {
    const char* what;
    std::string offered;
    bool matches;
  };
  const Row rows[] = {
      {"the token", token, true},
      {"the last character differs", std::string(47, 'a') + "b", false},
      {"the first character differs", "b" + std::string(47, 'a'), false},
      {"cut short", std::string(47, 'a'), false},
      {"one character more", token + "a", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) EXPECT_EQ(TokensMatch(token, row.offered), row.matches) << row.what;

  struct Usable {
    const char* what;
    std::string token;
    bool usable;
  };
  const Usable usable[] = {
      {"the shortest", std::string(kMinToken, 'x'), true},
      {"the longest", std::string(kMaxToken, 'x'), true},
      {"too short", std::string(kMinToken - 1, 'x'), false},
      {"too long", std::string(kMaxToken + 1, 'x'), false},
      {"with a space", std::string(20, 'x') + " " + std::string(20, 'x'), false},
      {"with a control character", std::string(20, 'x') + "\n" + std::string(20, 'x'), false},
      {"none", "", false},
  };
  for (const Usable& row : usable) EXPECT_EQ(TokenIsUsable(row.token), row.usable) << row.what;
}

// Hands `bytes` to the receiver in pieces of at most `piece`, as recv would.
bool Feed(FrameReceiver& frame, std::span<const std::uint8_t> bytes, std::size_t piece) {
  while (!bytes.empty() && !frame.Complete()) {
    const std::span<std::uint8_t> room = frame.Room();
    const std::size_t n = std::min({room.size(), piece, bytes.size()});
    std::copy_n(bytes.begin(), n, room.begin());
    if (!frame.Took(n)) return false;
    bytes = bytes.subspan(n);
  }
  return bytes.empty();
}

TEST(RelayWire, FrameReceiverHoldsOnlyWhatCame) {
  std::vector<std::uint8_t> payload(kMaxFrame);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> frame = HeadOf(kMaxFrame);
  frame.insert(frame.end(), payload.begin(), payload.end());

  // A peer that announces the longest frame and sends ten bytes of it.
  FrameReceiver stalled;
  ASSERT_TRUE(Feed(stalled, std::span(frame).first(14), 1));
  EXPECT_FALSE(stalled.Complete());
  EXPECT_TRUE(stalled.Started());
  EXPECT_LE(stalled.held(), 2 * FrameReceiver::kSlice);

  // The whole frame, in pieces of every size recv may give.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{1000}, FrameReceiver::kSlice, frame.size()}) {
    FrameReceiver whole;
    ASSERT_TRUE(Feed(whole, frame, piece)) << piece;
    ASSERT_TRUE(whole.Complete()) << piece;
    EXPECT_EQ(whole.payload(), payload) << piece;
  }

  FrameReceiver empty;
  ASSERT_TRUE(Feed(empty, HeadOf(0), 4));
  EXPECT_TRUE(empty.Complete());
  EXPECT_TRUE(empty.payload().empty());

  // A head beyond the limit is refused before any payload is taken.
  FrameReceiver tooLong;
  EXPECT_FALSE(Feed(tooLong, HeadOf(kMaxFrame + 1), 4));
  EXPECT_EQ(tooLong.held(), 0u);
}

TEST(RelayWire, WindowsValuesBecomePcscLitesOwn) {
  struct Row {
    std::uint32_t windows, lite;
  };
  // Control codes: CTL_CODE(FILE_DEVICE_SMARTCARD, f, 0, 0) against
  // 0x42000000 + f; anything else unchanged.
  for (const Row& r : {Row{0x00312030, 0x42000000 + 2060}, Row{0x00310000, 0x42000000},
                       Row{0x00313520, 0x42000000 + 3400}, Row{0x42000C8C, 0x42000C8C},
                       Row{0x00312031, 0x00312031}}) {
    EXPECT_EQ(ControlCodeToLite(r.windows), r.lite) << std::hex << r.windows;
  }
  // Protocols: T=0 and T=1 agree, raw differs.
  for (const Row& r :
       {Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{0x00010000, 4}, Row{0x00010002, 6}, Row{0, 0}}) {
    EXPECT_EQ(ProtocolsToLite(r.windows), r.lite) << std::hex << r.windows;
    EXPECT_EQ(ProtocolsFromLite(r.lite), r.windows) << std::hex << r.lite;
  }
  // SCardStatus: pcsc-lite's state bits against Windows' furthest state.
  for (const Row& r : {Row{0, 0x01}, Row{1, 0x02}, Row{2, 0x04}, Row{2, 0x06}, Row{4, 0x16},
                       Row{6, 0x74}, Row{0, 0x00}}) {
    EXPECT_EQ(CardStateFromLite(r.lite), r.windows) << std::hex << r.lite;
  }
}

// --- The relay process ---

// A token of one test run, random as the tests that start the relay make it.
std::string RandomToken() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 48; ++i) token.push_back("0123456789abcdef"[device() % 16]);
  return token;
}

// The relay process with `options`, and `token` in its environment (none:
// no token there at all).
class Relay {
 public:
  explicit Relay(const std::vector<std::string>& options = {},
                 const std::optional<std::string>& token = RandomToken())
      : token_(token.value_or("")) {
    const std::string variable = std::string(kTokenVariable) + "=";
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with(variable)) environment.emplace_back(*e);
    }
    if (token) environment.push_back(variable + *token);
    std::vector<std::string> args{PCSC1C_RELAY};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execve(PCSC1C_RELAY, argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    std::FILE* stream = fdopen(out[0], "r");
    unsigned port = 0;
    if (stream != nullptr && std::fscanf(stream, "PCSC1C_RELAY_PORT=%u", &port) == 1) {
      port_ = static_cast<std::uint16_t>(port);
    }
    if (stream != nullptr) std::fclose(stream);
  }
  ~Relay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // For a relay that ends on its own: its exit status.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// One connection, as one thread of the Windows process has it.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    // A relay that neither answers nor closes fails the test instead of
    // holding it up.
    const timeval limit{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  bool SendRaw(const std::vector<std::uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The answer's payload; empty when the relay closed the connection.
  std::vector<std::uint8_t> Answer() {
    std::uint8_t head[4];
    std::uint32_t length = 0;
    if (!Read(head, 4) || !FrameLength(head, &length)) return {};
    std::vector<std::uint8_t> payload(length);
    if (!Read(payload.data(), length)) return {};
    return payload;
  }
  std::vector<std::uint8_t> Call(const Writer& request) {
    if (!SendRaw(request.Frame())) return {};
    return Answer();
  }
  // The hello with `token`, welcomed.
  bool Hello(const std::string& token) {
    Writer hello;
    hello.U32(kHello).Text(token);
    const std::vector<std::uint8_t> answer = Call(hello);
    Reader in(answer.data(), answer.size());
    return in.U32() == 0 && in.Done();
  }
  // The relay closed the connection (rather than sending or staying
  // silent); `wait` false: closed already.
  bool Closed(bool wait = true) {
    std::uint8_t byte = 0;
    const ssize_t n = recv(fd_, &byte, 1, wait ? 0 : MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  bool Read(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = recv(fd_, data, size, 0);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

Writer Request(Op op) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(op));
  return w;
}

// A connection that has brought the relay its token.
class Greeted : public Client {
 public:
  explicit Greeted(const Relay& relay) : Client(relay.port()), welcomed_(Hello(relay.token())) {}
  bool welcomed() const { return welcomed_; }

 private:
  bool welcomed_;
};

std::uint64_t Establish(Client& client) {
  const std::vector<std::uint8_t> answer = client.Call(Request(Op::kEstablishContext).U32(0));
  Reader in(answer.data(), answer.size());
  EXPECT_EQ(in.U32(), 0u);
  const std::uint64_t context = in.U64();
  EXPECT_TRUE(in.Done());
  return context;
}

TEST(RelayProcess, MalformedRequestsEndTheConnection) {
  const Relay relay;
  ASSERT_NE(relay.port(), 0);
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  Writer unknown = Request(static_cast<Op>(99));
  Writer trailing = Request(Op::kEstablishContext).U32(0).U32(0);
  Writer cut = Request(Op::kConnect).U64(1).U32(1000);  // a text longer than the frame
  Writer tooMany = Request(Op::kGetStatusChange).U64(1).U32(0).U32(kMaxReaderStates + 1);
  Writer bigRoom = Request(Op::kTransmit).U64(1).U32(2).Bytes("\x00", 1).U32(kMaxBuffer + 1);
  Writer longName =
      Request(Op::kConnect).U64(1).Text(std::string(kMaxReaderName + 1, 'R')).U32(2).U32(3);
  Writer secondHello;
  secondHello.U32(kHello).Text(relay.token());
  const Row rows[] = {
      {"a frame longer than the limit", HeadOf(kMaxFrame + 1)},
      {"an unknown operation", unknown.Frame()},
      {"bytes after the last field", trailing.Frame()},
      {"a field past the end", cut.Frame()},
      {"too many reader states", tooMany.Frame()},
      {"more response room than any exchange needs", bigRoom.Frame()},
      {"a reader name longer than any reader's", longName.Frame()},
      {"a second hello", secondHello.Frame()},
  };
  for (const Row& row : rows) {
    Greeted client(relay);
    ASSERT_TRUE(client.welcomed()) << row.what;
    ASSERT_TRUE(client.SendRaw(row.bytes)) << row.what;
    EXPECT_TRUE(client.Answer().empty()) << row.what;
  }
  // The relay itself goes on serving.
  Greeted client(relay);
  EXPECT_NE(Establish(client), 0u);
}

TEST(RelayProcess, WillNotStartWithoutAUsableToken) {
  struct Row {
    const char* what;
    std::optional<std::string> token;
  };
  const Row rows[] = {
      {"no token", std::nullopt},
      {"an empty token", ""},
      {"a token too short to be a secret", std::string(kMinToken - 1, '7')},
  };
  for (const Row& row : rows) {
    Relay relay({}, row.token);
    EXPECT_EQ(relay.port(), 0) << row.what;
    EXPECT_EQ(relay.Wait(), 2) << row.what;
  }
}

TEST(RelayProcess, ServesOnlyAConnectionThatOpensWithTheToken) {
  const Relay relay;
  ASSERT_NE(relay.port(), 0);
  std::string other = relay.token();
  other.back() = other.back() == '0' ? '1' : '0';
  auto hello = [](const std::string& token) {
    Writer w;
    w.U32(kHello).Text(token);
    return w;
  };
  struct Row {
    const char* what;
    std::vector<std::uint8_t> first;
  };
  const Row rows[] = {
      {"a request and no hello", Request(Op::kEstablishContext).U32(0).Frame()},
      {"another token", hello(other).Frame()},
      {"the token cut short", hello(relay.token().substr(1)).Frame()},
      {"the token and more", hello(relay.token() + "0").Frame()},
      {"the hello with a field after it", hello(relay.token()).U32(0).Frame()},
      {"an empty frame", HeadOf(0)},
  };
  for (const Row& row : rows) {
    Client client(relay.port());
    ASSERT_TRUE(client.connected()) << row.what;
    ASSERT_TRUE(client.SendRaw(row.first)) << row.what;
    EXPECT_TRUE(client.Answer().empty()) << row.what;
    // Not a word more: nothing sent after the refusal is served.
    EXPECT_TRUE(client.Call(Request(Op::kEstablishContext).U32(0)).empty()) << row.what;
  }
  Greeted client(relay);
  ASSERT_TRUE(client.welcomed());
  EXPECT_NE(Establish(client), 0u);
}

TEST(RelayProcess, CapsItsConnections) {
  const Relay relay({"--max-connections", "2"});
  auto first = std::make_unique<Greeted>(relay);
  const Greeted second(relay);
  ASSERT_TRUE(first->welcomed());
  ASSERT_TRUE(second.welcomed());
  // One over the cap is closed as it comes, token or not.
  Greeted third(relay);
  EXPECT_FALSE(third.welcomed());
  // A connection that ends frees its place (once its session has seen the
  // end, so try until one is welcomed).
  first.reset();
  bool welcomed = false;
  for (int i = 0; i < 500 && !welcomed; ++i) {
    welcomed = Greeted(relay).welcomed();
    if (!welcomed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(welcomed);
}

TEST(RelayProcess, DropsAConnectionThatGoesIdle) {
  const Relay relay({"--idle-seconds", "1"});
  ASSERT_NE(relay.port(), 0);
  {
    SCOPED_TRACE("silent before its hello");
    Client client(relay.port());
    EXPECT_TRUE(client.Closed());
  }
  {
    SCOPED_TRACE("silent after its hello");
    Greeted client(relay);
    ASSERT_TRUE(client.welcomed());
    EXPECT_NE(Establish(client), 0u);
    EXPECT_TRUE(client.Closed());
  }
  {
    SCOPED_TRACE("stalled in the middle of a frame");
    Greeted client(relay);
    ASSERT_TRUE(client.welcomed());
    std::vector<std::uint8_t> part = HeadOf(100);
    part.resize(14, 0x01);
    ASSERT_TRUE(client.SendRaw(part));
    EXPECT_TRUE(client.Closed());
  }
  {
    // Never idle for a whole second, but the frame is not done within one.
    SCOPED_TRACE("sending a frame a byte at a time");
    Greeted client(relay);
    ASSERT_TRUE(client.welcomed());
    ASSERT_TRUE(client.SendRaw(HeadOf(100)));
    bool closed = false;
    for (int i = 0; i < 16 && !closed; ++i) {
      closed = !client.SendRaw({0x01}) || client.Closed(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(closed) << "still open while the bytes kept coming";
  }
}

// The idle clock runs only between calls: a wait in pcsc-lite that lasts
// longer than the idle limit is answered.
TEST(RelayProcess, ACallInProgressIsNotIdle) {
  const Relay relay({"--idle-seconds", "1"});
  Greeted client(relay);
  ASSERT_TRUE(client.welcomed());
  const std::uint64_t context = Establish(client);
  Writer request = Request(Op::kGetStatusChange).U64(context).U32(2500).U32(1);
  request.Text("ACS ACR38U-CCID 00 00").U32(0x10);  // as it is now: only the time-out ends it
  const std::vector<std::uint8_t> answer = client.Call(request);
  Reader in(answer.data(), answer.size());
  EXPECT_EQ(in.U32(), 0x8010000Au) << "SCARD_E_TIMEOUT";
}

TEST(RelayProcess, ListsTheRigsReaders) {
  const Relay relay;
  Greeted client(relay);
  const std::uint64_t context = Establish(client);
  const std::vector<std::uint8_t> answer = client.Call(Request(Op::kListReaders).U64(context));
  Reader in(answer.data(), answer.size());
  EXPECT_EQ(in.U32(), 0u);
  const std::string names = in.Text(kMaxFrame);
  EXPECT_TRUE(in.Done());
  // Both slots of the one reader, as a multi-string.
  EXPECT_EQ(names, std::string("ACS ACR38U-CCID 00 00\0ACS ACR38U-CCID 00 01\0\0", 45));
}

// A wait without limit on one connection is ended by SCardCancel sent on
// another, and meanwhile that other connection is answered.
TEST(RelayProcess, CancelReachesAWaitPendingOnAnotherConnection) {
  const Relay relay;
  Greeted waiter(relay);
  Greeted other(relay);
  const std::uint64_t context = Establish(waiter);
  auto wait = std::async(std::launch::async, [&] {
    Writer request = Request(Op::kGetStatusChange).U64(context).U32(0xFFFFFFFF).U32(1);
    // The state as it is now, so only a change would end the wait.
    request.Text("ACS ACR38U-CCID 00 00").U32(0x10);
    return waiter.Call(request);
  });
  // The other connection keeps being served while the wait is pending, and
  // its cancel reaches the wait (the wait may not have started when the
  // first cancel arrives, so cancel until it ends).
  for (int i = 0;
       i < 1000 && wait.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
    const std::vector<std::uint8_t> answer = other.Call(Request(Op::kCancel).U64(context));
    Reader in(answer.data(), answer.size());
    ASSERT_EQ(in.U32(), 0u);
  }
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const std::vector<std::uint8_t> answer = wait.get();
  Reader in(answer.data(), answer.size());
  EXPECT_EQ(in.U32(), 0x80100002u) << "SCARD_E_CANCELLED";
}

}  // namespace
}  // namespace pcsc1c::relay
