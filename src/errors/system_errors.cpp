#include "errors/system_errors.h"

#include <cerrno>

namespace pcsc1c {

namespace {

struct ErrnoRow {
  int error;
  std::uint32_t windows;
};

constexpr ErrnoRow kErrnoToWindows[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    // What std::thread and pthread_create report when the system is out of
    // threads or of the memory for one.
    {EAGAIN, kErrorNotEnoughMemory},
    {ENOSYS, kErrorNotSupported},
    {EOPNOTSUPP, kErrorNotSupported},
    {EINVAL, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},
    {ERANGE, kErrorInsufficientBuffer},
    {EBUSY, kErrorBusy},
    {EEXIST, kErrorAlreadyExists},
    {ENOEXEC, kErrorBadExeFormat},
    {ECANCELED, kErrorOperationAborted},
    {EFAULT, kErrorNoAccess},
    {ETIMEDOUT, kErrorTimeout},
#ifdef ELIBACC
    // What the loader seam reports for a library it cannot load and for an
    // entry point a library lacks (where the C library has these codes).
    {ELIBACC, kErrorModNotFound},
#endif
#ifdef ELIBBAD
    {ELIBBAD, kErrorProcNotFound},
#endif
};

}  // namespace

std::uint32_t Win32ErrorFromErrno(int error) {
  if (error == 0) return 0;
  for (const auto& row : kErrnoToWindows) {
    if (row.error == error) return row.windows;
  }
  return kErrorGenFailure;
}

}  // namespace pcsc1c
