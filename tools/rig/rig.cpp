/*
 * Ties the parts into one rig: a directory, a socket, a pcscd and the virtual cards in its slots.
 * Start builds the cards, prepares the directory, launches pcscd and then inserts the cards;
 * Shutdown undoes it all. A slot's card and its link to pcscd are separate: the card stays through
 * a pcscd stop or restart, while the link is dropped and made anew. Slots are numbered across
 * readers in config order, and that number also selects the port.
 */
#include "rig/rig.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "rig/emergency_cleanup.h"
#include "rig/pcsc_client.h"
#include "rig/ports.h"
#include "rig/reader_conf.h"
#include "rig/temp_dir.h"

namespace pcsc1c::rig {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Covers ports that another program takes between the probe and pcscd's own bind.
constexpr int kPortAttempts = 3;
// pcscd adds every configured reader before it answers its first client, so
// a reader still missing shortly after that failed to open its ports.
constexpr auto kListGrace = std::chrono::milliseconds(500);

std::string Seconds(std::chrono::milliseconds ms) {
  std::ostringstream text;
  text << std::chrono::duration<double>(ms).count() << " s";
  return text.str();
}

// Tells a live socket from a leftover file: connecting to a socket file that no process listens on
// is refused.
bool SomeoneListens(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy adds no terminator, but the zeroed struct and the - 1 guarantee one.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool listening =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return listening;
}

bool UnderRun(const std::string& path) {
  std::error_code error;
  // Follows symlinks, so a link into /run and /var/run, where that is a link to it, are caught.
  // The weak form accepts a path whose last parts do not exist yet, as for the socket.
  const std::string real = fs::weakly_canonical(path, error).string();
  // The slash in the prefix keeps a sibling such as /runner from matching.
  return real == "/run" || real.rfind("/run/", 0) == 0;
}

}  // namespace

// One path per process, as libpcsclite can use only one. With TMPDIR unset and pid 4242 it is
// /tmp/pcsc1c-rig-4242.sock.
std::string ProcessSocketPath() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/pcsc1c-rig-" + std::to_string(getpid()) +
         ".sock";
}

Rig::Rig(RigConfig config, RigOptions options)
    : config_(std::move(config)), options_(std::move(options)) {
  // Only names the slots. Nothing is created outside this object before Start.
  for (const auto& reader : config_.readers) {
    for (std::size_t s = 0; s < kSlotsPerReader; ++s) {
      Slot slot;
      slot.reader = SlotReaderName(reader.name, s);
      slots_.push_back(std::move(slot));
    }
  }
}

Rig::~Rig() { Shutdown(); }

const vcard::CardRegistry& Rig::registry() const {
  return options_.registry ? *options_.registry : vcard::CardRegistry::Builtin();
}

std::vector<std::string> Rig::ReaderNames() const {
  std::vector<std::string> names;
  for (const auto& slot : slots_) names.push_back(slot.reader);
  return names;
}

// Accepts an exact reader name or a decimal index, and tries the name first, so a reader whose
// name is all digits wins over the index.
std::size_t Rig::FindSlot(std::string_view reader_or_index) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].reader == reader_or_index) return i;
  }
  const std::string text(reader_or_index);
  if (!text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long index = std::strtoul(text.c_str(), nullptr, 10);
    // The length limit keeps huge numbers out. It also refuses padded ones of six digits, such as
    // "000001".
    if (text.size() < 6 && index < slots_.size()) return index;
    throw RigError("no slot " + text + " (the rig has " + std::to_string(slots_.size()) + ")");
  }
  throw RigError("no reader \"" + text + "\" in the rig");
}

void Rig::CheckSlot(std::size_t slot) const {
  if (slot >= slots_.size()) {
    throw RigError("no slot " + std::to_string(slot) + " (the rig has " +
                   std::to_string(slots_.size()) + ")");
  }
}

// Returns 0 before the first launch. With two slots per reader, slot 3 is the second slot of
// reader 1: bases_[3 / 2] + 3 % 2, or bases_[1] + 1.
std::uint16_t Rig::PortOf(std::size_t slot) const {
  return bases_.empty()
             ? 0
             : static_cast<std::uint16_t>(bases_[slot / kSlotsPerReader] + slot % kSlotsPerReader);
}

