#include "bindings/com/com_event_win.h"

#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <new>

#include "pcsc1c_idl.h"

namespace pcsc1c {

namespace {

// Both objects are reference counted: a component keeps the event
// interface from Init to Done, and a host may release its connection first.
template <class Interface>
class Counted : public Interface {
 public:
  std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// BSTRs live for the one call.
class CallText {
 public:
  explicit CallText(const std::u16string& text)
      : text_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()))) {
    if (text_ == nullptr) throw std::bad_alloc();
  }
  ~CallText() { SysFreeString(text_); }
  CallText(const CallText&) = delete;
  CallText& operator=(const CallText&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

class HostEvents final : public Counted<pcsc1c::IAsyncEvent> {
 public:
  explicit HostEvents(::IAsyncEvent* host) : host_(host) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    if (iid == kIID_IUnknown || iid == kIID_IAsyncEvent) {
      *out = static_cast<pcsc1c::IAsyncEvent*>(this);
      AddRef();
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }

  HRESULT SetEventBufferDepth(std::int32_t depth) override {
    return host_->SetEventBufferDepth(depth);
  }
  HRESULT GetEventBufferDepth(std::int32_t* depth) override {
    if (depth == nullptr) return kPointer;
    long value = 0;
    const HRESULT hr = host_->GetEventBufferDepth(&value);
    *depth = static_cast<std::int32_t>(value);
    return hr;
  }
  HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                        const std::u16string& data) override {
    try {
      const CallText s(source);
      const CallText m(message);
      const CallText d(data);
      return host_->ExternalEvent(s.get(), m.get(), d.get());
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  HRESULT CleanBuffer() override { return host_->CleanBuffer(); }

 private:
  ~HostEvents() override { host_->Release(); }

  ::IAsyncEvent* host_;
};

class HostConnection final : public Counted<IUnknownLike> {
 public:
  explicit HostConnection(IDispatch* host) : host_(host) {
    if (host_ != nullptr) host_->AddRef();
  }

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (iid == kIID_IUnknown) {
      *out = static_cast<IUnknownLike*>(this);
      AddRef();
      return kOk;
    }
    if (iid != kIID_IAsyncEvent || host_ == nullptr) return kNoInterface;
    ::IAsyncEvent* events = nullptr;
    const HRESULT hr = host_->QueryInterface(IID_IAsyncEvent, reinterpret_cast<void**>(&events));
    if (FAILED(hr) || events == nullptr) return FAILED(hr) ? hr : kNoInterface;
    try {
      *out = static_cast<pcsc1c::IAsyncEvent*>(new HostEvents(events));
    } catch (const std::bad_alloc&) {
      events->Release();
      return kOutOfMemory;
    }
    return kOk;
  }

 private:
  ~HostConnection() override {
    if (host_ != nullptr) host_->Release();
  }

  IDispatch* host_;
};

}  // namespace

IUnknownLike* WrapHostConnection(IDispatch* connection) { return new HostConnection(connection); }

}  // namespace pcsc1c
