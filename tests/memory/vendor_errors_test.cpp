/*
 * Checks the texts and the classification of two families of result codes, the range 0xA0100800 to
 * 0xA01008FF and the codes with high byte 0x81. Two tables of code, English text and Russian text
 * are walked row by row: a row's code must be recognised by its family and give both texts
 * exactly. Codes without a row must give a general phrase followed by their number in hex. The
 * exception tests take the language from the thread locale instead of a parameter. The PIN tests
 * expect a coded error for a wrong and for a blocked PIN, and an empty optional for the other
 * codes tried.
 */
#include <gtest/gtest.h>

#include "cards/memory/omnikey_errors.h"
#include "cards/memory/scm_mcard_errors.h"
#include "common/utf.h"
#include "unit/test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;

// Both texts are UTF-8, since the tests convert the UTF-16 message with Utf16ToUtf8 before they
// compare it.
struct VendorText {
  std::uint32_t code;
  const char* english;
  const char* russian;
};

// Texts are compared character for character, spelling and punctuation included, so a wording
// changed here fails until the library's own table says the same.
constexpr VendorText kMCardTexts[] = {
    {0xA0100801, "An internal error has occured in SCM MCard API",
     "Внутренняя ошибка SCM MCard API"},
    {0xA0100802, "Function not implemented", "Операция не поддерживается"},
    {0xA0100803, "MCardInitialize not called", "Функция MCardInitialize не была вызвана"},
    {0xA0100804, "This DLL does not work with the specified reader", "Несовместимый ридер"},
    {0xA0100805, "Could not identify card", "Не удается определить тип карты"},
    {0xA0100811, "The buffer for return daa is too small", "Недостаточный размер буфера"},
    {0xA0100812, "One or more parameters are invalid", "Неверный параметр"},
    {0xA0100821, "Protocoll error while connecting to card",
     "Ошибка протокола при подключении к карте"},
    {0xA0100822, "Protocol error during card access", "Ошибка протокола во время доступа к карте"},
    {0xA0100824, "Invalid memory range", "Неправильный диапазон адресов памяти"},
    {0xA0100831, "Specified memory zone ID is invalid for current card",
     "Неправильный идентификатор области памяти (ZONE_ID)"},
    {0xA0100866, "Could not read all data from card", "Не все данные были прочитаны"},
    {0xA0100867, "Could not write all data to card", "Не все данные были записаны"},
    {0xA0100876, "PIN verification needed", "Требуется проверка PIN кода"},
    {0xA0100877, "PIN code is invalid", "Неправильный PIN код"},
    {0xA0100878, "PIN code is blocked", "PIN код заблокирован"},
    {0xA0100886, "No card in the reader", "Нет карты в ридере"},
    {0xA0100896, "Timeout occured", "Таймаут"},
    {0xA0100897, "Command aborted", "Операция прервана"},
    {0xA0100898, "Protected area of the card was accessed",
     "Попытка обращения к защищенной области памяти"},
};
// The Russian text of 0x81300001 is expected again by the exception test further down, so the two
// have to change together.
constexpr VendorText kOmnikeyTexts[] = {
    {0x81100000, "Insufficient privileges for card access",
     "Недостаточно привилегий для выполнения операции с картой"},
    {0x81100001, "PIN code is incorrect", "Неверный PIN код"},
    {0x81100002, "PIN code is blocked", "PIN код заблокирован"},
    {0x81300001, "Communication error", "Ошибка в протоколе взаимодействия с картой"},
    {0x81300005, "Unsupported request", "Операция не поддерживается"},
};

TEST(MCardMessages, EveryCodeWithATextOfItsOwn) {
  for (const VendorText& row : kMCardTexts) {
    // Checked per row so that no code has a text while its family's range test disowns it. The hex
    // stream makes a failure name the code as the table writes it.
    EXPECT_TRUE(IsMCardResult(row.code)) << std::hex << row.code;
    EXPECT_EQ(Utf16ToUtf8(MCardMessage(row.code, Language::English)), row.english)
        << std::hex << row.code;
    EXPECT_EQ(Utf16ToUtf8(MCardMessage(row.code, Language::Russian)), row.russian)
        << std::hex << row.code;
  }
}

TEST(MCardMessages, OtherCodesOfTheRangeShowTheirNumber) {
  // 0xA0100830 lies in a gap just before the listed 0xA0100831, the next two are the ends of the
  // range, and 0xA01008AB shows that hex letters come out in upper case and without a 0x prefix.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0xA0100830, "A0100830"},
      {0xA0100800, "A0100800"},
      {0xA01008FF, "A01008FF"},
      {0xA01008AB, "A01008AB"},
  };
  for (const auto& [code, digits] : cases) {
    EXPECT_EQ(Utf16ToUtf8(MCardMessage(code, Language::English)),
              std::string("SCM MCard API error ") + digits);
    EXPECT_EQ(Utf16ToUtf8(MCardMessage(code, Language::Russian)),
              std::string("Ошибка SCM MCard API ") + digits);
  }
}

