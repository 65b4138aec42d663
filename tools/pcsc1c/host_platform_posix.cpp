/*
 * Supplies local wall-clock seconds and the argument list on POSIX.
 */
#include <ctime>

#include "host_platform.h"

namespace pcsc1c::script {

double LocalWallSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timegm reads the local fields as UTC, so 09:00 local counts as 09:00 UTC.
  return static_cast<double>(timegm(&local));
}

std::vector<std::string> CommandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace pcsc1c::script
