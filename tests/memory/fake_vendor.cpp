/*
 * Plain functions with the shape of two vendor card libraries work on one in-memory card image
 * instead of a real card. They are free functions, so they find their state through the static
 * `current`, and a FakeVendor has to be alive whenever one runs. A call first passes through
 * Enter, which logs it and may refuse it. It then reads or changes `memory` and `protectedBytes`,
 * and calls that hand back results finish in Spoil, which may alter them. The SCM side also opens
 * real handles on the fake manager, so MInitialize must come before MConnect. The factories at the
 * end put these functions into entry-point tables and wrap them in adapters.
 */
#include "memory/fake_vendor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/hex.h"

namespace pcsc1c::testing {

FakeVendor* FakeVendor::current = nullptr;

namespace {

std::string Hex(const std::uint8_t* data, std::size_t length) {
  return ToHex(Bytes(data, data + length));
}
// The parameter widens uint8_t arguments such as a zone or a PIN length, so they print as numbers
// rather than characters.
std::string N(std::uint32_t v) { return std::to_string(v); }
std::string At(std::uint32_t address) { return "@" + N(address); }

// Dereferences `current` unchecked, so an adapter must not be called once its FakeVendor is gone.
FakeVendor& V() { return *FakeVendor::current; }

// A copy between the image and a caller's buffer that stays inside both.
bool InImage(std::uint32_t address, std::uint32_t length) {
  // Testing `address` first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. Address 1000 with length 24 fits, length 25 does not; address 1024 passes with
  // length 0 alone.
  return address <= 1024 && length <= 1024 - address;
}

// The OMNIKEY stand-ins.
std::uint32_t ReadData(const char* name, SCARDHANDLE card, std::uint32_t length,
                       std::uint8_t* buffer, std::uint32_t address) {
  // `name` is both the key that Fail uses and the first word of the log line.
  if (const auto r = V().Enter(name, std::string(name) + " " + N(length) + " " + At(address), card))
    return r;
  // The range is checked after Enter, so an out-of-range call is still logged and still uses up a
  // queued failure. The buffer stays untouched.
  if (!InImage(address, length)) return 0x81300005;
  std::memcpy(buffer, V().memory.data() + address, length);
  // The spoiler gets the caller's copy, so what it changes does not reach the image or later
  // reads.
  V().Spoil(name, {buffer, length});
  return 0;
}
std::uint32_t WriteData(const std::string& call, SCARDHANDLE card, std::uint32_t length,
                        const std::uint8_t* data, std::uint32_t address) {
  // `call` is the full log line, and the text before its first space is the function name:
  // "3WBPWriteData 16 @32 1" gives "3WBPWriteData". Callers must therefore put a space right after
  // the name.
  if (const auto r = V().Enter(call.substr(0, call.find(' ')), call, card)) return r;
  if (!InImage(address, length)) return 0x81300005;
  for (std::uint32_t i = 0; i < length; ++i) {
    // A protected byte silently keeps its old value and the call still answers 0, so a caller
    // finds out by reading back.
    if (!V().protectedBytes[address + i]) V().memory[address + i] = data[i];
  }
  return 0;
}
std::uint32_t CompareAndProtect(const char* name, SCARDHANDLE card, std::uint8_t value,
                                std::uint32_t address) {
  if (const auto r =
          V().Enter(name, std::string(name) + " " + Hex(&value, 1) + " " + At(address), card))
    return r;
  // The byte is locked when `value` equals what is stored. A mismatch changes nothing and also
  // answers 0, so the protection bits have to be read to learn the outcome. The bounds test must
  // stay in front of the indexing.
  if (address < 1024 && V().memory[address] == value) V().protectedBytes[address] = true;
  return 0;
}
std::uint32_t PresentPin(const char* name, SCARDHANDLE card, std::uint32_t length,
                         const std::uint8_t* pin) {
  // The PIN is logged, not compared with anything. A wrong PIN has to be simulated with Fail or a
  // spoiler.
  return V().Enter(name, std::string(name) + " " + N(length) + " " + Hex(pin, length), card);
}
std::uint32_t ChangePin(const char* name, SCARDHANDLE card, std::uint32_t oldLength,
                        const std::uint8_t* oldPin, std::uint32_t newLength,
                        const std::uint8_t* newPin) {
  // No PIN is stored, so a change has no effect on later PresentPin calls.
  return V().Enter(name,
                   std::string(name) + " " + N(oldLength) + " " + Hex(oldPin, oldLength) + " " +
                       N(newLength) + " " + Hex(newPin, newLength),
                   card);
}

std::uint32_t O2ReadData(SCARDHANDLE c, std::uint32_t l, std::uint8_t* b, std::uint32_t a) {
  return ReadData("2WBPReadData", c, l, b, a);
}
std::uint32_t O2ReadProtection(SCARDHANDLE c, std::uint32_t l, std::uint8_t* b) {
  if (const auto r = V().Enter("2WBPReadProtectionMemory", "2WBPReadProtectionMemory " + N(l), c))
    return r;
  // A set bit means the byte can still be written. With bytes 0 and 9 protected the mask is
  // 0xFFFFFDFE, handed out lowest byte first as FE FD FF FF.
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    if (!V().protectedBytes[i]) mask |= std::uint32_t{1} << i;
  }
  // At most four bytes are written: a larger `l` leaves the rest of the buffer as it was, a
  // smaller one cuts the mask short.
  for (std::uint32_t i = 0; i < l && i < 4; ++i) b[i] = static_cast<std::uint8_t>(mask >> (8 * i));
  V().Spoil("2WBPReadProtectionMemory", {b, std::min<std::uint32_t>(l, 4)});
  return 0;
}
std::uint32_t O2WriteData(SCARDHANDLE c, std::uint32_t l, const std::uint8_t* d, std::uint32_t a) {
  return WriteData("2WBPWriteData " + N(l) + " " + At(a), c, l, d, a);
}
std::uint32_t O2Compare(SCARDHANDLE c, std::uint8_t v, std::uint32_t a) {
  return CompareAndProtect("2WBPCompareAndProtect", c, v, a);
}
std::uint32_t O2PresentPin(SCARDHANDLE c, std::uint32_t l, const std::uint8_t* p) {
  return PresentPin("2WBPPresentPIN", c, l, p);
}
std::uint32_t O2ChangePin(SCARDHANDLE c, std::uint32_t ol, const std::uint8_t* o, std::uint32_t nl,
                          const std::uint8_t* n) {
  return ChangePin("2WBPChangePIN", c, ol, o, nl, n);
}
std::uint32_t O2IsPinPresented(SCARDHANDLE c, std::int32_t*) {
  // The out parameter is never written; the answer lies in the return value alone.
  return V().Enter("2WBPIsPinPresented", "2WBPIsPinPresented", c);
}
std::uint32_t O3ReadData(SCARDHANDLE c, std::uint32_t l, std::uint8_t* b, std::uint32_t a) {
  return ReadData("3WBPReadData", c, l, b, a);
}
std::uint32_t O3VerifyProtectBit(SCARDHANDLE c, std::uint32_t a, std::int32_t* p) {
  if (const auto r = V().Enter("3WBPVerifyProtectBit", "3WBPVerifyProtectBit " + At(a), c))
    return r;
  *p = a < 1024 && V().protectedBytes[a] ? 1 : 0;
  // The spoiler sees the flag as its raw bytes, so it can also turn it into values other than 0
  // and 1.
  V().Spoil("3WBPVerifyProtectBit", {reinterpret_cast<std::uint8_t*>(p), sizeof *p});
  return 0;
}
std::uint32_t O3VerifyProtectBitEx(SCARDHANDLE c, std::uint32_t, std::uint8_t*, std::uint32_t) {
  // Logged without arguments, and the buffer is not filled. The I2C functions below behave the
  // same way.
  return V().Enter("3WBPVerifyProtectBitEx", "3WBPVerifyProtectBitEx", c);
}
std::uint32_t O3WriteData(SCARDHANDLE c, std::uint32_t l, const std::uint8_t* d, std::uint32_t a,
                          std::uint32_t protect) {
  // `protect` goes into the log and nowhere else; the protection bits do not change here.
  return WriteData("3WBPWriteData " + N(l) + " " + At(a) + " " + N(protect), c, l, d, a);
}
std::uint32_t O3Compare(SCARDHANDLE c, std::uint8_t v, std::uint32_t a) {
  return CompareAndProtect("3WBPCompareAndProtect", c, v, a);
}
std::uint32_t O3PresentPin(SCARDHANDLE c, std::uint32_t l, const std::uint8_t* p) {
  return PresentPin("3WBPPresentPIN", c, l, p);
}
std::uint32_t O3ChangePin(SCARDHANDLE c, std::uint32_t ol, const std::uint8_t* o, std::uint32_t nl,
                          const std::uint8_t* n) {
  return ChangePin("3WBPChangePIN", c, ol, o, nl, n);
}
std::uint32_t O3IsPinPresented(SCARDHANDLE c, std::int32_t*) {
  return V().Enter("3WBPIsPinPresented", "3WBPIsPinPresented", c);
}
std::uint32_t OI2CInit(SCARDHANDLE c, std::uint32_t) { return V().Enter("I2CInit", "I2CInit", c); }
std::uint32_t OI2CRead(SCARDHANDLE c, std::uint32_t, std::uint8_t*, std::uint32_t) {
  return V().Enter("I2CReadData", "I2CReadData", c);
}
std::uint32_t OI2CWrite(SCARDHANDLE c, std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return V().Enter("I2CWriteData", "I2CWriteData", c);
}

// The SCM stand-ins.
std::string Z(std::uint8_t zone) { return " zone " + N(zone) + " "; }

std::uint32_t MInitialize(SCARDCONTEXT context, const char* reader, MCardContext* mcard,
                          std::uint32_t* version) {
  // The handle is 0 because no card is open yet, so nothing is added to `handles`.
  if (const auto r = V().Enter("MCardInitialize", std::string("MCardInitialize ") + reader, 0))
    return r;
  // ScmConnect later opens the card with this context and reader name. A refused call returns
  // before this point and leaves both, and the open count, as they were.
  V().scardContext = context;
  V().scmReader = reader;
  ++V().openScmContexts;
  *mcard = 0x5C00;
  *version = 0x0100;
  return 0;
}
std::uint32_t MShutdown(MCardContext mcard) {
  // The count drops before Enter is asked, so a shutdown that reports a failure still counts as
  // closed.
  --V().openScmContexts;
  return V().Enter("MCardShutdown", "MCardShutdown " + N(static_cast<std::uint32_t>(mcard)), 0);
}
std::uint32_t MConnect(MCardContext, std::uint32_t mode, std::uint8_t type, SCARDHANDLE* card) {
  if (const auto r =
          V().Enter("MCardConnect", "MCardConnect mode " + N(mode) + " type " + N(type), 0))
    return r;
  // `mode` and `type` are just logged; the connection is made the same way whatever they say.
  return V().ScmConnect(card);
}
std::uint32_t MDisconnect(SCARDHANDLE card, std::uint32_t disposition) {
  // The result of Enter is dropped: the call is logged, but a queued failure neither stops the
  // disconnect nor reaches the caller.
  V().Enter("MCardDisconnect", "MCardDisconnect " + N(disposition), card);
  V().ScmDisconnect(card, disposition);
  return 0;
}
std::uint32_t MReadMemory(SCARDHANDLE card, std::uint8_t zone, std::uint32_t offset,
                          std::uint8_t* buffer, std::uint32_t* length) {
  if (const auto r = V().Enter("MCardReadMemory",
                               "MCardReadMemory" + Z(zone) + At(offset) + " " + N(*length), card))
    return r;
  if (!InImage(offset, *length)) return 0xA0100824;
  // The exchange clears `scmDone`, so it affects a single transfer. A read refused above has not
  // taken it yet and leaves it for the next one.
  std::uint32_t done = std::exchange(V().scmDone, std::nullopt).value_or(*length);
  // The copy is capped at the caller's buffer while the reported count is not. For 16 bytes asked,
  // `scmDone` 4 copies and reports 4, whereas 20 copies 16 and reports 20.
  std::memcpy(buffer, V().memory.data() + offset, std::min(done, *length));
  V().Spoil("MCardReadMemory", {buffer, std::min(done, *length)}, &done);
  *length = done;
  return 0;
}
std::uint32_t MWriteMemory(SCARDHANDLE card, std::uint8_t zone, std::uint32_t offset,
                           const std::uint8_t* data, std::uint32_t* length) {
  const std::string call = "MCardWriteMemory" + Z(zone) + At(offset) + " " + N(*length);
  // Taken before WriteData runs, so unlike in a read, even a refused write uses it up. The log
  // line above keeps the count that was asked for.
  std::uint32_t done = std::exchange(V().scmDone, std::nullopt).value_or(*length);
  const std::uint32_t result = WriteData(call, card, std::min(done, *length), data, offset);
  if (result != 0) return result;
  V().Spoil("MCardWriteMemory", {}, &done);
  *length = done;
  return 0;
}
std::uint32_t MProtect(SCARDHANDLE card, std::uint8_t zone, std::uint32_t offset,
                       std::uint32_t* length) {
  if (const auto r = V().Enter(
          "MCardSetMemoryWriteProtection",
          "MCardSetMemoryWriteProtection" + Z(zone) + At(offset) + " " + N(*length), card))
    return r;
  // Locks the single byte at `offset`, whatever the length says. An offset past the image is
  // ignored and still answers 0.
  if (offset < 1024) V().protectedBytes[offset] = true;
  V().Spoil("MCardSetMemoryWriteProtection", {}, length);
  return 0;
}
// Status bytes carry more than bit 0, which alone tells the protection.
std::uint32_t MReadStatus(SCARDHANDLE card, std::uint8_t zone, std::uint32_t offset,
                          std::uint8_t* buffer, std::uint32_t* length) {
  if (const auto r =
          V().Enter("MCardReadMemoryStatus",
                    "MCardReadMemoryStatus" + Z(zone) + At(offset) + " " + N(*length), card))
    return r;
  if (!InImage(offset, *length)) return 0xA0100824;
  for (std::uint32_t i = 0; i < *length; ++i) {
    // Both values are nonzero, so a caller that tests the whole byte instead of bit 0 would take
    // every byte for protected.
    buffer[i] = V().protectedBytes[offset + i] ? 0xF1 : 0xF0;
  }
  V().Spoil("MCardReadMemoryStatus", {buffer, *length}, length);
  return 0;
}
std::uint32_t MVerifyPin(SCARDHANDLE card, std::uint8_t zone, const std::uint8_t* pin,
                         std::uint8_t length) {
  // Here the PIN comes before its length in the log, the reverse of the OMNIKEY lines; expected
  // strings in tests depend on it.
  return V().Enter("MCardVerifyPIN",
                   "MCardVerifyPIN" + Z(zone) + Hex(pin, length) + " " + N(length), card);
}
std::uint32_t MChangePin(SCARDHANDLE card, std::uint8_t zone, const std::uint8_t* oldPin,
                         std::uint8_t oldLength, const std::uint8_t* newPin,
                         std::uint8_t newLength) {
  return V().Enter("MCardChangePIN",
                   "MCardChangePIN" + Z(zone) + Hex(oldPin, oldLength) + " " + N(oldLength) + " " +
                       Hex(newPin, newLength) + " " + N(newLength),
                   card);
}
std::uint32_t MGetAttrib(SCARDHANDLE card, std::uint32_t attribute, std::uint8_t* buffer,
                         std::uint32_t* length) {
  if (const auto r =
          V().Enter("MCardGetAttrib", "MCardGetAttrib " + N(attribute) + " " + N(*length), card))
    return r;
  if (!V().scmAttribAnswers) return 0xA0100805;
  // One byte is written whichever attribute was asked for, and `*length` stays as the caller set
  // it.
  buffer[0] = V().scmCardType;
  return 0;
}

}  // namespace

