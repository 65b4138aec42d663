#include "script_value.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "calendar.h"
#include "common/utf.h"
#include "component.h"
#include "host_locale.h"
#include "host_platform.h"
#include "script_failure.h"

namespace pcsc1c::script {

namespace {

std::u16string Ascii(const std::string& text) { return Utf8ToUtf16(text); }

std::u16string Padded(std::uint64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return Ascii(text);
}

// Формат()'s parameters: NAME=VALUE pairs separated by ';', the value
// perhaps in quotes; names upper-cased.
std::vector<std::pair<std::u16string, std::u16string>> FormatParameters(
    const std::u16string& format) {
  std::vector<std::pair<std::u16string, std::u16string>> parameters;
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
    key.erase(key.find_last_not_of(u' ') + 1);
    std::u16string val = part.substr(eq + 1);
    val.erase(0, val.find_first_not_of(u' '));
    if (val.size() >= 2 && (val.front() == u'\'' || val.front() == u'"') &&
        val.back() == val.front()) {
      val = val.substr(1, val.size() - 2);
    }
    parameters.emplace_back(std::move(key), std::move(val));
  }
  return parameters;
}

bool Is(const std::u16string& key, std::u16string_view russian, std::u16string_view english) {
  return key == russian || key == english;
}

int Integer(const std::u16string& text) { return std::atoi(Utf16ToUtf8(text).c_str()); }

std::u16string FormatNumber(const Decimal& number, const std::u16string& format) {
  int digits = -1, fraction = 0;
  bool group = true, leadingZeros = false;
  std::u16string zeroText;
  bool haveZeroText = false;
  for (const auto& [key, val] : FormatParameters(format)) {
    if (Is(key, u"ЧЦ", u"ND")) digits = Integer(val);
    if (Is(key, u"ЧДЦ", u"NFD")) fraction = std::clamp(Integer(val), 0, Decimal::kDigits);
    if (Is(key, u"ЧГ", u"NG")) group = Integer(val) != 0;
    if (Is(key, u"ЧВН", u"NLZ")) leadingZeros = true;
    if (Is(key, u"ЧН", u"NZ")) {
      zeroText = val;
      haveZeroText = true;
    }
  }
  const Decimal rounded = number.Rounded(fraction);
  if (rounded.IsZero() && haveZeroText) return zeroText;
  if (rounded.IsZero() && !leadingZeros) return {};  // 1C shows zero as nothing
  std::string all = rounded.Digits();
  const auto scale = static_cast<std::size_t>(rounded.scale());
  if (all.size() <= scale) all.insert(0, scale + 1 - all.size(), '0');
  std::string whole = all.substr(0, all.size() - scale);
  std::string part = all.substr(all.size() - scale);
  part.append(static_cast<std::size_t>(fraction) - part.size(), '0');
  if (whole == "0" && leadingZeros && digits >= 0) whole.clear();
  if (digits >= 0 && leadingZeros && static_cast<int>(whole.size()) < digits - fraction) {
    whole.insert(0, static_cast<std::size_t>(digits - fraction) - whole.size(), '0');
  }
  if (whole.empty()) whole.push_back('0');
  std::u16string text = rounded.IsNegative() ? u"-" : u"";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (group && i != 0 && (whole.size() - i) % 3 == 0) text.push_back(0x00A0);
    text.push_back(static_cast<char16_t>(whole[i]));
  }
  if (!part.empty()) text += Ascii(DecimalPoint()) + Ascii(part);
  return text;
}

constexpr std::u16string_view kMonthsRussian[] = {u"января",   u"февраля", u"марта",  u"апреля",
                                                  u"мая",      u"июня",    u"июля",   u"августа",
                                                  u"сентября", u"октября", u"ноября", u"декабря"};
constexpr std::u16string_view kMonthsEnglish[] = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::u16string_view kDaysRussian[] = {
    u"понедельник", u"вторник", u"среда", u"четверг", u"пятница", u"суббота", u"воскресенье"};
