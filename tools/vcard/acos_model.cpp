/*
 * Looks up emulated chips by name and answers sizing questions about them from the generation
 * flag, size code and revision. AcosModelByName copies a row of kModels into an AcosModel, whose
 * methods then derive memory, capacity and file rounding. FileDefinition turns a raw definition
 * block into fields and works out how much the file it describes takes.
 */
#include "vcard/acos_model.h"

namespace pcsc1c::vcard {
namespace {

struct NamedModel {
  const char* name;
  bool acos2;
  std::uint8_t size_code;
};

constexpr NamedModel kModels[] = {
    {"acos2", true, 8}, {"308", false, 8},  {"316", false, 16}, {"324", false, 24},
    {"332", false, 32}, {"364", false, 64}, {"372", false, 72}, {"3256", false, 0},
};

// ACOS2 EEPROM left for user files with no purse, with the purse, and with
// the purse and its triple-DES keys.
constexpr std::size_t kAcos2Plain = 7964;
constexpr std::size_t kAcos2Account = 7900;
constexpr std::size_t kAcos2TripleDesAccount = 7868;
constexpr std::uint8_t kAccountOption = 0x01;
constexpr std::uint8_t kTripleDesOption = 0x02;

}  // namespace

Bytes AcosModel::VersionRecord() const {
  return {'A',         'C',         'O',      'S', static_cast<std::uint8_t>(acos2 ? 0x02 : 0x03),
          revision[0], revision[1], size_code};
}

std::size_t AcosModel::MemoryBytes() const {
  return static_cast<std::size_t>(size_code == 0 ? 256 : size_code) * 1024;
}

bool AcosModel::ShiftedKeyRecords() const {
  return !acos2 && size_code == 8 && revision[0] == 0x01 && revision[1] == 0x00;
}

// The triple-DES bit counts only together with the account bit. With three files and no purse, the
// blocks take 6 * 3 + 2 = 20 bytes and 7964 - 20 = 7944 remain.
std::size_t AcosModel::UserCapacity(std::uint8_t option_register, std::size_t file_count) const {
  if (!acos2) return MemoryBytes();
  std::size_t base = kAcos2Plain;
  if ((option_register & kAccountOption) != 0) {
    base = (option_register & kTripleDesOption) != 0 ? kAcos2TripleDesAccount : kAcos2Account;
  }
  // Six bytes per block, and an odd count wastes a half word.
  const std::size_t blocks = 6 * file_count + (file_count % 2 == 1 ? 2 : 0);
  // Clamped to zero, because the unsigned subtraction would otherwise wrap to a huge capacity.
  return blocks >= base ? 0 : base - blocks;
}

std::size_t AcosModel::Footprint(std::size_t file_size) const {
  return acos2 ? (file_size + 3) / 4 * 4 : file_size;
}

std::optional<AcosModel> AcosModelByName(std::string_view name) {
  for (const auto& m : kModels) {
    if (name == m.name) {
      AcosModel model;
      model.acos2 = m.acos2;
      model.size_code = m.size_code;
      // ACOS3 rows keep the header's default revision 01 07, so ShiftedKeyRecords turns true only
      // if the caller sets revision 01 00 on an 8 KB model.
      if (m.acos2) model.revision = {0x01, 0x00};
      return model;
    }
  }
  return std::nullopt;
}

std::string AcosModelNames() {
  std::string names;
  for (const auto& m : kModels) {
    if (!names.empty()) names += "|";
    names += m.name;
  }
  return names;
}

FileDefinition FileDefinition::Parse(const Bytes& block) {
  FileDefinition d;
  d.record_length = block.at(0);
  d.record_count = block.at(1);
  d.read_attributes = block.at(2);
  d.write_attributes = block.at(3);
  d.id = static_cast<std::uint16_t>(block.at(4) << 8 | block.at(5));
  d.flags = block.size() > 6 ? block[6] : 0;
  return d;
}

std::size_t FileDefinition::size() const {
  // The two record bytes form one big-endian length here: 01 and 20 hex mean 288 bytes in a binary
  // file, but 1 * 32 = 32 bytes in a record file.
  if (binary()) return static_cast<std::size_t>(record_length) << 8 | record_count;
  return static_cast<std::size_t>(record_length) * record_count;
}

}  // namespace pcsc1c::vcard
