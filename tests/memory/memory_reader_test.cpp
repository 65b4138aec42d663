/*
 * Checks, with tables of inputs and results, the memory card rules that need no reader or
 * connection: which reader names are accepted, which ACS command form a model takes, how the card
 * type is found, and which bytes announce it to an ACS reader. A name is first classified; the
 * result then goes with the name into the acceptance check, or gives its model to the firmware
 * choice. The cases share no state and can be extended in any order.
 */
#include "cards/memory/memory_reader.h"

#include <gtest/gtest.h>

#include "cards/memory/memory_card_type.h"
#include "common/utf.h"
#include "memory/memory_test_support.h"
#include "pcsc/reader_commands.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::Coded;
using testing::FromHex;
using testing::kNone;
using testing::RefusalOf;

TEST(MemoryReader, AcceptsTheReadersWithKnownMemoryCommands) {
  // Matching is by name, whatever the letter case, and the near misses mark its limits. ACR3901U
  // is refused although it starts like the accepted ACR39U, so a shorter prefix such as ACR39
  // would take in too much. An HID Global name is accepted when it also says OMNIKEY; veriCLASS is
  // not.
  const std::pair<const char*, bool> cases[] = {
      {"ACS ACR38U 00 00", true},
      {"acs acr38u-ccid 01 00", true},
      {"ACS CCID USB Reader 0", true},
      {"acs ccid 0", true},
      {"ACS ACR38", true},
      {"ACS ACR3", false},  // shorter than the prefix
      {"ACS ACR122U PICC Interface 00 00", false},
      {"ACS ACR1281 1S Dual Reader", false},
      {"ACS", false},
      {"OMNIKEY CardMan 3121 00 00", true},
      {"OMNIKEY CardMan 5x21-CL 0", true},
      {"SCM Microsystems SCR 3310", true},
      {"SCM SDI010 Contactless Reader", true},
      {"Gemalto PC Twin Reader", false},
      // As pcsc-lite names the readers.
      {"ACS ACR38U-CCID 00 00", true},
      {"ACS ACR 38U-CCID 00 01", true},
      {"ACS ACR39U ICC Reader 00 00", true},
      {"ACS ACR1252 Dual Reader [ACR1252 Dual Reader SAM] 01 00", false},
      {"ACS ACR3901U ICC Reader 00 00", false},
      {"HID Global OMNIKEY 3x21 Smart Card Reader 00 00", true},
      {"HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 Smartcard Reader] 00 00", true},
      {"OMNIKEY AG CardMan 3121 00 00", true},
      {"Identiv SCR3500 A Contact Reader 00 00", true},
      {"Identiv uTrust 2910 R Smart Card Reader 00 00", true},
      {"SCM Microsystems Inc. SCR 3310 [CCID Interface] 00 00", true},
      {"HID Global veriCLASS Reader 00 00", false},
      {"AC", false},
      {"", false},
  };
  for (const auto& [name, accepted] : cases) {
    const std::u16string wide = Utf8ToUtf16(name);
    const ReaderClass reader = ClassifyReader(wide);
    EXPECT_EQ(IsMemoryCardReader(reader, wide), accepted) << name;
    // The yes-or-no form and the raising form must agree on every name, as a caller may use
    // either.
    EXPECT_EQ(RefusalOf([&] { CheckMemoryCardReader(reader, wide); }),
              accepted ? kNone : Coded(CodedError::ReaderTypeNotSupported, "PCSCCard_Memory"))
        << name;
  }
}

TEST(MemoryReader, TheCcidModelSelectsTheCcidCommandForm) {
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS CCID USB Reader 0").model), AcsFirmware::Ccid);
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"acs ccid 0").model), AcsFirmware::Ccid);
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS ACR38U 00 00").model), AcsFirmware::Acr38);
  // The CCID firmware under the names pcsc-lite gives it; the other ACR38
  // names keep the ACR38 firmware.
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS ACR38U-CCID 00 00").model), AcsFirmware::Ccid);
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS ACR 38U-CCID 00 00").model), AcsFirmware::Ccid);
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS ACR39U ICC Reader 00 00").model), AcsFirmware::Ccid);
  EXPECT_EQ(AcsFirmwareOf(ClassifyReader(u"ACS ACR38U-N1 00 00").model), AcsFirmware::Acr38);
  // An ACS model that is refused for memory cards still maps to the ACR38 form. The mapping
  // rejects nothing, so acceptance has to be checked separately.
  EXPECT_EQ(AcsFirmwareOf(ReaderModel::AcsAcr122), AcsFirmware::Acr38);
}

