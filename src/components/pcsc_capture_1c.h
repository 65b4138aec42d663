#pragma once
// "PCSCCapture": the first card whose ATR matches is captured until it is
// removed from its reader. The component is the engine's target window and
// its ATR filter.
#include <span>

#include "addin/component_base.h"
#include "components/event_sink.h"
#include "monitor/capture.h"

namespace pcsc1c {

class CPCSCCapture_1C final : public CTableComponent<CPCSCCapture_1C>,
                              public CCaptureWindow<CSimpleNotifyWindow, kCaptureMessage>,
                              public IATRFilter {
 public:
  explicit CPCSCCapture_1C(PcscEnv env);
  ~CPCSCCapture_1C() override;

  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const std::span<const MethodDoc> kMethodDocs;

  // An empty filter accepts every card; otherwise the ATR in upper-case
  // hexadecimal must equal it exactly.
  bool MatchATR(const std::u16string& reader, const std::uint8_t* atr,
                std::uint8_t atrLength) override;

 protected:
  void OnInit(IUnknownLike* connection) override;
  void OnDone() override;
  void OnCardCaptured(const std::u16string& reader, const std::uint8_t* atr,
                      std::uint8_t atrLength) override;
  void OnCardReleased(const std::u16string& reader) override;

 private:
  void InitializeCapture(Args& a);
  void StopCapture(Args& a);
  void StopCaptureNow();
  void SetATR(Args& a);

  HostEventSink events_;
  std::u16string filter_;
  CPCSCCapture engine_;
};

}  // namespace pcsc1c