void Rig::Start() {
  if (started_) throw RigError("the rig is already up");
  // Build the configured cards first: a typo in a card setting should fail
  // before anything is started.
  std::vector<std::pair<std::size_t, std::shared_ptr<vcard::Card>>> initial;
  // Runs parallel to initial: both grow together, so entry i of each describes the same card.
  std::vector<std::string> labels;
  for (std::size_t r = 0; r < config_.readers.size(); ++r) {
    for (std::size_t s = 0; s < kSlotsPerReader; ++s) {
      const auto& setup = config_.readers[r].slots[s];
      if (!setup) continue;
      try {
        initial.emplace_back(r * kSlotsPerReader + s,
                             registry().Create(setup->type, setup->params));
      } catch (const std::invalid_argument& e) {
        throw ConfigError("reader \"" + config_.readers[r].name + "\" slot " + std::to_string(s) +
                          ": " + e.what());
      }
      labels.push_back(FormatCardSetup(*setup));
    }
  }
  // Set before the work, because Insert demands it and Shutdown does nothing without it. On a
  // failure halfway, the handler below can then clean up.
  started_ = true;
  try {
    PrepareDir();
    // Must come before LaunchPcscd, whose reader query may be this process's first libpcsclite
    // call.
    UseSocket(socket_path_);
    LaunchPcscd(false);
    for (std::size_t i = 0; i < initial.size(); ++i)
      Insert(initial[i].first, initial[i].second, labels[i]);
  } catch (...) {
    Shutdown();
    throw;
  }
}

// Settles the directory and socket path, checks both, and copies one driver per reader. The checks
// come before the drivers are copied and before any process starts.
void Rig::PrepareDir() {
  if (options_.dir.empty()) {
    dir_ = MakeTempDir();
    owns_dir_ = true;
  } else {
    std::error_code error;
    // Asked before creating the directory, since afterwards it always exists. Only a directory the
    // rig made itself is removed whole on shutdown.
    owns_dir_ = !fs::exists(options_.dir, error);
    fs::create_directories(options_.dir, error);
    if (error) throw RigError("cannot create " + options_.dir + ": " + error.message());
    dir_ = fs::canonical(options_.dir, error).string();
    if (error) throw RigError("cannot resolve " + options_.dir + ": " + error.message());
  }
  // pcscd runs with a private /run over the real one; a rig dir inside it
  // would vanish from pcscd's view.
  if (UnderRun(dir_)) throw RigError("the rig dir must not be under /run: " + dir_);
  socket_path_ = options_.socket_path.empty() ? ProcessSocketPath() : options_.socket_path;
  // The array must also hold the terminator. On Linux it has 108 bytes, so 107 characters is the
  // longest path.
  if (socket_path_.size() >= sizeof(sockaddr_un::sun_path)) {
    throw RigError("socket path too long for a unix socket: " + socket_path_);
  }
  if (UnderRun(socket_path_)) throw RigError("the socket must not be under /run: " + socket_path_);
  if (SomeoneListens(socket_path_)) throw RigError("something already listens on " + socket_path_);
  // An empty directory tells the signal handler to leave it alone, so a directory the user already
  // had survives.
  ticket_ = emergency::Register(owns_dir_ ? dir_ : std::string(), socket_path_);

  drivers_.clear();
  for (std::size_t r = 0; r < config_.readers.size(); ++r) {
    drivers_.push_back(dir_ + "/drivers/libifdvpcd-" + std::to_string(r) + ".so");
    CopyDriver(options_.vpcd_driver, drivers_.back());
  }
}

