// End to end: the real pcsc1c binary takes its locale from the environment,
// and the components follow it for message language and 8-bit text; under
// --native through the names the host hands to SetLocale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;

struct LocaleCase {
  const char* name;
  Environment environment;
  std::string cyrillicA;     // hex of the Cyrillic letter А
  std::string decodedC0;     // text of the byte C0
  std::string ownLetter;     // a letter of the locale's own alphabet...
  std::string ownLetterHex;  // ...and its byte
  std::string invalidParameter;
  std::string noService;
  std::string cannotCreate;  // the host's own failure, in the locale's language
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

const std::string kRussianInvalid = "Недопустимый параметр";
const std::string kEnglishInvalid = "Invalid parameter";
const std::string kRussianNoService = "Диспетчер ресурсов смарт-карт не запущен.";
const std::string kEnglishNoService = "The Smart card resource manager is not running.";
const std::string kRussianCannotCreate = "Тип не определен (AddIn.PCSCInfo)";
const std::string kEnglishCannotCreate = "Cannot create component AddIn.PCSCInfo";

class HostLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(HostLocale, DataHelperTextFollowsTheLocaleCodePage) {
  const LocaleCase& c = GetParam();
  const std::string script =
      "h = New(\"AddIn.DataHelper\");\n"
      "h.StringToHexString(a, \"А\"); Message(a);\n"
      "h.HexStringToString(\"C0\", t); Message(t);\n"
      "h.StringToHexString(o, \"" +
      c.ownLetter +
      "\"); Message(o);\n"
      "h.HexStringToString(\"" +
      c.ownLetterHex +
      "\", b); Message(b);\n"
      "h.StringToValue(\"XYZ\", n);\n";
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const ProcessResult r = RunProcess(kHost, OnPath(path, {"-e", script}), {}, c.environment);
    EXPECT_EQ(r.out,
              c.cyrillicA + "\n" + c.decodedC0 + "\n" + c.ownLetterHex + "\n" + c.ownLetter + "\n");
    EXPECT_EQ(r.err, "Error: " + c.invalidParameter + " [Hex2Bin] (0x80004005) at 6:3\n");
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST_P(HostLocale, SystemTextsAreInTheLocaleLanguage) {
  Environment environment = GetParam().environment;
  // No service listens there, so creation fails as it does with pcscd down.
  environment.emplace_back("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm");
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const ProcessResult r =
        RunProcess(kHost, OnPath(path, {"-e", "x = New(\"AddIn.PCSCInfo\"); Message(\"after\");"}),
                   {}, environment);
    EXPECT_EQ(r.out, "");
    // GetClassObject can only answer 0 when the creation fails: the Native
    // API has no way to say why, so the host says it, in the locale's
    // language.
    EXPECT_EQ(r.err, path.options.empty()
                         ? "Error: " + GetParam().noService + " [SCard] (0x8010001D) at 1:5\n"
                         : "Error: " + GetParam().cannotCreate + " [pcsc1c] (0x80040111) at 1:5\n");
    EXPECT_EQ(r.exitCode, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HostLocale,
    ::testing::Values(LocaleCase{"Russian",
                                 {{"LANG", "ru_RU.UTF-8"}},
                                 "C0",
                                 "А",
                                 "Ё",
                                 "A8",
                                 kRussianInvalid,
                                 kRussianNoService,
                                 kRussianCannotCreate},
                      LocaleCase{"English",
                                 {{"LANG", "en_US.UTF-8"}},
                                 "3F",
                                 "À",
                                 "é",
                                 "E9",
                                 kEnglishInvalid,
                                 kEnglishNoService,
                                 kEnglishCannotCreate},
                      LocaleCase{"C",
                                 {{"LANG", "C.UTF-8"}},
                                 "3F",
                                 "À",
                                 "é",
                                 "E9",
                                 kEnglishInvalid,
                                 kEnglishNoService,
                                 kEnglishCannotCreate},
                      // Cyrillic bytes, English messages: only Russian has Russian texts.
                      LocaleCase{"Ukrainian",
                                 {{"LANG", "uk_UA.UTF-8"}},
                                 "C0",
                                 "А",
                                 "Ї",
                                 "AF",
                                 kEnglishInvalid,
                                 kEnglishNoService,
                                 kEnglishCannotCreate},
                      LocaleCase{"Greek",
                                 {{"LANG", "el_GR.UTF-8"}},
                                 "3F",
                                 "ΐ",
                                 "Ω",
                                 "D9",
                                 kEnglishInvalid,
                                 kEnglishNoService,
                                 kEnglishCannotCreate},
                      // As in any C program, LC_ALL wins over LANG.
                      LocaleCase{"LcAllOverLang",
                                 {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}},
                                 "C0",
                                 "А",
                                 "Ё",
                                 "A8",
                                 kRussianInvalid,
                                 kRussianNoService,
                                 kRussianCannotCreate}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace pcsc1c::testing
