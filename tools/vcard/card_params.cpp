/*
 * Hands out card settings one at a time and removes each as it goes. The typed getters build on
 * Take and put the key in front of any parse error. Finish must run last, since whatever is left
 * by then counts as unknown.
 */
#include "vcard/card_params.h"

#include <stdexcept>

namespace pcsc1c::vcard {

std::optional<std::string> CardParams::Take(const std::string& key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  std::string value = it->second;
  values_.erase(it);
  return value;
}

std::optional<Bytes> CardParams::TakeHex(const std::string& key) {
  const auto text = Take(key);
  if (!text) return std::nullopt;
  try {
    return ParseHex(*text);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(key + ": " + e.what());
  }
}

std::vector<Bytes> CardParams::TakeHexList(const std::string& key) {
  std::vector<Bytes> list;
  const auto text = Take(key);
  if (!text) return list;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing comma yields a final empty entry; "A0,B0" gives
  // starts 0 and 3, then 6, which ends the loop.
  while (start <= text->size()) {
    const std::size_t comma = std::min(text->find(',', start), text->size());
    try {
      list.push_back(ParseHex(text->substr(start, comma - start)));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(key + ": " + e.what());
    }
    start = comma + 1;
  }
  return list;
}

std::optional<std::uint32_t> CardParams::TakeUint(const std::string& key) {
  const auto text = Take(key);
  if (!text) return std::nullopt;
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10.
    value = std::stoul(*text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  // Comparing used with the text length refuses trailing characters: "12x" parses as 12 but stops
  // after two of three.
  if (used == 0 || used != text->size() || value > 0xFFFFFFFFul) {
    throw std::invalid_argument(key + ": not a number: \"" + *text + "\"");
  }
  return static_cast<std::uint32_t>(value);
}

void CardParams::Finish(const std::string& type) const {
  if (values_.empty()) return;
  throw std::invalid_argument("card " + type + " has no setting \"" + values_.begin()->first +
                              "\"");
}

}  // namespace pcsc1c::vcard
