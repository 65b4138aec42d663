/*
 * Supplies the real clock as one stateless object, created on the first SystemClock call and
 * returned by reference ever after.
 */
#include "common/clock.h"

#include <thread>

namespace pcsc1c {

namespace {
class RealClock final : public IClock {
 public:
  void SleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};
}  // namespace

IClock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace pcsc1c
