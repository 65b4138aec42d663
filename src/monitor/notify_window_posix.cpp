#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "errors/exceptions.h"
#include "monitor/notify_window.h"

namespace pcsc1c {

namespace {

struct Queued {
  std::shared_ptr<WindowSlot> slot;
  std::uint32_t message;
  std::unique_ptr<EventRecord> record;
};

// The message queue of one thread.
class ThreadQueue {
 public:
  bool Push(Queued item) {
    {
      std::lock_guard guard(lock_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // Everything queued when the first item arrived (or at once), in order.
  std::deque<Queued> Take(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    if (items_.empty() && timeoutMs != 0) {
      ready_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !items_.empty(); });
    }
    std::deque<Queued> out;
    out.swap(items_);
    return out;
  }

  // Drops what is queued for one slot, destroying the records.
  void Purge(const WindowSlot* slot) {
    std::deque<Queued> dropped;
    {
      std::lock_guard guard(lock_);
      for (auto it = items_.begin(); it != items_.end();) {
        if (it->slot.get() == slot) {
          dropped.push_back(std::move(*it));
          it = items_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Queued> items_;
};

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  return queue;
}

}  // namespace

// Shared by the window and the entries queued for it, so that a message
// outliving its window finds it gone instead of dangling.
struct WindowSlot {
  std::atomic<bool> alive{true};
  std::thread::id owner;
  std::weak_ptr<ThreadQueue> queue;
  CSimpleNotifyWindow* window;  // read on the owner thread only
};

CSimpleNotifyWindow::~CSimpleNotifyWindow() {
  if (Exists()) Destroy();
}

std::shared_ptr<WindowSlot> CSimpleNotifyWindow::Slot() const {
  std::lock_guard guard(lock_);
  return slot_;
}

void CSimpleNotifyWindow::Create(const char16_t* source) {
  if (Exists()) Destroy();
  try {
    auto slot = std::make_shared<WindowSlot>();
    slot->owner = std::this_thread::get_id();
    slot->queue = CurrentQueue();
    slot->window = this;
    std::lock_guard guard(lock_);
    slot_ = std::move(slot);
  } catch (const std::bad_alloc&) {
    throw CSystemException(kErrorNotEnoughMemory, source);
  }
}

bool CSimpleNotifyWindow::Exists() const {
  const std::shared_ptr<WindowSlot> slot = Slot();
  return slot && slot->alive.load();
}

std::thread::id CSimpleNotifyWindow::OwnerThread() const {
  const std::shared_ptr<WindowSlot> slot = Slot();
  return slot ? slot->owner : std::thread::id();
}

bool CSimpleNotifyWindow::Post(std::uint32_t message, std::unique_ptr<EventRecord>& record) {
  if (DirectDelivery()) return PostDirect(message, record);
  const std::shared_ptr<WindowSlot> slot = Slot();
  if (!slot || !slot->alive.load()) return false;
  const std::shared_ptr<ThreadQueue> queue = slot->queue.lock();
  if (!queue) return false;
  try {
    Queued item{slot, message, nullptr};
    item.record = std::move(record);
    return queue->Push(std::move(item));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CSimpleNotifyWindow::RequestClose() {
  std::unique_ptr<EventRecord> none;
  return Post(kCloseMessage, none);
}

std::intptr_t CSimpleNotifyWindow::Send(std::uint32_t message, const EventRecord* record) {
  std::intptr_t result = 0;
  if (Exists()) HandleMessage(message, record, result);
  return result;
}

bool CSimpleNotifyWindow::Destroy() {
  const std::shared_ptr<WindowSlot> slot = Slot();
  if (!slot || !slot->alive.load()) return false;
  if (const auto queue = slot->queue.lock()) queue->Purge(slot.get());
  OnFinalMessage();
  // Last of all, since a thread waiting for the window to go may delete it
  // as soon as it is gone; anything posted since the purge finds the slot
  // dead and is dropped at dispatch.
  std::lock_guard guard(lock_);
  slot->alive.store(false);
  slot_.reset();
  return true;
}

void CSimpleNotifyWindow::Dispatch(std::uint32_t message, const EventRecord* record) {
  std::intptr_t result = 0;
  if (HandleMessage(message, record, result)) return;
  // Unhandled close requests destroy the window, as a default window procedure does.
  if (message == kCloseMessage) Destroy();
}

bool CSimpleNotifyWindow::HandleMessage(std::uint32_t, const EventRecord*, std::intptr_t&) {
  return false;
}

int PumpThreadMessages(std::uint32_t timeoutMs) {
  const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::deque<Queued> items = queue->Take(timeoutMs);
  int dispatched = 0;
  for (Queued& item : items) {
    // A window destroyed by an earlier message of this batch gets nothing more.
    if (!item.slot->alive.load()) continue;
    item.slot->window->Dispatch(item.message, item.record.get());
    ++dispatched;
  }
  return dispatched;
}

}  // namespace pcsc1c
