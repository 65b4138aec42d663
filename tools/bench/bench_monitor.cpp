// How long a card insertion on the rig takes to reach the script as a host
// event ("КартаВставлена", delivered when the host thread pumps), set against
// the limit: a bare thread blocked in SCardGetStatusChange with no timeout
// over the same readers, which sees a change the moment pcscd wakes its
// waiters. pyscard's CardMonitor watches the same insertions as a peer. All
// three observe every insertion of the same run.
//
// Then how long StopMonitoring and StopCapture take, while the readers are
// idle and while the rig keeps inserting and removing cards.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bindings/script/entry.h"
#include "common/utf.h"
#include "rig/rig.h"

extern char** environ;

namespace {

using namespace pcsc1c;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRounds = 20;
constexpr int kStops = 20;
// The insertions are timed on this slot; the churn uses it and one slot of
// the other reader.
constexpr char kSlot[] = "ACS ACR38U-CCID 00 00";
constexpr char kOtherSlot[] = "ACS ACR122U PICC Interface 00 00";
constexpr milliseconds kSeenTimeout{10000};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_monitor: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What one observer saw of kSlot, shared between the thread that sees and the
// one driving the rig.
class Sightings {
 public:
  void Inserted(double at) {
    {
      std::lock_guard lock(mutex_);
      inserts_.push_back(at);
    }
    changed_.notify_all();
  }
  void Removed() {
    {
      std::lock_guard lock(mutex_);
      ++removes_;
    }
    changed_.notify_all();
  }
  bool WaitInserts(std::size_t n, milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return inserts_.size() >= n; });
  }
  bool WaitRemoves(std::size_t n, milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return removes_ >= n; });
  }
  std::vector<double> inserts() {
    std::lock_guard lock(mutex_);
    return inserts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<double> inserts_;
  std::size_t removes_ = 0;
};

// The host's connection object: stamps card events while recording is on.
class Host final : public IAsyncEvent {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == kIID_IAsyncEvent || iid == kIID_IUnknown) {
      *out = static_cast<IAsyncEvent*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT SetEventBufferDepth(std::int32_t) override { return kOk; }
  HRESULT GetEventBufferDepth(std::int32_t* d) override {
    *d = 100;
    return kOk;
  }
  HRESULT CleanBuffer() override { return kOk; }
  HRESULT ExternalEvent(const std::u16string&, const std::u16string& name,
                        const std::u16string& data) override {
    const double now = Seconds(Clock::now());
    if (!recording || Utf16ToUtf8(data).rfind(kSlot, 0) != 0) return kOk;
    if (name == u"КартаВставлена") seen.Inserted(now);
    if (name == u"КартаИзвлечена") seen.Removed();
    return kOk;
  }
  std::atomic<bool> recording{false};
  Sightings seen;
};

