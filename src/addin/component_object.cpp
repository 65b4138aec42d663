#include "addin/component_object.h"

namespace pcsc1c {

HRESULT CComponentObject::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == kIID_IUnknown || iid == kIID_IInitDone || iid == ownIid_) {
    *out = static_cast<IInitDone*>(this);
  } else if (iid == kIID_ILanguageExtender) {
    *out = static_cast<ILanguageExtender*>(this);
  } else {
    *out = nullptr;
    return kNoInterface;
  }
  AddRef();
  return kOk;
}

std::uint32_t CComponentObject::AddRef() {
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t CComponentObject::Release() {
  const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace pcsc1c
