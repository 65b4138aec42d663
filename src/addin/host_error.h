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

}  // namespace pcsc1c
