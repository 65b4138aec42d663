// The values the host answers for itself rather than a component: Массив,
// Структура, Соответствие with their methods, indexes and Для Каждого,
// the pairs they hand out, and the global context's objects.
#include <memory>

#include "builtins.h"
#include "common/utf.h"
#include "interpreter.h"

namespace pcsc1c::script {

namespace {

using Kind = Collection::Kind;

constexpr HRESULT kOutOfRange = ToHResult(0x8002000B);  // DISP_E_BADINDEX

ScriptFailure NoMethod(const std::u16string& name) {
  return HostFailure(kUnknownName, u"Method not found: " + name,
                     u"Метод объекта не обнаружен (" + name + u")");
}

ScriptFailure NoField(const std::u16string& name) {
  return HostFailure(kUnknownName, u"Property not found: " + name,
                     u"Поле объекта не обнаружено (" + name + u")");
}

ScriptFailure OutOfRange() {
  return HostFailure(kOutOfRange, u"Index out of range",
                     u"Индекс находится за границами диапазона");
}

ScriptFailure BadKey() {
  return HostFailure(kTypeMismatch, u"Invalid structure key",
                     u"Задано неправильное имя атрибута структуры");
}

// English names of the fields the host's pairs keep under Russian ones.
std::u16string FieldName(const std::u16string& name) {
  static constexpr std::pair<std::u16string_view, std::u16string_view> kAliases[] = {
      {u"key", u"Ключ"}, {u"value", u"Значение"}, {u"description", u"Описание"}};
  const std::u16string folded = FoldCase(name);
  for (const auto& [english, russian] : kAliases) {
    if (folded == english) return std::u16string(russian);
  }
  return name;
}

// Whether a text may be a structure key: a name as the language has them.
bool IsName(const std::u16string& text) {
  try {
    const std::vector<Token> tokens = Tokenize(Utf16ToUtf8(text));
    return tokens.size() == 2 && tokens[0].kind == TokenKind::Identifier && tokens[0].text == text;
  } catch (const SyntaxError&) {
    return false;
  }
}

std::u16string Trim(const std::u16string& text) {
  const std::size_t first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u" \t\r\n") - first + 1);
}

std::size_t ArrayIndex(const Value& index, std::size_t size, bool end) {
  if (index.type != Value::Type::Number) {
    throw HostFailure(kTypeMismatch, u"Index is not a number",
                      u"Преобразование значения к типу Число не может быть выполнено");
  }
  const std::optional<std::int64_t> i = index.number.ToInt64();
  if (!i || *i < 0 || static_cast<std::size_t>(*i) > size ||
      (!end && static_cast<std::size_t>(*i) == size)) {
    throw OutOfRange();
  }
  return static_cast<std::size_t>(*i);
}

Value KeyAndValue(const Value& key, const Value& value) {
  auto pair = std::make_shared<Collection>(Kind::KeyAndValue);
  pair->pairs.push_back({Value::Str(u"Ключ"), key});
  pair->pairs.push_back({Value::Str(u"Значение"), value});
  return Value::Of(std::move(pair));
}

void InsertKey(Collection& c, const Value& key, const Value& value) {
  if (c.kind == Kind::Structure && (key.type != Value::Type::String || !IsName(key.text))) {
    throw BadKey();
  }
  if (Collection::Pair* pair = c.Find(key)) {
    pair->value = value;
  } else {
    c.pairs.push_back({key, value});
  }
}

}  // namespace

