#include "monitor/capture.h"

#include <cstring>
#include <new>

#include "errors/exceptions.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCCapture";
// 1000 checks 10 ms apart give the owner thread roughly 10 seconds to close the window.
constexpr int kCloseChecks = 1000;
constexpr std::uint32_t kCloseCheckMs = 10;
}  // namespace

std::u16string UpperReaderName(std::u16string name) {
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return name;
}

void CCaptMonitoringWindow::OnCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                                           std::uint8_t atrLength) {
  engine_.HandleCardInserted(reader, atr, atrLength);
}

void CCaptMonitoringWindow::OnCardRemoved(const std::u16string& reader) {
  engine_.HandleCardRemoved(reader);
}

CPCSCCapture::~CPCSCCapture() {
  try {
    Stop();
  } catch (...) {
    // A window of another thread that would not close: nothing more to do.
  }
}

void CPCSCCapture::Start(CSimpleNotifyWindow& target, IATRFilter* filter, std::uint32_t message) {
  Stop();
  filter_ = filter;
  target_ = &target;
  targetMessage_ = message;
  window_ = std::make_unique<CCaptMonitoringWindow>(*this);
  window_->Create(u"PCSCMonitoring");
  // The worker's changes reach the target the way the target takes its own.
  window_->SetDirectDelivery(target.DirectDelivery());
  try {
    CPCSCMonitoring::Start(*window_, kMonitorMessage);
  } catch (...) {
    window_->Destroy();
    throw;
  }
}

void CPCSCCapture::Stop() {
  // Returns only once the worker has ended, so no new event can be posted while the window goes
  // away.
  CPCSCMonitoring::Stop();
  captured_.clear();
  if (window_ && window_->Exists()) {
    if (window_->OwnerThread() != std::this_thread::get_id()) {
      // This only queues a request: the window closes when its owner thread pumps messages, hence
      // the polling below.
      window_->RequestClose();
      for (int i = 0; i < kCloseChecks && window_->Exists(); ++i) clock_.SleepMs(kCloseCheckMs);
      if (window_->Exists()) {
        throw CSrvExceptionBase(kFail, kSource,
                                u"Could not close capture window of another thread !");
      }
    } else if (!window_->Destroy()) {
      throw CSrvExceptionBase(kFail, kSource, u"Could not destroy capture window !");
    }
  }
  window_.reset();
}

void CPCSCCapture::HandleCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                                      std::uint8_t atrLength) {
  try {
    if (!captured_.empty()) return;
    if (filter_ != nullptr) {
      bool accepted = false;
      try {
        accepted = filter_->MatchATR(reader, atr, atrLength);
      } catch (...) {
        // A filter that throws counts as a refusal.
        accepted = false;
      }
      if (!accepted) return;
    }
    if (target_ != nullptr && target_->Exists()) {
      EventRecord record;
      record.kind = kCardCaptured;
      record.reader = reader;
      record.atrLength =
          std::min<std::uint8_t>(atrLength, static_cast<std::uint8_t>(record.atr.size()));
      if (atr != nullptr) std::memcpy(record.atr.data(), atr, record.atrLength);
      // The handler finishes before Send returns, so a record on the stack is enough;
      // CapturedReader() is still empty during that call.
      target_->Send(targetMessage_, &record);
    }
    captured_ = UpperReaderName(reader);
  } catch (const std::bad_alloc&) {
    // Out of memory ends the decision silently.
  }
}

void CPCSCCapture::HandleCardRemoved(const std::u16string& reader) {
  try {
    if (captured_.empty()) return;
    // Both sides are folded, so "Reader a" matches a stored "READER A"; removals from other
    // readers are ignored.
    if (UpperReaderName(reader) != captured_) return;
    if (target_ != nullptr && target_->Exists()) {
      EventRecord record;
      record.kind = kCardReleased;
      record.reader = reader;
      target_->Send(targetMessage_, &record);
    }
    // Cards already sitting in other readers are not reconsidered; the next capture needs a new
    // insertion event.
    captured_.clear();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pcsc1c
