#include <winscard.h>

#include <cerrno>
#include <set>
#include <cstring>
#include <thread>

#include "errors/catalogue.h"
#include "errors/checks.h"
#include "errors/exceptions.h"
#include "errors/language.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;

std::string Description(const ICOMSrvException& e) { return Utf16ToUtf8(e.GetDescription()); }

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

TEST(ThreadLanguage, RecognisesRussianLocaleNamesOnly) {
  for (const char* name : {"ru", "ru_RU", "ru_RU.UTF-8", "ru_UA@latin", "ru.KOI8-R"}) {
    EXPECT_TRUE(IsRussianLocaleName(name)) << name;
  }
  for (const char* name : {"", "C", "POSIX", "en_US.UTF-8", "run", "rue_ES", "de_RU"}) {
    EXPECT_FALSE(IsRussianLocaleName(name)) << name;
  }
  EXPECT_FALSE(IsRussianLocaleName(nullptr));
}

TEST(CodedException, CarriesTheCatalogueTextOfTheRaisingThread) {
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    const CCodedException e(4, u"PCSCCard");
    EXPECT_EQ(Description(e), "Не было выполнено подключение к карте");
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80004005u);
    EXPECT_EQ(e.GetSource(), u"PCSCCard");
    EXPECT_EQ(e.GetLibraryCode(), 4);
  }
  for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8"}) {
    ScopedThreadLocale other(name);
    EXPECT_EQ(Description(CCodedException(4, u"PCSCCard")), "Card was not connected") << name;
  }
}

TEST(CodedException, TwoThreadsRaiseTheSameErrorInTheirOwnLanguages) {
  std::string russian, english;
  auto raise = [](const char* locale, std::string& out) {
    ScopedThreadLocale scoped(locale);
    // Many rounds, so the threads really overlap.
    for (int i = 0; i < 2000; ++i) out = Description(CCodedException(5, u"PCSCCard"));
  };
  std::thread a(raise, "ru_RU.UTF-8", std::ref(russian));
  std::thread b(raise, "en_US.UTF-8", std::ref(english));
  a.join();
  b.join();
  EXPECT_EQ(russian, "Не в транзакции");
  EXPECT_EQ(english, "Not in transaction");
}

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

TEST(Catalogue, EveryCodeHasDistinctTextsInBothLanguages) {
  std::set<std::u16string> english, russian;
  for (std::int32_t code = 0; code <= 20; ++code) {
    english.insert(CatalogueText(code, Language::English));
    russian.insert(CatalogueText(code, Language::Russian));
  }
  EXPECT_EQ(english.size(), 21u);
  EXPECT_EQ(russian.size(), 21u);
}

TEST(SystemException, WrapsSystemErrorNumbersAndKeepsResultCodes) {
  struct Case {
    std::int64_t input;
    std::uint32_t code;
  };
  const Case cases[] = {
      {5, 0x80070005u},       {0xFFFF, 0x8007FFFFu}, {0, 0u},
      {-3, 0xFFFFFFFDu},      {0x10000, 0x10000u},   {0x8010001D, 0x8010001Du},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(CSystemException(c.input, u"X").GetCode()), c.code)
        << c.input;
  }
}

TEST(SystemException, DescriptionsComeFromThePlatformTables) {
  EXPECT_EQ(Description(CSystemException(EACCES, u"X")), std::strerror(EACCES));
  const CPCSCException pcsc(0x8010001D);
  EXPECT_EQ(pcsc.GetSource(), u"SCard");
  EXPECT_EQ(static_cast<std::uint32_t>(pcsc.GetCode()), 0x8010001Du);
  EXPECT_EQ(Description(pcsc), pcsc_stringify_error(static_cast<LONG>(0x8010001D)));
  EXPECT_FALSE(pcsc.GetDescription().empty());
  // A code no table knows gives an empty description, not garbage.
  EXPECT_TRUE(CSystemException(CSystemException::ResultCode{}, ToHResult(0x87654321), u"X")
                  .GetDescription()
                  .empty());
}

TEST(Checks, RaiseOnlyOnFailure) {
  EXPECT_NO_THROW(CheckSCardResult(0));
  try {
    CheckSCardResult(static_cast<LONG>(0x80100009));
    FAIL() << "no error raised";
  } catch (const CPCSCException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80100009u);
    EXPECT_EQ(e.GetSource(), u"SCard");
  }

  EXPECT_NO_THROW(CheckHResult(kOk, u"X"));
  EXPECT_NO_THROW(CheckHResult(kFalse, u"X"));
  try {
    CheckHResult(kOutOfMemory, u"Registry");
    FAIL() << "no error raised";
  } catch (const CSystemException& e) {
    EXPECT_EQ(e.GetCode(), kOutOfMemory);
    EXPECT_EQ(e.GetSource(), u"Registry");
  }

  EXPECT_NO_THROW(CheckWin32Bool(true, u"X"));
  errno = ENOENT;
  try {
    CheckWin32Bool(false, u"Window");
    FAIL() << "no error raised";
  } catch (const CSystemException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80070000u | ENOENT);
    EXPECT_EQ(e.GetSource(), u"Window");
  }
}

TEST(Exceptions, CopiesAreIndependent) {
  CCodedException original(0, u"Hex2Bin");
  CCodedException copy = original;
  EXPECT_EQ(copy.GetDescription(), original.GetDescription());
  EXPECT_EQ(copy.GetSource(), u"Hex2Bin");
  EXPECT_EQ(copy.GetCodedMessage(9), u"Operation is not supported");
  EXPECT_EQ(copy.GetLibraryCode(), 9);
  EXPECT_EQ(original.GetLibraryCode(), 0);
}

}  // namespace
}  // namespace pcsc1c