Value Interpreter::NewCollection(const Expr& expr) {
  std::vector<Value> args;
  for (const ExprPtr& arg : expr.args) args.push_back(arg ? Evaluate(*arg) : Value{});
  switch (*FindCollectionType(expr.text)) {
    case CollectionType::Array: {
      CheckArity(args, 0, 1, expr.text);
      auto array = std::make_shared<Collection>(Kind::Array);
      if (args[0].type != Value::Type::Undefined) {
        array->items.resize(ArrayIndex(args[0], static_cast<std::size_t>(1) << 24, true));
      }
      return Value::Of(std::move(array));
    }
    case CollectionType::Structure: {
      auto structure = std::make_shared<Collection>(Kind::Structure);
      if (!args.empty()) {
        std::size_t next = 1;
        std::u16string keys = ToText(args[0]);
        for (std::size_t start = 0; start <= keys.size();) {
          std::size_t end = keys.find(u',', start);
          if (end == std::u16string::npos) end = keys.size();
          const std::u16string key = Trim(keys.substr(start, end - start));
          start = end + 1;
          if (key.empty() && end == keys.size() && structure->pairs.empty() && next == 1) break;
          InsertKey(*structure, Value::Str(key), next < args.size() ? args[next] : Value{});
          ++next;
        }
        if (next < args.size()) {
          throw HostFailure(kBadParamCount, u"Too many arguments for " + expr.text,
                            u"Слишком много фактических параметров (" + expr.text + u")");
        }
      }
      return Value::Of(std::move(structure));
    }
    case CollectionType::Map:
      CheckArity(args, 0, 0, expr.text);
      return Value::Of(std::make_shared<Collection>(Kind::Map));
  }
  return Value{};
}

Value Interpreter::CollectionCall(const Value& target, const Expr& call) {
  const std::optional<CollectionMethod> method = FindCollectionMethod(call.text);
  if (target.type == Value::Type::System || !method) throw NoMethod(call.text);
  Collection& c = *target.collection;
  std::vector<Value> args;
  for (const ExprPtr& arg : call.args) args.push_back(arg ? Evaluate(*arg) : Value{});
  const auto arity = [&](std::size_t least, std::size_t most) {
    CheckArity(args, least, most, call.text);
  };
  const bool array = c.kind == Kind::Array;
  const bool keyed = c.kind == Kind::Structure || c.kind == Kind::Map;
  switch (*method) {
    case CollectionMethod::Count:
      if (!array && !keyed) break;
      arity(0, 0);
      return Value::Num(static_cast<std::int64_t>(array ? c.items.size() : c.pairs.size()));
    case CollectionMethod::Clear:
      if (!array && !keyed) break;
      arity(0, 0);
      c.items.clear();
      c.pairs.clear();
      return Value{};
    case CollectionMethod::Add:
      if (!array) break;
      arity(0, 1);
      c.items.push_back(args[0]);
      return Value{};
    case CollectionMethod::UBound:
      if (!array) break;
      arity(0, 0);
      return Value::Num(static_cast<std::int64_t>(c.items.size()) - 1);
    case CollectionMethod::Set:
      if (!array) break;
      arity(2, 2);
      c.items[ArrayIndex(args[0], c.items.size(), false)] = args[1];
      return Value{};
    case CollectionMethod::Find:
      if (!array) break;
      arity(1, 1);
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (SameValue(c.items[i], args[0])) return Value::Num(static_cast<std::int64_t>(i));
      }
      return Value{};
    case CollectionMethod::Insert:
      if (array) {
        arity(1, 2);
        const std::size_t at = ArrayIndex(args[0], c.items.size(), true);
        c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), args[1]);
        return Value{};
      }
      if (!keyed) break;
      arity(1, 2);
      InsertKey(c, args[0], args[1]);
      return Value{};
    case CollectionMethod::Get:
      if (array) {
        arity(1, 1);
        return c.items[ArrayIndex(args[0], c.items.size(), false)];
      }
      if (c.kind != Kind::Map) break;
      arity(1, 1);
      if (const Collection::Pair* pair = c.Find(args[0])) return pair->value;
      return Value{};
    case CollectionMethod::Delete:
      if (array) {
        arity(1, 1);
        c.items.erase(c.items.begin() +
                      static_cast<std::ptrdiff_t>(ArrayIndex(args[0], c.items.size(), false)));
        return Value{};
      }
      if (!keyed) break;
      arity(1, 1);
      if (const Collection::Pair* pair = c.Find(args[0])) {
        c.pairs.erase(c.pairs.begin() + (pair - c.pairs.data()));
      }
      return Value{};
    case CollectionMethod::Property: {
      if (c.kind != Kind::Structure) break;
      arity(1, 2);
      const Collection::Pair* pair = c.Find(args[0]);
      // The value goes out through a bare variable, as a component's
      // outputs do.
      const Expr* out = call.args.size() > 1 ? call.args[1].get() : nullptr;
      if (out != nullptr && out->kind == Expr::Kind::Variable && !out->parenthesized) {
        *Variable(out->text) = pair != nullptr ? pair->value : Value{};
      }
      return Value::Bool(pair != nullptr);
    }
  }
  throw NoMethod(call.text);
}