TEST(MemoryCardType, FromTheOmnikeyAtr) {
  // The type is recognised by comparing the whole ATR, so both a matching start and a single
  // differing byte at the end give NotRecognised.
  const std::pair<const char*, MemoryCardType> cases[] = {
      {"3B 04 92 23 10 91", MemoryCardType::SLE4428},
      {"3B 04 A2 13 10 91", MemoryCardType::SLE4442},
      {"3B 04 49 32 43 2E", MemoryCardType::I2C},
      {"3B 04 92 23 10 91 00", MemoryCardType::NotRecognised},  // longer, same start
      {"3B 04 A2 13 10", MemoryCardType::NotRecognised},        // cut short
      {"3B 04 A2 13 10 90", MemoryCardType::NotRecognised},     // last byte off
      {"3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A",
       MemoryCardType::NotRecognised},  // a contactless storage card
      {"", MemoryCardType::NotRecognised},
  };
  for (const auto& [atr, type] : cases) {
    EXPECT_EQ(MemoryCardTypeFromAtr(FromHex(atr)), type) << atr;
  }
}

TEST(MemoryCardType, ByReaderFamily) {
  const Bytes sle4442 = FromHex("3B04A2131091");
  // The rows give an ATR and a library type that disagree, so the result shows which of them the
  // family goes by. In the first row the ATR says SLE4442 and the library type SLE4428: OMNIKEY
  // follows the ATR, while SCM follows the library in the third. For SCM an unknown number such as
  // 0 or 4 gives NotRecognised, with no falling back on the ATR. ACS and other readers use
  // neither.
  struct Case {
    ReaderFamily family;
    Bytes atr;
    std::uint8_t scmType;
    MemoryCardType expected;
  } cases[] = {
      {ReaderFamily::OMNIKEY, sle4442, kScmCardTypeSle4428, MemoryCardType::SLE4442},
      {ReaderFamily::OMNIKEY, {}, kScmCardTypeSle4442, MemoryCardType::NotRecognised},
      {ReaderFamily::SCM, sle4442, kScmCardTypeSle4428, MemoryCardType::SLE4428},
      {ReaderFamily::SCM, {}, kScmCardTypeSle4442, MemoryCardType::SLE4442},
      {ReaderFamily::SCM, sle4442, 0, MemoryCardType::NotRecognised},
      {ReaderFamily::SCM, sle4442, 4, MemoryCardType::NotRecognised},
      {ReaderFamily::ACS, sle4442, kScmCardTypeSle4442, MemoryCardType::NotRecognised},
      {ReaderFamily::Other, sle4442, kScmCardTypeSle4442, MemoryCardType::NotRecognised},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectMemoryCardType(c.family, c.atr, c.scmType), c.expected)
        << static_cast<int>(c.family) << " scm type " << int{c.scmType};
  }
}

TEST(MemoryCardType, ScmConnectModeLetsTheLibraryFindAnUnknownType) {
  // Type 0 means that no type is known yet and gives mode 1; a known type gives mode 0, so that
  // the library takes it as stated.
  EXPECT_EQ(ScmConnectMode(0), 1u);
  EXPECT_EQ(ScmConnectMode(kScmCardTypeSle4428), 0u);
  EXPECT_EQ(ScmConnectMode(kScmCardTypeSle4442), 0u);
}

TEST(MemoryCardType, AcsCardTypesOnTheWire) {
  // One card type has two codes, which must not be mixed up: SLE4442 is 06 in the selection
  // command but 12 in the control input, and SLE4428 is 05 and 10. In the command the 01 before
  // the type is the data length; in the control input the type is the first of four bytes and the
  // rest are zero.
  EXPECT_EQ(AcsSelectCardTypeApdu(kAcsCardTypeSle4442), FromHex("FF A4 00 00 01 06"));
  EXPECT_EQ(AcsSelectCardTypeApdu(kAcsCardTypeSle4428), FromHex("FF A4 00 00 01 05"));
  EXPECT_EQ(AcsCardTypeControlInput(kAcsCardTypeSle4442), FromHex("12 00 00 00"));
  EXPECT_EQ(AcsCardTypeControlInput(kAcsCardTypeSle4428), FromHex("10 00 00 00"));
}

}  // namespace
}  // namespace pcsc1c
