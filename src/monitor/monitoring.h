#pragma once
// Background monitoring of all readers: one worker thread lists the readers
// on every pass and waits for card changes in 500 ms slices, posting a
// monitor event record to the owner's notification window for each change.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/notify_window.h"
#include "monitor/stop_event.h"
#include "pcsc/info.h"

namespace pcsc1c {

class CMonThread : private CPCSCInfo {
 public:
  // Establishes the worker's own context on the calling thread.
  CMonThread(PcscEnv env, CSimpleNotifyWindow& target, std::uint32_t message);
  // Sets the stop event and waits for the worker without a time limit.
  ~CMonThread() override;

  void Begin();

 private:
  struct Entry {
    std::string name;
    DWORD current = SCARD_STATE_UNAWARE;
    DWORD event = 0;
    DWORD atrLength = 0;
    std::array<std::uint8_t, 36> atr{};
  };

  void Run();
  std::vector<std::string> ListFresh();
  void Post(std::uint32_t kind, const std::string& reader, const Entry* card = nullptr);
  std::vector<Entry>::iterator FindEntry(const std::string& name);

  StopEvent stop_;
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