// The limit: a client of its own blocked in SCardGetStatusChange without a
// timeout over every reader, as a monitor with nothing else to do would be.
class BareWait {
 public:
  BareWait() : thread_([this] { Run(); }) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return state_ != State::kStarting; });
    if (state_ != State::kWaiting) {
      lock.unlock();
      thread_.join();
      Die("bare observer: " + failure_);
    }
  }
  ~BareWait() {
    stopping_ = true;
    // A cancel reaches only a wait in progress; repeat until the thread has
    // seen the flag.
    while (!finished_) {
      SCardCancel(context_);
      std::this_thread::sleep_for(milliseconds(5));
    }
    thread_.join();
  }
  Sightings seen;
  std::size_t readers() const { return readers_; }

 private:
  enum class State { kStarting, kWaiting, kFailed };

  void Fail(const std::string& what) {
    std::lock_guard lock(mutex_);
    failure_ = what;
    state_ = State::kFailed;
    ready_.notify_all();
  }

  void Run() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
      finished_ = true;
      return Fail("no context");
    }
    context_ = context;
    std::vector<std::string> names;
    DWORD length = 0;
    std::string buffer;
    if (SCardListReaders(context, nullptr, nullptr, &length) == SCARD_S_SUCCESS) {
      buffer.resize(length);
      if (SCardListReaders(context, nullptr, buffer.data(), &length) != SCARD_S_SUCCESS) length = 0;
    }
    for (std::size_t at = 0; at < length && buffer[at] != '\0'; at = buffer.find('\0', at) + 1) {
      names.emplace_back(buffer.c_str() + at);
    }
    std::vector<SCARD_READERSTATE> states(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      states[i].szReader = names[i].c_str();
      states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    const auto count = static_cast<DWORD>(states.size());
    if (names.empty() ||
        SCardGetStatusChange(context, 0, states.data(), count) != SCARD_S_SUCCESS) {
      SCardReleaseContext(context);
      finished_ = true;
      return Fail("cannot read the readers' states");
    }
    for (SCARD_READERSTATE& s : states) s.dwCurrentState = s.dwEventState;
    readers_ = names.size();
    {
      std::lock_guard lock(mutex_);
      state_ = State::kWaiting;
    }
    ready_.notify_all();

    while (!stopping_) {
      const LONG result = SCardGetStatusChange(context, INFINITE, states.data(), count);
      const double now = Seconds(Clock::now());
      if (result != SCARD_S_SUCCESS) {
        if (result != static_cast<LONG>(SCARD_E_CANCELLED)) {
          std::fprintf(stderr, "bench_monitor: bare wait: 0x%08lX\n",
                       static_cast<unsigned long>(result));
          std::this_thread::sleep_for(milliseconds(100));
        }
        continue;
      }
      for (std::size_t i = 0; i < states.size(); ++i) {
        SCARD_READERSTATE& s = states[i];
        if ((s.dwEventState & SCARD_STATE_CHANGED) && names[i] == kSlot) {
          const bool was = (s.dwCurrentState & SCARD_STATE_PRESENT) != 0;
          const bool is = (s.dwEventState & SCARD_STATE_PRESENT) != 0;
          if (!was && is) seen.Inserted(now);
          if (was && !is) seen.Removed();
        }
        s.dwCurrentState = s.dwEventState;
      }
    }
    SCardReleaseContext(context);
    finished_ = true;
  }

  std::atomic<SCARDCONTEXT> context_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  std::size_t readers_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::kStarting;
  std::string failure_;
  std::thread thread_;
};

// pyscard's monitor in a child process, its lines read on a thread.
class Peer {
 public:
  explicit Peer(const std::string& script) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) Die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      Die("cannot start python3");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
  }
  ~Peer() {
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
    reader_.join();
  }
  bool WaitReady(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ready_; });
  }
  Sightings seen;

 private:
  void Read(int fd) {
    FILE* in = fdopen(fd, "r");
    char line[512];
    const std::string insert = std::string("insert ") + kSlot + " ";
    const std::string remove = std::string("remove ") + kSlot + " ";
    while (in && std::fgets(line, sizeof line, in)) {
      const std::string s(line);
      if (s.rfind("ready", 0) == 0) {
        std::lock_guard lock(mutex_);
        ready_ = true;
        changed_.notify_all();
      }
      if (s.rfind(insert, 0) == 0) seen.Inserted(std::strtod(s.c_str() + insert.size(), nullptr));
      if (s.rfind(remove, 0) == 0) seen.Removed();
    }
    if (in) std::fclose(in);
  }
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
};

struct Module {
  void* handle;
  CreateObjectFn create;
  PumpMessagesFn pump;
  Module() {
    handle = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) Die(dlerror());
    create = reinterpret_cast<CreateObjectFn>(dlsym(handle, entry_names::kCreateObject));
    pump = reinterpret_cast<PumpMessagesFn>(dlsym(handle, entry_names::kPumpMessages));
    if (!create || !pump) Die("module entries missing");
  }
  ~Module() { dlclose(handle); }
  // Dispatches on this thread, as a host thread would, until `until`.
  void PumpUntil(Clock::time_point until) const {
    while (Clock::now() < until) pump(10);
  }
};

// A component created and attached as the script host does it.
class Component {
 public:
  Component(const Module& module, const char16_t* progId, Host& host) {
    void* out = nullptr;
    if (module.create(progId, &kIID_IInitDone, &out) != kOk) {
      Die("cannot create " + Utf16ToUtf8(progId));
    }
    init_ = static_cast<IInitDone*>(out);
    void* ext = nullptr;
    init_->QueryInterface(kIID_ILanguageExtender, &ext);
    ext_ = static_cast<ILanguageExtender*>(ext);
    init_->Init(&host);
  }
  ~Component() {
    init_->Done();
    ext_->Release();
    init_->Release();
  }
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  std::int32_t Find(const char16_t* name) const {
    std::int32_t n = -1;
    if (ext_->FindMethod(name, &n) != kOk || n < 0) Die("no method " + Utf16ToUtf8(name));
    return n;
  }
  void Call(std::int32_t method) const {
    HostValue result;
    std::vector<HostValue> none;
    if (ext_->CallAsFunc(method, &result, none) != kOk) Die("call failed");
  }

