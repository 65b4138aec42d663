#pragma once
#include <cstdint>
#include <string>

#include "errors/hresult.h"

namespace pcsc1c {

// Raises CPCSCException when the PC/SC result is not 0.
void CheckSCardResult(std::int64_t result);
// Raises CSystemException when the code is a failure.
void CheckHResult(HRESULT code, const std::u16string& source);
// Raises CSystemException with the thread's last system error when `ok` is false; on POSIX
// that is errno, as the Windows error nearest to it.
void CheckWin32Bool(bool ok, const std::u16string& source);

}  // namespace pcsc1c
