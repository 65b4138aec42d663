/*
 * Carries a raw command through parsing, routing and serialization, and looks up handlers by
 * instruction byte. Errors thrown on the way surface in Respond.
 */
#include "vcard/dispatch.h"

#include <cstdio>
#include <exception>

#include "vcard/status_word.h"

namespace pcsc1c::vcard {

Bytes Respond(const Bytes& raw, const std::function<Response(const CommandApdu&)>& route) {
  try {
    // Parsing sits inside the try block, so a malformed frame is answered like a refusal by a
    // handler.
    return Serialize(route(ParseCommand(raw)));
  } catch (const StatusWordError& e) {
    return Serialize(Response({}, e.sw()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcard: emulator failed on %s: %s\n", ToHex(raw).c_str(), e.what());
    return Serialize(Response({}, sw::kNoPreciseDiagnosis));
  }
}

// Registering an instruction again replaces its handler.
void InsTable::On(std::uint8_t ins, Handler handler) { handlers_[ins] = std::move(handler); }

Response InsTable::Run(const CommandApdu& apdu) const {
  const auto it = handlers_.find(apdu.ins);
  if (it == handlers_.end()) throw StatusWordError(sw::kInsNotSupported);
  return it->second(apdu);
}

}  // namespace pcsc1c::vcard
