#include "script_value.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/utf.h"
#include "component.h"
#include "host_platform.h"
#include "names.h"

namespace pcsc1c::script {

namespace {

// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr double kEpochDays = 719162;
constexpr double kDaySeconds = 86400;

std::u16string Ascii(const std::string& text) { return Utf8ToUtf16(text); }

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

Value Value::FromHost(const HostValue& host) {
  switch (host.kind()) {
    case HostValue::Kind::Empty: return Value{};
    case HostValue::Kind::Int: return Num(host.AsInt());
    case HostValue::Kind::Double: return Num(host.AsDouble());
    case HostValue::Kind::Text: return Str(host.AsText());
  }
  return Value{};
}

bool IsInt32(double number) {
  return std::trunc(number) == number && number >= -2147483648.0 && number <= 2147483647.0;
}

std::u16string NumberText(double number) {
  if (std::trunc(number) == number && std::fabs(number) < 1e15) {
    return Ascii(std::to_string(static_cast<std::int64_t>(number)));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", number);
  return Ascii(buffer);
}

std::u16string ToText(const Value& value) {
  switch (value.type) {
    case Value::Type::Undefined: return {};
    case Value::Type::Boolean: return value.boolean ? u"Да" : u"Нет";
    case Value::Type::Number: return NumberText(value.number);
    case Value::Type::String: return value.text;
    case Value::Type::Object: return value.object->progId();
    case Value::Type::Date: {
      const auto total = static_cast<std::int64_t>(value.number);
      const std::int64_t days = total / 86400 - static_cast<std::int64_t>(kEpochDays);
      const std::int64_t secs = total % 86400;
      std::int64_t y = 0;
      unsigned m = 0, d = 0;
      CivilFromDays(days, y, m, d);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04lld %lld:%02lld:%02lld", d, m,
                    static_cast<long long>(y), static_cast<long long>(secs / 3600),
                    static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
      return Ascii(buffer);
    }
  }
  return {};
}

std::u16string FormatNumber(double number, const std::u16string& format) {
  int digits = -1, fraction = 0;
  bool group = true, leadingZeros = false;
  std::u16string zeroText;
  bool haveZeroText = false;
  std::size_t start = 0;
  while (start <= format.size()) {
    std::size_t end = format.find(u';', start);
    if (end == std::u16string::npos) end = format.size();
    const std::u16string part = format.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = part.find(u'=');
    if (eq == std::u16string::npos) continue;
    std::u16string key = UpperCase(part.substr(0, eq));
    key.erase(0, key.find_first_not_of(u' '));
    std::u16string val = part.substr(eq + 1);
    if (val.size() >= 2 && (val.front() == u'\'' || val.front() == u'"') &&
        val.back() == val.front()) {
      val = val.substr(1, val.size() - 2);
    }
    const int n = std::atoi(Utf16ToUtf8(val).c_str());
    if (key == u"ЧЦ" || key == u"ND") digits = n;
    if (key == u"ЧДЦ" || key == u"NFD") fraction = n;
    if (key == u"ЧГ" || key == u"NG") group = n != 0;
    if (key == u"ЧВН" || key == u"NLZ") leadingZeros = true;
    if (key == u"ЧН" || key == u"NZ") {
      zeroText = val;
      haveZeroText = true;
    }
  }
  if (number == 0 && haveZeroText) return zeroText;
  if (number == 0 && !leadingZeros) return {};  // 1C shows zero as nothing
  const double scale = std::pow(10.0, fraction);
  const double rounded = std::round(std::fabs(number) * scale);
  std::string whole = std::to_string(static_cast<std::int64_t>(rounded / scale));
  std::string part;
  if (fraction > 0) {
    part = std::to_string(static_cast<std::int64_t>(std::fmod(rounded, scale)));
    part.insert(0, static_cast<std::size_t>(fraction) - part.size(), '0');
  }
  if (digits >= 0 && leadingZeros && static_cast<int>(whole.size()) < digits - fraction) {
    whole.insert(0, static_cast<std::size_t>(digits - fraction) - whole.size(), '0');
  }
  std::u16string text = number < 0 ? u"-" : u"";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (group && i != 0 && (whole.size() - i) % 3 == 0) text.push_back(0x00A0);
    text.push_back(static_cast<char16_t>(whole[i]));
  }
  if (!part.empty()) text += u"." + Ascii(part);
  return text;
}

Value CurrentDate() { return Value::DateAt(kEpochDays * kDaySeconds + LocalWallSeconds()); }

}  // namespace pcsc1c::script