// Starts pcscd and waits for its readers, retrying with new ports only when the log shows that
// some were taken. Any other failure is thrown at once, after pcscd is stopped. The new bases_
// must be chosen before the conf file is written from them.
void Rig::LaunchPcscd(bool keep_ports) {
  for (int attempt = 1; attempt <= kPortAttempts; ++attempt) {
    // A restart tries its old ports first. If they turn out to be taken, later attempts draw new
    // ones.
    if (!keep_ports || bases_.empty() || attempt > 1)
      bases_ = PickPortPairs(config_.readers.size());
    std::vector<ReaderEntry> entries;
    for (std::size_t r = 0; r < config_.readers.size(); ++r) {
      entries.push_back({config_.readers[r].name, bases_[r], drivers_[r]});
    }
    WriteReaderConf(dir_ + "/conf", entries);
    std::error_code error;
    // The log is only ever appended to, so its size now marks where this launch begins. Without
    // that, an old port error could be taken for a new one.
    const std::uintmax_t offset = fs::exists(LogPath()) ? fs::file_size(LogPath(), error) : 0;
    pcscd_.Start({socket_path_, dir_ + "/conf", LogPath(), options_.pcscd_debug}, options_.timeout);
    emergency::SetProcessGroup(ticket_, pcscd_.pid());
    try {
      if (AwaitReaders(offset) == Readiness::kReady) return;
    } catch (...) {
      pcscd_.Stop();
      emergency::SetProcessGroup(ticket_, 0);
      throw;
    }
    // The readers failed on their ports, so this pcscd is of no use; it has to go before the next
    // attempt can use the socket path.
    pcscd_.Stop();
    emergency::SetProcessGroup(ticket_, 0);
  }
  throw RigError("pcscd could not open its vpcd ports in " + std::to_string(kPortAttempts) +
                 " tries: other programs keep taking them");
}

// Two limits apply. Until pcscd first answers, the configured timeout counts; from then on,
// readers still missing get only kListGrace. kPortsTaken asks the caller to retry, and all other
// failures throw with the end of the log.
Rig::Readiness Rig::AwaitReaders(std::uintmax_t log_offset) {
  const auto deadline = Clock::now() + options_.timeout;
  std::optional<Clock::time_point> answered;
  std::vector<std::string> missing;
  for (;;) {
    if (!pcscd_.Running()) {
      throw RigError("pcscd " + pcscd_.exit_description() + " while starting" +
                     LogTail(log_offset));
    }
    // The first call is also what makes systemd-socket-activate run pcscd.
    const auto listed = ListReaders();
    if (listed) {
      // Keeps the time of the first answer, so repeated answers do not extend the grace period.
      if (!answered) answered = Clock::now();
      const std::set<std::string> have(listed->begin(), listed->end());
      missing.clear();
      for (const auto& slot : slots_) {
        if (!have.count(slot.reader)) missing.push_back(slot.reader);
      }
      if (missing.empty()) return Readiness::kReady;
      if (Clock::now() - *answered > kListGrace) {
        if (LogSince(log_offset).find("Address already in use") != std::string::npos) {
          return Readiness::kPortsTaken;
        }
        throw RigError("pcscd does not list \"" + missing.front() + "\"" + LogTail(log_offset));
      }
    } else if (Clock::now() >= deadline) {
      throw RigError("pcscd did not start within " + Seconds(options_.timeout) +
                     LogTail(log_offset));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Rig::LogSince(std::uintmax_t offset) const {
  std::ifstream in(LogPath());
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the last 12 lines written since offset, ready to append to an error message.
std::string Rig::LogTail(std::uintmax_t offset) const {
  std::istringstream in(LogSince(offset));
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (lines.size() > 12) lines.pop_front();
  }
  if (lines.empty()) return " (" + LogPath() + " is empty)";
  std::string tail = "; last lines of " + LogPath() + ":";
  for (const auto& l : lines) tail += "\n  " + l;
  return tail;
}

// Builds the card from its description. Bad settings become a RigError here, whereas Start reports
// them as a ConfigError naming the reader.
std::shared_ptr<vcard::RecordingCard> Rig::Insert(std::size_t slot, const CardSetup& setup) {
  CheckSlot(slot);
  std::shared_ptr<vcard::Card> card;
  try {
    card = registry().Create(setup.type, setup.params);
  } catch (const std::invalid_argument& e) {
    throw RigError(e.what());
  }
  return Insert(slot, std::move(card), FormatCardSetup(setup));
}

// Puts a card into an empty slot and, if pcscd runs, returns only once pcscd reports it. With
// pcscd stopped the card is just stored, and StartPcscd connects it later.
std::shared_ptr<vcard::RecordingCard> Rig::Insert(std::size_t slot,
                                                  std::shared_ptr<vcard::Card> card,
                                                  std::string label) {
  CheckSlot(slot);
  if (!started_) throw RigError("the rig is not up");
  if (slots_[slot].card) {
    throw RigError("\"" + slots_[slot].reader + "\" already holds a card; remove it first");
  }
  slots_[slot].card = std::make_shared<vcard::RecordingCard>(std::move(card));
  slots_[slot].label = std::move(label);
  if (pcscd_.Running()) {
    try {
      Connect(slot);
    } catch (...) {
      // Leaves the slot empty again after a failure, so the caller can retry without calling
      // Remove.
      slots_[slot].link.reset();
      slots_[slot].card.reset();
      slots_[slot].label.clear();
      throw;
    }
  }
  return slots_[slot].card;
}

// Links the slot's card to its vpcd port and waits until pcscd sees it. Needs a card in the slot,
// pcscd running and bases_ set.
void Rig::Connect(std::size_t slot) {
  Slot& s = slots_[slot];
  s.link = std::make_unique<vcard::VpcdLink>(PortOf(slot), s.card, options_.link);
  try {
    s.link->Insert(options_.timeout);
  } catch (const vcard::LinkError& e) {
    throw RigError("cannot put a card into \"" + s.reader + "\": " + e.what());
  }
  // A successful link does not show that pcscd has noticed the card, and a client asking right
  // away could still find the slot empty.
  if (!WaitForPresence(s.reader, true, options_.timeout)) {
    throw RigError("pcscd did not see the card in \"" + s.reader + "\" within " +
                   Seconds(options_.timeout));
  }
}

// The slot is emptied before the wait, so it stays free for a new card even if the wait times out
// and throws.
void Rig::Remove(std::size_t slot) {
  CheckSlot(slot);
  Slot& s = slots_[slot];
  if (!s.card) throw RigError("\"" + s.reader + "\" holds no card");
  if (s.link) s.link->Remove();
  s.link.reset();
  s.card.reset();
  s.label.clear();
  if (pcscd_.Running() && !WaitForPresence(s.reader, false, options_.timeout)) {
    throw RigError("pcscd still sees a card in \"" + s.reader + "\" after " +
                   Seconds(options_.timeout));
  }
}

// Null for an empty slot.
std::shared_ptr<vcard::RecordingCard> Rig::CardIn(std::size_t slot) const {
  CheckSlot(slot);
  return slots_[slot].card;
}

void Rig::StopPcscd() {
  if (!started_) throw RigError("the rig is not up");
  // pcscd goes first, so clients see the service vanish with the cards
  // still in, as when the real service stops.
  pcscd_.Stop();
  // Clears the group so that the signal handler cannot kill an unrelated one that later gets the
  // same id.
  emergency::SetProcessGroup(ticket_, 0);
  for (auto& slot : slots_) {
    if (slot.link) slot.link->Remove();
    // Only the link goes. The card object stays in the slot with its state, and StartPcscd links
    // the same object again.
    slot.link.reset();
  }
}

void Rig::StartPcscd() {
  if (!started_) throw RigError("the rig is not up");
  if (pcscd_.Running()) throw RigError("pcscd is already running");
  // Leftovers of a pcscd that died by itself.
  for (auto& slot : slots_) slot.link.reset();
  // Asks to keep the ports, but a retry may change them, so Connect has to come after this call.
  LaunchPcscd(true);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].card) Connect(i);
  }
}

