#pragma once
// The host's event interface as a component keeps it from Init to Done.
#include <string>

#include "addin/interfaces.h"

namespace pcsc1c {

class HostEventSink {
 public:
  ~HostEventSink() { Release(); }

  // Asks the connection for IAsyncEvent; a host without it is no failure.
  bool Attach(IUnknownLike* connection);
  void Release();
  IAsyncEvent* get() const { return events_; }
  // The host takes events from any thread and pumps no messages for them.
  bool fromAnyThread() const { return fromAnyThread_; }
  // Dropped without error when the host offered no event interface.
  void Raise(const std::u16string& source, const std::u16string& event,
             const std::u16string& data) const;

 private:
  IAsyncEvent* events_ = nullptr;
  bool fromAnyThread_ = false;
};

}  // namespace pcsc1c
