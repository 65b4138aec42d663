#pragma once
// The host's two output streams. Components may raise events from their own
// threads, so whole lines are written under one lock and flushed at once:
// a reader of the pipe sees each line as soon as it happens.
#include <cstdio>
#include <mutex>
#include <string_view>

namespace pcsc1c::script {

class Console {
 public:
  Console(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

  void Out(std::string_view line) { Write(out_, line); }
  void Err(std::string_view line) { Write(err_, line); }

 private:
  void Write(std::FILE* stream, std::string_view line);

  std::mutex mutex_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace pcsc1c::script
