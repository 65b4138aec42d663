#include "addin/host_error.h"

namespace pcsc1c {

namespace {
thread_local std::optional<HostErrorRecord> tCurrent;
}

void SetHostErrorInfo(const std::u16string* source, const std::u16string* description,
                      const Guid& iid) {
  if (CaptureHostErrorInfo(source, description, iid)) return;
  // Copying the texts may throw bad_alloc; it propagates as out of memory.
  HostErrorRecord record;
  if (description != nullptr) record.description = *description;
  if (source != nullptr) record.source = *source;
  record.iid = iid;
  tCurrent = std::move(record);
}

std::optional<HostErrorRecord> TakeHostErrorInfo() {
  std::optional<HostErrorRecord> out = std::move(tCurrent);
  tCurrent.reset();
  return out;
}

}  // namespace pcsc1c
