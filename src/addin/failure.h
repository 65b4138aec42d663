#pragma once
// Turns whatever a host-facing entry caught into host error information and
// the code the entry reports.
#include <exception>

#include "addin/guid.h"
#include "errors/hresult.h"

namespace pcsc1c {

// Call from inside a catch block: classifies std::current_exception(),
// publishes it for the host and returns its code. Unknown failures are
// reported as E_FAIL rather than escaping into the host.
HRESULT PublishCurrentFailure(const Guid& iid) noexcept;

// Runs `body`; on any failure publishes it and returns its code.
template <class F>
HRESULT GuardedCall(const Guid& iid, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return PublishCurrentFailure(iid);
  }
}

}  // namespace pcsc1c
