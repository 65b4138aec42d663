/*
 * Writes each line, its newline and the flush under one lock shared by both streams.
 */
#include "console.h"

namespace pcsc1c::script {

void Console::Write(std::FILE* stream, std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace pcsc1c::script
