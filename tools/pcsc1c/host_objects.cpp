/*
 * Receives the external events that components raise and either prints them at once or keeps them
 * for the script, as keep_ says. Deliver makes that choice under mutex_, which also guards the
 * kept list, since events may come in on other threads while the host thread takes them out.
 */
#include "host_objects.h"

#include "common/utf.h"
#include "module_loader.h"
#include "value_print.h"

namespace pcsc1c::script {

// Calls into the host are traced with a leading "<-" to tell them from the
// calls the host makes.
HRESULT Connection::QueryInterface(const Guid& iid, void** out) {
  HRESULT hr = kOk;
  if (out == nullptr) {
    hr = kPointer;
  } else if (iid == kIID_IUnknown || iid == kIID_IAsyncEvent) {
    *out = static_cast<IAsyncEvent*>(this);
    AddRef();
  } else {
    *out = nullptr;
    hr = kNoInterface;
  }
  tracer_.Line("<- Connection::QueryInterface(" + IidName(iid) + ") -> " + HResultName(hr));
  return hr;
}

std::uint32_t Connection::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t Connection::Release() { return refs_.fetch_sub(1) - 1; }

HRESULT Connection::SetEventBufferDepth(std::int32_t depth) {
  // The depth is only stored and handed back; Deliver does not limit the kept events by it.
  depth_.store(depth);
  tracer_.Line("<- IAsyncEvent::SetEventBufferDepth(" + std::to_string(depth) + ") -> S_OK");
  return kOk;
}

HRESULT Connection::GetEventBufferDepth(std::int32_t* depth) {
  if (depth == nullptr) return kPointer;
  *depth = depth_.load();
  tracer_.Line("<- IAsyncEvent::GetEventBufferDepth() -> " + std::to_string(*depth) + ", S_OK");
  return kOk;
}

HRESULT Connection::ExternalEvent(const std::u16string& source, const std::u16string& message,
                                  const std::u16string& data) {
  // Asked first so that three texts are not quoted for a line nobody reads.
  if (tracer_.enabled()) {
    tracer_.Line("<- IAsyncEvent::ExternalEvent(" + Quote(source) + ", " + Quote(message) + ", " +
                 Quote(data) + ") -> S_OK");
  }
  Deliver(Event{source, message, data});
  return kOk;
}

void Connection::Deliver(Event event) {
  {
    // The lock ends with the inner block, so console output is written without holding it.
    std::lock_guard lock(mutex_);
    if (keep_) {
      events_.push_back(std::move(event));
      return;
    }
  }
  console_.Out("Event: " + Utf16ToUtf8(event.source) + " | " + Utf16ToUtf8(event.message) + " | " +
               Utf16ToUtf8(event.data));
}

HRESULT Connection::CleanBuffer() {
  Clean();
  tracer_.Line("<- IAsyncEvent::CleanBuffer() -> S_OK");
  return kOk;
}

void Connection::Clean() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void Connection::KeepEvents(bool keep) {
  std::lock_guard lock(mutex_);
  keep_ = keep;
}

std::vector<Connection::Event> Connection::TakeEvents() {
  std::lock_guard lock(mutex_);
  std::vector<Event> taken;
  // The swap empties events_ under the same lock, so an event is handed out once and a later one
  // waits for the next call.
  taken.swap(events_);
  return taken;
}

}  // namespace pcsc1c::script
