#pragma once
// What the 1C platform hands a Native API object, made to keep score: a
// memory manager that knows every block it gave out, and a connection that
// records errors and events.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bindings/native/native_api.h"

namespace pcsc1c::native::testing {

class RecordingMemory final : public IMemoryManager {
 public:
  bool PCSC1C_ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) override;
  void PCSC1C_ADDIN_API FreeMemory(void** pMemory) override;

  bool Owns(const void* block) const;
  // The platform's side: it frees what the module handed it.
  void Release(const void* block);
  std::size_t live() const { return live_.size(); }
  std::size_t allocations() const { return allocations_; }
  // Frees of a block that was not live: twice, or never ours.
  std::size_t badFrees() const { return badFrees_; }

 private:
  std::set<const void*> live_;
  std::size_t allocations_ = 0;
  std::size_t badFrees_ = 0;
};

struct RecordedError {
  unsigned short wcode;
  std::u16string source;
  std::u16string description;
  long scode;
};

struct RecordedEvent {
  std::u16string source;
  std::u16string message;
  std::u16string data;
};

class RecordingConnection final : public IAddInDefBase {
 public:
  bool PCSC1C_ADDIN_API AddError(unsigned short wcode, const WCHAR_T* source, const WCHAR_T* descr,
                                 long scode) override;
  bool PCSC1C_ADDIN_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
  bool PCSC1C_ADDIN_API Write(WCHAR_T*, tVariant*) override { return false; }
  bool PCSC1C_ADDIN_API RegisterProfileAs(WCHAR_T*) override { return false; }
  bool PCSC1C_ADDIN_API SetEventBufferDepth(long lDepth) override;
  long PCSC1C_ADDIN_API GetEventBufferDepth() override;
  bool PCSC1C_ADDIN_API ExternalEvent(WCHAR_T* wszSource, WCHAR_T* wszMessage,
                                      WCHAR_T* wszData) override;
  void PCSC1C_ADDIN_API CleanEventBuffer() override;
  bool PCSC1C_ADDIN_API SetStatusLine(WCHAR_T*) override { return false; }
  void PCSC1C_ADDIN_API ResetStatusLine() override {}

  std::vector<RecordedError> TakeErrors();
  std::vector<RecordedEvent> TakeEvents();
  long depth() const;

 private:
  mutable std::mutex lock_;
  std::vector<RecordedError> errors_;
  std::vector<RecordedEvent> events_;
  long depth_ = 1;
};

}  // namespace pcsc1c::native::testing
