#pragma once
// A notification endpoint bound to the thread that creates it: any thread
// may post to it, its own thread sends to it and dispatches what was posted
// when it pumps its queue. This is the platform seam of event delivery: on
// Windows a hidden window does the same job, here a per-thread queue does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "monitor/event_record.h"

namespace pcsc1c {

struct WindowSlot;
class NotifyWindowAccess;

class CSimpleNotifyWindow {
 public:
  CSimpleNotifyWindow() = default;
  virtual ~CSimpleNotifyWindow();
  CSimpleNotifyWindow(const CSimpleNotifyWindow&) = delete;
  CSimpleNotifyWindow& operator=(const CSimpleNotifyWindow&) = delete;

  // On the owner thread. Raises CSystemException (source `source`) on failure.
  void Create(const char16_t* source = u"PCSCMonitoring");
  // Any thread.
  bool Exists() const;
  std::thread::id OwnerThread() const;
  // Any thread: queues the message for the owner thread. On success the
  // record belongs to the queue, which destroys it once dispatched or
  // dropped; on failure it stays with the caller.
  bool Post(std::uint32_t message, std::unique_ptr<EventRecord>& record);
  // Any thread: asks the owner thread to destroy the window.
  bool RequestClose();
  // Owner thread: the handler runs before this returns.
  std::intptr_t Send(std::uint32_t message, const EventRecord* record);
  // Owner thread. Messages still queued for the window are never dispatched.
  bool Destroy();

  // For hosts that pump no messages: from now on Post hands each message
  // to the window at once, on the posting thread, one at a time, instead
  // of queueing it for the owner thread.
  void SetDirectDelivery(bool direct) { direct_.store(direct); }
  bool DirectDelivery() const { return direct_.load(); }

  // Called by the queue on the owner thread.
  void Dispatch(std::uint32_t message, const EventRecord* record);

 protected:
  // Returns false for a message the window does not handle.
  virtual bool HandleMessage(std::uint32_t message, const EventRecord* record,
                             std::intptr_t& result);
  virtual void OnFinalMessage() {}

 private:
  // The platform's window procedure, where it has one.
  friend class NotifyWindowAccess;

  std::shared_ptr<WindowSlot> Slot() const;
  bool PostDirect(std::uint32_t message, std::unique_ptr<EventRecord>& record);

  // Other threads ask about the window while its owner may be destroying
  // it: the slot pointer is only read and changed under this lock.
  mutable std::mutex lock_;
  std::shared_ptr<WindowSlot> slot_;
  std::atomic<bool> direct_{false};
  std::mutex directLock_;  // one directly delivered message at a time
};

// Dispatches the calling thread's queued messages, waiting up to
// `timeoutMs` for the first one. Returns how many were dispatched.
int PumpThreadMessages(std::uint32_t timeoutMs);

}  // namespace pcsc1c
