#include "monitor/notify_window.h"

namespace pcsc1c {

bool CSimpleNotifyWindow::PostDirect(std::uint32_t message, std::unique_ptr<EventRecord>& record) {
  std::lock_guard guard(directLock_);
  if (!Exists()) return false;
  // The record is the window's from here, as a queued one would be.
  const std::unique_ptr<EventRecord> taken = std::move(record);
  Dispatch(message, taken.get());
  return true;
}

}  // namespace pcsc1c
