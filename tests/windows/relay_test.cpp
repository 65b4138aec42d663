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

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "relay_protocol.h"

namespace pcsc1c::relay {
namespace {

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

  const std::uint8_t huge[4] = {0x01, 0x00, 0x04, 0x00};  // kMaxFrame + 1
  EXPECT_FALSE(FrameLength(huge, &length));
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

class Relay {
 public:
  Relay() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(PCSC1C_RELAY, PCSC1C_RELAY, static_cast<char*>(nullptr));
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
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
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
    }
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
  const Row rows[] = {
      {"a frame longer than the limit", {0x01, 0x00, 0x04, 0x00}},
      {"an unknown operation", unknown.Frame()},
      {"bytes after the last field", trailing.Frame()},
      {"a field past the end", cut.Frame()},
      {"too many reader states", tooMany.Frame()},
      {"more response room than any exchange needs", bigRoom.Frame()},
  };
  for (const Row& row : rows) {
    Client client(relay.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.SendRaw(row.bytes)) << row.what;
    EXPECT_TRUE(client.Answer().empty()) << row.what;
  }
  // The relay itself goes on serving.
  Client client(relay.port());
  EXPECT_NE(Establish(client), 0u);
}

TEST(RelayProcess, ListsTheRigsReaders) {
  const Relay relay;
  Client client(relay.port());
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
  Client waiter(relay.port());
  Client other(relay.port());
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
