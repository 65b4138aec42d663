/*
 * Collects values that differ from call to call on Linux: a fast counter, the UTC wall clock, the
 * process and thread ids and eight bytes from the kernel's random source. GatherTerminalEntropy
 * fills one structure in a single pass, and the helpers keep no state between calls.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "cards/acos/acos_terminal_random.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace pcsc1c {

namespace {

std::uint64_t TimestampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  // Other processors use monotonic nanoseconds instead of a cycle counter: 2 s and 5 ns give
  // 2000000005.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
#endif
}

bool ReadUrandom(AcosBlock& out) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  // A read may deliver fewer bytes than asked, so the loop resumes at `got`. The size test after
  // it turns a partial fill into false.
  while (got < out.size()) {
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == out.size();
}

void SystemRandom(AcosBlock& out) {
  if (getrandom(out.data(), out.size(), 0) == static_cast<ssize_t>(out.size())) return;
  if (!ReadUrandom(out)) out.fill(0);
}

}  // namespace

TerminalEntropy GatherTerminalEntropy() {
  TerminalEntropy e;
  e.timestampCounter = TimestampCounter();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  // `tm` counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The weekday
  // stands before the day of the month, as in the Windows SYSTEMTIME.
  e.utcTime = {static_cast<std::uint16_t>(utc.tm_year + 1900),
               static_cast<std::uint16_t>(utc.tm_mon + 1),
               static_cast<std::uint16_t>(utc.tm_wday),
               static_cast<std::uint16_t>(utc.tm_mday),
               static_cast<std::uint16_t>(utc.tm_hour),
               static_cast<std::uint16_t>(utc.tm_min),
               static_cast<std::uint16_t>(utc.tm_sec),
               static_cast<std::uint16_t>(now.tv_nsec / 1000000)};
  e.processId = static_cast<std::uint32_t>(getpid());
  e.threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
  SystemRandom(e.systemRandom);
  return e;
}

}  // namespace pcsc1c
