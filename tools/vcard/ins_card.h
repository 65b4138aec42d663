#pragma once
// Base for emulators that speak plain ISO 7816 commands: subclasses register
// one handler per instruction and throw StatusWordError to refuse.
#include <cstdint>

#include "vcard/card.h"
#include "vcard/dispatch.h"

namespace pcsc1c::vcard {

class InsCard : public Card {
 public:
  Bytes Apdu(const Bytes& command) final;

 protected:
  void On(std::uint8_t ins, Handler handler) { table_.On(ins, std::move(handler)); }

  // Interindustry classes by default; CLA FF never gets here through a
  // reader (the firmware owns it) and proprietary classes are opt-in, so a
  // card that has none answers 6E 00 instead of guessing.
  virtual bool AcceptsClass(std::uint8_t cla) const;

 private:
  InsTable table_;
};

}  // namespace pcsc1c::vcard
