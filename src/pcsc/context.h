#pragma once
// A PC/SC resource-manager context of one object, established after
// waiting for the smart-card service to accept contexts.
#include <cstdint>

#include "errors/exceptions.h"
#include "pcsc/pcsc_api.h"

namespace pcsc1c {

inline constexpr DWORD kUserScope = 0;
inline constexpr std::uint32_t kDefaultServiceWaitMs = 100;

class CPCSCContext {
 public:
  explicit CPCSCContext(PcscEnv env) : env_(env) {}
  virtual ~CPCSCContext();
  CPCSCContext(const CPCSCContext&) = delete;
  CPCSCContext& operator=(const CPCSCContext&) = delete;

  // Releases a held context first; raises when the service does not answer
  // within `waitMs` (0xFFFFFFFF: no limit) or refuses the context.
  void Establish(std::uint32_t waitMs, DWORD scope);
  void Release() noexcept;
  void WaitForPCSC(std::uint32_t waitMs);

  SCARDCONTEXT context() const { return context_; }
  const PcscApi& api() const { return *env_.api; }
  PcscEnv env() const { return env_; }

 protected:
  // Runs `call`, which raises the result of a PC/SC call made on the
  // context. When the context died with the service (stopped, restarted, or
  // gone for good), a new one is established with the usual short wait and
  // the call is made once more; an object made before a service restart
  // would otherwise fail every call for the rest of its life.
  template <class F>
  decltype(auto) WithLiveContext(F&& call) {
    try {
      return call();
    } catch (const CPCSCException& e) {
      if (!DiedWithService(ResultCode(e.GetCode()))) throw;
    }
    Establish(kDefaultServiceWaitMs, scope_);
    return call();
  }

  PcscEnv env_;
  SCARDCONTEXT context_ = 0;
  DWORD scope_ = kUserScope;

 private:
  void PollForPCSC(std::uint32_t waitMs);
};

class CPCSCAutoEstablishContext : public CPCSCContext {
 public:
  CPCSCAutoEstablishContext(PcscEnv env, std::uint32_t waitMs, DWORD scope);
};

}  // namespace pcsc1c
