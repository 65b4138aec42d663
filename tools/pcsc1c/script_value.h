#pragma once
// The values a script works with, and how they turn into text and into
// the host values components take. Numbers are decimals (decimal.h);
// collections are shared by reference, as 1C's objects are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addin/value.h"
#include "decimal.h"
#include "names.h"

namespace pcsc1c::script {

class Component;
struct Collection;

struct Value {
  enum class Type {
    Undefined,
    Boolean,
    Number,
    String,
    Date,
    Object,      // a component
    Collection,  // Массив, Структура, Соответствие, КлючИЗначение, ИнформацияОбОшибке
    TypeValue,   // what Тип() and ТипЗнч() give: text names it
    System,      // Символы and the global enumerations
    Enum,        // a value of one: text names it
  };

  static Value Bool(bool b) {
    Value v;
    v.type = Type::Boolean;
    v.boolean = b;
    return v;
  }
  static Value Num(Decimal n) {
    Value v;
    v.type = Type::Number;
    v.number = n;
    return v;
  }
  static Value Num(std::int64_t n) { return Num(Decimal::Of(n)); }
  static Value Str(std::u16string s) {
    Value v;
    v.type = Type::String;
    v.text = std::move(s);
    return v;
  }
  // Seconds since 0001-01-01 00:00:00, local time, as 1C counts dates.
  static Value DateAt(std::int64_t seconds) {
    Value v;
    v.type = Type::Date;
    v.seconds = seconds;
    return v;
  }
  static Value Of(Component* component) {
    Value v;
    v.type = Type::Object;
    v.object = component;
    return v;
  }
  static Value Of(std::shared_ptr<script::Collection> collection) {
    Value v;
    v.type = Type::Collection;
    v.collection = std::move(collection);
    return v;
  }
  static Value Named(Type type, std::u16string name) {
    Value v;
    v.type = type;
    v.text = std::move(name);
    return v;
  }
  static Value FromHost(const HostValue& host);

  Type type = Type::Undefined;
  bool boolean = false;
  Decimal number;
  std::int64_t seconds = 0;  // Date
  std::u16string text;       // String; the name of a type or enumeration value
  SystemObject system = SystemObject::Chars;
  Component* object = nullptr;
  std::shared_ptr<script::Collection> collection;
};

// The collections' one shape: an array keeps values, a structure and a
// map keep pairs in the order they were added. A structure's keys are
// names, matched ignoring case; a map's are any values.
struct Collection {
  enum class Kind { Array, Structure, Map, KeyAndValue, ErrorInfo };
  struct Pair {
    Value key;
    Value value;
  };

  explicit Collection(Kind k) : kind(k) {}

  Kind kind;
  std::vector<Value> items;  // Array
  std::vector<Pair> pairs;   // Structure, Map; KeyAndValue and ErrorInfo: their fields

  // The pair with this key, or null.
  Pair* Find(const Value& key);
};

bool SameValue(const Value& a, const Value& b);

// Строка(): numbers in plain decimal with the locale's separator,
// Истина/Ложь as Да/Нет, dates as 1C shows them (31.12.2024 9:05:03),
// Неопределено as nothing, a collection by its type.
std::u16string ToText(const Value& value);
std::u16string NumberText(const Decimal& number);
// The type ТипЗнч() names, in the host's language.
std::u16string TypeOfText(const Value& value);

// Формат(): for numbers ЧЦ/ND, ЧДЦ/NFD, ЧГ/NG (0: no grouping), ЧВН/NLZ,
// ЧН/NZ; for dates ДФ/DF and ДЛФ/DLF; for booleans БЛ/BF and БИ/BT. Both
// spellings, parameters separated by ';'.
std::u16string FormatValue(const Value& value, const std::u16string& format);

// ТекущаяДата().
Value CurrentDate();

}  // namespace pcsc1c::script