constexpr std::u16string_view kDaysEnglish[] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                u"Friday", u"Saturday", u"Sunday"};

// A ДФ pattern: d dd ddd dddd, M MM MMM MMMM, yy yyyy, H HH h hh, m mm,
// s ss; text in single quotes and any other character as it is.
std::u16string FormatDatePattern(const CivilTime& t, const std::u16string& pattern) {
  const bool russian = HostSpeaksRussian();
  const auto month = static_cast<std::size_t>(t.month - 1);
  const auto weekday = static_cast<std::size_t>(t.weekday - 1);
  std::u16string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == u'\'') {
      const std::size_t close = pattern.find(u'\'', i + 1);
      const std::size_t end = close == std::u16string::npos ? pattern.size() : close;
      out += pattern.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    switch (c) {
      case u'd':
        if (run >= 4) {
          out += russian ? kDaysRussian[weekday] : kDaysEnglish[weekday];
        } else if (run == 3) {
          out +=
              (russian ? kDaysRussian[weekday] : kDaysEnglish[weekday]).substr(0, russian ? 2 : 3);
        } else {
          out += Padded(t.day, run);
        }
        break;
      case u'M':
        if (run >= 4) {
          out += russian ? kMonthsRussian[month] : kMonthsEnglish[month];
        } else if (run == 3) {
          out += (russian ? kMonthsRussian[month] : kMonthsEnglish[month]).substr(0, 3);
        } else {
          out += Padded(t.month, run);
        }
        break;
      case u'y':
        out += run <= 2 ? Padded(static_cast<std::uint64_t>(t.year % 100), 2)
                        : Padded(static_cast<std::uint64_t>(t.year), 4);
        break;
      case u'H': out += Padded(t.hour, std::min<std::size_t>(run, 2)); break;
      case u'h':
        out += Padded(t.hour % 12 == 0 ? 12 : t.hour % 12, std::min<std::size_t>(run, 2));
        break;
      case u'm': out += Padded(t.minute, std::min<std::size_t>(run, 2)); break;
      case u's': out += Padded(t.second, std::min<std::size_t>(run, 2)); break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

std::u16string FormatDate(std::int64_t seconds, const std::u16string& format) {
  std::u16string pattern = u"dd.MM.yyyy H:mm:ss";
  for (const auto& [key, val] : FormatParameters(format)) {
    if (Is(key, u"ДФ", u"DF")) pattern = val;
    if (Is(key, u"ДЛФ", u"DLF")) {
      const std::u16string kind = UpperCase(val);
      const std::u16string longDate = HostSpeaksRussian() ? u"d MMMM yyyy 'г.'" : u"MMMM d, yyyy";
      if (kind == u"D") pattern = u"dd.MM.yyyy";
      if (kind == u"DD") pattern = longDate;
      if (kind == u"T") pattern = u"H:mm:ss";
      if (kind == u"DT") pattern = u"dd.MM.yyyy H:mm:ss";
      if (kind == u"DDT") pattern = longDate + u" H:mm:ss";
    }
  }
  if (seconds == 0) return {};  // the empty date shows as nothing
  return FormatDatePattern(CivilFromSeconds(seconds), pattern);
}

}  // namespace

Value Value::FromHost(const HostValue& host) {
  switch (host.kind()) {
    case HostValue::Kind::Empty: return Value{};
    case HostValue::Kind::Int: return Num(std::int64_t{host.AsInt()});
    case HostValue::Kind::Double: {
      const std::optional<Decimal> number = Decimal::FromDouble(host.AsDouble());
      if (!number) throw OverflowFailure();
      return Num(*number);
    }
    case HostValue::Kind::Text: return Str(host.AsText());
  }
  return Value{};
}

Collection::Pair* Collection::Find(const Value& key) {
  for (Pair& pair : pairs) {
    if (kind == Kind::Structure || kind == Kind::ErrorInfo || kind == Kind::KeyAndValue) {
      if (key.type == Value::Type::String && FoldCase(pair.key.text) == FoldCase(key.text)) {
        return &pair;
      }
    } else if (SameValue(pair.key, key)) {
      return &pair;
    }
  }
  return nullptr;
}

bool SameValue(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Value::Type::Undefined: return true;
    case Value::Type::Boolean: return a.boolean == b.boolean;
    case Value::Type::Number: return a.number == b.number;
    case Value::Type::Date: return a.seconds == b.seconds;
    case Value::Type::String:
    case Value::Type::TypeValue:
    case Value::Type::Enum: return a.text == b.text;
    case Value::Type::Object: return a.object == b.object;
    case Value::Type::Collection: return a.collection == b.collection;
    case Value::Type::System: return a.system == b.system;
  }
  return false;
}

