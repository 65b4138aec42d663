#pragma once
// Readers are told apart by their names: the card families send
// reader-specific commands by family and model. The vendor drivers' names
// are told by their prefixes, the CCID drivers' by the table of known
// readers (reader_models.h).
#include <cstdint>
#include <string_view>

namespace pcsc1c {

enum class ReaderFamily : std::int32_t { Other = 0, ACS = 1, OMNIKEY = 2, SCM = 3 };

enum class ReaderModel : std::int32_t {
  None = 0,
  AcsAcr122 = 1,
  AcsAcr128UPicc = 2,
  OmnikeyCardMan5x21CL = 3,
  ScmContactless = 4,
  AcsCcid = 5,
};

struct ReaderClass {
  ReaderFamily family = ReaderFamily::Other;
  ReaderModel model = ReaderModel::None;
  friend bool operator==(const ReaderClass&, const ReaderClass&) = default;
};

ReaderClass ClassifyReader(std::u16string_view name);

// Prefix match over exactly the prefix's length, ignoring the case of ASCII
// letters only: how reader names are told apart.
bool StartsWithFolded(std::u16string_view name, std::u16string_view prefix);

}  // namespace pcsc1c
