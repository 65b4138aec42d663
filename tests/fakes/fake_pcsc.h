#pragma once
// An in-process PC/SC resource manager for unit tests: readers by name with
// their states, cards that answer APDUs, results injected per call, and a
// record of every call with its arguments. Each fake hands out its own
// function table bound to its own state, so tests share nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "pcsc/pcsc_api.h"
#include "support/hex.h"

namespace pcsc1c::testing {

// A card in a fake reader.
class FakeCard {
 public:
  virtual ~FakeCard() = default;
  virtual Bytes Apdu(const Bytes& command) = 0;
};

// A card that expects exactly these exchanges, in order. A command that
// differs, or one past the end, fails the test with the step number and
// both sides in hexadecimal, and is answered 6F 00.
class ScriptedCard : public FakeCard {
 public:
  struct Step {
    Bytes command;
    Bytes response;
  };
  explicit ScriptedCard(std::vector<Step> steps) : steps_(std::move(steps)) {}
  Bytes Apdu(const Bytes& command) override;
  bool Finished() const { return next_ == steps_.size(); }
  std::size_t StepsDone() const { return next_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// A card that answers every command the same way, and remembers them.
class FixedCard : public FakeCard {
 public:
  explicit FixedCard(Bytes response) : response_(std::move(response)) {}
  Bytes Apdu(const Bytes& command) override {
    commands.push_back(command);
    return response_;
  }
  std::vector<Bytes> commands;

 private:
  Bytes response_;
};

// Calls the fake can be told to fail. The fake is safe to call from several
// threads; a GetStatusChange that finds no change blocks until a reader
// changes or its time-out passes, as the real one does.
enum class Call {
  EstablishContext,
  ReleaseContext,
  ListReaders,
  FreeMemory,
  GetStatusChange,
  Connect,
  Status,
  BeginTransaction,
  EndTransaction,
  Transmit,
  Control,
  Disconnect,
  Cancel,
};

// One call as the manager saw it. Only the fields the call has are set.
struct CallRecord {
  Call call;
  LONG result = SCARD_S_SUCCESS;
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  std::vector<std::string> readers{};  // Connect: the reader; GetStatusChange: each entry's
  std::vector<DWORD> states{};         // GetStatusChange: each entry's current state
  DWORD timeout = 0;                   // GetStatusChange
  DWORD scope = 0;                     // EstablishContext
  bool reserved = false;               // EstablishContext: a reserved argument was given
  bool groups = false;                 // ListReaders: groups were given
  bool autoAllocate = false;           // ListReaders: the manager was to allocate the list
  DWORD share = 0;                     // Connect
  DWORD protocols = 0;                 // Connect
  DWORD disposition = 0;               // EndTransaction, Disconnect
  DWORD code = 0;                      // Control
  std::string header{};                // Transmit: the send header, "T0", "T1" or "raw"
  bool receiveHeader = false;          // Transmit
  Bytes bytes{};                       // Transmit: the command; Control: the input
  DWORD room = 0;                      // Transmit, Control: the output room; Status: the ATR room
  DWORD nameRoom = 0;                  // Status
};

struct FakeReader {
  std::string name;
  bool present = false;
  bool mute = false;
  bool ignore = false;
  Bytes atr;
  std::shared_ptr<FakeCard> card;
  DWORD protocol = SCARD_PROTOCOL_T1;
};

class FakePcsc {
 public:
  FakePcsc();
  FakePcsc(const FakePcsc&) = delete;
  FakePcsc& operator=(const FakePcsc&) = delete;

  const PcscApi& api() const { return api_; }
  PcscEnv env() { return {&api_, &clock_}; }

  // Readers, in the manager's order.
  FakeReader& AddReader(const std::string& name);
  FakeReader& Reader(const std::string& name);
  void RemoveReader(const std::string& name);
  void InsertCard(const std::string& reader, Bytes atr, std::shared_ptr<FakeCard> card = nullptr);
  void RemoveCard(const std::string& reader);

  void SetServiceRunning(bool running) {
    std::unique_lock lock(mu_);
    serviceRunning_ = running;
    Changed();
  }
  // The next `times` calls of `call` return `result` without doing anything.
  void Fail(Call call, LONG result, int times = 1);
  // The next call of `call` throws std::bad_alloc, as a call would that
  // ran out of memory on its way.
  void ThrowOutOfMemory(Call call);
  // The service restarts: every context and card handle it issued is dead
  // (their calls answer `result`); new contexts work again.
  void Restart(LONG result = static_cast<LONG>(scard::kNoService));
  // Lets the next `times` calls of `call` through before any queued failure.
  void Pass(Call call, int times = 1);
  // Runs when GetStatusChange finds no change but may wait; it may change
  // readers. Without it a wait with no change times out at once.
  std::function<void(DWORD timeoutMs)> onWait;
  // What the next Control requests answer.
  Bytes controlResponse;

  std::vector<CallRecord> calls() const {
    std::unique_lock lock(mu_);
    return calls_;
  }
  std::size_t Count(Call call) const;
  // The calls of one kind, in order.
  std::vector<CallRecord> Records(Call call) const;
  CallRecord Last(Call call) const;
  // The transaction and exchange calls on card handles, in order, one word
  // each: "Begin", "Transmit" and "End" with its disposition ("End 0"),
  // each failed one followed by its result ("Transmit!80100069"). Shows
  // which exchanges a transaction held.
  std::vector<std::string> TransactionTrace() const;
  void ClearCalls() {
    std::unique_lock lock(mu_);
    calls_.clear();
  }
  int OpenContexts() const {
    std::unique_lock lock(mu_);
    return openContexts_;
  }
  // Status-change waits blocked in the manager right now.
  std::size_t Waiters() const {
    std::unique_lock lock(mu_);
    return waiting_.size();
  }
  int OpenCards() const {
    std::unique_lock lock(mu_);
    return static_cast<int>(cards_.size());
  }
  // Holds the fake still while a test changes a reader in place.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mu_); }
  // Wakes a waiting GetStatusChange after a change made in place.
  void Changed();
  // Sleeps asked of the clock, in ms.
  std::vector<std::uint32_t> sleeps() {
    std::lock_guard guard(clock_.lock);
    return clock_.sleeps;
  }

 private:
  // Sleeps are recorded, not slept.
  struct Clock : IClock {
    void SleepMs(std::uint32_t ms) override {
      std::lock_guard guard(lock);
      sleeps.push_back(ms);
    }
    std::chrono::steady_clock::time_point Now() override { return {}; }
    std::mutex lock;
    std::vector<std::uint32_t> sleeps;
  };
  struct Handle {
    std::string reader;
    DWORD protocol;
    SCARDCONTEXT context;
  };

  LONG Record(CallRecord record, LONG result);
  bool Injected(Call call, LONG& result);
  // The result for a call on a context or handle of an earlier instance.
  bool Dead(SCARDCONTEXT context, LONG& result) const;
  bool DeadCard(SCARDHANDLE card, LONG& result) const;
  DWORD StateOf(const FakeReader& r) const;
  FakeReader* Find(const std::string& name);

  // The manager is called from workers as well as from the test thread.
  mutable std::recursive_mutex mu_;
  std::condition_variable_any changed_;
  std::uint64_t generation_ = 0;
  PcscApi api_;
  Clock clock_;
  std::vector<FakeReader> readers_;
  std::map<Call, std::deque<std::optional<LONG>>> failures_;
  std::vector<CallRecord> calls_;
  std::map<SCARDHANDLE, Handle> cards_;
  std::set<Call> throwing_;
  // Contexts waiting in GetStatusChange, and those whose wait is cancelled.
  std::multiset<SCARDCONTEXT> waiting_;
  std::set<SCARDCONTEXT> cancelled_;
  SCARDCONTEXT firstLiveContext_ = 0;
  SCARDHANDLE firstLiveCard_ = 0;
  LONG deadResult_ = SCARD_S_SUCCESS;
  std::vector<std::unique_ptr<char[]>> buffers_;
  bool serviceRunning_ = true;
  int openContexts_ = 0;
  SCARDCONTEXT nextContext_ = 0x1000;
  SCARDHANDLE nextCard_ = 0x2000;
};

}  // namespace pcsc1c::testing
