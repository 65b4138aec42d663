#pragma once
// The values a script works with, and how they turn into text and into
// the host values components take. Numbers are doubles: integral results
// print without a decimal point, and 15 significant digits hide the binary
// rounding a 1C decimal would not have (0.1 + 0.2 prints 0.3).
#include <cstdint>
#include <string>
#include <vector>

#include "addin/value.h"

namespace pcsc1c::script {

class Component;

struct Value {
  enum class Type { Undefined, Boolean, Number, String, Date, Object };

  static Value Bool(bool b) {
    Value v;
    v.type = Type::Boolean;
    v.boolean = b;
    return v;
  }
  static Value Num(double n) {
    Value v;
    v.type = Type::Number;
    v.number = n;
    return v;
  }
  static Value Str(std::u16string s) {
    Value v;
    v.type = Type::String;
    v.text = std::move(s);
    return v;
  }
  // Seconds since 0001-01-01 00:00:00, local time, as 1C counts dates.
  static Value DateAt(double seconds) {
    Value v;
    v.type = Type::Date;
    v.number = seconds;
    return v;
  }
  static Value Of(Component* component) {
    Value v;
    v.type = Type::Object;
    v.object = component;
    return v;
  }
  static Value FromHost(const HostValue& host);

  Type type = Type::Undefined;
  bool boolean = false;
  double number = 0;  // Number, Date
  std::u16string text;
  Component* object = nullptr;
};

// Строка(): numbers in plain decimal, Истина/Ложь as Да/Нет, dates as
// 1C shows them (31.12.2024 9:05:03), Неопределено as nothing.
std::u16string ToText(const Value& value);
std::u16string NumberText(double number);
// A number's integral value fits a 32-bit integer.
bool IsInt32(double number);

// Формат() for numbers: ЧЦ/ND, ЧДЦ/NFD, ЧГ/NG (0: no grouping), ЧВН/NLZ,
// ЧН/NZ; both spellings, parameters separated by ';'.
std::u16string FormatNumber(double number, const std::u16string& format);

// ТекущаяДата().
Value CurrentDate();

}  // namespace pcsc1c::script
