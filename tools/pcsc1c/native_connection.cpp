/*
 * Receives what a module calls back on its host: errors, events and requests for platform
 * services. AddError parks an error with a non-zero scode in a per-thread slot shared by the
 * connections used on that thread; the host clears the slot before a call, reads the code after a
 * failure and takes the record last. Events are copied and delivered until Close, and after it
 * they are recorded as faults.
 */
#include "native_connection.h"

#include "common/utf.h"
#include "value_print.h"

namespace pcsc1c::script {

namespace {

// Per thread, so that an AddError made on one of the module's own threads is not mistaken for the
// failure of a call running on the script's thread.
thread_local std::optional<NativeError> tError;

// A null pointer becomes an empty string, since constructing std::u16string from null is
// undefined.
std::u16string Text(const native::WCHAR_T* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

const char* Answer(bool answer) { return answer ? "true" : "false"; }

}  // namespace

std::optional<NativeError> TakeNativeError() {
  std::optional<NativeError> taken;
  taken.swap(tError);
  return taken;
}

std::optional<HRESULT> NativeErrorCode() {
  if (!tError) return std::nullopt;
  return tError->code;
}

void ClearNativeError() { tError.reset(); }

// When a call reports several errors, the last non-zero scode wins, and a zero one leaves the
// earlier error in place. 0x80004005 yields the same code whether it arrives as 2147500037 or as
// -2147467259.
bool NativeConnection::AddError(unsigned short wcode, const native::WCHAR_T* source,
                                const native::WCHAR_T* descr, long scode) {
  // The code is a 32-bit one however wide long is, and whichever way the
  // module widened it.
  const auto code = static_cast<HRESULT>(static_cast<std::uint32_t>(scode));
  if (tracer_.enabled()) {
    tracer_.Line("<- IAddInDefBase::AddError(" + std::to_string(wcode) + ", " +
                 Quote(Text(source)) + ", " + Quote(Text(descr)) + ", " + HexCode(code) +
                 ") -> true");
  }
  // A zero scode is a message for the platform's window, not an exception.
  if (scode != 0) tError = NativeError{HostErrorRecord{Text(descr), Text(source), {}}, code};
  return true;
}

bool NativeConnection::Read(native::WCHAR_T* wszPropName, native::tVariant*, long*,
                            native::WCHAR_T**) {
  tracer_.Line("<- IAddInDefBase::Read(" + Quote(Text(wszPropName)) + ") -> false");
  return false;
}

bool NativeConnection::Write(native::WCHAR_T* wszPropName, native::tVariant*) {
  tracer_.Line("<- IAddInDefBase::Write(" + Quote(Text(wszPropName)) + ") -> false");
  return false;
}

bool NativeConnection::RegisterProfileAs(native::WCHAR_T* wszProfileName) {
  tracer_.Line("<- IAddInDefBase::RegisterProfileAs(" + Quote(Text(wszProfileName)) + ") -> false");
  return false;
}

bool NativeConnection::SetEventBufferDepth(long lDepth) {
  depth_.store(lDepth);
  tracer_.Line("<- IAddInDefBase::SetEventBufferDepth(" + std::to_string(lDepth) + ") -> true");
  return true;
}

long NativeConnection::GetEventBufferDepth() {
  const long depth = depth_.load();
  tracer_.Line("<- IAddInDefBase::GetEventBufferDepth() -> " + std::to_string(depth));
  return depth;
}

bool NativeConnection::ExternalEvent(native::WCHAR_T* wszSource, native::WCHAR_T* wszMessage,
                                     native::WCHAR_T* wszData) {
  Connection::Event event{Text(wszSource), Text(wszMessage), Text(wszData)};
  // Read once, so that the traced answer and the returned one agree even if Close runs meanwhile
  // on another thread.
  const bool open = !closed_.load();
  if (tracer_.enabled()) {
    tracer_.Line("<- IAddInDefBase::ExternalEvent(" + Quote(event.source) + ", " +
                 Quote(event.message) + ", " + Quote(event.data) + ") -> " + Answer(open));
  }
  if (!open) {
    // Nothing is thrown into the module here; the fault surfaces at the host's next Check or in
    // Finish.
    faults_.Record("an event of " + Utf16ToUtf8(className_) + " after Done: " +
                   Utf16ToUtf8(event.source) + " | " + Utf16ToUtf8(event.message));
    return false;
  }
  events_.Deliver(std::move(event));
  return true;
}

void NativeConnection::CleanEventBuffer() {
  events_.Clean();
  tracer_.Line("<- IAddInDefBase::CleanEventBuffer()");
}

bool NativeConnection::SetStatusLine(native::WCHAR_T* wszStatusLine) {
  tracer_.Line("<- IAddInDefBase::SetStatusLine(" + Quote(Text(wszStatusLine)) + ") -> false");
  return false;
}

void NativeConnection::ResetStatusLine() { tracer_.Line("<- IAddInDefBase::ResetStatusLine()"); }

}  // namespace pcsc1c::script
