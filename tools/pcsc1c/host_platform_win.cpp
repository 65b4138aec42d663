/*
 * Supplies local wall-clock seconds and the argument list on Windows, converted from the wide
 * command line to UTF-8.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <ctime>

#include "host_platform.h"

namespace pcsc1c::script {

double LocalWallSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return static_cast<double>(_mkgmtime(&local));
}

std::vector<std::string> CommandLine(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    // With length -1 the size includes the terminating null: "ab" gives n = 3 and a two-byte
    // string. A failure gives 0 and an empty argument.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  // The array and its strings are one block, freed by one call.
  LocalFree(wide);
  return args;
}

}  // namespace pcsc1c::script
