/*
 * Prints trace lines to the console's error output while tracing is on, and gives result codes
 * their symbolic names, with HexCode as the fallback for a code the table does not hold.
 */
#include "trace.h"

#include <array>
#include <cstdint>

#include "value_print.h"

namespace pcsc1c::script {

void Tracer::Line(std::string_view text) const {
  if (!enabled_) return;
  std::string line = "trace: ";
  line += text;
  console_.Err(line);
}

namespace {

struct NamedCode {
  std::uint32_t code;
  const char* name;
};

constexpr std::array<NamedCode, 16> kNames{{
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004003, "E_POINTER"},
    {0x80004005, "E_FAIL"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
    {0x80040110, "CLASS_E_NOAGGREGATION"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE"},
    {0x80040154, "REGDB_E_CLASSNOTREG"},
    {0x80020003, "DISP_E_MEMBERNOTFOUND"},
    {0x80020005, "DISP_E_TYPEMISMATCH"},
    {0x80020006, "DISP_E_UNKNOWNNAME"},
    {0x8002000E, "DISP_E_BADPARAMCOUNT"},
    {0x8002000F, "DISP_E_PARAMNOTOPTIONAL"},
}};

}  // namespace

std::string HResultName(HRESULT code) {
  // HRESULT is signed, so a failure code such as 0x80004005 is negative; the cast yields the
  // unsigned bits that the table stores.
  const auto bits = static_cast<std::uint32_t>(code);
  for (const NamedCode& named : kNames) {
    if (named.code == bits) return named.name;
  }
  return HexCode(code);
}

}  // namespace pcsc1c::script
