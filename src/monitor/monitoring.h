#pragma once
// Background monitoring of all readers: one worker thread lists the readers
// on every pass and waits for card changes in 500 ms slices, posting a
// monitor event record to the owner's notification window for each change.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/atr.h"
#include "monitor/notify_window.h"
#include "monitor/stop_event.h"
#include "pcsc/info.h"

namespace pcsc1c {

class CMonThread : private CPCSCInfo {
 public:
  // Establishes the worker's own context on the calling thread.
  CMonThread(PcscEnv env, CSimpleNotifyWindow& target, std::uint32_t message);
  // Sets the stop event, cancels the status-change wait the worker may be
  // in, and waits for the worker without a time limit.
  ~CMonThread() override;

  void Begin();

 private:
  struct Entry {
    std::string name;
    DWORD current = SCARD_STATE_UNAWARE;
    DWORD event = 0;
    DWORD atrLength = 0;
    std::array<std::uint8_t, kAtrSize> atr{};
  };

  void Run();
  // One pass: list, report readers gone and new, wait one slice for card
  // changes. False when the stop event ended the pass.
  bool Pass();
  // Makes the lists agree again after a pass that failed half way.
  void Resync() noexcept;
  std::vector<std::string> ListFresh();
  void Reestablish();
  void Post(std::uint32_t kind, const std::string& reader, const Entry* card = nullptr);
  std::vector<Entry>::iterator FindEntry(const std::string& name);

  StopEvent stop_;
  StopEvent done_;
  // The context the worker waits on, for the host thread to cancel the wait.
  std::atomic<SCARDCONTEXT> waitContext_;
  std::thread thread_;
  CSimpleNotifyWindow& target_;
  const std::uint32_t message_;
  std::vector<std::string> known_;
  std::vector<Entry> entries_;
};

class CPCSCMonitoring {
 public:
  explicit CPCSCMonitoring(PcscEnv env) : env_(env) {}
  virtual ~CPCSCMonitoring() { Stop(); }
  CPCSCMonitoring(const CPCSCMonitoring&) = delete;
  CPCSCMonitoring& operator=(const CPCSCMonitoring&) = delete;

  // Stops a running worker first; raises and stays stopped on failure.
  void Start(CSimpleNotifyWindow& target, std::uint32_t message);
  // Returns when the worker has ended.
  void Stop();
  bool Running() const { return worker_ != nullptr; }

 private:
  PcscEnv env_;
  std::unique_ptr<CMonThread> worker_;
};

}  // namespace pcsc1c
