/*
 * Runs the built-ins whose result depends on their arguments alone. CallPureBuiltin is the entry:
 * it picks the case, has CheckArity fix the argument list to a known length, reads the arguments
 * through strict or text-converting helpers and wraps the result in a Value. Handlers index the
 * list freely because of that padding, so the arity step has to come before any access to an
 * optional argument. A wrong count, type or range leaves as a thrown ScriptFailure, while a null
 * result means only that the builtin is not handled here.
 */
#include "builtins.h"

#include <algorithm>
#include <memory>

#include "calendar.h"
#include "common/utf.h"
#include "script_failure.h"

namespace pcsc1c::script {

namespace {

constexpr char16_t kNotNumber[] = u"Преобразование значения к типу Число не может быть выполнено";

// `index` counts from 0 as in the argument vector, the message from 1: index 0 is reported as
// parameter 1.
ScriptFailure BadArgument(const std::u16string& name, std::size_t index) {
  const std::u16string number = Utf8ToUtf16(std::to_string(index + 1));
  return HostFailure(kTypeMismatch, u"Invalid argument " + number + u" of " + name,
                     u"Недопустимое значение параметра (параметр номер '" + number + u"')");
}

// No conversion is tried, so a string of digits fails too. The reference points into `args` and is
// valid only until the vector is resized.
const Decimal& NumberArg(const std::vector<Value>& args, std::size_t i) {
  if (args[i].type != Value::Type::Number) {
    throw HostFailure(kTypeMismatch, u"Argument is not a number", kNotNumber);
  }
  return args[i].number;
}

// A fraction is cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2. A number beyond 64
// bits is reported as a bad argument.
std::int64_t IntegerArg(const std::vector<Value>& args, std::size_t i, const std::u16string& name) {
  const std::optional<std::int64_t> n = NumberArg(args, i).Truncated().ToInt64();
  if (!n) throw BadArgument(name, i);
  return *n;
}

std::int64_t DateArg(const std::vector<Value>& args, std::size_t i) {
  if (args[i].type != Value::Type::Date) {
    throw HostFailure(kTypeMismatch, u"Argument is not a date",
                      u"Преобразование значения к типу Дата не может быть выполнено");
  }
  return args[i].seconds;
}

// A left-out argument and an explicit Неопределено look the same after padding, so both select the
// default.
bool Given(const Value& value) { return value.type != Value::Type::Undefined; }

// Lines split at LF, a CR before it belonging to the break.
std::vector<std::u16string> Lines(const std::u16string& text) {
  // Starts with one line, so an empty text counts as one line and "a" followed by LF as two, the
  // second empty.
  std::vector<std::u16string> lines(1);
  for (char16_t c : text) {
    if (c == u'\n') {
      // Only the CR directly before an LF is removed; a lone CR stays part of its line.
      if (!lines.back().empty() && lines.back().back() == u'\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

std::u16string Replace(const std::u16string& text, const std::u16string& what,
                       const std::u16string& with) {
  // An empty `what` is found at every position and `from` would never advance, so the loop below
  // would not end.
  if (what.empty()) return text;
  std::u16string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from).append(with);
    // The search goes on behind the match in the source text, so inserted text is not scanned
    // again: replacing "aa" by "a" in "aaa" gives "aa".
    from = at + what.size();
  }
  return out.append(text, from);
}

// %1 … %10, %(N) where digits follow, %% for the sign itself.
std::u16string Template(const std::vector<Value>& args, const std::u16string& name) {
  const std::u16string& pattern = args[0].text;
  std::u16string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A sign at the very end has nothing after it to read and is copied as it is.
    if (pattern[i] != u'%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    std::size_t at = i + 1;
    const bool bracketed = pattern[at] == u'(';
    if (bracketed) ++at;
    std::size_t number = 0, digits = 0;
    // Takes a second digit only while the number stays within 10: %10 is argument ten, but %12 is
    // argument one followed by the text "2". %(1)2 says the latter explicitly.
    while (at < pattern.size() && pattern[at] >= u'0' && pattern[at] <= u'9' && digits < 2) {
      const std::size_t next = number * 10 + static_cast<std::size_t>(pattern[at] - u'0');
      if (next > 10) break;
      number = next;
      ++at;
      ++digits;
    }
    // Without the closing bracket straight after the digits this is no placeholder; %(12) fails
    // here as well, since reading stopped before the 2, and comes out unchanged.
    if (bracketed && (at >= pattern.size() || pattern[at] != u')')) digits = 0;
    // Not a placeholder: one sign is written. For %% the second sign is skipped; any other
    // following character is left to the next round, so %0 stays %0.
    if (digits == 0 || number == 0) {
      if (pattern[i + 1] == u'%') ++i;
      out.push_back(u'%');
      continue;
    }
    // The pattern is args[0], so placeholder N is args[N] directly. This test needs the list as
    // the script passed it, without padding.
    if (number >= args.size()) throw BadArgument(name, number);
    out += ToText(args[number]);
    // Leaves `i` on the last character used, the bracket or the last digit, because the loop still
    // adds one.
    i = at - (bracketed ? 0 : 1);
  }
  return out;
}

std::shared_ptr<Collection> Split(const std::u16string& text, const std::u16string& separators,
                                  bool keepEmpty) {
  // Each character of `separators` splits by itself; the string is not matched as a whole. "a,;b"
  // split by ",;" gives "a", "" and "b", or just "a" and "b" without empty parts.
  auto array = std::make_shared<Collection>(Collection::Kind::Array);
  std::u16string part;
  const auto flush = [&] {
    if (keepEmpty || !part.empty()) array->items.push_back(Value::Str(part));
    part.clear();
  };
  for (char16_t c : text) {
    if (separators.find(c) != std::u16string::npos) {
      flush();
    } else {
      part.push_back(c);
    }
  }
  // The part after the last separator has no separator to end it. An empty text therefore gives
  // one empty string, or an empty array when empty parts are dropped.
  flush();
  return array;
}

// Zero, a blank string, the empty date (0 seconds) and a collection without elements count as not
// filled. Booleans reach the default, so False is filled.
bool Filled(const Value& value) {
  switch (value.type) {
    case Value::Type::Undefined: return false;
    case Value::Type::Number: return !value.number.IsZero();
    case Value::Type::String:
      return std::any_of(value.text.begin(), value.text.end(), [](char16_t c) {
        return c != u' ' && c != u'\t' && c != u'\n' && c != u'\r';
      });
    case Value::Type::Date: return value.seconds != 0;
    case Value::Type::Collection:
      return value.collection->kind == Collection::Kind::Array ? !value.collection->items.empty()
                                                               : !value.collection->pairs.empty();
    default: return true;
  }
}

// Макс/Мин: numbers with numbers, strings with strings, dates with dates.
int Order(const Value& a, const Value& b) {
  // Callers may use only the sign of the result. Mixed types are refused rather than converted.
  if (a.type != b.type || (a.type != Value::Type::Number && a.type != Value::Type::String &&
                           a.type != Value::Type::Date)) {
    throw HostFailure(kTypeMismatch, u"Only values of the same primitive type can be ordered",
                      u"Несоответствие типов");
  }
  if (a.type == Value::Type::Number) return Compare(a.number, b.number);
  if (a.type == Value::Type::Date)
    return a.seconds < b.seconds ? -1 : (a.seconds > b.seconds ? 1 : 0);
  // Compares UTF-16 units, not alphabetical order: a capital "Б" (0x0411) comes before a small "а"
  // (0x0430).
  return a.text.compare(b.text);
}

// Expects the list padded to six. A string as first argument is read as a whole date and the other
// arguments are ignored.
std::optional<Value> MakeDate(std::vector<Value>& args, const std::u16string& name) {
  if (args[0].type == Value::Type::String) {
    const std::optional<std::int64_t> seconds = SecondsFromDigits(args[0].text);
    if (!seconds) throw BadArgument(name, 0);
    return Value::DateAt(*seconds);
  }
  // Parts not given keep these defaults, so a year of 2024 alone means 2024-01-01 00:00:00.
  std::int64_t parts[6] = {1, 1, 1, 0, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    if (Given(args[i])) parts[i] = IntegerArg(args, i, name);
  }
  const auto seconds = SecondsFromCivil(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
  if (!seconds) throw BadArgument(name, 0);
  return Value::DateAt(*seconds);
}

}  // namespace

void CheckArity(std::vector<Value>& args, std::size_t least, std::size_t most,
                const std::u16string& name) {
  if (args.size() < least) {
    throw HostFailure(kParamNotOptional, u"Too few arguments for " + name,
                      u"Недостаточно фактических параметров (" + name + u")");
  }
  if (args.size() > most) {
    throw HostFailure(kBadParamCount, u"Too many arguments for " + name,
                      u"Слишком много фактических параметров (" + name + u")");
  }
  // Only ever grows the list, as longer ones were refused above. It may reallocate, so references
  // to elements must be taken after this call.
  args.resize(most);
}

std::optional<Value> CallPureBuiltin(Builtin builtin, const std::u16string& name,
                                     std::vector<Value>& args) {
  const auto arity = [&](std::size_t least, std::size_t most) {
    CheckArity(args, least, most, name);
  };
  switch (builtin) {
    case Builtin::Int: arity(1, 1); return Value::Num(NumberArg(args, 0).Truncated());
    case Builtin::Round: {
      arity(1, 3);
      // Clamped while still 64 bits wide; narrowing first could turn a huge count into an
      // unrelated small one.
      const int digits =
          Given(args[1])
              ? static_cast<int>(std::clamp<std::int64_t>(IntegerArg(args, 1, name), -38, 38))
              : 0;
      // Anything but this enum value rounds ties away from zero: 2.5 becomes 3, and 2 with the
      // enum value.
      const bool tieTowardZero = args[2].type == Value::Type::Enum && args[2].text == u"Окр15как10";
      return Value::Num(NumberArg(args, 0).Rounded(digits, tieTowardZero));
    }
    case Builtin::Max:
    case Builtin::Min: {
      // Any number of values is accepted, so the list is not padded: an added Неопределено would
      // make Order throw. With no arguments the call serves only to raise the usual failure.
      if (args.empty()) arity(1, 1);
      Value best = args[0];
      // Starts by comparing the first value with itself, so that a single value of a type without
      // order is refused too. On a tie the earlier value stays.
      for (const Value& v : args) {
        const int order = Order(v, best);
        if (builtin == Builtin::Max ? order > 0 : order < 0) best = v;
      }
      return best;
    }
    case Builtin::StrReplace:
      arity(3, 3);
      return Value::Str(Replace(ToText(args[0]), ToText(args[1]), ToText(args[2])));
    case Builtin::StrTemplate:
      // Calls arity only when it will throw. Padding to 11 would hide from Template which values
      // were really passed.
      if (args.empty() || args.size() > 11) arity(1, 11);
      // Template reads the text field directly, so a pattern of another type has to become a
      // string first.
      args[0] = Value::Str(ToText(args[0]));
      return Value::Str(Template(args, name));
    case Builtin::StrSplit: {
      arity(2, 3);
      // Empty parts are kept by default; once the argument is given, only a Boolean True keeps
      // them.
      const bool keepEmpty =
          !Given(args[2]) || (args[2].type == Value::Type::Boolean && args[2].boolean);
      return Value::Of(Split(ToText(args[0]), ToText(args[1]), keepEmpty));
    }
    case Builtin::StrConcat: {
      arity(1, 2);
      if (args[0].type != Value::Type::Collection ||
          args[0].collection->kind != Collection::Kind::Array) {
        throw BadArgument(name, 0);
      }
      const std::u16string separator = ToText(args[1]);
      std::u16string out;
      for (std::size_t i = 0; i < args[0].collection->items.size(); ++i) {
        if (i != 0) out += separator;
        out += ToText(args[0].collection->items[i]);
      }
      return Value::Str(out);
    }
    case Builtin::StrLineCount:
      arity(1, 1);
      return Value::Num(static_cast<std::int64_t>(Lines(ToText(args[0])).size()));
    case Builtin::StrGetLine: {
      arity(2, 2);
      const std::vector<std::u16string> lines = Lines(ToText(args[0]));
      const std::int64_t n = IntegerArg(args, 1, name);
      // A line number out of range gives an empty string, not a failure. The test runs on the
      // signed value, before the cast to an unsigned index.
      if (n < 1 || n > static_cast<std::int64_t>(lines.size())) return Value::Str({});
      return Value::Str(lines[static_cast<std::size_t>(n - 1)]);
    }
    case Builtin::StrStartsWith:
    case Builtin::StrEndsWith: {
      arity(2, 2);
      const std::u16string text = ToText(args[0]);
      const std::u16string part = ToText(args[1]);
      // Every text starts and ends with an empty string, so that question is refused instead of
      // answered with True.
      if (part.empty()) throw BadArgument(name, 1);
      return Value::Bool(builtin == Builtin::StrStartsWith ? text.starts_with(part)
                                                           : text.ends_with(part));
    }
    case Builtin::Char: {
      arity(1, 1);
      const std::int64_t code = IntegerArg(args, 0, name);
      // Surrogate halves are no characters of their own, and like codes outside Unicode they give
      // an empty string.
      if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Value::Str({});
      if (code < 0x10000) return Value::Str(std::u16string(1, static_cast<char16_t>(code)));
      // Above 0xFFFF a code takes two units: 0x1F600 leaves 0xF600, whose upper bits 0x3D and
      // lower ten bits 0x200 give 0xD83D and 0xDE00.
      const auto rest = static_cast<std::uint32_t>(code - 0x10000);
      return Value::Str({static_cast<char16_t>(0xD800 + (rest >> 10)),
                         static_cast<char16_t>(0xDC00 + (rest & 0x3FF))});
    }
    case Builtin::CharCode: {
      arity(1, 2);
      const std::u16string text = ToText(args[0]);
      // The position counts UTF-16 units from 1, so a character beyond 0xFFFF takes up two
      // positions.
      const std::int64_t at = Given(args[1]) ? IntegerArg(args, 1, name) : 1;
      if (at < 1 || at > static_cast<std::int64_t>(text.size()))
        return Value::Num(std::int64_t{-1});
      const auto i = static_cast<std::size_t>(at - 1);
      const char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        // Reverses the split done for Char: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        return Value::Num(std::int64_t{0x10000} + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      }
      return Value::Num(std::int64_t{c});
    }
    case Builtin::TypeOf: {
      arity(1, 1);
      if (args[0].type == Value::Type::Object)
        return Value::Named(Value::Type::TypeValue, ToText(args[0]));
      // Goes through the type's id so that the name has the same form as the one Type gives, and
      // the two results can be compared. A type text without an id counts as SystemObject.
      const std::optional<TypeId> id = FindType(TypeOfText(args[0]));
      return Value::Named(Value::Type::TypeValue,
                          TypeName(id.value_or(TypeId::SystemObject), true));
    }
    case Builtin::Type: {
      arity(1, 1);
      const std::u16string text = ToText(args[0]);
      if (const std::optional<TypeId> id = FindType(text)) {
        return Value::Named(Value::Type::TypeValue, TypeName(*id, true));
      }
      // The prefix is matched in any letter case, but the name is kept as the script wrote it.
      if (FoldCase(text).starts_with(u"addin.")) return Value::Named(Value::Type::TypeValue, text);
      throw HostFailure(kTypeMismatch, u"Unknown type: " + text,
                        u"Тип не определен (" + text + u")");
    }
    case Builtin::Date: arity(1, 6); return MakeDate(args, name);
    case Builtin::Year:
    case Builtin::Month:
    case Builtin::Day:
    case Builtin::Hour:
    case Builtin::Minute:
    case Builtin::Second: {
      arity(1, 1);
      const CivilTime t = CivilFromSeconds(DateArg(args, 0));
      switch (builtin) {
        case Builtin::Year: return Value::Num(t.year);
        case Builtin::Month: return Value::Num(std::int64_t{t.month});
        case Builtin::Day: return Value::Num(std::int64_t{t.day});
        case Builtin::Hour: return Value::Num(std::int64_t{t.hour});
        case Builtin::Minute: return Value::Num(std::int64_t{t.minute});
        default: return Value::Num(std::int64_t{t.second});
      }
    }
    case Builtin::Boolean: {
      arity(1, 1);
      if (args[0].type == Value::Type::Boolean) return args[0];
      if (args[0].type == Value::Type::Number) return Value::Bool(!args[0].number.IsZero());
      // Types other than Boolean and Number are judged by their text, in any letter case; a word
      // not listed here is a failure, not False.
      const std::u16string word = FoldCase(ToText(args[0]));
      if (word == u"да" || word == u"истина" || word == u"true" || word == u"yes")
        return Value::Bool(true);
      if (word == u"нет" || word == u"ложь" || word == u"false" || word == u"no")
        return Value::Bool(false);
      throw HostFailure(kTypeMismatch, u"Not a boolean",
                        u"Преобразование значения к типу Булево не может быть выполнено");
    }
    case Builtin::ValueIsFilled: arity(1, 1); return Value::Bool(Filled(args[0]));
    case Builtin::Format: arity(1, 2); return Value::Str(FormatValue(args[0], ToText(args[1])));
    // The arguments have not been touched on this path, so the caller can still handle the builtin
    // itself.
    default: return std::nullopt;
  }
}

}  // namespace pcsc1c::script