// The newest instance takes over `current`, and destroying any instance clears it, so lifetimes
// must not overlap.
FakeVendor::FakeVendor(FakePcsc& pcsc) : pcsc_(pcsc) { current = this; }
FakeVendor::~FakeVendor() { current = nullptr; }

void FakeVendor::Fail(const std::string& function, std::uint32_t result, int times) {
  for (int i = 0; i < times; ++i) failures_[function].push_back(result);
}

std::uint32_t FakeVendor::Enter(const std::string& function, std::string call, SCARDHANDLE card) {
  // Logged before anything can refuse, so failed calls show up in `calls` too.
  calls.push_back(std::move(call));
  // Calls without a card add no entry, so indexes in `handles` and `calls` do not match up.
  if (card != 0) handles.push_back(card);
  auto& queued = failures_[function];
  // Queued results go first, and the spoiler is not asked while any remain. A queued 0 lets its
  // call work, so queuing 0 and then an error makes the second call fail.
  if (queued.empty()) return spoiler ? spoiler->Refuse(function) : 0;
  const std::uint32_t result = queued.front();
  queued.pop_front();
  return result;
}

std::uint32_t FakeVendor::ScmConnect(SCARDHANDLE* card) {
  DWORD protocol = 0;
  // Needs the context and reader name stored by MInitialize. The negotiated protocol is not passed
  // on.
  return ResultCode(pcsc_.api().Connect(scardContext, scmReader.c_str(), SCARD_SHARE_SHARED,
                                        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, card, &protocol));
}