Value Interpreter::CollectionField(const Value& target, const Expr& property) {
  if (target.type == Value::Type::System) {
    const std::optional<std::u16string> member = SystemMember(target.system, property.text);
    if (!member) throw NoField(property.text);
    if (target.system == SystemObject::Chars) return Value::Str(*member);
    return Value::Named(Value::Type::Enum, *member);
  }
  Collection& c = *target.collection;
  if (c.kind == Kind::Array || c.kind == Kind::Map) throw NoField(property.text);
  // The host's own pairs answer to their fields' English names too; a
  // structure has only the keys it was given.
  const std::u16string field = c.kind == Kind::Structure ? property.text : FieldName(property.text);
  if (const Collection::Pair* pair = c.Find(Value::Str(field))) return pair->value;
  throw NoField(property.text);
}

void Interpreter::SetCollectionField(const Value& target, const Expr& property,
                                     const Value& value) {
  if (target.type == Value::Type::Collection && target.collection->kind == Kind::Structure) {
    if (Collection::Pair* pair = target.collection->Find(Value::Str(property.text))) {
      pair->value = value;
      return;
    }
  }
  throw NoField(property.text);
}

Value Interpreter::ReadIndex(const Expr& index) {
  const Value target = Evaluate(*index.object);
  const Value key = Evaluate(*index.args[0]);
  if (target.type == Value::Type::Collection) {
    Collection& c = *target.collection;
    if (c.kind == Kind::Array) return c.items[ArrayIndex(key, c.items.size(), false)];
    if (const Collection::Pair* pair = c.Find(key)) return pair->value;
    if (c.kind == Kind::Map) return Value{};
    throw NoField(ToText(key));
  }
  throw HostFailure(kTypeMismatch, u"Only collections can be indexed",
                    u"Получение элемента по индексу для значения не определено");
}

void Interpreter::WriteIndex(const Expr& index, const Value& value) {
  const Value target = Evaluate(*index.object);
  const Value key = Evaluate(*index.args[0]);
  if (target.type == Value::Type::Collection) {
    Collection& c = *target.collection;
    if (c.kind == Kind::Array) {
      c.items[ArrayIndex(key, c.items.size(), false)] = value;
      return;
    }
    if (c.kind == Kind::Map) {
      InsertKey(c, key, value);
      return;
    }
    if (Collection::Pair* pair = c.Find(key)) {
      pair->value = value;
      return;
    }
    throw NoField(ToText(key));
  }
  throw HostFailure(kTypeMismatch, u"Only collections can be indexed",
                    u"Установка значения элемента по индексу для значения не определена");
}

Interpreter::Flow Interpreter::ForEach(const Stmt& stmt) {
  const Value source = Evaluate(*stmt.value);
  if (source.type != Value::Type::Collection ||
      (source.collection->kind != Kind::Array && source.collection->kind != Kind::Structure &&
       source.collection->kind != Kind::Map)) {
    throw HostFailure(kTypeMismatch, u"The value cannot be iterated",
                      u"Итератор для значения не определен");
  }
  // What the collection holds when the loop starts, as 1C walks it.
  std::vector<Value> elements;
  if (source.collection->kind == Kind::Array) {
    elements = source.collection->items;
  } else {
    for (const Collection::Pair& pair : source.collection->pairs) {
      elements.push_back(KeyAndValue(pair.key, pair.value));
    }
  }
  for (Value& element : elements) {
    *Variable(stmt.name) = std::move(element);
    const Flow flow = ExecuteBlock(stmt.body);
    if (flow == Flow::Break) break;
    if (flow == Flow::Return) return flow;
    DeliverEvents();
  }
  return Flow::Normal;
}

}  // namespace pcsc1c::script
