/*
 * Checks that ClassifyReader derives a family and a model from the start of a reader's name, by
 * running a table of names through it.
 */
#include "pcsc/reader_class.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace pcsc1c {
namespace {

// The two results are independent: a name can belong to a family and still have no known model, as
// "SCM Microsystems SCR3310" does.
TEST(ReaderClass, ByNamePrefix) {
  using F = ReaderFamily;
  using M = ReaderModel;
  struct Case {
    const char16_t* name;
    F family;
    M model;
  };
  // Letter case is mostly ignored, but not throughout: "scm contactless" gives the contactless
  // model, while "SCM CONTACTLESS" gives only the family.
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

}  // namespace
}  // namespace pcsc1c
