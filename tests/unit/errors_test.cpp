/*
 * Checks the way from an error number to an exception and its text. The library's own codes take
 * their text from the catalogue, while system, result and PC/SC codes take theirs from the system
 * messages, each in English or Russian. An exception picks the language from the raising thread's
 * locale, so those tests put a scoped locale around the throw site; the table tests pass the
 * language directly and need none. The check helpers are tested last, since they join the parts: a
 * failed call's result or errno goes in and a typed exception comes out.
 */
#include <winscard.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>

#include "errors/catalogue.h"
#include "errors/checks.h"
#include "errors/exceptions.h"
#include "errors/language.h"
#include "errors/system_errors.h"
#include "errors/system_message.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;

// Converts to UTF-8 so that descriptions compare with plain string literals and print readably
// when a test fails.
std::string Description(const ICOMSrvException& e) { return Utf16ToUtf8(e.GetDescription()); }

// Each block's locale is put back when its scope ends, so the cases do not affect one another and
// their order is free.
TEST(ThreadLanguage, FollowsTheThreadLocaleWithTheGlobalOneAsFallback) {
  EXPECT_EQ(ThreadLanguage(), Language::English);  // the process runs in "C"
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    EXPECT_EQ(ThreadLanguage(), Language::Russian);
  }
  {
    ScopedThreadLocale ua("ru_UA.UTF-8");  // any Russian sublanguage
    EXPECT_EQ(ThreadLanguage(), Language::Russian);
  }
  {
    ScopedThreadLocale de("de_DE.UTF-8");
    EXPECT_EQ(ThreadLanguage(), Language::English);
  }
}

// The language part must be exactly "ru": it may end the name or be followed by a separator such
// as '_', '.' or '@'.
TEST(ThreadLanguage, RecognisesRussianLocaleNamesOnly) {
  for (const char* name : {"ru", "ru_RU", "ru_RU.UTF-8", "ru_UA@latin", "ru.KOI8-R"}) {
    EXPECT_TRUE(IsRussianLocaleName(name)) << name;
  }
  // "run" and "rue_ES" begin with "ru" but go on with another letter, and "de_RU" has the country
  // Russia with the language German. A plain prefix test or a search for "RU" would wrongly accept
  // some of these.
  for (const char* name : {"", "C", "POSIX", "en_US.UTF-8", "run", "rue_ES", "de_RU"}) {
    EXPECT_FALSE(IsRussianLocaleName(name)) << name;
  }
  // A null name is a valid question with the answer no, so callers need not test the pointer
  // first.
  EXPECT_FALSE(IsRussianLocaleName(nullptr));
}

TEST(CodedException, CarriesTheCatalogueTextOfTheRaisingThread) {
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const CCodedException e(4, u"PCSCCard");
    EXPECT_EQ(Description(e), "Не было выполнено подключение к карте");
    // The result code is the general failure value whatever the library code is; the 4 survives
    // only in GetLibraryCode. The cast is there because the result code is signed while the
    // expected literal is unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80004005u);
    EXPECT_EQ(e.GetSource(), u"PCSCCard");
    EXPECT_EQ(e.GetLibraryCode(), 4);
  }
  // Languages other than Russian fall back to English; there is no attempt to find a German text.
  for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8"}) {
    ScopedThreadLocale other(name);
    EXPECT_EQ(Description(CCodedException(4, u"PCSCCard")), "Card was not connected") << name;
  }
}

// Guards against the language or the text being kept in state shared by the threads. If one
// thread's choice leaked into the other, a string would end up in the wrong language.
TEST(CodedException, TwoThreadsRaiseTheSameErrorInTheirOwnLanguages) {
  std::string russian, english;
  auto raise = [](const char* locale, std::string& out) {
    // The locale must be set inside the thread function, because it applies to the calling thread
    // alone; set in the test body it would not reach the new threads.
    ScopedThreadLocale scoped(locale);
    // Many rounds, so the threads really overlap.
    for (int i = 0; i < 2000; ++i) out = Description(CCodedException(5, u"PCSCCard"));
  };
  // std::thread copies its arguments, so std::ref is needed to let the thread write into the
  // string declared here. Each thread has a string of its own, which is why no lock is used.
  std::thread a(raise, "ru_RU.UTF-8", std::ref(russian));
  std::thread b(raise, "en_US.UTF-8", std::ref(english));
  // Both joins must come before the comparisons: until then the threads may still be writing the
  // strings.
  a.join();
  b.join();
  EXPECT_EQ(russian, "Не в транзакции");
  EXPECT_EQ(english, "Not in transaction");
}