void FakeVendor::ScmDisconnect(SCARDHANDLE card, std::uint32_t disposition) {
  pcsc_.api().Disconnect(card, disposition);
}

// An entry point the test leaves out is null, as in an incomplete library.
#define PCSC1C_FILL(field, fn) entries.field = leaveOut == #field ? nullptr : fn

std::unique_ptr<COmnikeyLibrary> FakeVendor::Omnikey(const char* missing) {
  OmnikeyEntryPoints entries;
  // A string_view must not be built from a null pointer, hence the fallback. `missing` is compared
  // with the full field name, such as "SCard2WBPReadData", while Fail takes "2WBPReadData". A
  // misspelt name leaves nothing out and raises no error.
  const std::string_view leaveOut = missing ? missing : "";
  PCSC1C_FILL(SCard2WBPReadData, O2ReadData);
  PCSC1C_FILL(SCard2WBPReadProtectionMemory, O2ReadProtection);
  PCSC1C_FILL(SCard2WBPWriteData, O2WriteData);
  PCSC1C_FILL(SCard2WBPCompareAndProtect, O2Compare);
  PCSC1C_FILL(SCard2WBPPresentPIN, O2PresentPin);
  PCSC1C_FILL(SCard2WBPChangePIN, O2ChangePin);
  PCSC1C_FILL(SCard2WBPIsPinPresented, O2IsPinPresented);
  PCSC1C_FILL(SCard3WBPReadData, O3ReadData);
  PCSC1C_FILL(SCard3WBPVerifyProtectBit, O3VerifyProtectBit);
  PCSC1C_FILL(SCard3WBPVerifyProtectBitEx, O3VerifyProtectBitEx);
  PCSC1C_FILL(SCard3WBPWriteData, O3WriteData);
  PCSC1C_FILL(SCard3WBPCompareAndProtect, O3Compare);
  PCSC1C_FILL(SCard3WBPPresentPIN, O3PresentPin);
  PCSC1C_FILL(SCard3WBPChangePIN, O3ChangePin);
  PCSC1C_FILL(SCard3WBPIsPinPresented, O3IsPinPresented);
  PCSC1C_FILL(SCardI2CInit, OI2CInit);
  PCSC1C_FILL(SCardI2CReadData, OI2CRead);
  PCSC1C_FILL(SCardI2CWriteData, OI2CWrite);
  return std::make_unique<COmnikeyLibrary>(entries);
}

// Adapters from here and from Omnikey share one image, log and failure queue, so a write through
// one is visible through the other.
std::unique_ptr<CSCMMCardLibrary> FakeVendor::Scm(const char* missing) {
  MCardEntryPoints entries;
  const std::string_view leaveOut = missing ? missing : "";
  PCSC1C_FILL(MCardInitialize, MInitialize);
  PCSC1C_FILL(MCardShutdown, MShutdown);
  PCSC1C_FILL(MCardConnect, MConnect);
  PCSC1C_FILL(MCardDisconnect, MDisconnect);
  PCSC1C_FILL(MCardReadMemory, MReadMemory);
  PCSC1C_FILL(MCardWriteMemory, MWriteMemory);
  PCSC1C_FILL(MCardSetMemoryWriteProtection, MProtect);
  PCSC1C_FILL(MCardReadMemoryStatus, MReadStatus);
  PCSC1C_FILL(MCardVerifyPIN, MVerifyPin);
  PCSC1C_FILL(MCardChangePIN, MChangePin);
  PCSC1C_FILL(MCardGetAttrib, MGetAttrib);
  return std::make_unique<CSCMMCardLibrary>(entries);
}

#undef PCSC1C_FILL

}  // namespace pcsc1c::testing
