#pragma once
// The platform's connection as the frame's event interface. The platform
// pumps no messages for a Native API object, so the components raise their
// events from their workers, through here, one at a time for the whole
// module; once the object is done nothing more reaches the platform.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"

namespace pcsc1c::native {

class NativeEvents final : public IAsyncEvent {
 public:
  explicit NativeEvents(IAddInDefBase* connection) : connection_(connection) {}

  // The object owns it; the count only answers the frame's calls.
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  std::uint32_t Release() override { return refs_.fetch_sub(1) - 1; }

  HRESULT SetEventBufferDepth(std::int32_t depth) override;
  HRESULT GetEventBufferDepth(std::int32_t* depth) override;
  HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                        const std::u16string& data) override;
  HRESULT CleanBuffer() override;

  // Waits for an event on its way to the platform; none goes after.
  void Close();

 private:
  IAddInDefBase* connection_;
  std::atomic<std::uint32_t> refs_{1};
  bool closed_ = false;  // under the module's event lock
};

}  // namespace pcsc1c::native
