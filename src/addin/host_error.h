#pragma once
// The calling thread's host error information.
#include <optional>
#include <string>

#include "addin/interfaces.h"

namespace pcsc1c {

// Source or description may be absent. Replaces any earlier record.
void SetHostErrorInfo(const std::u16string* source, const std::u16string* description,
                      const Guid& iid);
// Hands the current record to the caller and clears it, as the host's
// GetErrorInfo does.
std::optional<HostErrorRecord> TakeHostErrorInfo();

// For a binding whose host takes an error as part of the failed call rather
// than from the thread (the Native API's AddError): while one lives on the
// thread, what the frame publishes there is kept in it, and the platform's
// per-thread error information is left alone.
class ScopedErrorCapture {
 public:
  ScopedErrorCapture();
  ~ScopedErrorCapture();
  ScopedErrorCapture(const ScopedErrorCapture&) = delete;
  ScopedErrorCapture& operator=(const ScopedErrorCapture&) = delete;

  // The last error published since it began, handed over and cleared.
  std::optional<HostErrorRecord> Take();

 private:
  ScopedErrorCapture* previous_;
  std::optional<HostErrorRecord> record_;

  friend bool CaptureHostErrorInfo(const std::u16string*, const std::u16string*, const Guid&);
};

// Keeps the record in the thread's innermost capture; false when there is
// none, and the platform's error information is to receive it.
bool CaptureHostErrorInfo(const std::u16string* source, const std::u16string* description,
                          const Guid& iid);

}  // namespace pcsc1c
