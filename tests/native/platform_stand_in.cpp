/*
 * Keeps score of what the module does with the platform's services. A block enters the live set in
 * AllocMemory and leaves it in Release, the one path shared by the module's frees and the tests'
 * own. The connection stores copies of errors and events under one mutex, and the Take methods
 * hand them over and leave the lists empty.
 */
#include "platform_stand_in.h"

#include <cstdlib>

namespace pcsc1c::native::testing {

// A request for zero bytes still gets a block of one, because malloc(0) may return null and would
// look like a failure.
bool RecordingMemory::AllocMemory(void** pMemory, unsigned long ulCountByte) {
  if (pMemory == nullptr) return false;
  *pMemory = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
  if (*pMemory == nullptr) return false;
  live_.insert(*pMemory);
  ++allocations_;
  return true;
}

void RecordingMemory::FreeMemory(void** pMemory) {
  if (pMemory == nullptr || *pMemory == nullptr) return;
  Release(*pMemory);
  *pMemory = nullptr;
}

bool RecordingMemory::Owns(const void* block) const { return live_.count(block) != 0; }

void RecordingMemory::Release(const void* block) {
  // The address is forgotten before the block is freed. An unknown or already freed address is
  // counted and left alone, so a double free shows up as a failed check and not as a damaged heap.
  if (live_.erase(block) == 0) {
    ++badFrees_;
    return;
  }
  std::free(const_cast<void*>(block));
}

bool RecordingConnection::AddError(unsigned short wcode, const WCHAR_T* source,
                                   const WCHAR_T* descr, long scode) {
  std::lock_guard guard(lock_);
  // A null text is stored as an empty one, since a string cannot be built from a null pointer.
  errors_.push_back({wcode, source ? source : u"", descr ? descr : u"", scode});
  return true;
}

bool RecordingConnection::SetEventBufferDepth(long lDepth) {
  std::lock_guard guard(lock_);
  depth_ = lDepth;
  return true;
}

long RecordingConnection::GetEventBufferDepth() {
  std::lock_guard guard(lock_);
  return depth_;
}

bool RecordingConnection::ExternalEvent(WCHAR_T* wszSource, WCHAR_T* wszMessage, WCHAR_T* wszData) {
  std::lock_guard guard(lock_);
  events_.push_back({wszSource, wszMessage, wszData});
  return true;
}

void RecordingConnection::CleanEventBuffer() {
  std::lock_guard guard(lock_);
  events_.clear();
}

std::vector<RecordedError> RecordingConnection::TakeErrors() {
  std::lock_guard guard(lock_);
  std::vector<RecordedError> out;
  // Swapped under the lock, so an error added from another thread lands in this take or the next
  // and is not lost.
  out.swap(errors_);
  return out;
}

std::vector<RecordedEvent> RecordingConnection::TakeEvents() {
  std::lock_guard guard(lock_);
  std::vector<RecordedEvent> out;
  out.swap(events_);
  return out;
}

long RecordingConnection::depth() const {
  std::lock_guard guard(lock_);
  return depth_;
}

}  // namespace pcsc1c::native::testing