// Codes 0 to 20 have texts. The cases 21 and -1 lie just outside either end and must produce the
// fallback with the number in signed decimal, not read past the table.
TEST(Catalogue, TableEndsAndUnknownCodes) {
  struct Case {
    std::int32_t code;
    const char* english;
    const char* russian;
  };
  const Case cases[] = {
      {0, "Invalid parameter", "Недопустимый параметр"},
      {3, "Invalid data", "Неверный данные"},
      {8, "Requested operation requires additional DLL that is missing",
       "Для выполнения операции требуется дополнительная DLL, которая отсутствует."},
      {20, "Wrong file type", "Неверный тип файла"},
      {21, "Unknown error 21", "Неизвестная ошибка 21"},
      {-1, "Unknown error -1", "Неизвестная ошибка -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(CatalogueText(c.code, Language::English)), c.english) << c.code;
    EXPECT_EQ(Utf16ToUtf8(CatalogueText(c.code, Language::Russian)), c.russian) << c.code;
  }
}

// A set drops repeats, so 21 codes leave 21 entries only if no two codes share a text within a
// language.
TEST(Catalogue, EveryCodeHasDistinctTextsInBothLanguages) {
  std::set<std::u16string> english, russian;
  for (std::int32_t code = 0; code <= 20; ++code) {
    english.insert(CatalogueText(code, Language::English));
    russian.insert(CatalogueText(code, Language::Russian));
  }
  EXPECT_EQ(english.size(), 21u);
  EXPECT_EQ(russian.size(), 21u);
}

// Numbers from 1 to 0xFFFF are taken as system errors and placed under 0x80070000, so 5 becomes
// 0x80070005. Zero stays success, and 0x10000, the first value past that range, is kept as it is.
// Negative input keeps its low 32 bits: -3 gives 0xFFFFFFFD.
TEST(SystemException, WrapsSystemErrorNumbersAndKeepsResultCodes) {
  struct Case {
    // 64 bits hold both forms a caller may pass: a negative number and an unsigned result code
    // such as 0x8010001D, which would not fit a signed 32-bit value.
    std::int64_t input;
    std::uint32_t code;
  };
  const Case cases[] = {
      {5, 0x80070005u},  {0xFFFF, 0x8007FFFFu}, {0, 0u},
      {-3, 0xFFFFFFFDu}, {0x10000, 0x10000u},   {0x8010001D, 0x8010001Du},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(CSystemException(c.input, u"X").GetCode()), c.code)
        << c.input;
  }
}

TEST(SystemException, DescriptionIsInTheRaisingThreadsLanguage) {
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    EXPECT_EQ(Description(CSystemException(kErrorOutOfMemory, u"X")),
              "Недостаточно ресурсов памяти для завершения операции.");
    // The caller gives only the code; the exception fills in the source "SCard" by itself.
    const CPCSCException pcsc(0x8010001D);
    EXPECT_EQ(pcsc.GetSource(), u"SCard");
    EXPECT_EQ(static_cast<std::uint32_t>(pcsc.GetCode()), 0x8010001Du);
    EXPECT_EQ(Description(pcsc), "Диспетчер ресурсов смарт-карт не запущен.");
  }
  // Ukrainian is listed to show that it is the locale's language that decides, and that a related
  // language or the same script does not count as Russian.
  for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8", "uk_UA.UTF-8"}) {
    ScopedThreadLocale other(name);
    EXPECT_EQ(Description(CSystemException(kErrorOutOfMemory, u"X")),
              "Not enough memory resources are available to complete this operation.")
        << name;
    EXPECT_EQ(Description(CPCSCException(0x8010001D)),
              "The Smart card resource manager is not running.")
        << name;
  }
}

