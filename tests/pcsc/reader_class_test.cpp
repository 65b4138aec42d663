#include <gtest/gtest.h>

#include "common/utf.h"
#include "pcsc/reader_class.h"

namespace pcsc1c {
namespace {

TEST(ReaderClass, ByNamePrefix) {
  using F = ReaderFamily;
  using M = ReaderModel;
  struct Case {
    const char16_t* name;
    F family;
    M model;
  };
  const Case cases[] = {
      {u"ACS ACR122U PICC Interface 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR128U PICC Interface 00 00", F::ACS, M::AcsAcr128UPicc},
      {u"acs ccid 0", F::ACS, M::AcsCcid},
      {u"ACS CCID USB Reader 00 00", F::ACS, M::AcsCcid},
      {u"ACS ACR38U-CCID 00 00", F::ACS, M::None},
      {u"ACS ACR128U", F::ACS, M::None},  // shorter than the PICC prefix
      {u"OMNIKEY CardMan 5x21-CL 0", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"omnikey cardman 5x21-cl", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"OMNIKEY CardMan 3121 00 00", F::OMNIKEY, M::None},
      {u"SCM Microsystems SCL011 Contactless Reader", F::SCM, M::ScmContactless},
      {u"scm contactless", F::SCM, M::ScmContactless},
      {u"SCM Microsystems SCR3310", F::SCM, M::None},
      {u"SCM CONTACTLESS", F::SCM, M::None},
      {u"AC", F::Other, M::None},
      {u"", F::Other, M::None},
      {u"Gemalto PC Twin Reader", F::Other, M::None},
      {u"АCS", F::Other, M::None},  // Cyrillic А: only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyReader(c.name), (ReaderClass{c.family, c.model})) << Utf16ToUtf8(c.name);
  }
}

TEST(ReaderClass, AcsCardTypeCodes) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {1, 0}, {2, 1}, {6, 1}, {7, 2}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {16, 5},
      {17, 6}, {18, 6}, {19, 7}, {21, 7}, {25, 1}, {0xFFFFFFFF, 1},
  };
  for (const auto& [type, code] : cases) EXPECT_EQ(AcsCardTypeCode(type), code) << type;
  for (std::uint32_t none : {0u, 22u, 23u, 24u}) EXPECT_FALSE(AcsCardTypeSelects(none)) << none;
  for (std::uint32_t some : {1u, 21u, 25u}) EXPECT_TRUE(AcsCardTypeSelects(some)) << some;
}

}  // namespace
}  // namespace pcsc1c
