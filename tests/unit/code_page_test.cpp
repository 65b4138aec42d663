#include "common/code_page.h"

#include <string>
#include <thread>

#include "addin/hex.h"
#include "components/charset.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;

TEST(AnsiCodePage, FollowsTheLocaleLanguageAsWindowsAssignsIt) {
  struct Case {
    const char* locale;
    std::uint32_t codePage;
  };
  const Case cases[] = {
      // Western, and whatever has no code page of its own.
      {"", 1252},
      {"C", 1252},
      {"POSIX", 1252},
      {"C.UTF-8", 1252},
      {"en_US.UTF-8", 1252},
      {"de_DE", 1252},
      {"fr_FR.ISO-8859-1", 1252},
      {"ja_JP.UTF-8", 1252},
      {"ca_ES@valencia", 1252},
      // Cyrillic; the codeset plays no part.
      {"ru", 1251},
      {"ru_RU.UTF-8", 1251},
      {"ru_RU.KOI8-R", 1251},
      {"ru_UA.UTF-8", 1251},
      {"uk_UA.UTF-8", 1251},
      {"be_BY.UTF-8", 1251},
      {"bg_BG.UTF-8", 1251},
      {"mk_MK", 1251},
      {"sr_RS", 1251},
      {"sr_RS.UTF-8", 1251},
      {"kk_KZ.UTF-8", 1251},
      {"ky_KG", 1251},
      {"tt_RU", 1251},
      {"mn_MN", 1251},
      {"uz_UZ@cyrillic", 1251},
      // Only the whole language counts: Rusyn is not Russian.
      {"rue_UA", 1252},
      // Central European, Serbian in Latin letters among them.
      {"cs_CZ.UTF-8", 1250},
      {"hu_HU", 1250},
      {"pl_PL.UTF-8", 1250},
      {"ro_RO", 1250},
      {"sk_SK", 1250},
      {"sl_SI", 1250},
      {"hr_HR", 1250},
      {"sq_AL", 1250},
      {"bs_BA", 1250},
      {"sr_RS@latin", 1250},
      {"sr_RS.UTF-8@latin", 1250},
      {"sr_ME.UTF-8", 1250},
      // The others.
      {"el_GR.UTF-8", 1253},
      {"tr_TR.UTF-8", 1254},
      {"az_AZ", 1254},
      {"uz_UZ", 1254},
      {"he_IL.UTF-8", 1255},
      {"ar_EG.UTF-8", 1256},
      {"fa_IR", 1256},
      {"ur_PK", 1256},
      {"et_EE", 1257},
      {"lv_LV.UTF-8", 1257},
      {"lt_LT", 1257},
      {"vi_VN", 1258},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiCodePageOfLocale(c.locale), c.codePage) << c.locale;
  }
}

TEST(AnsiCodePage, IsTheCallingThreadsOwn) {
  EXPECT_EQ(ThreadAnsiCodePage(), 1252u);  // the process runs in "C"
  {
    ScopedThreadLocale uk("uk_UA.UTF-8");
    EXPECT_EQ(ThreadAnsiCodePage(), 1251u);
    std::uint32_t other = 0;
    std::thread([&] { other = ThreadAnsiCodePage(); }).join();
    EXPECT_EQ(other, 1252u);  // a thread without a locale of its own has the global one
  }
  {
    ScopedThreadLocale el("el_GR.UTF-8");
    EXPECT_EQ(ThreadAnsiCodePage(), 1253u);
  }
  EXPECT_EQ(ThreadAnsiCodePage(), 1252u);
}

std::string Encoded(const std::u16string& text, std::uint32_t codePage) {
  const Bytes bytes = EncodeAnsi(text, codePage);
  return Utf16ToUtf8(Bin2Hex(bytes.data(), bytes.size()));
}

std::u16string Decoded(const std::string& hex, std::uint32_t codePage) {
  const Bytes bytes = Hex2Bin(Utf8ToUtf16(hex));
  return DecodeAnsi(bytes.data(), bytes.size(), codePage);
}

TEST(Charset, EachCodePageHasItsOwnLetters) {
  struct Case {
    std::uint32_t codePage;
    const char16_t* text;
    const char* hex;
  };
  const Case cases[] = {
      {1250, u"łŚő", "B38CF5"},  // Polish, Hungarian
      {1251, u"АЇґ", "C0AFB4"},  // Russian, Ukrainian
      {1252, u"é€", "E980"},
      {1253, u"Ωά", "D9DC"},
      {1254, u"şĞ", "FED0"},
      // Hebrew and Vietnamese letters come out of iconv only when the
      // conversion is flushed: it waits for a combining mark.
      {1255, u"אש", "E0F9"},
      {1256, u"عک", "DA98"},
      {1257, u"žĄ", "FEC0"},
      {1258, u"ưĐ", "FDD0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(c.text, c.codePage), c.hex) << c.codePage;
    EXPECT_EQ(Decoded(c.hex, c.codePage), c.text) << c.codePage;
  }
}

TEST(Charset, LettersOfAnotherScriptBecomeTheDefaultCharacter) {
  EXPECT_EQ(Encoded(u"Ω", 1251), "3F");
  EXPECT_EQ(Encoded(u"Ї", 1253), "3F");
  EXPECT_EQ(Encoded(u"ł", 1252), "3F");
  EXPECT_EQ(Encoded(u"A\U0001F600B", 1250), "413F42");
  // A code page without a table of its own is taken as the Western one.
  EXPECT_EQ(Encoded(u"é", 437), "E9");
  EXPECT_EQ(Encoded(u"é", 0), "E9");
}

TEST(Charset, UndefinedBytesDecodeToTheControlOfTheSameNumber) {
  EXPECT_EQ(Decoded("98", 1251), u"\u0098");
  EXPECT_EQ(Decoded("81", 1253), u"\u0081");
  EXPECT_EQ(Decoded("90", 1252), u"\u0090");
  EXPECT_EQ(Encoded(u"\u0098", 1251), "98");
}

TEST(Charset, ThreadsInDifferentCodePagesConvertAtOnce) {
  std::string ukrainian, greek;
  auto convert = [](const char* locale, std::string& out) {
    ScopedThreadLocale scoped(locale);
    // Many rounds, so the threads overlap while the tables are first built.
    for (int i = 0; i < 200; ++i) out = Encoded(u"ЇΩ", ThreadAnsiCodePage());
  };
  std::thread a(convert, "uk_UA.UTF-8", std::ref(ukrainian));
  std::thread b(convert, "el_GR.UTF-8", std::ref(greek));
  a.join();
  b.join();
  EXPECT_EQ(ukrainian, "AF3F");
  EXPECT_EQ(greek, "3FD9");
}

}  // namespace
}  // namespace pcsc1c
