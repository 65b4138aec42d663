/*
 * Links the captures alive on a thread into a stack through previous_: constructing one makes it
 * innermost and destroying it puts the earlier one back, so captures have to end in reverse order
 * on the thread that began them.
 */
#include "addin/host_error.h"

namespace pcsc1c {

namespace {
thread_local ScopedErrorCapture* tCapture = nullptr;
}  // namespace

ScopedErrorCapture::ScopedErrorCapture() : previous_(tCapture) { tCapture = this; }

ScopedErrorCapture::~ScopedErrorCapture() { tCapture = previous_; }

std::optional<HostErrorRecord> ScopedErrorCapture::Take() {
  std::optional<HostErrorRecord> out = std::move(record_);
  // Moving from an optional leaves it engaged; without the reset a second call would return a
  // hollow record instead of none.
  record_.reset();
  return out;
}

bool CaptureHostErrorInfo(const std::u16string* source, const std::u16string* description,
                          const Guid& iid) {
  if (tCapture == nullptr) return false;
  // Copying the texts may throw bad_alloc; it propagates as out of memory.
  HostErrorRecord record;
  if (description != nullptr) record.description = *description;
  if (source != nullptr) record.source = *source;
  record.iid = iid;
  tCapture->record_ = std::move(record);
  return true;
}

}  // namespace pcsc1c
