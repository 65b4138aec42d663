// How long a card insertion on the rig takes to reach the script as a host
// event ("КартаВставлена", delivered when the host thread pumps), against
// pyscard's CardMonitor observing the same insertions in the same run; and
// how long StopMonitoring takes while the worker waits for a change.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.h"
#include "host/entry.h"
#include "rig/rig.h"

extern char** environ;

namespace {

using namespace pcsc1c;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr char kSlot[] = "ACS ACR38U-CCID 00 00";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_monitor: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The host's connection object: takes the time of every card insertion.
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
    if (name == u"КартаВставлена" && Utf16ToUtf8(data).rfind(kSlot, 0) == 0) {
      inserts.push_back(Seconds(Clock::now()));
    }
    return kOk;
  }
  std::vector<double> inserts;
};

// pyscard's monitor in a child process, its lines read on a thread.
class Peer {
 public:
  Peer(const std::string& script) {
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
  bool WaitInserts(std::size_t n, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return inserts_.size() >= n; });
  }
  std::vector<double> inserts() {
    std::lock_guard lock(mutex_);
    return inserts_;
  }

 private:
  void Read(int fd) {
    FILE* in = fdopen(fd, "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
      std::string s(line);
      std::lock_guard lock(mutex_);
      if (s.rfind("ready", 0) == 0) ready_ = true;
      if (s.rfind(std::string("insert ") + kSlot, 0) == 0) {
        inserts_.push_back(std::strtod(s.c_str() + s.rfind(' ') + 1, nullptr));
      }
      changed_.notify_all();
    }
    if (in) std::fclose(in);
  }
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<double> inserts_;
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
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  rig::Rig rig(rig::ParseConfig("reader \"ACS ACR122U PICC Interface\"\nreader \"ACS ACR38U-CCID\"\n"));
  rig.Start();
  const std::size_t slot = rig.FindSlot(kSlot);

  Module module;
  void* out = nullptr;
  if (module.create(u"AddIn.PCSCMonitoring", &kIID_IInitDone, &out) != kOk) Die("cannot create");
  auto* init = static_cast<IInitDone*>(out);
  void* extOut = nullptr;
  init->QueryInterface(kIID_ILanguageExtender, &extOut);
  auto* ext = static_cast<ILanguageExtender*>(extOut);
  Host host;
  init->Init(&host);
  auto call = [&](const char16_t* name) {
    std::int32_t n = -1;
    ext->FindMethod(name, &n);
    HostValue result;
    std::vector<HostValue> none;
    if (ext->CallAsFunc(n, &result, none) != kOk) Die("call failed");
  };
  call(u"InitializeMonitoring");

  Peer peer(PCSC1C_PEER_SCRIPT);
  if (!peer.WaitReady(std::chrono::seconds(20))) Die("pyscard did not start");

  // The rig is driven from its own thread while this one pumps, as a host
  // thread would.
  std::vector<double> insertedAt;
  std::atomic<bool> finished{false};
  std::thread driver([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      insertedAt.push_back(Seconds(Clock::now()));
      rig.Insert(slot, {"generic", {}});
      peer.WaitInserts(static_cast<std::size_t>(i + 1), std::chrono::seconds(10));
      rig.Remove(slot);
    }
    finished = true;
  });
  while (!finished || host.inserts.size() < kRounds) {
    module.pump(50);
    if (finished && host.inserts.size() < kRounds) {
      static const auto giveUp = Clock::now() + std::chrono::seconds(10);
      if (Clock::now() > giveUp) break;
    }
  }
  driver.join();

  // StopMonitoring while the worker sits in its status-change wait.
  std::vector<double> stops;
  for (int i = 0; i < 10; ++i) {
    call(u"InitializeMonitoring");
    const auto settle = Clock::now() + std::chrono::milliseconds(700 + 37 * i);
    while (Clock::now() < settle) module.pump(20);
    const auto before = Clock::now();
    call(u"StopMonitoring");
    stops.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  }
  init->Done();
  ext->Release();
  init->Release();

  const std::vector<double> peerAt = peer.inserts();
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRounds; ++i) {
    if (static_cast<std::size_t>(i) < host.inserts.size()) ours.push_back((host.inserts[i] - insertedAt[i]) * 1000);
    if (static_cast<std::size_t>(i) < peerAt.size()) theirs.push_back((peerAt[i] - insertedAt[i]) * 1000);
  }
  std::printf("card insertion -> event, %d insertions (ms, from the rig's insert call):\n", kRounds);
  std::printf("  PCSCMonitoring host event   median %7.1f  min %7.1f  max %7.1f  (%zu seen)\n",
              Median(ours), *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()), ours.size());
  std::printf("  pyscard CardMonitor         median %7.1f  min %7.1f  max %7.1f  (%zu seen)\n",
              Median(theirs), *std::min_element(theirs.begin(), theirs.end()),
              *std::max_element(theirs.begin(), theirs.end()), theirs.size());
  std::printf("  ratio ours / pyscard (medians): %.3f\n", Median(ours) / Median(theirs));
  std::printf("StopMonitoring while the worker waits (ms): median %.1f  max %.1f\n", Median(stops),
              *std::max_element(stops.begin(), stops.end()));
  return 0;
}
