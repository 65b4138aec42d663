#pragma once
// A private pcscd with vpcd readers and emulated cards in them, for tests
// and demos that must run against the real PC/SC stack without touching the
// machine's own pcscd or readers.
//
// In a gtest fixture:
//
//   rig::Rig rig(rig::ParseConfig(R"(
//     reader "ACS ACR122U PICC Interface"
//     card 0 generic uid=04A1B2C3
//     reader "ACS ACR38U-CCID")"));
//   rig.Start();   // sets PCSCLITE_CSOCK_NAME for this process
//   ... SCardEstablishContext / SCardListReaders as any client would ...
//   auto card = rig.Insert(rig.FindSlot("ACS ACR38U-CCID 00 00"), {"generic", {}});
//   card->Commands();  // what reached the card
//   rig.RestartPcscd();  // same socket, same reader names, cards stay in
//
// Start() and the card and pcscd commands return only once pcscd itself
// reports the new state, so tests need no sleeps. Not thread-safe: drive a
// rig from one thread (the recorded card logs may be read from any).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rig/config.h"
#include "rig/pcscd_process.h"
#include "rig/rig_error.h"
#include "vcard/card_registry.h"
#include "vcard/recording_card.h"
#include "vcard/vpcd_link.h"

namespace pcsc1c::rig {

// One path per process: libpcsclite binds a process to the first socket it
// sees, so consecutive rigs in one test binary must all serve the same one.
std::string ProcessSocketPath();

struct RigOptions {
  // Empty: a fresh temporary directory, removed on shutdown. Given: created
  // if missing; the rig removes what it put there except pcscd.log.
  std::string dir;
  // Empty: ProcessSocketPath().
  std::string socket_path;
  // pcscd --debug --apdu, into DIR/pcscd.log.
  bool pcscd_debug = false;
  // Bound on each wait: pcscd starting, a card showing up or going away.
  std::chrono::milliseconds timeout{5000};
  vcard::LinkOptions link;
  std::string vpcd_driver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
  // Null: the card types this tree ships.
  const vcard::CardRegistry* registry = nullptr;
};

struct SlotStatus {
  std::size_t index = 0;
  std::string reader;  // pcscd's name, "ACS ACR38U-CCID 00 00"
  std::uint16_t port = 0;
  std::string card;        // the card's setup as `insert` takes it; empty slot: ""
  bool connected = false;  // the card's link to the slot is up
};

class Rig {
 public:
  explicit Rig(RigConfig config = DefaultConfig(), RigOptions options = {});
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Throws RigError (or ConfigError for a bad card setting); a failed start
  // leaves nothing running.
  void Start();
  // Idempotent; also what the destructor does.
  void Shutdown();

  const std::string& SocketPath() const { return socket_path_; }
  const std::string& Dir() const { return dir_; }
  std::string LogPath() const { return dir_ + "/pcscd.log"; }

  // Slots in pcscd's order: two per configured reader.
  std::size_t SlotCount() const { return slots_.size(); }
  std::vector<std::string> ReaderNames() const;
  // A full reader name or a decimal slot index; throws RigError.
  std::size_t FindSlot(std::string_view reader_or_index) const;

  std::shared_ptr<vcard::RecordingCard> Insert(std::size_t slot, const CardSetup& setup);
  // For emulators a test builds itself; `label` is what status shows.
  std::shared_ptr<vcard::RecordingCard> Insert(std::size_t slot, std::shared_ptr<vcard::Card> card,
                                               std::string label = "custom");
  void Remove(std::size_t slot);
  // The card in the slot (kept while pcscd is stopped), or null.
  std::shared_ptr<vcard::RecordingCard> CardIn(std::size_t slot) const;

  // Stopping pcscd leaves the cards in their slots, as a service restart
  // would; starting brings it back on the same socket and reconnects them.
  void StopPcscd();
  void StartPcscd();
  void RestartPcscd();
  bool PcscdRunning();
  // 0 while stopped. For tests that kill pcscd behind the rig's back to
  // play a crash.
  pid_t PcscdPid() const { return pcscd_.pid(); }

  std::vector<SlotStatus> Status();

 private:
  struct Slot {
    std::string reader;
    std::shared_ptr<vcard::RecordingCard> card;
    std::string label;
    std::unique_ptr<vcard::VpcdLink> link;
  };

  void PrepareDir();
  void LaunchPcscd(bool keep_ports);
  enum class Readiness { kReady, kPortsTaken };
  Readiness AwaitReaders(std::uintmax_t log_offset);
  void Connect(std::size_t slot);
  void CheckSlot(std::size_t slot) const;
  std::uint16_t PortOf(std::size_t slot) const;
  std::string LogSince(std::uintmax_t offset) const;
  // "; last lines of LOG: ..." for error messages.
  std::string LogTail(std::uintmax_t offset) const;
  const vcard::CardRegistry& registry() const;

  RigConfig config_;
  RigOptions options_;
  std::string dir_;
  std::string socket_path_;
  bool owns_dir_ = false;
  bool started_ = false;
  int ticket_ = -1;
  std::vector<Slot> slots_;
  std::vector<std::uint16_t> bases_;
  std::vector<std::string> drivers_;
  PcscdProcess pcscd_;
};

}  // namespace pcsc1c::rig