 private:
  IInitDone* init_ = nullptr;
  ILanguageExtender* ext_ = nullptr;
};

// Cards going in and out of two slots on a thread of its own, for as long as
// it lives; the rig is driven by nothing else meanwhile.
class Churn {
 public:
  Churn(rig::Rig& rig, std::size_t a, std::size_t b)
      : thread_([this, &rig, a, b] {
          const std::size_t slots[] = {a, b};
          bool in[] = {false, false};
          for (int step = 0; !stop_; ++step) {
            const std::size_t k = static_cast<std::size_t>(step % 2);
            if (in[k]) {
              rig.Remove(slots[k]);
            } else {
              rig.Insert(slots[k], {"generic", {}});
            }
            in[k] = !in[k];
            ++changes_;
          }
          for (std::size_t k = 0; k < 2; ++k) {
            if (in[k]) rig.Remove(slots[k]);
          }
        }) {}
  ~Churn() {
    stop_ = true;
    thread_.join();
  }
  int changes() const { return changes_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> changes_{0};
  std::thread thread_;
};

struct Stats {
  double median = 0, min = 0, max = 0;
  std::size_t n = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// The delay of each round's insertion as one observer saw it: its first
// sighting after the insert call and before the next round's, or none.
std::vector<std::optional<double>> Delays(const std::vector<double>& insertedAt,
                                          const std::vector<double>& seenAt) {
  std::vector<std::optional<double>> out(insertedAt.size());
  for (std::size_t i = 0; i < insertedAt.size(); ++i) {
    const double next = i + 1 < insertedAt.size() ? insertedAt[i + 1] : 1e300;
    for (const double t : seenAt) {
      if (t >= insertedAt[i] && t < next) {
        out[i] = (t - insertedAt[i]) * 1000;
        break;
      }
    }
  }
  return out;
}

std::vector<double> Present(const std::vector<std::optional<double>>& v) {
  std::vector<double> out;
  for (const auto& d : v) {
    if (d) out.push_back(*d);
  }
  return out;
}

// Per round a / b and a - b over the rounds both saw.
std::vector<double> Ratios(const std::vector<std::optional<double>>& a,
                           const std::vector<std::optional<double>>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i] && *b[i] > 0) out.push_back(*a[i] / *b[i]);
  }
  return out;
}

std::vector<double> Differences(const std::vector<std::optional<double>>& a,
                                const std::vector<std::optional<double>>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i]) out.push_back(*a[i] - *b[i]);
  }
  return out;
}

// Start, a settle spread over the worker's 500 ms slice so that the stop
// lands in every phase of it, stop; the stop call alone is timed.
std::vector<double> TimeStops(const Module& module, const Component& c, std::int32_t start,
                              std::int32_t stop) {
  std::vector<double> out;
  for (int i = 0; i < kStops; ++i) {
    c.Call(start);
    module.PumpUntil(Clock::now() + milliseconds(150 + 500 * i / kStops));
    const auto before = Clock::now();
    c.Call(stop);
    out.push_back(Millis(Clock::now() - before));
  }
  return out;
}

void PrintDelay(const char* who, const std::vector<std::optional<double>>& d) {
  const Stats s = Summarise(Present(d));
  std::printf("  %-30s %8.1f %8.1f %8.1f   %zu/%zu\n", who, s.median, s.min, s.max, s.n, d.size());
}

void PrintRatio(const char* label, const std::vector<std::optional<double>>& a,
                const std::vector<std::optional<double>>& b) {
  const Stats r = Summarise(Ratios(a, b));
  const Stats d = Summarise(Differences(a, b));
  const double overMedians = Summarise(Present(a)).median / Summarise(Present(b)).median;
  // Per round first: the rounds differ far more among themselves (where in
  // pcscd's poll the card went in) than the observers do within one.
  std::printf("  %-16s per round: median %.3f  max %.3f   median over median %.3f\n", label,
              r.median, r.max, overMedians);
  std::printf("  %-16s later than bare per round (ms): median %.2f  max %.2f\n", "", d.median,
              d.max);
}

