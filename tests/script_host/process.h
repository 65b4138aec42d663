#pragma once
// Runs a program to completion with the given standard input and collects
// everything it wrote.
#include <string>
#include <vector>

namespace pcsc1c::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when the program did not exit normally
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {});

}  // namespace pcsc1c::testing
