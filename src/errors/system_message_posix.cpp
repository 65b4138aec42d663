#include "errors/system_message.h"

#include <winscard.h>

#include <cstring>
#include <string_view>

#include "common/utf.h"

namespace pcsc1c {

namespace {

// Generic result codes that have no errno or PC/SC counterpart.
struct GenericText {
  std::uint32_t code;
  const char* text;
};
constexpr GenericText kGeneric[] = {
    {0x00000000, "The operation completed successfully."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x80040110, "Class does not support aggregation"},
    {0x80040111, "ClassFactory cannot supply requested class"},
};

constexpr std::size_t kMaxChars = 255;

std::u16string Clip(std::u16string text) {
  if (text.size() > kMaxChars) text.resize(kMaxChars);
  return text;
}

}  // namespace

std::u16string SystemMessageText(HRESULT code) {
  const auto bits = static_cast<std::uint32_t>(code);
  for (const auto& g : kGeneric) {
    if (g.code == bits) return Utf8ToUtf16(g.text);
  }
  if ((bits & 0xFFFF0000u) == 0x80100000u) {
    // pcsc-lite keeps its codes as positive 64-bit LONGs, hence the unsigned
    // form. It names every code of its facility, known or not; an unknown
    // one comes back as "Unknown error: 0x...", which is still worth showing.
    return Clip(Utf8ToUtf16(pcsc_stringify_error(static_cast<LONG>(bits))));
  }
  if ((bits & 0xFFFF0000u) == 0x80070000u) {
    // System errors on this platform are errno values wrapped as results.
    char buffer[256];
    const char* text = strerror_r(static_cast<int>(bits & 0xFFFF), buffer, sizeof buffer);
    return Clip(Utf8ToUtf16(text));
  }
  return {};
}

}  // namespace pcsc1c
