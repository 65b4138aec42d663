/*
 * Checks the texts, codes and sources of the storage-card and Mifare errors. The two text
 * functions take the language as an argument and are compared with tables; the exception classes
 * take it from the thread's locale, so those tests set a ScopedThreadLocale before building one. A
 * storage error carries the source its raiser passes in, while a Mifare error is given none and
 * reports its own class.
 */
#include <gtest/gtest.h>

#include "cards/contactless/contactless_errors.h"
#include "common/utf.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;

struct Text {
  std::int32_t code;
  const char* english;
  const char* russian;
};

// Codes 0 to 12 have texts of their own. The rows for 13 and -1 lie just outside that range on
// either side and must give the numbered fallback, sign included, instead of reading past a table.
constexpr Text kStorageTexts[] = {
    {0, "Invalid 'Le' in command", "Недопустимое значение 'Le' в команде"},
    {1, "Memory failure, unsuccessfull writing or address does not exist",
     "Ошибка доступа к памяти или несуществующий адрес"},
    {2, "Command is incompatible", "Несовместимая команда"},
    {3, "Reference key is not usable", "Указанный ключ не может быть использован"},
    {4, "Command is not allowed", "Команда не разрешена"},
    {5, "Invalid key number", "Неправильный номер ключа"},
    {6, "Invalid key length", "Неправильная длина ключа"},
    {7, "Card key is not supported", "Ключ карты не поддерживается"},
    {8, "Reader key is not supported", "Ключ ридера не поддерживается"},
    {9, "Plain transmission is not supported", "Передача данных без шифрования не поддерживается"},
    {10, "Secured transmission is not supported",
     "Передача данных с шифрованием не поддерживается"},
    {11, "Volatile memory is not available", "Энергозависимая память недоступна"},
    {12, "Nonvolatile memory is not available", "Энергонезависимая память недоступна"},
    {13, "Unknown error 13", "Неизвестная ошибка 13"},
    {-1, "Unknown error -1", "Неизвестная ошибка -1"},
};

// The same small numbers mean something else here than in the storage table: 1 is a bad value
// block, not a memory failure. A code is thus meaningful only together with its error class.
constexpr Text kMifareTexts[] = {
    {0, "Direct writes to T-blocks disallowed for safety reasons",
     "В целях предотвращения повреждения карты прямая запись в T-блоки запрещена"},
    {1, "Invalid V-block format", "Неправильный формат V-блока"},
    {2, "Unknown error 2", "Неизвестная ошибка 2"},
    {-7, "Unknown error -7", "Неизвестная ошибка -7"},
};

TEST(ContactlessErrors, StorageTextsByCodeInBothLanguages) {
  for (const Text& t : kStorageTexts) {
    EXPECT_EQ(Utf16ToUtf8(Pcsc20ClErrorText(t.code, Language::English)), t.english) << t.code;
    EXPECT_EQ(Utf16ToUtf8(Pcsc20ClErrorText(t.code, Language::Russian)), t.russian) << t.code;
  }
}

TEST(ContactlessErrors, MifareTextsByCodeInBothLanguages) {
  for (const Text& t : kMifareTexts) {
    EXPECT_EQ(Utf16ToUtf8(MifareErrorText(t.code, Language::English)), t.english) << t.code;
    EXPECT_EQ(Utf16ToUtf8(MifareErrorText(t.code, Language::Russian)), t.russian) << t.code;
  }
}

TEST(ContactlessErrors, StorageErrorCarriesFailCodeTheRaisersSourceAndTheThreadsLanguage) {
  {
    // The inner block ends this locale's scope before the German one begins, so the two do not
    // overlap.
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const CPCSC20CLException e(Pcsc20ClError::InvalidKeyLength, kMifareSource);
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Неправильная длина ключа");
    EXPECT_EQ(e.GetSource(), u"PCSCCard_Mifare");
    // GetCode gives the general failure value 0x80004005 whatever went wrong; the specific reason,
    // 6 here, is found through GetFamilyCode.
    EXPECT_EQ(e.GetCode(), ToHResult(0x80004005));
    EXPECT_EQ(e.GetFamilyCode(), 6);
  }
  // There are texts for Russian and English, and a locale that is neither gets English. The code
  // is also passed as a plain number here, not as an enumerator.
  ScopedThreadLocale de("de_DE.UTF-8");
  const CPCSC20CLException e(0, kPcsc20ClSource);
  EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Invalid 'Le' in command");
  EXPECT_EQ(e.GetSource(), u"PCSCCard_PCSC20_CL");
}

TEST(ContactlessErrors, MifareErrorAlwaysComesFromTheMifareClass) {
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const CMifareException e(MifareError::InvalidValueBlock);
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Неправильный формат V-блока");
  }
  ScopedThreadLocale en("en_US.UTF-8");
  const CMifareException e(MifareError::TrailerWriteRefused);
  EXPECT_EQ(Utf16ToUtf8(e.GetDescription()),
            "Direct writes to T-blocks disallowed for safety reasons");
  EXPECT_EQ(e.GetSource(), u"PCSCCard_Mifare");
  EXPECT_EQ(e.GetCode(), ToHResult(0x80004005));
  EXPECT_EQ(e.GetFamilyCode(), 0);
}

// Hosts see these strings as the error's source, so they must stay exact. MemCard has its own
// name, distinct from the Pcsc20Cl name that it extends.
TEST(ContactlessErrors, EachClassHasItsOwnSource) {
  EXPECT_EQ(std::u16string(SourceOf(ContactlessClass::Pcsc20Cl)), u"PCSCCard_PCSC20_CL");
  EXPECT_EQ(std::u16string(SourceOf(ContactlessClass::MemCard)), u"PCSCCard_PCSC20_CL_MemCard");
  EXPECT_EQ(std::u16string(SourceOf(ContactlessClass::Mifare)), u"PCSCCard_Mifare");
  EXPECT_EQ(std::u16string(SourceOf(ContactlessClass::MifareUl)), u"PCSCCard_MifareUL");
}

}  // namespace
}  // namespace pcsc1c
