/*
 * Sorts the OMNIKEY library's result codes and gives them texts and exceptions. The text table and
 * the PIN mapping share the same two PIN constants, and the shared vendor helpers do the lookups
 * for both.
 */
#include "cards/memory/omnikey_errors.h"

#include "cards/memory/vendor_errors.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

constexpr CodedText kOmnikeyTexts[] = {
    {0x81100000,
     {u"Insufficient privileges for card access",
      u"Недостаточно привилегий для выполнения операции с картой"}},
    {kOmnikeyWrongPin, {u"PIN code is incorrect", u"Неверный PIN код"}},
    {kOmnikeyPinBlocked, {u"PIN code is blocked", u"PIN код заблокирован"}},
    {0x81300001, {u"Communication error", u"Ошибка в протоколе взаимодействия с картой"}},
    {0x81300005, {u"Unsupported request", u"Операция не поддерживается"}},
};

}  // namespace

// Only the high byte counts: 0x81100001 masks to 0x81000000 and is the library's own, while the
// PC/SC code 0x80100069 masks to 0x80000000 and is not.
bool IsOmnikeyResult(std::uint32_t result) { return (result & 0xFF000000u) == 0x81000000u; }

std::u16string OmnikeyMessage(std::uint32_t result, Language language) {
  return VendorMessage(kOmnikeyTexts, result, language,
                       {u"OMNIKEY API error ", u"Ошибка OMNIKEY API "});
}

std::optional<CodedError> OmnikeyPinError(std::uint32_t result) {
  return VendorPinError(result, kOmnikeyWrongPin, kOmnikeyPinBlocked);
}

// The text is built here in the throwing thread's language, so a later change of language does not
// alter it.
COmnikeyException::COmnikeyException(std::uint32_t result)
    : CSrvExceptionBase(ToHResult(result), kOmnikeySource,
                        OmnikeyMessage(result, ThreadLanguage())) {}

}  // namespace pcsc1c
