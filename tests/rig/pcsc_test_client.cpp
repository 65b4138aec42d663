/*
 * Wraps a pcscd context and a card handle in objects that give them back on destruction. A failed
 * open or connect is kept as a status for the test to check, and the destructor then releases
 * nothing. A Connection works through its Client's context, so the Client must outlive it.
 */
#include "pcsc_test_client.h"

namespace pcsc1c::rig::testing {

// context_ is declared before established_, so its zero default is set before this call fills it
// in; the other way round the default would wipe the handle.
Client::Client()
    : established_(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_)) {}

Client::~Client() {
  if (established_ == SCARD_S_SUCCESS) SCardReleaseContext(context_);
}

std::vector<std::string> Client::Readers() const {
  DWORD size = SCARD_AUTOALLOCATE;
  LPSTR list = nullptr;
  std::vector<std::string> names;
  if (SCardListReaders(context_, nullptr, reinterpret_cast<LPSTR>(&list), &size) !=
      SCARD_S_SUCCESS) {
    return names;
  }
  // Names are null-terminated and an empty one ends the list, so "AB" moves p by 3.
  for (const char* p = list; *p != '\0'; p += std::string(p).size() + 1) names.emplace_back(p);
  SCardFreeMemory(context_, list);
  return names;
}

Client::State Client::StateOf(const std::string& reader) const {
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  State result;
  if (SCardGetStatusChange(context_, 0, &state, 1) != SCARD_S_SUCCESS) return result;
  result.flags = state.dwEventState;
  result.atr.assign(state.rgbAtr, state.rgbAtr + state.cbAtr);
  return result;
}

Connection::Connection(const Client& client, const std::string& reader)
    : connected_(SCardConnect(client.context(), reader.c_str(), SCARD_SHARE_SHARED,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol_)) {}

Connection::~Connection() {
  if (connected_ == SCARD_S_SUCCESS) SCardDisconnect(card_, SCARD_LEAVE_CARD);
}

vcard::Bytes Connection::Transmit(const vcard::Bytes& command) const {
  vcard::Bytes response(258);
  DWORD length = static_cast<DWORD>(response.size());
  const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  if (SCardTransmit(card_, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                    response.data(), &length) != SCARD_S_SUCCESS) {
    return {};
  }
  response.resize(length);
  return response;
}

}  // namespace pcsc1c::rig::testing
