#include "errors/checks.h"

#include "errors/exceptions.h"
#include "errors/system_errors.h"

namespace pcsc1c {

void CheckSCardResult(std::int64_t result) {
  // PC/SC results are 32-bit; pcsc-lite hands them out in a wider LONG.
  if (static_cast<std::uint32_t>(result) != 0) throw CPCSCException(result);
}

void CheckHResult(HRESULT code, const std::u16string& source) {
  if (code < 0) throw CSystemException(CSystemException::ResultCode{}, code, source);
}

void CheckWin32Bool(bool ok, const std::u16string& source) {
  if (!ok) throw CSystemException(LastSystemError(), source);
}

}  // namespace pcsc1c