void PrintStops(const char* call, const std::vector<double>& idle,
                const std::vector<double>& churn) {
  const Stats i = Summarise(idle), c = Summarise(churn);
  std::printf("  %-16s %14.1f %8.1f %16.1f %8.1f\n", call, i.median, i.max, c.median, c.max);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  rig::Rig rig(
      rig::ParseConfig("reader \"ACS ACR122U PICC Interface\"\nreader \"ACS ACR38U-CCID\"\n"));
  rig.Start();
  const std::size_t slot = rig.FindSlot(kSlot);
  const std::size_t other = rig.FindSlot(kOtherSlot);
  const auto began = Clock::now();

  Module module;
  Host host;
  std::vector<double> insertedAt;
  std::size_t watched = 0;
  {
    Component monitoring(module, u"AddIn.PCSCMonitoring", host);
    const std::int32_t start = monitoring.Find(u"InitializeMonitoring");
    const std::int32_t stop = monitoring.Find(u"StopMonitoring");
    BareWait bare;
    watched = bare.readers();
    monitoring.Call(start);
    Peer peer(PCSC1C_PEER_SCRIPT);
    if (!peer.WaitReady(std::chrono::seconds(20))) Die("pyscard did not start");
    module.PumpUntil(Clock::now() + milliseconds(300));
    host.recording = true;

    // The rig is driven from its own thread while this one pumps, as a host
    // thread would. A round ends only when every observer has seen both the
    // insertion and the removal, so each one starts from an empty slot.
    std::atomic<bool> finished{false};
    std::thread driver([&] {
      Sightings* all[] = {&host.seen, &bare.seen, &peer.seen};
      for (std::size_t i = 1; i <= kRounds; ++i) {
        std::this_thread::sleep_for(milliseconds(300));
        insertedAt.push_back(Seconds(Clock::now()));
        rig.Insert(slot, {"generic", {}});
        for (Sightings* s : all) s->WaitInserts(i, kSeenTimeout);
        rig.Remove(slot);
        for (Sightings* s : all) s->WaitRemoves(i, kSeenTimeout);
      }
      finished = true;
    });
    while (!finished) module.pump(50);
    driver.join();
    host.recording = false;
    monitoring.Call(stop);

    const auto ours = Delays(insertedAt, host.seen.inserts());
    const auto limit = Delays(insertedAt, bare.seen.inserts());
    const auto theirs = Delays(insertedAt, peer.seen.inserts());
    std::printf("card insertion -> seen, %d insertions into \"%s\", %zu readers watched\n", kRounds,
                kSlot, watched);
    std::printf("(ms from the rig's insert call; pcscd itself polls the vpcd slot)\n");
    std::printf("  %-30s %8s %8s %8s   %s\n", "observer", "median", "min", "max", "seen");
    PrintDelay("bare GetStatusChange(INFINITE)", limit);
    PrintDelay("PCSCMonitoring host event", ours);
    PrintDelay("pyscard CardMonitor", theirs);
    std::printf("ratios of the delays:\n");
    PrintRatio("ours / bare", ours, limit);
    PrintRatio("pyscard / bare", theirs, limit);

    // Stop times: idle readers, then cards churning.
    std::vector<double> monIdle = TimeStops(module, monitoring, start, stop);
    Component capture(module, u"AddIn.PCSCCapture", host);
    const std::int32_t capStart = capture.Find(u"InitializeCapture");
    const std::int32_t capStop = capture.Find(u"StopCapture");
    std::vector<double> capIdle = TimeStops(module, capture, capStart, capStop);
    std::vector<double> monChurn, capChurn;
    int changes = 0;
    {
      Churn churn(rig, slot, other);
      monChurn = TimeStops(module, monitoring, start, stop);
      capChurn = TimeStops(module, capture, capStart, capStop);
      changes = churn.changes();
    }
    std::printf("stop time (ms), %d stops each, after a start and a 150-625 ms settle\n", kStops);
    std::printf("  %-16s %14s %8s %16s %8s\n", "call", "idle: median", "max", "churn: median",
                "max");
    PrintStops("StopMonitoring", monIdle, monChurn);
    PrintStops("StopCapture", capIdle, capChurn);
    std::printf("(%d card changes during the churn; run took %.0f s)\n", changes,
                std::chrono::duration<double>(Clock::now() - began).count());
  }
  return 0;
}
