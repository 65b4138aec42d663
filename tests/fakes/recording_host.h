#pragma once
// A host connection object for tests: it offers IAsyncEvent (or refuses
// it, as a host without external events does) and records every call of
// the event interface.
#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "addin/interfaces.h"
#include "common/utf.h"

namespace pcsc1c::testing {

// One external event as the host received it.
struct HostEvent {
  std::string source;
  std::string event;
  std::string data;
  friend bool operator==(const HostEvent&, const HostEvent&) = default;
  friend void PrintTo(const HostEvent& e, std::ostream* os) {
    *os << e.source << " / " << e.event << " / " << e.data;
  }
};

// The host's event interface. Objects live on the test's stack, so the
// reference count is only watched, never acted on.
class RecordingEvents final : public IAsyncEvent {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == kIID_IAsyncEvent || iid == kIID_IUnknown) {
      AddRef();
      *out = static_cast<IAsyncEvent*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override { return --refs_; }

  HRESULT SetEventBufferDepth(std::int32_t depth) override {
    std::lock_guard guard(lock_);
    depths_.push_back(depth);
    return kOk;
  }
  HRESULT GetEventBufferDepth(std::int32_t* depth) override {
    std::lock_guard guard(lock_);
    *depth = depths_.empty() ? 1 : depths_.back();
    return kOk;
  }
  HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                        const std::u16string& data) override {
    std::lock_guard guard(lock_);
    events_.push_back({Utf16ToUtf8(source), Utf16ToUtf8(message), Utf16ToUtf8(data)});
    threads_.push_back(std::this_thread::get_id());
    return kOk;
  }
  HRESULT CleanBuffer() override {
    std::lock_guard guard(lock_);
    ++cleans_;
    return kOk;
  }

  std::uint32_t refs() const { return refs_; }
  std::vector<HostEvent> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard guard(lock_);
    return threads_;
  }
  std::vector<std::int32_t> depths() const {
    std::lock_guard guard(lock_);
    return depths_;
  }
  int cleans() const {
    std::lock_guard guard(lock_);
    return cleans_;
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
  mutable std::mutex lock_;
  std::vector<HostEvent> events_;
  std::vector<std::thread::id> threads_;
  std::vector<std::int32_t> depths_;
  int cleans_ = 0;
};

// The connection object the host hands to Init; it may refuse the event
// interface, as a host without external events does, or take events from
// any thread and pump nothing, as the Native API's does.
class RecordingConnection final : public IUnknownLike {
 public:
  enum class Pumping { Pumped, FromAnyThread };
  explicit RecordingConnection(bool offersEvents = true, Pumping pumping = Pumping::Pumped)
      : offersEvents_(offersEvents), fromAnyThread_(pumping == Pumping::FromAnyThread) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    ++queries_;
    if (iid == kIID_IAsyncEvent && offersEvents_) return events.QueryInterface(iid, out);
    if (iid == kIID_IEventsFromAnyThread && offersEvents_ && fromAnyThread_) {
      return events.QueryInterface(kIID_IAsyncEvent, out);
    }
    if (iid == kIID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknownLike*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override { return --refs_; }

  int queries() const { return queries_; }

  RecordingEvents events;

 private:
  const bool offersEvents_;
  const bool fromAnyThread_;
  std::atomic<std::uint32_t> refs_{1};
  std::atomic<int> queries_{0};
};

}  // namespace pcsc1c::testing
