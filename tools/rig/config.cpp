/*
 * Reads a rig's description from line-based text and writes card setups back in the same form.
 * LoadConfig hands a file's text to ParseConfig, which splits it into words line by line and
 * passes the tail of each card line to ParseCardSetup. Errors gain context on the way out: first
 * the line number, then the path. The default rig goes through the same parser and so obeys the
 * same limits.
 */
#include "rig/config.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "rig/tokens.h"

namespace pcsc1c::rig {
namespace {

// pcscd keeps reader names in 128-byte fields and appends " 00 00".
constexpr std::size_t kMaxFriendlyName = 120;
// pcscd serves 16 reader slots, and each vpcd entry brings two: a ninth
// entry's slots would not be listed.
constexpr std::size_t kMaxReaders = 8;

void CheckName(const std::string& name) {
  if (name.empty()) throw ConfigError("empty reader name");
  // Counted in bytes: 120 plus the six of " 00 00" make 126, which leaves room for a terminator in
  // the 128-byte field. A name made of two-byte UTF-8 letters reaches the limit at 60 letters.
  if (name.size() > kMaxFriendlyName) {
    throw ConfigError("reader name longer than " + std::to_string(kMaxFriendlyName) +
                      " characters");
  }
  for (const char ch : name) {
    // As unsigned, UTF-8 bytes above 0x7F are not taken for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"') throw ConfigError("reader name with a quote or control character");
  }
}

}  // namespace

CardSetup ParseCardSetup(const std::vector<std::string>& words) {
  if (words.empty()) throw ConfigError("missing card type");
  CardSetup setup;
  setup.type = words[0];
  // Catches a forgotten type: in "card 0 uid=04" the setting would otherwise become the type.
  if (setup.type.find('=') != std::string::npos) {
    throw ConfigError("card type expected before \"" + setup.type + "\"");
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    // The first '=' splits the word, so a value may contain more of them: a=b=c gives key a and
    // value b=c. The value may be empty, the key may not.
    const auto eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      throw ConfigError("card setting \"" + words[i] + "\" is not KEY=VALUE");
    }
    const std::string key = words[i].substr(0, eq);
    // emplace leaves an existing key alone and reports false, which is how a repeated setting is
    // noticed.
    if (!setup.params.emplace(key, words[i].substr(eq + 1)).second) {
      throw ConfigError("card setting \"" + key + "\" given twice");
    }
  }
  return setup;
}

// Settings come out sorted by key, because params is a map, not in the order they were given.
std::string FormatCardSetup(const CardSetup& setup) {
  // Quote the value alone, as people write it: atr="3B 00".
  std::string text = QuoteWord(setup.type);
  for (const auto& [key, value] : setup.params) text += " " + key + "=" + QuoteWord(value);
  return text;
}

std::string SlotReaderName(const std::string& friendly_name, std::size_t slot) {
  char suffix[16];
  // Slot 1 of reader "X" becomes "X 00 01"; only the last number changes with the slot.
  std::snprintf(suffix, sizeof suffix, " 00 %02zX", slot);
  return friendly_name + suffix;
}

RigConfig ParseConfig(const std::string& text) {
  RigConfig config;
  std::set<std::string> names;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    try {
      const auto words = SplitWords(line);
      // Blank lines are skipped after being counted, so reported numbers match the text.
      if (words.empty()) continue;
      if (words[0] == "reader") {
        if (words.size() != 2) throw ConfigError("expected: reader \"NAME\"");
        CheckName(words[1]);
        if (!names.insert(words[1]).second)
          throw ConfigError("reader \"" + words[1] + "\" listed twice");
        // Tested before the new entry is added: the eighth reader passes, the ninth is refused.
        if (config.readers.size() == kMaxReaders) {
          throw ConfigError("more than " + std::to_string(kMaxReaders) +
                            " readers: pcscd lists 16 slots at most");
        }
        config.readers.push_back(ReaderSetup{words[1], {}});
      } else if (words[0] == "card") {
        if (config.readers.empty()) throw ConfigError("card before any reader");
        if (words.size() < 3 || (words[1] != "0" && words[1] != "1")) {
          throw ConfigError("expected: card 0|1 TYPE [KEY=VALUE...]");
        }
        // A card belongs to the latest reader line. The check above has limited words[1] to "0" or
        // "1", so the index stays in range.
        auto& slot = config.readers.back().slots[words[1] == "0" ? 0 : 1];
        if (slot) throw ConfigError("slot " + words[1] + " already has a card");
        slot = ParseCardSetup({words.begin() + 2, words.end()});
      } else {
        throw ConfigError("unknown directive \"" + words[0] + "\"");
      }
    } catch (const SyntaxError& e) {
      // Both kinds of error leave as ConfigError, so LoadConfig has a single type to catch when it
      // adds the path.
      throw ConfigError(where + e.what());
    } catch (const ConfigError& e) {
      throw ConfigError(where + e.what());
    }
  }
  if (config.readers.empty()) throw ConfigError("no reader configured");
  return config;
}

RigConfig LoadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigError("cannot read config " + path);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseConfig(text.str());
  } catch (const ConfigError& e) {
    throw ConfigError(path + ": " + e.what());
  }
}

RigConfig DefaultConfig() {
  return ParseConfig(R"(
reader "ACS ACR122U PICC Interface"
card 0 generic
reader "ACS ACR38U-CCID"
reader "OMNIKEY AG CardMan 5121"
reader "SCM Microsystems Inc. SCL01x Contactless Reader"
)");
}

}  // namespace pcsc1c::rig
