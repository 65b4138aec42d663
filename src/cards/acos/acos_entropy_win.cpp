// windows.h comes first: the other system headers build on its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <intrin.h>
// clang-format on

#include "cards/acos/acos_terminal_random.h"

namespace pcsc1c {

TerminalEntropy GatherTerminalEntropy() {
  TerminalEntropy e;
  e.timestampCounter = __rdtsc();
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  e.utcTime = {utc.wYear, utc.wMonth,  utc.wDayOfWeek, utc.wDay,
               utc.wHour, utc.wMinute, utc.wSecond,    utc.wMilliseconds};
  e.processId = GetCurrentProcessId();
  e.threadId = GetCurrentThreadId();
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, e.systemRandom.data(),
                                      static_cast<ULONG>(e.systemRandom.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    e.systemRandom.fill(0);
  }
  return e;
}

}  // namespace pcsc1c
