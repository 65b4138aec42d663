#pragma once
// The status-word boundary and the instruction table both the card
// emulators and the reader-firmware layer dispatch through.
#include <cstdint>
#include <functional>
#include <map>

#include "vcard/apdu.h"
#include "vcard/bytes.h"

namespace pcsc1c::vcard {

using Handler = std::function<Response(const CommandApdu&)>;

// Parses `raw`, runs `route` on it and serializes the outcome. A
// StatusWordError thrown anywhere inside becomes SW1 SW2 here and nowhere
// else; any other exception is an emulator bug and answers 6F 00, so a slip
// in one handler cannot take down the slot's connection.
Bytes Respond(const Bytes& raw, const std::function<Response(const CommandApdu&)>& route);

class InsTable {
 public:
  void On(std::uint8_t ins, Handler handler);
  // Throws StatusWordError(6D 00) for an instruction nobody registered.
  Response Run(const CommandApdu& apdu) const;
  bool Has(std::uint8_t ins) const { return handlers_.count(ins) != 0; }

 private:
  std::map<std::uint8_t, Handler> handlers_;
};

}  // namespace pcsc1c::vcard
