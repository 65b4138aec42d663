#pragma once
// --trace: one stderr line per interface call the host makes, with its
// arguments and what came back.
#include <string>
#include <string_view>

#include "console.h"
#include "errors/hresult.h"

namespace pcsc1c::script {

class Tracer {
 public:
  Tracer(Console& console, bool enabled) : console_(console), enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  // Callers test enabled() first when building the line costs anything.
  void Line(std::string_view text) const;

 private:
  Console& console_;
  bool enabled_;
};

// The symbolic name of a well-known code, otherwise its hex form.
std::string HResultName(HRESULT code);

}  // namespace pcsc1c::script
