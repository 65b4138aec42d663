#pragma once
// A host connection object for tests: it offers IAsyncEvent (or refuses
// it) and records every event, the buffer depth and CleanBuffer calls.
#include <atomic>
#include <string>
#include <vector>

#include "common/utf.h"
#include "host/interfaces.h"

namespace pcsc1c::testing {

struct RecordedEvent {
  std::string source, name, data;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) {
  return os << e.source << " | " << e.name << " | " << e.data;
}

class RecordingHost final : public IAsyncEvent {
 public:
  explicit RecordingHost(bool offersEvents = true) : offersEvents_(offersEvents) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == kIID_IUnknown || (offersEvents_ && iid == kIID_IAsyncEvent)) {
      *out = static_cast<IAsyncEvent*>(this);
      AddRef();
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override { return --refs_; }

  HRESULT SetEventBufferDepth(std::int32_t depth) override {
    depth_ = depth;
    return kOk;
  }
  HRESULT GetEventBufferDepth(std::int32_t* depth) override {
    *depth = depth_;
    return kOk;
  }
  HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                        const std::u16string& data) override {
    events.push_back({Utf16ToUtf8(source), Utf16ToUtf8(message), Utf16ToUtf8(data)});
    return kOk;
  }
  HRESULT CleanBuffer() override {
    ++cleans;
    return kOk;
  }

  // References held by others than the test that owns the object.
  std::uint32_t refs() const { return refs_; }
  std::int32_t depth() const { return depth_; }

  std::vector<RecordedEvent> events;
  int cleans = 0;

 private:
  bool offersEvents_;
  std::atomic<std::uint32_t> refs_{0};
  std::int32_t depth_ = -1;
};

}  // namespace pcsc1c::testing
