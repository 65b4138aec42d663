// Operations of several commands on the real stack, with a second client
// sending its own commands to the same card all the while: none of them may
// land between the commands of one operation.
#include <gtest/gtest.h>
#include <winscard.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cards/contactless/mifare_card.h"
#include "cards/memory/sle4442_card.h"
#include "rig/rig.h"
#include "rig_main.h"

namespace pcsc1c {
namespace {

constexpr const char* kConfig = R"(
reader "ACS ACR122U PICC Interface"
card 0 mifare1k reader=acr122
reader "ACS ACR38U"
card 0 sle4442 reader=acr38 psc=FFFFFF
)";

const char kPicc[] = "ACS ACR122U PICC Interface 00 00";
const char kAcr38[] = "ACS ACR38U 00 00";

rig::Rig* gRig = nullptr;

std::u16string U16(const char* ascii) { return std::u16string(ascii, ascii + strlen(ascii)); }

// Another program on the same reader: it sends `command` over and over, on
// a shared connection of its own, until told to stop, and says once its
// commands reach the card.
class OtherClient {
 public:
  OtherClient(const char* reader, Bytes command) : command_(std::move(command)) {
    EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_),
              SCARD_S_SUCCESS);
    DWORD protocol = 0;
    EXPECT_EQ(SCardConnect(context_, reader, SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol),
              SCARD_S_SUCCESS);
    pci_ = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    thread_ = std::thread([this] { Run(); });
    // A client whose commands all fail would keep the test waiting here.
    while (sent_ < 3 && refused_ < 1000) std::this_thread::yield();
  }
  ~OtherClient() {
    stop_ = true;
    thread_.join();
    SCardDisconnect(card_, SCARD_LEAVE_CARD);
    SCardReleaseContext(context_);
  }
  // Commands that reached the card, and those refused while it was held.
  std::size_t Sent() const { return sent_; }
  std::size_t Refused() const { return refused_; }

 private:
  void Run() {
    while (!stop_) {
      std::uint8_t response[64];
      DWORD length = sizeof response;
      const LONG r = SCardTransmit(card_, pci_, command_.data(),
                                   static_cast<DWORD>(command_.size()), nullptr, response, &length);
      if (r == SCARD_S_SUCCESS) {
        ++sent_;
      } else {
        ++refused_;
      }
    }
  }

  Bytes command_;
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  const SCARD_IO_REQUEST* pci_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> refused_{0};
  std::thread thread_;
};

// Where the other client's commands fell among the operation's: the
// operation's commands are everything but `other`, and must form one run.
void ExpectOneRun(const std::vector<Bytes>& commands, const Bytes& other, std::size_t operation) {
  std::vector<std::size_t> own;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] != other) own.push_back(i);
  }
  ASSERT_EQ(own.size(), operation);
  EXPECT_EQ(own.back() - own.front() + 1, own.size())
      << "another client's command landed inside the operation";
}

TEST(OneTransaction, NoOtherCommandLandsInsideAWholeMifareWrite) {
  const std::size_t slot = gRig->FindSlot(kPicc);
  CPCSCCard_Mifare card(SystemPcscEnv());
  card.SetReaderName(U16(kPicc));
  card.Connect();
  const Bytes key(6, 0xFF);
  card.LoadKey(false, 0x60, 0, key);
  card.Authenticate(15, false, 0x60, 0);
  const Bytes uid = {0xFF, 0xCA, 0x00, 0x00, 0x00};
  for (const bool write : {true, false}) {
    gRig->CardIn(slot)->Clear();
    {
      OtherClient other(kPicc, uid);
      ASSERT_GE(other.Sent(), 3u);
      if (write) {
        card.WriteBinaryLong({}, 0, Bytes(47 * 16, 0xA5));
      } else {
        card.ReadBinaryLong({}, 0, 47 * 16);
      }
    }
    // 16 authentications, 47 blocks and the key loaded once.
    ExpectOneRun(gRig->CardIn(slot)->Commands(), uid, 64);
  }
  card.Disconnect();
}

TEST(OneTransaction, NoOtherCommandLandsInsideAWholeSle4442Write) {
  const std::size_t slot = gRig->FindSlot(kAcr38);
  CPCSCCard_SLE4442 card(SystemPcscEnv(), MemoryCardLibraries{});
  card.SetReaderName(U16(kAcr38));
  card.Connect();
  card.PresentPIN(Bytes{0xFF, 0xFF, 0xFF});
  const Bytes read = {0xFF, 0xB0, 0x00, 0x00, 0x01};
  gRig->CardIn(slot)->Clear();
  {
    OtherClient other(kAcr38, read);
    ASSERT_GE(other.Sent(), 3u);
    for (int pass = 0; pass < 20; ++pass)
      card.Write(0, Bytes(256, static_cast<std::uint8_t>(pass)));
  }
  // Each write is two halves; between two writes the other client may come.
  const auto commands = gRig->CardIn(slot)->Commands();
  std::size_t own = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] == read) continue;
    if (own++ % 2 == 0) {
      ASSERT_LT(i + 1, commands.size());
      EXPECT_NE(commands[i + 1], read) << "another client's read landed between the halves";
    }
  }
  EXPECT_EQ(own, 40u);
  card.Disconnect();
}

}  // namespace
}  // namespace pcsc1c

int main(int argc, char** argv) {
  return pcsc1c::testing::RunWithRig(argc, argv, pcsc1c::kConfig, pcsc1c::gRig);
}
