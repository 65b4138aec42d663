/*
 * Renders host values, result codes and error reports as UTF-8 text. MessageText gives the plain
 * form; TraceLiteral reuses it for numbers but quotes text, so that "5" and 5 stay distinct in a
 * trace.
 */
#include "value_print.h"

#include <charconv>
#include <cstdio>

#include "common/utf.h"

namespace pcsc1c::script {

std::string FormatDouble(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string is cut at result.ptr. It also ignores the
  // locale: the separator is always a point.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string MessageText(const HostValue& value) {
  switch (value.kind()) {
    case HostValue::Kind::Empty: return {};
    case HostValue::Kind::Int: return std::to_string(value.AsInt());
    case HostValue::Kind::Text: return Utf16ToUtf8(value.AsText());
    case HostValue::Kind::Double: return FormatDouble(value.AsDouble());
  }
  return {};
}

std::string Quote(const std::u16string& text) {
  std::string quoted = "\"";
  for (char c : Utf16ToUtf8(text)) {
    // Doubles an inner quote: a"b becomes "a""b". Going byte by byte is fine because no byte of a
    // multi-byte UTF-8 character equals a quote.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string TraceLiteral(const HostValue& value) {
  switch (value.kind()) {
    case HostValue::Kind::Empty: return "empty";
    case HostValue::Kind::Text: return Quote(value.AsText());
    case HostValue::Kind::Int:
    case HostValue::Kind::Double: return MessageText(value);
  }
  return {};
}

std::string TraceLiteral(std::span<const HostValue> values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) list += ", ";
    list += TraceLiteral(values[i]);
  }
  list += "]";
  return list;
}

std::string HexCode(HRESULT code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X",
                static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return buffer;
}

std::string ErrorLine(const std::u16string& description, const std::u16string& source,
                      HRESULT code) {
  // Only trailing breaks go: "Failed\r\n" shows as "Failed", while breaks inside the text stay.
  std::u16string shown = description;
  while (!shown.empty() && (shown.back() == u'\n' || shown.back() == u'\r')) shown.pop_back();
  return "Error: " + Utf16ToUtf8(shown) + " [" + Utf16ToUtf8(source) + "] (" + HexCode(code) + ")";
}

}  // namespace pcsc1c::script
