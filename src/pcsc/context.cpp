#include "pcsc/context.h"

#include <algorithm>

#include "errors/checks.h"
#include "errors/exceptions.h"

namespace pcsc1c {

CPCSCContext::~CPCSCContext() { Release(); }

void CPCSCContext::Establish(std::uint32_t waitMs, DWORD scope) {
  Release();
  scope_ = scope;
  WaitForPCSC(waitMs);
  SCARDCONTEXT context = 0;
  CheckSCardResult(api().EstablishContext(scope, nullptr, nullptr, &context));
  context_ = context;
}

void CPCSCContext::Release() noexcept {
  if (context_ == 0) return;
  api().ReleaseContext(context_);
  context_ = 0;
}

// pcsc-lite has no service-started event, so polling is the whole wait:
// try a context, and while the service is absent sleep in steps of 50 ms.
void CPCSCContext::WaitForPCSC(std::uint32_t waitMs) {
  constexpr std::uint32_t kStepMs = 50;
  std::uint32_t remaining = waitMs;
  for (;;) {
    SCARDCONTEXT trial = 0;
    const LONG result = api().EstablishContext(kUserScope, nullptr, nullptr, &trial);
    if (result == SCARD_S_SUCCESS) {
      api().ReleaseContext(trial);
      return;
    }
    if (ResultCode(result) != scard::kNoService) CheckSCardResult(result);
    const std::uint32_t step = std::min(remaining, kStepMs);
    if (step != 0) env_.clock->SleepMs(step);
    if (waitMs != scard::kInfinite) remaining -= step;
    if (remaining == 0) throw CPCSCException(scard::kNoService);
  }
}

CPCSCAutoEstablishContext::CPCSCAutoEstablishContext(PcscEnv env, std::uint32_t waitMs, DWORD scope)
    : CPCSCContext(env) {
  Establish(waitMs, scope);
}

}  // namespace pcsc1c
