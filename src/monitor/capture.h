#pragma once
// Capture of the first inserted card whose ATR passes a filter: a
// monitoring engine that receives its own events on an internal window,
// decides, and tells a target window when a card is captured and released.
#include <cstdint>
#include <memory>
#include <string>

#include "monitor/monitor_window.h"
#include "monitor/monitoring.h"

namespace pcsc1c {

class IATRFilter {
 public:
  virtual bool MatchATR(const std::u16string& reader, const std::uint8_t* atr,
                        std::uint8_t atrLength) = 0;

 protected:
  ~IATRFilter() = default;
};

class CPCSCCapture;

class CCaptMonitoringWindow final : public CMonitorWindow<CSimpleNotifyWindow, kMonitorMessage> {
 public:
  explicit CCaptMonitoringWindow(CPCSCCapture& engine) : engine_(engine) {}

 protected:
  void OnCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                      std::uint8_t atrLength) override;
  void OnCardRemoved(const std::u16string& reader) override;

 private:
  CPCSCCapture& engine_;
};

class CPCSCCapture : private CPCSCMonitoring {
 public:
  explicit CPCSCCapture(PcscEnv env) : CPCSCMonitoring(env), clock_(*env.clock) {}
  ~CPCSCCapture() override;

  void Start(CSimpleNotifyWindow& target, IATRFilter* filter, std::uint32_t message);
  void Stop();
  bool Running() const { return CPCSCMonitoring::Running(); }
  const std::u16string& CapturedReader() const { return captured_; }

  void HandleCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                          std::uint8_t atrLength);
  void HandleCardRemoved(const std::u16string& reader);

 private:
  IClock& clock_;
  std::unique_ptr<CCaptMonitoringWindow> window_;
  IATRFilter* filter_ = nullptr;
  std::u16string captured_;  // upper case; empty while nothing is captured
  CSimpleNotifyWindow* target_ = nullptr;
  std::uint32_t targetMessage_ = kCaptureMessage;
};

// Reader names compare in upper case: ASCII letters are folded.
std::u16string UpperReaderName(std::u16string name);

}  // namespace pcsc1c
