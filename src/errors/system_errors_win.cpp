/*
 * Returns this thread's GetLastError value untranslated, since it already is a Windows number.
 */
#include <windows.h>

#include "errors/system_errors.h"

namespace pcsc1c {

std::uint32_t LastSystemError() { return GetLastError(); }

}  // namespace pcsc1c
