/*
 * Runs two-byte status words through the common, key-loading and authentication maps and checks
 * which error each one becomes. Judge folds the result of CheckStatusWord into text plus source,
 * and the table-driven tests compare that with their rows. The last two tests cover which reader
 * family repeats a refused authentication and which source name each raising class puts on its
 * errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "cards/contactless/storage_status_words.h"

namespace pcsc1c {
namespace {

// What a status word came to: "ok", "coded N" or "storage N", and the source.
struct Outcome {
  std::string error;
  std::u16string source;
};

// The storage handler stands first, so an exception that fits both handlers is reported by its
// family code, not its library code. Any other exception type escapes and fails the running test.
Outcome Judge(const StatusWordMap& map, std::uint16_t sw) {
  try {
    CheckStatusWord(map, sw);
    return {"ok", {}};
  } catch (const CPCSC20CLException& e) {
    return {"storage " + std::to_string(e.GetFamilyCode()), e.GetSource()};
  } catch (const CCodedException& e) {
    return {"coded " + std::to_string(e.GetLibraryCode()), e.GetSource()};
  }
}

struct Case {
  std::uint16_t sw;
  const char* error;
};

// Every row of the common table, with words next to the exact ones and the
// first-match points: 63 xx before anything else, 69 85 and 69 87 between
// rows falling to the catch-all.
constexpr Case kStorageCases[] = {
    {0x9000, "ok"},        {0x6300, "coded 11"},  {0x63C1, "coded 11"},  {0x6C00, "storage 0"},
    {0x6C10, "storage 0"}, {0x6581, "storage 1"}, {0x6582, "coded 10"},  {0x6981, "storage 2"},
    {0x6982, "coded 14"},  {0x6983, "coded 14"},  {0x6984, "storage 3"}, {0x6985, "coded 10"},
    {0x6986, "storage 4"}, {0x6987, "coded 10"},  {0x6988, "storage 5"}, {0x6A81, "coded 9"},
    {0x6A82, "coded 15"},  {0x6A83, "coded 10"},  {0x9001, "coded 10"},  {0x0000, "coded 10"},
    {0x6B00, "coded 10"},  {0x6282, "coded 10"},  {0xFFFF, "coded 10"},
};

TEST(StorageStatusWords, EveryRowAndTheCatchAll) {
  // 65 81 is matched as a whole word, since its neighbour 65 82 falls to coded 10, while 6C 00 and
  // 6C 10 both give storage 0.
  const StatusWordMap map = StorageStatusWords(ContactlessClass::Pcsc20Cl);
  for (const Case& c : kStorageCases) {
    const Outcome o = Judge(map, c.sw);
    EXPECT_EQ(o.error, c.error) << std::hex << c.sw;
    // Judge leaves the source empty for an accepted word, so there is a name to compare only after
    // an error.
    if (o.error != "ok") {
      EXPECT_EQ(o.source, u"PCSCCard_PCSC20_CL") << std::hex << c.sw;
    }
  }
}

// Past 90 00 the first byte plays no part.
constexpr Case kLoadKeysCases[] = {
    {0x9000, "ok"},         {0x6382, "storage 7"},  {0x6983, "storage 8"},  {0x6A84, "storage 9"},
    {0x0085, "storage 10"}, {0x6986, "storage 11"}, {0x9087, "storage 12"}, {0x6988, "storage 5"},
    {0x6A89, "storage 6"},  {0x6981, "coded 10"},   {0x6300, "coded 10"},   {0x9001, "coded 10"},
    {0x6C8A, "coded 10"},
};

// The same word can come out differently here than in the common table: 69 81 gives coded 10
// instead of storage 2, and 6C 8A gives coded 10 because 8A has no row, whatever the 6C. 00 85
// still gives storage 10.
TEST(StorageStatusWords, LoadKeysIsJudgedBySw2Alone) {
  const StatusWordMap map = LoadKeysStatusWords(ContactlessClass::Mifare);
  for (const Case& c : kLoadKeysCases) {
    const Outcome o = Judge(map, c.sw);
    EXPECT_EQ(o.error, c.error) << std::hex << c.sw;
    if (o.error != "ok") {
      EXPECT_EQ(o.source, u"PCSCCard_Mifare") << std::hex << c.sw;
    }
  }
}

TEST(StorageStatusWords, AuthenticationRefusalIsAWrongKeyExceptAfterTheScmRepeat) {
  struct AuthCase {
    std::uint16_t sw;
    const char* first;     // the answer that decides at once
    const char* repeated;  // the answer to the SCM second attempt
  };
  // Only 69 83 differs between the two columns: coded 11 at first, then coded 14, as in the common
  // table. 69 82 stays coded 11 in both, though the common table makes it coded 14.
  constexpr AuthCase cases[] = {
      {0x9000, "ok", "ok"},
      {0x6982, "coded 11", "coded 11"},
      {0x6983, "coded 11", "coded 14"},
      {0x6300, "coded 11", "coded 11"},
      {0x6988, "storage 5", "storage 5"},
      {0x6A82, "coded 15", "coded 15"},
      {0x6985, "coded 10", "coded 10"},
  };
  for (const AuthCase& c : cases) {
    EXPECT_EQ(Judge(AuthenticateStatusWords(ContactlessClass::Mifare, false), c.sw).error, c.first)
        << std::hex << c.sw;
    EXPECT_EQ(Judge(AuthenticateStatusWords(ContactlessClass::Mifare, true), c.sw).error,
              c.repeated)
        << std::hex << c.sw;
  }
}

TEST(StorageStatusWords, OnlyScmRepeatsARefusedAuthentication) {
  for (const std::uint16_t sw : {std::uint16_t{0x6982}, std::uint16_t{0x6983}}) {
    EXPECT_TRUE(AuthenticateRepeats(ReaderFamily::SCM, sw)) << std::hex << sw;
    for (const ReaderFamily f : {ReaderFamily::ACS, ReaderFamily::OMNIKEY, ReaderFamily::Other}) {
      EXPECT_FALSE(AuthenticateRepeats(f, sw)) << std::hex << sw;
    }
  }
  // 69 84 borders the two repeating words, and 90 00 shows that a success is not repeated even on
  // SCM.
  for (const std::uint16_t sw :
       std::initializer_list<std::uint16_t>{0x9000, 0x6300, 0x6984, 0x6A82}) {
    EXPECT_FALSE(AuthenticateRepeats(ReaderFamily::SCM, sw)) << std::hex << sw;
  }
}

// 6C 00 raises the storage exception and 69 82 the coded one, so the source is checked on both
// kinds.
TEST(StorageStatusWords, EachRaiserPutsItsOwnSource) {
  const std::pair<ContactlessClass, const char16_t*> raisers[] = {
      {ContactlessClass::Pcsc20Cl, u"PCSCCard_PCSC20_CL"},
      {ContactlessClass::MemCard, u"PCSCCard_PCSC20_CL_MemCard"},
      {ContactlessClass::Mifare, u"PCSCCard_Mifare"},
      {ContactlessClass::MifareUl, u"PCSCCard_MifareUL"},
  };
  for (const auto& [raiser, source] : raisers) {
    EXPECT_EQ(Judge(StorageStatusWords(raiser), 0x6C00).source, source);
    EXPECT_EQ(Judge(StorageStatusWords(raiser), 0x6982).source, source);
    EXPECT_EQ(Judge(LoadKeysStatusWords(raiser), 0x6A89).source, source);
    EXPECT_EQ(Judge(AuthenticateStatusWords(raiser, true), 0x6982).source, source);
  }
}

}  // namespace
}  // namespace pcsc1c
