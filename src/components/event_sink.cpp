#include "components/event_sink.h"

namespace pcsc1c {

bool HostEventSink::Attach(IUnknownLike* connection) {
  Release();
  if (connection == nullptr) return false;
  void* events = nullptr;
  if (connection->QueryInterface(kIID_IAsyncEvent, &events) < 0 || events == nullptr) return false;
  events_ = static_cast<IAsyncEvent*>(events);
  void* marker = nullptr;
  fromAnyThread_ =
      connection->QueryInterface(kIID_IEventsFromAnyThread, &marker) >= 0 && marker != nullptr;
  if (marker != nullptr) static_cast<IUnknownLike*>(marker)->Release();
  return true;
}

void HostEventSink::Release() {
  if (events_ != nullptr) {
    events_->Release();
    events_ = nullptr;
  }
  fromAnyThread_ = false;
}

void HostEventSink::Raise(const std::u16string& source, const std::u16string& event,
                          const std::u16string& data) const {
  if (events_ != nullptr) events_->ExternalEvent(source, event, data);  // result ignored
}

}  // namespace pcsc1c
