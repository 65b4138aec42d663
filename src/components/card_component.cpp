/*
 * Carries out the common script calls by converting host arguments, calling the card object and
 * converting its results back. Numbers cross as signed 32-bit values and byte strings as
 * hexadecimal text. The card holds all the connection state, so each property read asks it afresh.
 */
#include "components/card_component.h"

namespace pcsc1c {

namespace {
std::int32_t AsHostInt(DWORD v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
// Going through uint32_t keeps the bit pattern without sign extension where DWORD is 64 bits wide:
// -1 becomes 0xFFFFFFFF.
DWORD FromHostInt(std::int32_t v) { return static_cast<std::uint32_t>(v); }
}  // namespace

void CardCommon::Status(Args& a) {
  // The arguments are set only after the card call returns, so an exception from it leaves them
  // untouched.
  const auto info = card_.Status();
  a.Set(0, AsHostInt(info.state));
  a.Set(1, AsHostInt(info.protocol));
}

void CardCommon::AdjustReaderMode(Args&) { card_.AdjustReaderMode(); }

void CardCommon::AdjustReaderModeForACSReader(Args& a) {
  card_.AdjustReaderModeForACSReader(a.U32(0));
}

void CardCommon::Connect(Args&) { card_.Connect(); }
void CardCommon::BeginTransaction(Args&) { card_.BeginTransaction(); }

void CardCommon::Transmit(Args& a) {
  const Bytes command = a.Hex(0);
  card_.Transmit(command, a.Size(1));
}

void CardCommon::Control(Args& a) {
  const DWORD code = FromHostInt(a.Int(0));
  // The bytes need a named buffer because the card receives a raw pointer into it, which must stay
  // valid throughout the call.
  const Bytes input = a.Hex(1);
  card_.Control(code, input.data(), input.size(), a.Size(2));
}

void CardCommon::EndTransaction(Args&) { card_.EndTransaction(); }
void CardCommon::Disconnect(Args&) { card_.Disconnect(); }

HostValue CardCommon::GetReader() { return card_.ReaderName(); }
void CardCommon::SetReader(const HostValue& v) { card_.SetReaderName(ValueToText(v, source_)); }
HostValue CardCommon::GetShareMode() { return AsHostInt(card_.ShareMode()); }
void CardCommon::SetShareMode(const HostValue& v) {
  card_.SetShareMode(FromHostInt(ValueToInt(v, source_)));
}
HostValue CardCommon::GetProtocols() { return AsHostInt(card_.PreferredProtocols()); }
void CardCommon::SetProtocols(const HostValue& v) {
  card_.SetPreferredProtocols(FromHostInt(ValueToInt(v, source_)));
}
HostValue CardCommon::GetDisposition() { return AsHostInt(card_.DisconnectDisposition()); }
void CardCommon::SetDisposition(const HostValue& v) {
  card_.SetDisconnectDisposition(FromHostInt(ValueToInt(v, source_)));
}
HostValue CardCommon::GetAtr() { return Bin2Hex(card_.Atr()); }
HostValue CardCommon::GetResponse() { return Bin2Hex(card_.Response()); }
HostValue CardCommon::GetStatusWord() { return std::int32_t{card_.StatusWord()}; }

}  // namespace pcsc1c
