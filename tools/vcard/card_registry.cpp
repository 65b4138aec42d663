/*
 * Maps type names to factories and builds cards from them. Create runs the factory on its own copy
 * of the settings, then lets Finish reject leftovers.
 */
#include "vcard/card_registry.h"

#include <stdexcept>

namespace pcsc1c::vcard {

void CardRegistry::Add(const std::string& type, std::string summary, CardFactory factory) {
  // Adding a name a second time replaces the earlier entry.
  types_[type] = Entry{std::move(summary), std::move(factory)};
}

std::shared_ptr<Card> CardRegistry::Create(const std::string& type,
                                           const std::map<std::string, std::string>& params) const {
  const auto it = types_.find(type);
  if (it == types_.end()) {
    std::string known;
    for (const auto& [name, entry] : types_) known += (known.empty() ? "" : ", ") + name;
    throw std::invalid_argument("unknown card type \"" + type + "\" (known: " + known + ")");
  }
  CardParams settings(params);
  std::shared_ptr<Card> card;
  try {
    card = it->second.factory(settings);
    // Has to follow the factory, which removes the keys it knows.
    settings.Finish(type);
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    // Finish already starts its message with "card " and the type, so it passes unchanged;
    // messages from factories get that prefix below.
    if (what.rfind("card " + type, 0) == 0) throw;
    throw std::invalid_argument("card " + type + ": " + what);
  }
  return card;
}

std::vector<std::pair<std::string, std::string>> CardRegistry::Types() const {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [name, entry] : types_) list.emplace_back(name, entry.summary);
  return list;
}

}  // namespace pcsc1c::vcard
