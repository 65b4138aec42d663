#pragma once
// The identity every component object shares: one reference count for both
// host interfaces, QueryInterface over them and the component's own
// interface, and a module lock held for the object's whole life.
#include <atomic>

#include "addin/interfaces.h"
#include "addin/module_lock.h"

namespace pcsc1c {

class CComponentObject : public IInitDone, public ILanguageExtender {
 public:
  explicit CComponentObject(const Guid& ownIid) : ownIid_(ownIid) {}
  CComponentObject(const CComponentObject&) = delete;
  CComponentObject& operator=(const CComponentObject&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

 protected:
  virtual ~CComponentObject() = default;

 private:
  const Guid& ownIid_;
  std::atomic<std::uint32_t> refs_{1};
  ModuleLockHolder lock_;
};

}  // namespace pcsc1c