// Covers the kinds of code that can reach a user: system errors wrapped as 0x8007nnnn, general COM
// results, PC/SC results and plain success. In the wrapped form the low 16 bits are the error
// number, so 0x80070057 is error 87.
TEST(SystemMessages, WindowsGenericAndPcscCodesInBothLanguages) {
  struct Case {
    std::uint32_t code;
    const char* english;
    const char* russian;
  };
  const Case cases[] = {
      // Not the errno texts of the same numbers ("Bad address", "Input/output error").
      {0x8007000E, "Not enough memory resources are available to complete this operation.",
       "Недостаточно ресурсов памяти для завершения операции."},
      {0x80070005, "Access is denied.", "Отказано в доступе."},
      {0x80070002, "The system cannot find the file specified.",
       "Не удается найти указанный файл."},
      {0x80070006, "The handle is invalid.", "Неверный дескриптор."},
      {0x80070008, "Not enough memory resources are available to process this command.",
       "Недостаточно ресурсов памяти для обработки этой команды."},
      {0x80070057, "The parameter is incorrect.", "Параметр задан неверно."},
      {0x8007006D, "The pipe has been ended.", "Канал был закрыт."},
      {0x8007007E, "The specified module could not be found.", "Не найден указанный модуль."},
      {0x8007007F, "The specified procedure could not be found.",
       "Не найдена указанная процедура."},
      {0x800700C1, "%1 is not a valid Win32 application.", "%1 не является приложением Win32."},
      {0x80070578, "Invalid window handle.", "Недопустимый дескриптор окна."},
      {0x800706B5, "The interface is unknown.", "Неизвестный интерфейс."},
      {0x8007001F, "A device attached to the system is not functioning.",
       "Присоединенное к системе устройство не работает."},
      {0x00000000, "The operation completed successfully.", "Операция успешно завершена."},
      {0x80004001, "Not implemented", "Не реализовано"},
      {0x80004005, "Unspecified error", "Неопознанная ошибка"},
      {0x80040111, "ClassFactory cannot supply requested class",
       "Фабрика класса не может предоставить запрошенный класс"},
      {0x80100001, "An internal consistency check failed.",
       "Внутренняя проверка согласованности завершилась неудачей."},
      {0x8010001D, "The Smart card resource manager is not running.",
       "Диспетчер ресурсов смарт-карт не запущен."},
      {0x8010001F, "An unexpected card error has occurred.",
       "Произошла непредвиденная ошибка смарт-карты."},
      {0x80100069,
       "The smart card has been removed, so that further communication is not possible.",
       "Смарт-карта извлечена, дальнейший обмен данными с ней невозможен."},
      {0x8010006F, "No PIN was presented to the smart card.",
       "Смарт-карте не был предъявлен PIN-код."},
  };
  // The row for 0x800700C1 expects "%1" to come through unchanged: the texts are returned as
  // stored, with no values inserted. A caller must therefore not use them as format strings.
  for (const auto& c : cases) {
    const HRESULT code = ToHResult(c.code);
    EXPECT_EQ(Utf16ToUtf8(SystemMessageText(code, Language::English)), c.english)
        << std::hex << c.code;
    EXPECT_EQ(Utf16ToUtf8(SystemMessageText(code, Language::Russian)), c.russian)
        << std::hex << c.code;
  }
}

// The fallback prints the whole 32-bit code as a signed decimal, not just its low word: 0x8007FFFF
// reads as -2146959361 and not as 65535. For 0x87654321, which is 2271560481 unsigned, subtracting
// 4294967296 gives -2023406815.
TEST(SystemMessages, CodesWithoutATextReadAsUnknownErrors) {
  struct Case {
    std::uint32_t code;
    // Kept as text so that the expected message is built without repeating the number formatting
    // under test.
    const char* number;
  };
  const Case cases[] = {
      {0x87654321, "-2023406815"},
      {0x8007FFFF, "-2146959361"},  // a Windows error number no table has
      {0x801000FF, "-2146434817"},  // a PC/SC code pcsc-lite does not define
      // Small positive results are not catalogue codes: 4 is not "Card was not connected".
      {4, "4"},
      {0x7FFFFFFF, "2147483647"},
  };
  for (const auto& c : cases) {
    const HRESULT code = ToHResult(c.code);
    EXPECT_EQ(Utf16ToUtf8(SystemMessageText(code, Language::English)),
              std::string("Unknown error ") + c.number);
    EXPECT_EQ(Utf16ToUtf8(SystemMessageText(code, Language::Russian)),
              std::string("Неизвестная ошибка ") + c.number);
  }
  // The result-code form of the exception reads the same.
  EXPECT_EQ(
      Description(CSystemException(CSystemException::ResultCode{}, ToHResult(0x87654321), u"X")),
      "Unknown error -2023406815");
}

// Matches the start of the fallback message in both languages, since the number after it varies. A
// change to the fallback wording must be made here too, or the tests that use this would stop
// noticing absent texts.
bool IsUnknownText(const std::u16string& text) {
  return text.starts_with(u"Unknown error ") || text.starts_with(u"Неизвестная ошибка ");
}

