/*
 * Sorts the SCM MCard library's result codes and gives them texts and exceptions. IsMCardResult
 * tells the library's own codes from passed-through ones, MCardMessage finds the text that
 * CSCMMCardException carries, and MCardPinError singles out the PIN refusals that the cards report
 * as coded errors instead.
 */
#include "cards/memory/scm_mcard_errors.h"

#include "cards/memory/vendor_errors.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

// Each row holds the code, then its English and its Russian text. The PIN rows use the named
// constants, so the texts and MCardPinError cannot drift apart on the codes.
constexpr CodedText kMCardTexts[] = {
    {0xA0100801,
     {u"An internal error has occured in SCM MCard API", u"Внутренняя ошибка SCM MCard API"}},
    {0xA0100802, {u"Function not implemented", u"Операция не поддерживается"}},
    {0xA0100803, {u"MCardInitialize not called", u"Функция MCardInitialize не была вызвана"}},
    {0xA0100804, {u"This DLL does not work with the specified reader", u"Несовместимый ридер"}},
    {0xA0100805, {u"Could not identify card", u"Не удается определить тип карты"}},
    {0xA0100811, {u"The buffer for return daa is too small", u"Недостаточный размер буфера"}},
    {0xA0100812, {u"One or more parameters are invalid", u"Неверный параметр"}},
    {0xA0100821,
     {u"Protocoll error while connecting to card", u"Ошибка протокола при подключении к карте"}},
    {0xA0100822,
     {u"Protocol error during card access", u"Ошибка протокола во время доступа к карте"}},
    {0xA0100824, {u"Invalid memory range", u"Неправильный диапазон адресов памяти"}},
    {0xA0100831,
     {u"Specified memory zone ID is invalid for current card",
      u"Неправильный идентификатор области памяти (ZONE_ID)"}},
    {0xA0100866, {u"Could not read all data from card", u"Не все данные были прочитаны"}},
    {0xA0100867, {u"Could not write all data to card", u"Не все данные были записаны"}},
    {0xA0100876, {u"PIN verification needed", u"Требуется проверка PIN кода"}},
    {kMCardWrongPin, {u"PIN code is invalid", u"Неправильный PIN код"}},
    {kMCardPinBlocked, {u"PIN code is blocked", u"PIN код заблокирован"}},
    {0xA0100886, {u"No card in the reader", u"Нет карты в ридере"}},
    {0xA0100896, {u"Timeout occured", u"Таймаут"}},
    {0xA0100897, {u"Command aborted", u"Операция прервана"}},
    {0xA0100898,
     {u"Protected area of the card was accessed",
      u"Попытка обращения к защищенной области памяти"}},
};

}  // namespace

// Both ends belong to the range. 0xA0100877 lies inside it; the PC/SC code 0x80100069 lies below
// and is left to the PC/SC check.
bool IsMCardResult(std::uint32_t result) { return result >= 0xA0100800 && result <= 0xA01008FF; }

std::u16string MCardMessage(std::uint32_t result, Language language) {
  // A code in the range without a row, such as 0xA0100823, gets the prefix in the chosen language
  // followed by the code.
  return VendorMessage(kMCardTexts, result, language,
                       {u"SCM MCard API error ", u"Ошибка SCM MCard API "});
}

std::optional<CodedError> MCardPinError(std::uint32_t result) {
  // Only the two refusals are named here; 0xA0100876, which asks for a PIN to be verified first,
  // is not one of them.
  return VendorPinError(result, kMCardWrongPin, kMCardPinBlocked);
}

// The language is read from the thread that constructs the exception, so it must be set before the
// failing call is checked.
CSCMMCardException::CSCMMCardException(std::uint32_t result)
    : CSrvExceptionBase(ToHResult(result), kScmMCardSource,
                        MCardMessage(result, ThreadLanguage())) {}

}  // namespace pcsc1c
