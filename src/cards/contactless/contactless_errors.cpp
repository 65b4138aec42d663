/*
 * Turns the family codes of contactless errors into texts and builds the exceptions that carry
 * them. Each constructor looks its text up in a two-language table by code and hands result code,
 * source and text to the base class, keeping the family code itself. The language is that of the
 * thread constructing the exception, so the text is settled at that moment.
 */
#include "cards/contactless/contactless_errors.h"

#include <iterator>

#include "errors/catalogue.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

// Indexed by family code.
constexpr BilingualText kPcsc20ClTexts[] = {
    {u"Invalid 'Le' in command", u"Недопустимое значение 'Le' в команде"},
    {u"Memory failure, unsuccessfull writing or address does not exist",
     u"Ошибка доступа к памяти или несуществующий адрес"},
    {u"Command is incompatible", u"Несовместимая команда"},
    {u"Reference key is not usable", u"Указанный ключ не может быть использован"},
    {u"Command is not allowed", u"Команда не разрешена"},
    {u"Invalid key number", u"Неправильный номер ключа"},
    {u"Invalid key length", u"Неправильная длина ключа"},
    {u"Card key is not supported", u"Ключ карты не поддерживается"},
    {u"Reader key is not supported", u"Ключ ридера не поддерживается"},
    {u"Plain transmission is not supported", u"Передача данных без шифрования не поддерживается"},
    {u"Secured transmission is not supported", u"Передача данных с шифрованием не поддерживается"},
    {u"Volatile memory is not available", u"Энергозависимая память недоступна"},
    {u"Nonvolatile memory is not available", u"Энергонезависимая память недоступна"},
};

// Indexed by MifareError, so rows and enumerators must keep the same order.
constexpr BilingualText kMifareTexts[] = {
    {u"Direct writes to T-blocks disallowed for safety reasons",
     u"В целях предотвращения повреждения карты прямая запись в T-блоки запрещена"},
    {u"Invalid V-block format", u"Неправильный формат V-блока"},
};

// N comes from the array itself, so a new row widens the accepted range without further change.
// The sign is tested before the cast, which would turn a negative code into a huge index. Code 13
// against the thirteen storage-command rows gets the unknown-error text.
template <std::size_t N>
std::u16string TableText(const BilingualText (&table)[N], std::int32_t code, Language language) {
  if (code >= 0 && static_cast<std::size_t>(code) < N) return table[code].In(language);
  return UnknownErrorText(code, language);
}

}  // namespace

const char16_t* SourceOf(ContactlessClass raiser) {
  switch (raiser) {
    case ContactlessClass::Pcsc20Cl: return kPcsc20ClSource;
    case ContactlessClass::MemCard: return kMemCardSource;
    case ContactlessClass::Mifare: return kMifareSource;
    case ContactlessClass::MifareUl: return kMifareUlSource;
  }
  // Reached only by a value that is none of the enumerators.
  return kPcsc20ClSource;
}

std::u16string Pcsc20ClErrorText(std::int32_t code, Language language) {
  return TableText(kPcsc20ClTexts, code, language);
}

std::u16string MifareErrorText(std::int32_t code, Language language) {
  return TableText(kMifareTexts, code, language);
}

// The result code is the same for all these errors, so callers tell them apart by GetFamilyCode.
CPCSC20CLException::CPCSC20CLException(std::int32_t code, std::u16string source)
    : CSrvExceptionBase(kFail, std::move(source), Pcsc20ClErrorText(code, ThreadLanguage())),
      code_(code) {}

CMifareException::CMifareException(std::int32_t code)
    : CSrvExceptionBase(kFail, kMifareSource, MifareErrorText(code, ThreadLanguage())),
      code_(code) {}

}  // namespace pcsc1c
