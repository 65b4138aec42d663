#pragma once
// A statement that could not complete: what the "Error:" line reports.
#include <stdexcept>
#include <string>

#include "errors/hresult.h"

namespace pcsc1c::script {

// Codes of failures the host finds itself, before or instead of a call.
inline constexpr HRESULT kUnknownName = ToHResult(0x80020006);         // DISP_E_UNKNOWNNAME
inline constexpr HRESULT kBadParamCount = ToHResult(0x8002000E);       // DISP_E_BADPARAMCOUNT
inline constexpr HRESULT kParamNotOptional = ToHResult(0x8002000F);    // DISP_E_PARAMNOTOPTIONAL
inline constexpr HRESULT kTypeMismatch = ToHResult(0x80020005);        // DISP_E_TYPEMISMATCH
inline constexpr HRESULT kMemberNotFound = ToHResult(0x80020003);      // DISP_E_MEMBERNOTFOUND
inline constexpr HRESULT kClassNotRegistered = ToHResult(0x80040154);  // REGDB_E_CLASSNOTREG
inline constexpr HRESULT kModuleNotFound = ToHResult(0x8007007E);      // ERROR_MOD_NOT_FOUND
inline constexpr HRESULT kProcNotFound = ToHResult(0x8007007F);        // ERROR_PROC_NOT_FOUND
inline constexpr HRESULT kOverflow = ToHResult(0x8002000A);            // DISP_E_OVERFLOW

// The source the host names for failures of its own.
inline constexpr char16_t kHostSource[] = u"pcsc1c";

struct ScriptFailure : std::runtime_error {
  ScriptFailure(HRESULT failure, std::u16string text, std::u16string from = kHostSource)
      : std::runtime_error("script failure"),
        code(failure),
        description(std::move(text)),
        source(std::move(from)) {}

  // The same failure with the text ОписаниеОшибки() gives for it.
  ScriptFailure&& Shown(std::u16string text) && {
    platformText = std::move(text);
    return std::move(*this);
  }

  HRESULT code;
  std::u16string description;  // for the "Error:" line
  std::u16string source;
  // What the 1C platform would show; empty: the description.
  std::u16string platformText;
  // The description came from the module's error record, not the host.
  bool fromModule = false;
  // Where in the script it happened; 0 until the interpreter knows.
  int line = 0;
  int column = 0;
};

}  // namespace pcsc1c::script

namespace pcsc1c::script {

// A failure the host finds itself: what the "Error:" line says in English,
// and the text the 1C platform shows (the line's text under a Russian
// locale, and what ОписаниеОшибки() gives).
inline ScriptFailure HostFailure(HRESULT code, std::u16string english, std::u16string platform) {
  return ScriptFailure(code, std::move(english)).Shown(std::move(platform));
}

}  // namespace pcsc1c::script

namespace pcsc1c::script {

// A number that left the 38 digits decimals keep, in an operation or on
// its way from a component.
inline ScriptFailure OverflowFailure() {
  return HostFailure(kOverflow, u"Number out of range",
                     u"Значение числа выходит за допустимые пределы");
}

}  // namespace pcsc1c::script
