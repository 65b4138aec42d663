#include "cards/memory/omnikey_errors.h"

#include <cstdio>

#include "common/utf.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

struct OmnikeyText {
  std::uint32_t result;
  BilingualText text;
};
constexpr OmnikeyText kOmnikeyTexts[] = {
    {0x81100000,
     {u"Insufficient privileges for card access",
      u"Недостаточно привилегий для выполнения операции с картой"}},
    {kOmnikeyWrongPin, {u"PIN code is incorrect", u"Неверный PIN код"}},
    {kOmnikeyPinBlocked, {u"PIN code is blocked", u"PIN код заблокирован"}},
    {0x81300001, {u"Communication error", u"Ошибка в протоколе взаимодействия с картой"}},
    {0x81300005, {u"Unsupported request", u"Операция не поддерживается"}},
};

struct PinResult {
  std::uint32_t result;
  CodedError error;
};
constexpr PinResult kPinResults[] = {
    {kOmnikeyWrongPin, CodedError::AccessCodeIncorrect},
    {kOmnikeyPinBlocked, CodedError::AccessCodeBlocked},
};

}  // namespace

bool IsOmnikeyResult(std::uint32_t result) { return (result & 0xFF000000u) == 0x81000000u; }

std::u16string OmnikeyMessage(std::uint32_t result, Language language) {
  for (const OmnikeyText& row : kOmnikeyTexts) {
    if (row.result == result) return row.text.In(language);
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(result));
  const std::u16string prefix =
      language == Language::Russian ? u"Ошибка OMNIKEY API " : u"OMNIKEY API error ";
  return prefix + Utf8ToUtf16(digits);
}

std::optional<CodedError> OmnikeyPinError(std::uint32_t result) {
  for (const PinResult& row : kPinResults) {
    if (row.result == result) return row.error;
  }
  return std::nullopt;
}

COmnikeyException::COmnikeyException(std::uint32_t result)
    : CSrvExceptionBase(ToHResult(result), kOmnikeySource,
                        OmnikeyMessage(result, ThreadLanguage())) {}

}  // namespace pcsc1c
