#pragma once
// What a rig consists of: reader entries, each one vpcd driver instance with
// two slots, and the cards that start out in them. Written as lines:
//
//   # comment
//   reader "ACS ACR122U PICC Interface"
//   card 0 generic uid=04A1B2C3 atr="3B 8A 80 01 ..."
//   reader "ACS ACR38U-CCID"
//
// `card SLOT TYPE [KEY=VALUE...]` puts a card in slot 0 or 1 of the reader
// above it; TYPE and its keys are those of the card registry.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pcsc1c::rig {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kSlotsPerReader = 2;

struct CardSetup {
  std::string type = "generic";
  std::map<std::string, std::string> params;

  bool operator==(const CardSetup&) const = default;
};

struct ReaderSetup {
  std::string name;
  std::array<std::optional<CardSetup>, kSlotsPerReader> slots;
};

struct RigConfig {
  std::vector<ReaderSetup> readers;
};

// Throws ConfigError with the line number; also rejects configs pcscd would
// mangle (no reader, two readers of one name, which pcscd lists twice under
// the same name, a name too long for its reader table, or more readers
// than its sixteen slots take).
RigConfig ParseConfig(const std::string& text);
RigConfig LoadConfig(const std::string& path);
// The rig `pcsc1c-rig up` brings up without --config, its readers named as
// pcsc-lite names the real ones.
RigConfig DefaultConfig();

// "TYPE [KEY=VALUE...]" as config lines and `insert` commands write it.
CardSetup ParseCardSetup(const std::vector<std::string>& words);
std::string FormatCardSetup(const CardSetup& setup);

// The names pcscd gives the two slots of a reader entry.
std::string SlotReaderName(const std::string& friendly_name, std::size_t slot);

}  // namespace pcsc1c::rig
