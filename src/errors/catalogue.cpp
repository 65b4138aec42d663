/*
 * Turns numeric error codes into English or Russian text. Library codes index a fixed table
 * directly, and codes outside it fall back to a generic message containing the number. Other
 * message tables are searched by key through FindCodedText, which leaves the fallback to its
 * caller.
 */
#include "errors/catalogue.h"

#include <iterator>

#include "common/utf.h"

namespace pcsc1c {

namespace {
// Indexed by library code.
constexpr BilingualText kCatalogue[] = {
    {u"Invalid parameter", u"Недопустимый параметр"},
    {u"Buffer too small", u"Недостаточный размер буфера"},
    {u"Internal state of program environment is incorrect",
     u"Внутреннее состояние программной среды некорректно"},
    {u"Invalid data", u"Неверный данные"},
    {u"Card was not connected", u"Не было выполнено подключение к карте"},
    {u"Not in transaction", u"Не в транзакции"},
    {u"Reader name was not set", u"Не задано имя считывателя"},
    {u"Reader type is not supported", u"Данный тип считывателя не поддерживается"},
    {u"Requested operation requires additional DLL that is missing",
     u"Для выполнения операции требуется дополнительная DLL, которая отсутствует."},
    {u"Operation is not supported", u"Операция не поддерживается"},
    {u"Unexpected response received from token", u"Непредвиденный ответ электронного ключа"},
    {u"Token access code is incorrect", u"Код доступа к электронному ключу неверен"},
    {u"Token access code is blocked", u"Код доступа к электронному ключу заблокирован"},
    {u"Access code is too long", u"Превышение максимальной длины кода доступа"},
    {u"Token access denied", u"Доступ к электронному ключу запрещен"},
    {u"Token file does not exist", u"Файл отсутствует в электронном ключе"},
    {u"Record does not exist", u"Запись отсутствует в электронном ключе"},
    {u"Conditions of use are not satisfied", u"Условия использования команды не выполнены"},
    {u"Unsupported token type", u"Неверный тип электронного ключа"},
    {u"Object already exists", u"Объект уже существует"},
    {u"Wrong file type", u"Неверный тип файла"},
};
// Checks only the number of rows, not their order: a row inserted in the middle would shift the
// text of each later code, so the order must follow CodedError.
static_assert(std::size(kCatalogue) == kCatalogueSize);
}  // namespace

std::u16string CatalogueText(std::int32_t code, Language language) {
  // The code is signed, so the lower bound is needed to keep negative values from indexing before
  // the table.
  if (code >= 0 && code < kCatalogueSize) {
    return kCatalogue[code].In(language);
  }
  return UnknownErrorText(code, language);
}

std::u16string UnknownErrorText(std::int32_t code, Language language) {
  const std::u16string prefix =
      language == Language::Russian ? u"Неизвестная ошибка " : u"Unknown error ";
  // The number keeps its sign, so code -5 in English gives "Unknown error -5".
  return prefix + Utf8ToUtf16(std::to_string(code));
}

const BilingualText* FindCodedText(std::span<const CodedText> rows, std::uint32_t code) {
  // A linear scan, so rows need no sorting; if a code occurs twice, the first row wins.
  for (const CodedText& row : rows) {
    // The pointer refers into the caller's rows and is valid only as long as they are.
    if (row.code == code) return &row.text;
  }
  return nullptr;
}

}  // namespace pcsc1c