void Rig::RestartPcscd() {
  StopPcscd();
  StartPcscd();
}

bool Rig::PcscdRunning() { return pcscd_.Running(); }

std::vector<SlotStatus> Rig::Status() {
  std::vector<SlotStatus> status;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    // A card without a link, as while pcscd is stopped, is listed with its label but as not
    // connected.
    status.push_back(
        {i, s.reader, PortOf(i), s.card ? s.label : std::string(), s.link && s.link->Connected()});
  }
  return status;
}

// Runs at most once per Start, so the destructor after an explicit call does nothing. It also runs
// after a partial Start, which is why it tests paths that may still be empty.
void Rig::Shutdown() {
  if (!started_) return;
  started_ = false;
  // pcscd stops before its conf, drivers and socket are removed from under it.
  pcscd_.Stop();
  for (auto& slot : slots_) {
    slot.link.reset();
    slot.card.reset();
    slot.label.clear();
  }
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (owns_dir_) {
    RemoveTree(dir_);
  } else if (!dir_.empty()) {
    // In a directory that existed before, only the two subdirectories the rig fills are removed
    // here; the log stays for the user.
    RemoveTree(dir_ + "/conf");
    RemoveTree(dir_ + "/drivers");
  }
  // Comes last, so that a signal during the cleanup above still finds the ticket and finishes the
  // work.
  emergency::Unregister(ticket_);
  ticket_ = -1;
}

}  // namespace pcsc1c::rig
