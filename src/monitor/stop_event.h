#pragma once
// A manual-reset event: once set it stays set, and every wait sees it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pcsc1c {

class StopEvent {
 public:
  void Set() {
    {
      std::lock_guard guard(lock_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool IsSet() {
    std::lock_guard guard(lock_);
    return set_;
  }
  // True when the event is set within `ms`.
  bool WaitFor(std::uint32_t ms) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return set_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace pcsc1c
