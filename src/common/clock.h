#pragma once
// The clock seam: code that sleeps or measures time goes through it, so
// tests can check the steps it takes without waiting for them.
#include <chrono>
#include <cstdint>

namespace pcsc1c {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual void SleepMs(std::uint32_t ms) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

IClock& SystemClock();

}  // namespace pcsc1c
