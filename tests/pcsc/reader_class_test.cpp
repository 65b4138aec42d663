#include "pcsc/reader_class.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "common/utf.h"
#include "pcsc/reader_models.h"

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
      {u"ACS ACR38U-CCID 00 00", F::ACS, M::AcsCcid},  // the CCID firmware, by its driver name
      {u"ACS ACR38U 00 00", F::ACS, M::None},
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

struct NamedClass {
  const char16_t* name;
  ReaderFamily family;
  ReaderModel model;
};

void ExpectClasses(std::span<const NamedClass> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyReader(c.name), (ReaderClass{c.family, c.model})) << Utf16ToUtf8(c.name);
  }
}

// The readers as pcsc-lite and the Windows CCID driver name them: the
// product, then an interface in brackets, a serial number in parentheses,
// the slot numbers.
TEST(ReaderClass, DriverNamesOfTheRealReaders) {
  using F = ReaderFamily;
  using M = ReaderModel;
  const NamedClass cases[] = {
      // The ACR38's CCID firmware, under both of its driver names.
      {u"ACS ACR38U-CCID 00 00", F::ACS, M::AcsCcid},
      {u"ACS ACR 38U-CCID 00 00", F::ACS, M::AcsCcid},
      {u"acs acr 38u-ccid 01 00", F::ACS, M::AcsCcid},
      {u"ACS ACR38U-CCID 0", F::ACS, M::AcsCcid},  // the Windows inbox driver
      {u"ACS ACR39U ICC Reader 00 00", F::ACS, M::AcsCcid},
      // The ACR38 firmware keeps its own commands.
      {u"ACS ACR38U 00 00", F::ACS, M::None},
      {u"ACS ACR38U-N1 00 00", F::ACS, M::None},
      {u"ACS ACR38 00 00", F::ACS, M::None},
      // ACS contactless readers.
      {u"ACS ACR1252 Dual Reader [ACR1252 Dual Reader PICC] 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1252 Dual Reader [ACR1252 Dual Reader SAM] 01 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1251 Dual Reader [ACR1251 Dual Reader PICC] 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1252 Reader 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1252IMP Reader 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1255U-J1 00 00", F::ACS, M::AcsAcr122},
      {u"ACS ACR1281U 00 00", F::ACS, M::AcsAcr128UPicc},
      {u"ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00", F::ACS,
       M::AcsAcr128UPicc},
      // HID/OMNIKEY.
      {u"HID Global OMNIKEY 5422 Smartcard Reader 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 01 00",
       F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 Smartcard Reader] 00 00",
       F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID OMNIKEY 5427 CK 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID OMNIKEY 5127 CK 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID Global OMNIKEY 5022 Smart Card Reader 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"OMNIKEY AG CardMan 5121 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"OMNIKEY CardMan 5321 00 01", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"OMNIKEY 5421 00 00", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"HID Global OMNIKEY 3x21 Smart Card Reader 00 00", F::OMNIKEY, M::None},
      {u"OMNIKEY AG CardMan 3121 00 00", F::OMNIKEY, M::None},
      {u"OMNIKEY AG CardMan 5125 00 00", F::OMNIKEY, M::None},  // 125 kHz, no storage cards
      // SCM/Identiv.
      {u"Identiv uTrust 3700 F CL Reader 00 00", F::SCM, M::ScmContactless},
      {u"Identiv uTrust 3700 F CL Reader [uTrust 3700 F CL Reader] (55041512345678) 00 00", F::SCM,
       M::ScmContactless},
      {u"Identiv uTrust 3720 Contactless Reader 00 00", F::SCM, M::ScmContactless},
      {u"Identiv Identiv uTrust 4701 F Dual Interface Reader [uTrust 4701 F CL Reader] 01 00",
       F::SCM, M::ScmContactless},
      {u"SCM Microsystems Inc. SDI010 Smart Card Reader 00 00", F::SCM, M::ScmContactless},
      {u"SCM Microsystems Inc. SCL011 Contactless Reader 00 00", F::SCM, M::ScmContactless},
      {u"Identiv uTrust 2910 R Smart Card Reader 00 00", F::SCM, M::None},
      {u"Identiv SCR3500 A Contact Reader 00 00", F::SCM, M::None},
      {u"Identive CLOUD 2700 R Smart Card Reader 00 00", F::SCM, M::None},
      {u"SCM Microsystems Inc. SCR 3310 [CCID Interface] 00 00", F::SCM, M::None},
      // Readers whose commands are not known stay where the prefixes put them.
      {u"ACS ACR101 ICC Reader 00 00", F::ACS, M::None},
      {u"ACS ACR3901U ICC Reader 00 00", F::ACS, M::None},
      {u"HID Global veriCLASS Reader 00 00", F::Other, M::None},
      {u"HID Global OMNIKEY 5326 DFR 00 00", F::Other, M::None},
      {u"Identiv uTrust 3512 SAM slot Token 00 00", F::Other, M::None},
      // The product part must end where the name's product ends.
      {u"ACS ACR39U ICC Reader2 00 00", F::ACS, M::None},
      {u"ACS ACR1252", F::ACS, M::None},
      {u"Identiv uTrust 3700 F", F::Other, M::None},
  };
  ExpectClasses(cases);
}

// The vendor drivers' names keep the class their prefixes give, also where
// a driver name of the table begins the same way.
TEST(ReaderClass, VendorDriverNamesKeepTheirClass) {
  using F = ReaderFamily;
  using M = ReaderModel;
  const NamedClass cases[] = {
      {u"ACS ACR122U PICC Interface 0", F::ACS, M::AcsAcr122},
      {u"ACS ACR128U PICC Interface 0", F::ACS, M::AcsAcr128UPicc},
      {u"ACS CCID USB Reader 0", F::ACS, M::AcsCcid},
      {u"OMNIKEY CardMan 5x21-CL 0", F::OMNIKEY, M::OmnikeyCardMan5x21CL},
      {u"OMNIKEY CardMan 3121 0", F::OMNIKEY, M::None},
      {u"SCM Microsystems Inc. SCL011 Contactless Reader 0", F::SCM, M::ScmContactless},
      {u"SCM Microsystems Inc. SCR3310 0", F::SCM, M::None},
      {u"SCM CONTACTLESS", F::SCM, M::None},
  };
  ExpectClasses(cases);
}

// Every row of the table is reached, under its own name and with each
// addition the drivers make, and none moves a name the prefixes give a
// family to another family or takes away a model they give.
TEST(ReaderClass, EveryKnownReaderIsReached) {
  for (const KnownReader& known : KnownReaders()) {
    const std::u16string product(known.product);
    for (const std::u16string& name :
         {product, product + u" 00 00", product + u" [Interface] 01 00", product + u" 0"}) {
      EXPECT_EQ(LookUpKnownReader(name), known.reader) << Utf16ToUtf8(name);
      EXPECT_EQ(ClassifyReader(name), known.reader) << Utf16ToUtf8(name);
    }
    EXPECT_EQ(LookUpKnownReader(product.substr(0, product.size() - 1)), std::nullopt)
        << Utf16ToUtf8(product);
  }
}

}  // namespace
}  // namespace pcsc1c
