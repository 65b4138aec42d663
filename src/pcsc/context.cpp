#include "pcsc/context.h"

#include <algorithm>

#include "errors/checks.h"
#include "errors/exceptions.h"
#include "errors/system_errors.h"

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

namespace {

bool TryTrialContext(const PcscApi& api, LONG* result) {
  SCARDCONTEXT trial = 0;
  *result = api.EstablishContext(kUserScope, nullptr, nullptr, &trial);
  if (*result != SCARD_S_SUCCESS) return false;
  api.ReleaseContext(trial);
  return true;
}

}  // namespace

// Where the resource manager signals its start with an event, one wait on
// it replaces the polling; in a remote session the event speaks of another
// session's service, so polling is used there too, as it is wherever the
// event is missing (pcsc-lite has none).
void CPCSCContext::WaitForPCSC(std::uint32_t waitMs) {
  const PcscApi& a = api();
  const bool haveEvent = a.AccessStartedEvent && a.ReleaseStartedEvent && a.WaitStartedEvent;
  if (haveEvent && !(a.IsRemoteSession && a.IsRemoteSession())) {
    LONG result = 0;
    if (TryTrialContext(a, &result)) return;
    const StartedEventWait outcome = a.WaitStartedEvent(a.AccessStartedEvent(), waitMs);
    // Read before the release, which may set an error of its own.
    const std::uint32_t error = LastSystemError();
    a.ReleaseStartedEvent();
    if (outcome == StartedEventWait::kSignalled) return;
    if (outcome == StartedEventWait::kTimedOut) throw CPCSCException(scard::kNoService);
    throw CSystemException(error, u"CPCSCContext::WaitForPCSC");
  }
  PollForPCSC(waitMs);
}

// Try a context, and while the service is absent sleep in steps of 50 ms.
void CPCSCContext::PollForPCSC(std::uint32_t waitMs) {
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
