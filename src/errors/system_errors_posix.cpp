/*
 * Translates this thread's errno, so call it before anything overwrites errno.
 */
#include <cerrno>

#include "errors/system_errors.h"

namespace pcsc1c {

std::uint32_t LastSystemError() { return Win32ErrorFromErrno(errno); }

}  // namespace pcsc1c
