#pragma once
// How values look on the host's outputs: Message lines, trace arguments and
// error codes. All results are UTF-8.
#include <span>
#include <string>

#include "addin/value.h"
#include "errors/hresult.h"

namespace pcsc1c::script {

// Message(): text as it is, numbers in decimal (floats in their shortest
// round-trip form), the empty value as nothing.
std::string MessageText(const HostValue& value);

// A value as the trace shows it: text quoted 1C-style, empty as "empty".
std::string TraceLiteral(const HostValue& value);
std::string TraceLiteral(std::span<const HostValue> values);  // [a, b, c]
std::string Quote(const std::u16string& text);

std::string FormatDouble(double value);

// "0x80004005": the 32-bit code as eight upper-case hex digits.
std::string HexCode(HRESULT code);

// "Error: DESCRIPTION [SOURCE] (0xCODE)". Components often end their
// descriptions with a line break meant for message boxes; it is dropped.
std::string ErrorLine(const std::u16string& description, const std::u16string& source,
                      HRESULT code);

}  // namespace pcsc1c::script
