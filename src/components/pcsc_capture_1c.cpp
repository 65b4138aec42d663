#include "components/pcsc_capture_1c.h"

#include "addin/class_ids.h"
#include "addin/hex.h"
#include "components/factories.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCCapture";
}  // namespace

const ComponentInfo CPCSCCapture_1C::kInfo{kPCSCCaptureNames, kIID_IPCSCCapture};

const CPCSCCapture_1C::Method CPCSCCapture_1C::kMethodRows[] = {
    {0, u"InitializeCapture", 0, &CPCSCCapture_1C::InitializeCapture},
    {1, u"StopCapture", 0, &CPCSCCapture_1C::StopCapture},
    {2, u"SetATR", 1, &CPCSCCapture_1C::SetATR},
};
const std::span<const CPCSCCapture_1C::Method> CPCSCCapture_1C::kMethods = kMethodRows;
// clang-format off
namespace {
constexpr MethodDoc kMethodDocRows[] = {
    {u"InitializeCapture", "", "starts (or restarts) capture: the first card whose ATR matches is held; external events \"КартаЗахвачена\" and \"КартаОсвобождена\" with the reader name", ""},
    {u"StopCapture", "", "ends capture and releases the card", ""},
    {u"SetATR", "in text ATR(hex, upper case, the whole ATR; empty: any card)", "the filter of the next captures", "0"},
};
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCapture_1C::kMethodDocs = kMethodDocRows;

CPCSCCapture_1C::CPCSCCapture_1C(PcscEnv env) : CTableComponent(kInfo), engine_(env) {}

CPCSCCapture_1C::~CPCSCCapture_1C() {
  try {
    // Stopped before the members and the window base go away, since the engine was given this
    // object. An exception leaving a destructor would end the process.
    engine_.Stop();
  } catch (...) {
  }
}

void CPCSCCapture_1C::OnInit(IUnknownLike* connection) { events_.Attach(connection); }
void CPCSCCapture_1C::OnDone() {
  // Events raised from the worker itself must end before the host's
  // connection goes.
  if (events_.fromAnyThread()) StopCaptureNow();
  events_.Release();
}

// An ATR of 3B 00 becomes the text 3B00 and is compared whole, so the filter 3B does not match it.
bool CPCSCCapture_1C::MatchATR(const std::u16string&, const std::uint8_t* atr,
                               std::uint8_t atrLength) {
  return filter_.empty() || Bin2Hex(atr, atrLength) == filter_;
}

void CPCSCCapture_1C::InitializeCapture(Args&) {
  engine_.Stop();
  Create(u"PCSCMonitoring");
  SetDirectDelivery(events_.fromAnyThread());
  try {
    engine_.Start(*this, this, kCaptureMessage);
  } catch (...) {
    Destroy();
    throw;
  }
}

void CPCSCCapture_1C::StopCapture(Args&) { StopCaptureNow(); }

void CPCSCCapture_1C::StopCaptureNow() {
  engine_.Stop();
  if (Exists()) Destroy();
}

void CPCSCCapture_1C::SetATR(Args& a) {
  std::u16string filter = a.Text(0);
  // A filter with a NUL in it could never match an ATR's hexadecimal text:
  // capture would wait for ever without saying why.
  if (filter.find(u'\0') != std::u16string::npos) {
    throw CCodedException(CodedError::InvalidParameter, kSource);
  }
  filter_ = std::move(filter);
}

void CPCSCCapture_1C::OnCardCaptured(const std::u16string& reader, const std::uint8_t*,
                                     std::uint8_t) {
  events_.Raise(kSource, u"КартаЗахвачена", reader);
}

void CPCSCCapture_1C::OnCardReleased(const std::u16string& reader) {
  events_.Raise(kSource, u"КартаОсвобождена", reader);
}

IUnknownLike* factories::CreatePCSCCapture() {
  return static_cast<IInitDone*>(new CPCSCCapture_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
