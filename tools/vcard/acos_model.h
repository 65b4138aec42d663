#pragma once
// What differs between the ACOS2 and ACOS3 chips the emulator plays: the
// version record the card reports, its memory, and the layout rules that
// follow from them (file definition block length, record length limit,
// binary files, secure messaging, the speed file).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcard/bytes.h"

namespace pcsc1c::vcard {

struct AcosModel {
  bool acos2 = false;
  // Version record byte 7: memory in kilobytes, 0 standing for 256.
  std::uint8_t size_code = 24;
  // Version record bytes 5 and 6.
  std::array<std::uint8_t, 2> revision = {0x01, 0x07};

  // "ACOS", the generation, the revision and the size code.
  Bytes VersionRecord() const;
  std::size_t MemoryBytes() const;
  // The chips from 24 KB on keep transparent files and 7-byte blocks with a
  // flags byte; the smaller ACOS3 chips and ACOS2 only know records.
  bool BinaryFiles() const { return !acos2 && (size_code == 0 || size_code >= 24); }
  std::size_t BlockLength() const { return BinaryFiles() ? 7 : 6; }
  std::size_t MaxRecordLength() const { return acos2 ? 32 : 255; }
  bool SecureMessaging() const { return !acos2; }
  bool SpeedFile() const { return !acos2; }
  bool DebitCertificate() const { return !acos2; }
  // One early ACOS3 revision looks for the right halves of the triple-DES
  // card and terminal keys one record lower than every other chip.
  bool ShiftedKeyRecords() const;

  // Bytes the user files may take. ACOS2 carves its file definition blocks
  // and, when enabled, the purse and its triple-DES keys out of the same
  // EEPROM; ACOS3 keeps them apart.
  std::size_t UserCapacity(std::uint8_t option_register, std::size_t file_count) const;
  // ACOS2 places files on 4-byte boundaries.
  std::size_t Footprint(std::size_t file_size) const;
};

// "acos2", "308", "316", "324", "332", "364", "372" or "3256".
std::optional<AcosModel> AcosModelByName(std::string_view name);
std::string AcosModelNames();

// An internal file: a fixed number of fixed-length records.
struct RecordFile {
  std::size_t record_length = 0;
  std::vector<Bytes> records;

  RecordFile() = default;
  RecordFile(std::size_t count, std::size_t length) : record_length(length) { Resize(count); }
  // New records start zeroed; records past the count are dropped.
  void Resize(std::size_t count) { records.resize(count, Bytes(record_length, 0)); }
};

// Record k of the file definition file, which describes user file k.
struct FileDefinition {
  std::uint8_t record_length = 0;
  std::uint8_t record_count = 0;
  std::uint8_t read_attributes = 0;
  std::uint8_t write_attributes = 0;
  std::uint16_t id = 0;
  std::uint8_t flags = 0;

  static constexpr std::uint8_t kBinary = 0x80;
  // Flags that make the card insist on secure messaging for the access.
  static constexpr std::uint8_t kSecureRead = 0x40;
  static constexpr std::uint8_t kSecureWrite = 0x20;

  // A 6-byte block has no flags byte and reads as flags 0.
  static FileDefinition Parse(const Bytes& block);
  bool binary() const { return (flags & kBinary) != 0; }
  std::size_t size() const;
};

}  // namespace pcsc1c::vcard
