#include "bindings/native/native_events.h"

namespace pcsc1c::native {

namespace {

// Events of every object go to the platform one at a time: monitoring and
// capture run workers of their own.
std::mutex& EventLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

HRESULT NativeEvents::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == kIID_IUnknown || iid == kIID_IAsyncEvent || iid == kIID_IEventsFromAnyThread) {
    *out = static_cast<IAsyncEvent*>(this);
    AddRef();
    return kOk;
  }
  *out = nullptr;
  return kNoInterface;
}

HRESULT NativeEvents::SetEventBufferDepth(std::int32_t depth) {
  std::lock_guard guard(EventLock());
  if (closed_ || connection_ == nullptr) return kFalse;
  return connection_->SetEventBufferDepth(depth) ? kOk : kFalse;
}

HRESULT NativeEvents::GetEventBufferDepth(std::int32_t* depth) {
  if (depth == nullptr) return kPointer;
  std::lock_guard guard(EventLock());
  if (closed_ || connection_ == nullptr) return kFalse;
  *depth = static_cast<std::int32_t>(connection_->GetEventBufferDepth());
  return kOk;
}

HRESULT NativeEvents::ExternalEvent(const std::u16string& source, const std::u16string& message,
                                    const std::u16string& data) {
  // The platform takes the texts as writable strings of its own kind; it
  // copies them, so ours live only for the call.
  std::u16string sourceText = source;
  std::u16string messageText = message;
  std::u16string dataText = data;
  std::lock_guard guard(EventLock());
  if (closed_ || connection_ == nullptr) return kFalse;
  return connection_->ExternalEvent(sourceText.data(), messageText.data(), dataText.data())
             ? kOk
             : kFalse;
}

HRESULT NativeEvents::CleanBuffer() {
  std::lock_guard guard(EventLock());
  if (closed_ || connection_ == nullptr) return kFalse;
  connection_->CleanEventBuffer();
  return kOk;
}

void NativeEvents::Close() {
  std::lock_guard guard(EventLock());
  closed_ = true;
}

}  // namespace pcsc1c::native