TEST(MCardMessages, TheLibrarysOwnRange) {
  // The range is tested on both sides of each end: 0xA0100800 is in and 0xA01007FF is out,
  // 0xA01008FF is in and 0xA0100900 is out.
  const std::pair<std::uint32_t, bool> cases[] = {
      {0xA0100800, true},  {0xA01008FF, true},  {0xA0100877, true}, {0xA01007FF, false},
      {0xA0100900, false}, {0x80100069, false}, {0, false},
  };
  for (const auto& [code, own] : cases) EXPECT_EQ(IsMCardResult(code), own) << std::hex << code;
}

TEST(MCardMessages, TheErrorCarriesTheLibrarysResult) {
  {
    // The exception is given only a code, so the locale must be set before it is made and stay set
    // until the description is read. The block ends the Russian locale before the next part.
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const CSCMMCardException e(0xA0100886);
    // The cast keeps the comparison unsigned; the code has its top bit set and would be negative
    // as a signed 32-bit value.
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0xA0100886u);
    EXPECT_EQ(e.GetSource(), u"SCMMCard");
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Нет карты в ридере");
  }
  // A locale that is neither Russian nor English, and the plain "C" locale, both fall back to
  // English.
  for (const char* locale : {"de_DE.UTF-8", "C"}) {
    ScopedThreadLocale other(locale);
    const CSCMMCardException e(0xA0100830);
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "SCM MCard API error A0100830") << locale;
  }
}

TEST(MCardMessages, PinRefusalsBecomeCodedErrors) {
  EXPECT_EQ(MCardPinError(kMCardWrongPin), CodedError::AccessCodeIncorrect);
  EXPECT_EQ(MCardPinError(kMCardPinBlocked), CodedError::AccessCodeBlocked);
  // Near misses: zero, two codes of the same family that concern access but refuse no PIN, and the
  // other family's code for an incorrect PIN. None may be taken for a refusal.
  for (std::uint32_t other : {0u, 0xA0100876u, 0xA0100898u, 0x81100001u}) {
    EXPECT_EQ(MCardPinError(other), std::nullopt) << std::hex << other;
  }
}

TEST(OmnikeyMessages, EveryCodeWithATextOfItsOwn) {
  for (const VendorText& row : kOmnikeyTexts) {
    EXPECT_TRUE(IsOmnikeyResult(row.code)) << std::hex << row.code;
    EXPECT_EQ(Utf16ToUtf8(OmnikeyMessage(row.code, Language::English)), row.english)
        << std::hex << row.code;
    EXPECT_EQ(Utf16ToUtf8(OmnikeyMessage(row.code, Language::Russian)), row.russian)
        << std::hex << row.code;
  }
}

TEST(OmnikeyMessages, OtherCodesShowTheirNumber) {
  // The number is the full code in eight upper-case digits, so 0x8110000A ends in "8110000A" even
  // though its neighbours 0x81100000 to 0x81100002 have texts.
  EXPECT_EQ(Utf16ToUtf8(OmnikeyMessage(0x81F00000, Language::English)),
            "OMNIKEY API error 81F00000");
  EXPECT_EQ(Utf16ToUtf8(OmnikeyMessage(0x8110000A, Language::Russian)),
            "Ошибка OMNIKEY API 8110000A");
}

TEST(OmnikeyMessages, TheLibrarysOwnCodesHaveHighByte81) {
  // Only the high byte decides, so the first and last values under 0x81 belong and 0x82000000 does
  // not. 0x00000081 catches a test that looks at the wrong end of the number.
  const std::pair<std::uint32_t, bool> cases[] = {
      {0x81000000, true},  {0x81FFFFFF, true},  {0x81100001, true},
      {0x80100069, false}, {0x82000000, false}, {0x00000081, false},
  };
  for (const auto& [code, own] : cases) EXPECT_EQ(IsOmnikeyResult(code), own) << std::hex << code;
}

TEST(OmnikeyMessages, TheErrorCarriesTheLibrarysResult) {
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const COmnikeyException e(0x81300001);
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x81300001u);
    EXPECT_EQ(e.GetSource(), u"Omnikey");
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Ошибка в протоколе взаимодействия с картой");
  }
  ScopedThreadLocale en("en_US.UTF-8");
  const COmnikeyException e(0x81F00000);
  EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "OMNIKEY API error 81F00000");
}

TEST(OmnikeyMessages, PinRefusalsBecomeCodedErrors) {
  EXPECT_EQ(OmnikeyPinError(kOmnikeyWrongPin), CodedError::AccessCodeIncorrect);
  EXPECT_EQ(OmnikeyPinError(kOmnikeyPinBlocked), CodedError::AccessCodeBlocked);
  // The last value is the other family's invalid PIN code, so each mapping has to stay within its
  // own family.
  for (std::uint32_t other : {0u, 0x81100000u, 0x81300001u, 0xA0100877u}) {
    EXPECT_EQ(OmnikeyPinError(other), std::nullopt) << std::hex << other;
  }
}

}  // namespace
}  // namespace pcsc1c
