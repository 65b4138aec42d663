#include "pcsc/reader_class.h"

#include "pcsc/reader_models.h"

namespace pcsc1c {

namespace {

// Letters outside a to z come back unchanged, so a Cyrillic letter matches only its own case.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

// The vendors' driver names, told apart by their prefixes.
ReaderClass ClassifyByPrefix(std::u16string_view name);

}  // namespace

bool StartsWithFolded(std::u16string_view name, std::u16string_view prefix) {
  // Keeps name[i] in range below; an empty prefix matches any name.
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(name[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// The driver names of the table come second, so a name the prefixes give a
// model keeps it; they give a model to names whose prefix tells only the
// family (or nothing), without moving a reader to another family.
ReaderClass ClassifyReader(std::u16string_view name) {
  const ReaderClass byPrefix = ClassifyByPrefix(name);
  if (byPrefix.model != ReaderModel::None) return byPrefix;
  const auto known = LookUpKnownReader(name);
  if (known && (byPrefix.family == ReaderFamily::Other || byPrefix.family == known->family)) {
    return *known;
  }
  return byPrefix;
}

namespace {

ReaderClass ClassifyByPrefix(std::u16string_view name) {
  if (StartsWithFolded(name, u"ACS")) {
    ReaderModel model = ReaderModel::None;
    if (StartsWithFolded(name, u"ACS ACR122")) {
      model = ReaderModel::AcsAcr122;
    } else if (StartsWithFolded(name, u"ACS ACR128U PICC Interface")) {
      model = ReaderModel::AcsAcr128UPicc;
    } else if (StartsWithFolded(name, u"ACS CCID")) {
      model = ReaderModel::AcsCcid;
    }
    return {ReaderFamily::ACS, model};
  }
  if (StartsWithFolded(name, u"OMNIKEY")) {
    return {ReaderFamily::OMNIKEY, StartsWithFolded(name, u"OMNIKEY CardMan 5x21-CL")
                                       ? ReaderModel::OmnikeyCardMan5x21CL
                                       : ReaderModel::None};
  }
  if (StartsWithFolded(name, u"SCM")) {
    // The letters after the C, in exact case: "Contactless" and
    // "contactless" both match, "CONTACTLESS" does not.
    return {ReaderFamily::SCM, name.find(u"ontactless") != std::u16string_view::npos
                                   ? ReaderModel::ScmContactless
                                   : ReaderModel::None};
  }
  return {};
}

}  // namespace

}  // namespace pcsc1c
