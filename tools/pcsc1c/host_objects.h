#pragma once
// What the host hands to components: the connection object given to Init,
// which offers IAsyncEvent so components can raise external events.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "addin/interfaces.h"
#include "console.h"
#include "trace.h"

namespace pcsc1c::script {

// One object serves as both the connection and its IAsyncEvent, as a
// single identity. It lives as long as the host; the reference count only
// tells whether components gave back what they took.
class Connection final : public IAsyncEvent {
 public:
  struct Event {
    std::u16string source;
    std::u16string message;
    std::u16string data;
  };

  Connection(Console& console, const Tracer& tracer) : console_(console), tracer_(tracer) {}

  IUnknownLike* AsUnknown() { return this; }
  std::uint32_t references() const { return refs_.load(); }

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  HRESULT SetEventBufferDepth(std::int32_t depth) override;
  HRESULT GetEventBufferDepth(std::int32_t* depth) override;
  // Components may call this from their own threads: the line goes out
  // whole and at once.
  HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                        const std::u16string& data) override;
  HRESULT CleanBuffer() override;

  // The event as ExternalEvent takes it, for hosts that trace the call in
  // their own terms; thread-safe likewise.
  void Deliver(Event event);
  // CleanBuffer without its trace line.
  void Clean();

  // While on, events are kept for TakeEvents instead of printed: the
  // script handles them itself, on the host thread, between statements.
  void KeepEvents(bool keep);
  std::vector<Event> TakeEvents();

 private:
  Console& console_;
  const Tracer& tracer_;
  std::atomic<std::uint32_t> refs_{1};  // the host's own
  std::atomic<std::int32_t> depth_{1};
  std::mutex mutex_;  // guards what follows
  bool keep_ = false;
  std::vector<Event> events_;
};

}  // namespace pcsc1c::script
