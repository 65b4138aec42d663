#include "pcsc/reader_models.h"

namespace pcsc1c {

namespace {

using F = ReaderFamily;
using M = ReaderModel;

// The product names are those of the CCID driver's list of supported
// readers (libccid's Info.plist, libccid 1.5.2 of Debian 12, which pcsc-lite
// names the readers by), with the USB product strings that other driver
// versions use where they differ ("ACS ACR38U-CCID", "ACS ACR1281 1S Dual
// Reader"). A reader is listed only when what its firmware speaks is known:
//
// - ACS CCID model: the CCID firmware's memory-card commands, the card type
//   selected with FF A4 at connect (the ACR38U's CCID firmware and the ACR39U);
// - ACS ACR122 model: PC/SC 2.0 storage commands with keys only in the
//   reader's two volatile slots (the ACR122U's successors);
// - ACS ACR128U PICC model: storage commands with lasting key slots and a
//   transient one (the ACR1281U, successor of the ACR128U);
// - OMNIKEY CardMan 5x21-CL model: the OMNIKEY contactless readers' storage
//   commands and value-block instructions;
// - SCM contactless model: the SCM/Identiv contactless readers' storage
//   commands and value-block command;
// - model none: contact readers of the OMNIKEY or SCM family, whose memory
//   cards go through the vendor's library.
//
// Names the vendor-driver prefixes already class (the ACR122U, every
// "OMNIKEY ..." and "SCM ..." name for its family, the SCM readers whose
// names say "Contactless") are not repeated here. Left out because their
// firmware's forms could not be told: ACS ACR101, ACR33, ACR3901U and
// APG8201, the CryptoMate tokens, HID OMNIKEY 5025-CL, 5122, 5326 DFR and
// 5027CK, Identiv CLOUD 4000 F DTC, the uTrust 3512 and 3522 and @MAXX
// tokens.
constexpr KnownReader kKnownReaders[] = {
    // ACS, contact memory cards through the CCID firmware.
    {u"ACS ACR 38U-CCID", {F::ACS, M::AcsCcid}},
    {u"ACS ACR38U-CCID", {F::ACS, M::AcsCcid}},
    {u"ACS ACR39U ICC Reader", {F::ACS, M::AcsCcid}},
    // ACS contactless, the ACR122 forms.
    {u"ACS ACR1251 Dual Reader", {F::ACS, M::AcsAcr122}},
    {u"ACS ACR1252 Dual Reader", {F::ACS, M::AcsAcr122}},
    {u"ACS ACR1252 Reader", {F::ACS, M::AcsAcr122}},
    {u"ACS ACR1252IMP Reader", {F::ACS, M::AcsAcr122}},
    {u"ACS ACR1255U-J1", {F::ACS, M::AcsAcr122}},
    // ACS contactless, the ACR128 forms.
    {u"ACS ACR1281U", {F::ACS, M::AcsAcr128UPicc}},
    {u"ACS ACR1281 1S Dual Reader", {F::ACS, M::AcsAcr128UPicc}},
    // HID/OMNIKEY contactless.
    {u"OMNIKEY AG CardMan 5121", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"OMNIKEY CardMan 5321", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"OMNIKEY 5421", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"OMNIKEY 6321 CLi USB", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"HID Global OMNIKEY 5022 Smart Card Reader", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"HID Global OMNIKEY 5023 Smart Card Reader", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"HID Global OMNIKEY 5422 Smartcard Reader", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"HID OMNIKEY 5127 CK", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    {u"HID OMNIKEY 5427 CK", {F::OMNIKEY, M::OmnikeyCardMan5x21CL}},
    // HID/OMNIKEY contact.
    {u"HID Global OMNIKEY 3x21 Smart Card Reader", {F::OMNIKEY, M::None}},
    {u"HID Global OMNIKEY 6121 Smart Card Reader", {F::OMNIKEY, M::None}},
    // SCM/Identiv contactless.
    {u"SCM Microsystems Inc. SDI010 Smart Card Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv uTrust 3700 F CL Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv uTrust 3701 F CL Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv uTrust 3720 Contactless Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv uTrust 3721 Contactless Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv Identiv uTrust 4701 F Dual Interface Reader", {F::SCM, M::ScmContactless}},
    {u"Identiv Identiv uTrust 4711 F CL + SAM Reader", {F::SCM, M::ScmContactless}},
    {u"Identive Identive CLOUD 4500 F Dual Interface Reader", {F::SCM, M::ScmContactless}},
    {u"Identive Identive CLOUD 4510 F Contactless + SAM Reader", {F::SCM, M::ScmContactless}},
    // SCM/Identiv contact.
    {u"Identiv CLOUD 2980 F Smart Card Reader", {F::SCM, M::None}},
    {u"Identiv uTrust 2900 R Smart Card Reader", {F::SCM, M::None}},
    {u"Identiv uTrust 2910 R Smart Card Reader", {F::SCM, M::None}},
    {u"Identiv uTrust 2910 R Taglio SC Reader", {F::SCM, M::None}},
    {u"Identiv SCR3500 A Contact Reader", {F::SCM, M::None}},
    {u"Identiv SCR3500 B Contact Reader", {F::SCM, M::None}},
    {u"Identiv SCR3500 C Contact Reader", {F::SCM, M::None}},
    {u"Identiv SCR35xx USB Smart Card Reader", {F::SCM, M::None}},
    {u"Identive CLOUD 2700 F Smart Card Reader", {F::SCM, M::None}},
    {u"Identive CLOUD 2700 R Smart Card Reader", {F::SCM, M::None}},
};

// The product part ends where the driver's additions begin: the interface,
// the serial number and the slot numbers all follow a space.
bool NamesProduct(std::u16string_view name, std::u16string_view product) {
  return StartsWithFolded(name, product) &&
         (name.size() == product.size() || name[product.size()] == u' ');
}

}  // namespace

std::span<const KnownReader> KnownReaders() { return kKnownReaders; }

std::optional<ReaderClass> LookUpKnownReader(std::u16string_view name) {
  for (const KnownReader& known : kKnownReaders) {
    if (NamesProduct(name, known.product)) return known.reader;
  }
  return std::nullopt;
}

}  // namespace pcsc1c