// Looks for one character in the Unicode range U+0400 to U+04FF. One is enough, so a Russian text
// may still contain Latin words such as "PIN".
bool HasCyrillic(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char16_t c) { return c >= 0x0400 && c <= 0x04FF; });
}

// The codes are named through the constants of winscard.h, so the texts are checked against the
// values the PC/SC header really gives them.
TEST(SystemMessages, EveryPcscResultHasBothTexts) {
  const LONG codes[] = {
      SCARD_F_INTERNAL_ERROR,
      SCARD_E_CANCELLED,
      SCARD_E_INVALID_HANDLE,
      SCARD_E_INVALID_PARAMETER,
      SCARD_E_INVALID_TARGET,
      SCARD_E_NO_MEMORY,
      SCARD_F_WAITED_TOO_LONG,
      SCARD_E_INSUFFICIENT_BUFFER,
      SCARD_E_UNKNOWN_READER,
      SCARD_E_TIMEOUT,
      SCARD_E_SHARING_VIOLATION,
      SCARD_E_NO_SMARTCARD,
      SCARD_E_UNKNOWN_CARD,
      SCARD_E_CANT_DISPOSE,
      SCARD_E_PROTO_MISMATCH,
      SCARD_E_NOT_READY,
      SCARD_E_INVALID_VALUE,
      SCARD_E_SYSTEM_CANCELLED,
      SCARD_F_COMM_ERROR,
      SCARD_F_UNKNOWN_ERROR,
      SCARD_E_INVALID_ATR,
      SCARD_E_NOT_TRANSACTED,
      SCARD_E_READER_UNAVAILABLE,
      SCARD_P_SHUTDOWN,
      SCARD_E_PCI_TOO_SMALL,
      SCARD_E_READER_UNSUPPORTED,
      SCARD_E_DUPLICATE_READER,
      SCARD_E_CARD_UNSUPPORTED,
      SCARD_E_NO_SERVICE,
      SCARD_E_SERVICE_STOPPED,
      SCARD_E_UNEXPECTED,
      SCARD_E_UNSUPPORTED_FEATURE,
      SCARD_E_ICC_INSTALLATION,
      SCARD_E_ICC_CREATEORDER,
      SCARD_E_DIR_NOT_FOUND,
      SCARD_E_FILE_NOT_FOUND,
      SCARD_E_NO_DIR,
      SCARD_E_NO_FILE,
      SCARD_E_NO_ACCESS,
      SCARD_E_WRITE_TOO_MANY,
      SCARD_E_BAD_SEEK,
      SCARD_E_INVALID_CHV,
      SCARD_E_UNKNOWN_RES_MNG,
      SCARD_E_NO_SUCH_CERTIFICATE,
      SCARD_E_CERTIFICATE_UNAVAILABLE,
      SCARD_E_NO_READERS_AVAILABLE,
      SCARD_E_COMM_DATA_LOST,
      SCARD_E_NO_KEY_CONTAINER,
      SCARD_E_SERVER_TOO_BUSY,
      SCARD_W_UNSUPPORTED_CARD,
      SCARD_W_UNRESPONSIVE_CARD,
      SCARD_W_UNPOWERED_CARD,
      SCARD_W_RESET_CARD,
      SCARD_W_REMOVED_CARD,
      SCARD_W_SECURITY_VIOLATION,
      SCARD_W_WRONG_CHV,
      SCARD_W_CHV_BLOCKED,
      SCARD_W_EOF,
      SCARD_W_CANCELLED_BY_USER,
      SCARD_W_CARD_NOT_AUTHENTICATED,
  };
  std::set<std::u16string> english;
  for (const LONG code : codes) {
    // LONG is wider than 32 bits on some platforms, where these codes are positive, and 32 bits on
    // others, where they are negative. Going through an unsigned 32-bit value gives the same
    // result code on both.
    const HRESULT hr = ToHResult(static_cast<std::uint32_t>(code));
    const std::u16string en = SystemMessageText(hr, Language::English);
    const std::u16string ru = SystemMessageText(hr, Language::Russian);
    EXPECT_FALSE(IsUnknownText(en)) << std::hex << code;
    // A Russian text stored in the English column would pass the check above, so the script is
    // tested as well.
    EXPECT_FALSE(HasCyrillic(en)) << std::hex << code;
    EXPECT_TRUE(HasCyrillic(ru)) << std::hex << code;
    // Only the English texts are collected; the count below uses them to find two codes that share
    // one text.
    english.insert(en);
  }
  // One value has two names in pcsc-lite; every other code has a text of its own.
  EXPECT_EQ(english.size(), std::size(codes) - 1);
}

