/*
 * Maps a family code to its text in one of two languages and builds the exception that carries
 * both code and text. The language is taken from the thread that constructs the exception, so the
 * description is settled at that moment.
 */
#include "cards/acos/acos_errors.h"

#include <iterator>

#include "errors/catalogue.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

// Indexed by family code. The card vendor's own spellings are kept: scripts
// compare these texts.
constexpr BilingualText kAcosTexts[] = {
    {u"Invalid amount in CREDIT/DEBIT command", u"Недопустимая сумма в командах CREDIT/DEBIT"},
    {u"Account transaction counter at maximum - no more transactions possible",
     u"Превышено максимально количество транзакций с кошельком"},
    {u"Transaction signature is invalid", u"Электронная подпись транзакции неверна"},
    {u"Should call extended function", u"Требуется вызов расширенной функции"},
    {u"Secure messaging is not allowed", u"Безопасный обмен данными не разрешен"},
    {u"Expected secure messaging data object is missing", u"Отсутствует объект данных SMDO"},
    {u"The secure messaing MAC does not match the data",
     u"Несовпадение криптографической подписи блока данных"},
    {u"External cryptography failed", u"Ошибка внешних криптографических вычислений"},
    {u"Mutual authentication has not been completed", u"Взаимная аутентификация не была пройдена"},
    {u"Mutual authentication was completed externally. Session key is unavailable.",
     u"Была выполнена внешнаяя взаимная аутентификация. Ключ сессии недоступен."},
};

}  // namespace

std::u16string AcosErrorText(std::int32_t code, Language language) {
  // Codes 0 to 9 pick a table entry; -1 or 10 falls through to the unknown-error text. A text
  // added to the table widens the range by itself, but its position must equal its enum value.
  if (code >= 0 && static_cast<std::size_t>(code) < std::size(kAcosTexts)) {
    return kAcosTexts[code].In(language);
  }
  return UnknownErrorText(code, language);
}

// The base class gets the general failure code, so the family code survives only in `code_`. It is
// stored even when the table has no text for it.
CACOSException::CACOSException(std::int32_t code, std::u16string source)
    : CSrvExceptionBase(kFail, std::move(source), AcosErrorText(code, ThreadLanguage())),
      code_(code) {}

}  // namespace pcsc1c
