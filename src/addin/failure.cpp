#include "addin/failure.h"

#include <new>
#include <string>

#include "addin/host_error.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

HRESULT Publish(const std::u16string* source, const char16_t* description, HRESULT code,
                const Guid& iid) noexcept {
  try {
    const std::u16string text(description);
    SetHostErrorInfo(source, &text, iid);
  } catch (...) {
    // Nothing is left to report with; the code still reaches the host.
  }
  return code;
}

}  // namespace

HRESULT PublishCurrentFailure(const Guid& iid) noexcept {
  try {
    throw;
  } catch (const ICOMSrvException& e) {
    try {
      const std::u16string source = e.GetSource();
      const std::u16string description = e.GetDescription();
      SetHostErrorInfo(&source, &description, iid);
      return e.GetCode();
    } catch (const std::bad_alloc&) {
      return Publish(nullptr, u"Bad alloc : out of memory", kOutOfMemory, iid);
    }
  } catch (const CAtlException& e) {
    return Publish(nullptr, u"AtlException", e.code(), iid);
  } catch (const std::bad_alloc&) {
    return Publish(nullptr, u"Bad alloc : out of memory", kOutOfMemory, iid);
  } catch (...) {
    return Publish(nullptr, u"Unspecified error", kFail, iid);
  }
}

}  // namespace pcsc1c
