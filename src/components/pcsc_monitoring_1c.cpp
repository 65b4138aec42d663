#include "components/pcsc_monitoring_1c.h"

#include "addin/class_ids.h"
#include "addin/hex.h"
#include "components/factories.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCMonitoring";
constexpr std::int32_t kEventBufferDepth = 100;
}  // namespace

const ComponentInfo CPCSCMonitoring_1C::kInfo{kPCSCMonitoringNames, kIID_IPCSCMonitoring};

const CPCSCMonitoring_1C::Method CPCSCMonitoring_1C::kMethodRows[] = {
    {0, u"InitializeMonitoring", 0, &CPCSCMonitoring_1C::InitializeMonitoring},
    {1, u"StopMonitoring", 0, &CPCSCMonitoring_1C::StopMonitoring},
};
const std::span<const CPCSCMonitoring_1C::Method> CPCSCMonitoring_1C::kMethods = kMethodRows;
// clang-format off
namespace {
constexpr MethodDoc kMethodDocRows[] = {
    {u"InitializeMonitoring", "", "starts (or restarts) the watch; external events \"ПоявилсяРидер\", \"ПропалРидер\", \"КартаИзвлечена\" with the reader name, \"КартаВставлена\" with \"reader@ATR\"", ""},
    {u"StopMonitoring", "", "ends the watch; no more events", ""},
};
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCMonitoring_1C::kMethodDocs = kMethodDocRows;

CPCSCMonitoring_1C::CPCSCMonitoring_1C(PcscEnv env) : CTableComponent(kInfo), engine_(env) {}

// The worker goes before the window it posts to.
CPCSCMonitoring_1C::~CPCSCMonitoring_1C() { engine_.Stop(); }

void CPCSCMonitoring_1C::OnInit(IUnknownLike* connection) {
  if (events_.Attach(connection)) events_.get()->SetEventBufferDepth(kEventBufferDepth);
}

void CPCSCMonitoring_1C::OnDone() {
  // Events raised from the worker itself must end before the host's
  // connection goes.
  if (events_.fromAnyThread()) StopMonitoringNow();
  if (events_.get() != nullptr) events_.get()->CleanBuffer();
  events_.Release();
}

void CPCSCMonitoring_1C::InitializeMonitoring(Args&) {
  engine_.Stop();
  Create(kSource);
  SetDirectDelivery(events_.fromAnyThread());
  try {
    engine_.Start(*this, kMonitorMessage);
  } catch (...) {
    Destroy();
    throw;
  }
}

void CPCSCMonitoring_1C::StopMonitoring(Args&) { StopMonitoringNow(); }

void CPCSCMonitoring_1C::StopMonitoringNow() {
  engine_.Stop();
  if (Exists()) Destroy();
}

void CPCSCMonitoring_1C::OnReaderAppeared(const std::u16string& reader) {
  events_.Raise(kSource, u"ПоявилсяРидер", reader);
}

void CPCSCMonitoring_1C::OnReaderDisappeared(const std::u16string& reader) {
  events_.Raise(kSource, u"ПропалРидер", reader);
}

void CPCSCMonitoring_1C::OnCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                                        std::uint8_t atrLength) {
  // Hex digits contain no "@", so a receiver can split at the last one even if the reader name has
  // its own.
  events_.Raise(kSource, u"КартаВставлена", reader + u"@" + Bin2Hex(atr, atrLength));
}

void CPCSCMonitoring_1C::OnCardRemoved(const std::u16string& reader) {
  events_.Raise(kSource, u"КартаИзвлечена", reader);
}

IUnknownLike* factories::CreatePCSCMonitoring() {
  return static_cast<IInitDone*>(new CPCSCMonitoring_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
