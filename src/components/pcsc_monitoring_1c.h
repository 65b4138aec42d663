#pragma once
// "PCSCMonitoring": reader and card changes as host events. The component
// is itself the notification window of its engine.
#include <span>

#include "addin/component_base.h"
#include "components/event_sink.h"
#include "monitor/monitor_window.h"
#include "monitor/monitoring.h"

namespace pcsc1c {

class CPCSCMonitoring_1C final : public CTableComponent<CPCSCMonitoring_1C>,
                                 public CMonitorWindow<CSimpleNotifyWindow, kMonitorMessage> {
 public:
  explicit CPCSCMonitoring_1C(PcscEnv env);
  ~CPCSCMonitoring_1C() override;

  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const std::span<const MethodDoc> kMethodDocs;

 protected:
  void OnInit(IUnknownLike* connection) override;
  void OnDone() override;
  void OnReaderAppeared(const std::u16string& reader) override;
  void OnReaderDisappeared(const std::u16string& reader) override;
  void OnCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                      std::uint8_t atrLength) override;
  void OnCardRemoved(const std::u16string& reader) override;

 private:
  void InitializeMonitoring(Args& a);
  void StopMonitoring(Args& a);
  void StopMonitoringNow();

  HostEventSink events_;
  // Declared after events_, so it is destroyed before the sink, and both go before the window
  // base.
  CPCSCMonitoring engine_;
};

}  // namespace pcsc1c