// The numbers are plain Windows errors in decimal. FromSystemError wraps them first, so 1400,
// which is 0x578, is looked up as 0x80070578.
TEST(SystemMessages, WindowsErrorsTheLibraryRaisesHaveBothTexts) {
  for (const std::uint32_t error :
       {2u, 5u, 6u, 8u, 14u, 31u, 87u, 109u, 126u, 127u, 193u, 1400u, 1717u}) {
    const HRESULT hr = CSystemException::FromSystemError(error);
    EXPECT_FALSE(IsUnknownText(SystemMessageText(hr, Language::English))) << error;
    EXPECT_TRUE(HasCyrillic(SystemMessageText(hr, Language::Russian))) << error;
  }
}

// Several errno values may share one Windows error, as ENOMEM and EAGAIN do with 8, so the mapping
// cannot be reversed. Numbers with no closer match, including the invalid -1, become 31, and 0
// stays 0 so that success is not turned into an error.
TEST(SystemErrors, ErrnoBecomesTheNearestWindowsError) {
  struct Case {
    int error;
    std::uint32_t windows;
  };
  const Case cases[] = {
      {0, 0},     {ENOMEM, 8},  {EAGAIN, 8}, {EACCES, 5},  {EPERM, 5},
      {EBADF, 6}, {EINVAL, 87}, {ENOENT, 2}, {EPIPE, 109}, {ETIMEDOUT, 1460},
      {EDOM, 31}, {EXDEV, 31},  {-1, 31},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32ErrorFromErrno(c.error), c.windows) << c.error;
  }
}

TEST(Checks, RaiseOnlyOnFailure) {
  EXPECT_NO_THROW(CheckSCardResult(0));
  try {
    CheckSCardResult(static_cast<LONG>(0x80100009));
    // Reached only if the check returned normally; without it a check that never raises would pass
    // unnoticed.
    FAIL() << "no error raised";
  } catch (const CPCSCException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80100009u);
    EXPECT_EQ(e.GetSource(), u"SCard");
  }

  EXPECT_NO_THROW(CheckHResult(kOk, u"X"));
  // kFalse is a success code although it is not zero, so the check has to look for failure and not
  // simply for a value other than kOk.
  EXPECT_NO_THROW(CheckHResult(kFalse, u"X"));
  try {
    CheckHResult(kOutOfMemory, u"Registry");
    FAIL() << "no error raised";
  } catch (const CSystemException& e) {
    EXPECT_EQ(e.GetCode(), kOutOfMemory);
    EXPECT_EQ(e.GetSource(), u"Registry");
  }

  EXPECT_NO_THROW(CheckWin32Bool(true, u"X"));
  // The errno is raised as its Windows error: EACCES is 13, access denied is 5.
  errno = EACCES;
  try {
    // The check reads errno when it is called, so nothing that might change errno may come between
    // the failing call and this one.
    CheckWin32Bool(false, u"Window");
    FAIL() << "no error raised";
  } catch (const CSystemException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80070005u);
    EXPECT_EQ(e.GetSource(), u"Window");
    // No scoped locale is active here, so the description comes in English.
    EXPECT_EQ(Description(e), "Access is denied.");
  }
}

// GetCodedMessage changes the object it is called on, which makes it a good probe for shared
// state: if the copy and the original shared their data, the original would report 9 as well.
TEST(Exceptions, CopiesAreIndependent) {
  CCodedException original(0, u"Hex2Bin");
  CCodedException copy = original;
  // Must come before the GetCodedMessage call, while both objects still stand for code 0.
  EXPECT_EQ(copy.GetDescription(), original.GetDescription());
  EXPECT_EQ(copy.GetSource(), u"Hex2Bin");
  // Returns the text for code 9 and also makes 9 the copy's library code, as the next check shows.
  EXPECT_EQ(copy.GetCodedMessage(9), u"Operation is not supported");
  EXPECT_EQ(copy.GetLibraryCode(), 9);
  EXPECT_EQ(original.GetLibraryCode(), 0);
}

}  // namespace
}  // namespace pcsc1c