std::u16string NumberText(const Decimal& number) {
  return Utf8ToUtf16(number.ToText(DecimalPoint()));
}

std::u16string TypeOfText(const Value& value) {
  const bool russian = HostSpeaksRussian();
  switch (value.type) {
    case Value::Type::Undefined: return TypeName(TypeId::Undefined, russian);
    case Value::Type::Boolean: return TypeName(TypeId::Boolean, russian);
    case Value::Type::Number: return TypeName(TypeId::Number, russian);
    case Value::Type::String: return TypeName(TypeId::String, russian);
    case Value::Type::Date: return TypeName(TypeId::Date, russian);
    case Value::Type::Object: return value.object->progId();
    case Value::Type::TypeValue: return TypeName(TypeId::Type, russian);
    case Value::Type::System:
    case Value::Type::Enum: return TypeName(TypeId::SystemObject, russian);
    case Value::Type::Collection: break;
  }
  switch (value.collection->kind) {
    case Collection::Kind::Array: return TypeName(TypeId::Array, russian);
    case Collection::Kind::Structure: return TypeName(TypeId::Structure, russian);
    case Collection::Kind::Map: return TypeName(TypeId::Map, russian);
    case Collection::Kind::KeyAndValue: return TypeName(TypeId::KeyAndValue, russian);
    case Collection::Kind::ErrorInfo: return TypeName(TypeId::ErrorInfo, russian);
  }
  return {};
}

std::u16string ToText(const Value& value) {
  switch (value.type) {
    case Value::Type::Undefined: return {};
    case Value::Type::Boolean: return value.boolean ? u"Да" : u"Нет";
    case Value::Type::Number: return NumberText(value.number);
    case Value::Type::String:
    case Value::Type::Enum: return value.text;
    case Value::Type::Object: return value.object->progId();
    case Value::Type::TypeValue:
      if (const auto id = FindType(value.text)) return TypeName(*id, HostSpeaksRussian());
      return value.text;
    case Value::Type::System:
    case Value::Type::Collection: return TypeOfText(value);
    case Value::Type::Date: {
      const CivilTime t = CivilFromSeconds(value.seconds);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04lld %u:%02u:%02u", t.day, t.month,
                    static_cast<long long>(t.year), t.hour, t.minute, t.second);
      return Ascii(buffer);
    }
  }
  return {};
}

std::u16string FormatValue(const Value& value, const std::u16string& format) {
  switch (value.type) {
    case Value::Type::Number: return FormatNumber(value.number, format);
    case Value::Type::Date: return FormatDate(value.seconds, format);
    case Value::Type::Boolean:
      for (const auto& [key, val] : FormatParameters(format)) {
        if (value.boolean && Is(key, u"БИ", u"BT")) return val;
        if (!value.boolean && Is(key, u"БЛ", u"BF")) return val;
      }
      return ToText(value);
    default: return ToText(value);
  }
}

Value CurrentDate() {
  return Value::DateAt(kEpochDays * kDaySeconds + static_cast<std::int64_t>(LocalWallSeconds()));
}

}  // namespace pcsc1c::script
