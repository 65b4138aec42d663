#pragma once
// A PC/SC resource-manager context of one object, established after
// waiting for the smart-card service to accept contexts.
#include <cstdint>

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
  PcscEnv env_;
  SCARDCONTEXT context_ = 0;
};

class CPCSCAutoEstablishContext : public CPCSCContext {
 public:
  CPCSCAutoEstablishContext(PcscEnv env, std::uint32_t waitMs, DWORD scope);
};

}  // namespace pcsc1c
