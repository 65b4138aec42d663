// A test tool: a winscard.dll of our own for the tests under Wine, whose own
// winscard.dll has no service behind it. It is built apart from the module
// and never ships with it. Placed beside the test host, it answers the
// module's PC/SC calls by forwarding each over loopback TCP to
// pcsc1c-winscard-relay, whose port PCSC1C_RELAY_PORT names; each
// connection opens with the token of PCSC1C_RELAY_TOKEN, which the test that
// started the relay hands to both. Without either: no service. Every thread
// has a connection of its own, so a long status-change wait on one thread
// holds up no call of another, and SCardCancel reaches a pending wait.
// Lean: the full windows.h declares WinSCard, whose functions this DLL
// defines for itself.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2 first: windows.h would bring the old winsock.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "relay_protocol.h"

using pcsc1c::relay::FrameReceiver;
using pcsc1c::relay::Op;
using pcsc1c::relay::Reader;
using pcsc1c::relay::Writer;

namespace {

// The WinSCard types, declared here rather than taken from <winscard.h>,
// which declares every function as imported.
using SCARDCONTEXT = ULONG_PTR;
using SCARDHANDLE = ULONG_PTR;

// Callers built against the Windows headers pass pointers to this structure, so its layout must
// match theirs: two DWORDs, 8 bytes.
struct SCARD_IO_REQUEST {
  DWORD dwProtocol;
  DWORD cbPciLength;
};

// The layout of SCARD_READERSTATEA and SCARD_READERSTATEW, which differ only in the character type
// of the name. Callers own the array, so the field order and sizes are fixed by the Windows ABI.
template <class Char>
struct ReaderState {
  const Char* szReader;
  // The caller's own value: it is neither sent to the relay nor changed.
  void* pvUserData;
  DWORD dwCurrentState;
  DWORD dwEventState;
  DWORD cbAtr;
  // GetStatusChange copies up to kMaxAtr bytes into this array, so kMaxAtr must not grow beyond
  // 36.
  BYTE rgbAtr[36];
};
using SCARD_READERSTATEA = ReaderState<char>;
using SCARD_READERSTATEW = ReaderState<wchar_t>;

constexpr DWORD kAutoAllocate = 0xFFFFFFFF;  // SCARD_AUTOALLOCATE
constexpr LONG kSuccess = 0;

// Windows' LONG is a signed 32-bit type, so error codes turn negative: 0x8010000A becomes
// -2146435062. The bits stay the same, and callers compare against constants cast in the same way.
LONG Result(std::uint32_t code) { return static_cast<LONG>(code); }

// --- The calling thread's connection ---

DWORD gTlsSlot = TLS_OUT_OF_INDEXES;

// Held in the thread's TLS slot from its first call until it ends. It outlives a broken socket,
// which is replaced inside it.
struct Connection {
  // INVALID_SOCKET means not connected. A valid socket here also stands for one WSAStartup that
  // still has to be matched by a WSACleanup.
  SOCKET socket = INVALID_SOCKET;
};

void CloseConnection(Connection* connection) {
  // A thread that never made a PC/SC call has nothing in its slot.
  if (connection == nullptr) return;
  if (connection->socket != INVALID_SOCKET) {
    closesocket(connection->socket);
    WSACleanup();
  }
  delete connection;
}

bool SendAll(SOCKET s, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Winsock takes the length as an int and may accept only part of it, so done carries the
    // position into the next round.
    const int n = send(s, reinterpret_cast<const char*>(bytes.data() + done),
                       static_cast<int>(bytes.size() - done), 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One whole frame, taking memory only as its bytes come.
bool ReceiveFrame(SOCKET s, FrameReceiver& frame) {
  while (!frame.Complete()) {
    const std::span<std::uint8_t> room = frame.Room();
    const int n = recv(s, reinterpret_cast<char*>(room.data()), static_cast<int>(room.size()), 0);
    if (n <= 0 || !frame.Took(static_cast<std::size_t>(n))) return false;
  }
  return true;
}

// The hello with the token, and the relay's welcome.
bool Greet(SOCKET s) {
  char token[pcsc1c::relay::kMaxToken + 1] = {};
  const DWORD n = GetEnvironmentVariableA(pcsc1c::relay::kTokenVariable, token, sizeof token);
  if (n == 0 || n >= sizeof token) return false;
  Writer hello;
  hello.U32(pcsc1c::relay::kHello).Text(std::string(token, n));
  FrameReceiver welcome;
  if (!SendAll(s, hello.Frame()) || !ReceiveFrame(s, welcome)) return false;
  Reader in(welcome.payload().data(), welcome.payload().size());
  return in.U32() == 0 && in.Done();
}

SOCKET Open() {
  char port[16] = {};
  const DWORD n = GetEnvironmentVariableA("PCSC1C_RELAY_PORT", port, sizeof port);
  if (n == 0 || n >= sizeof port) return INVALID_SOCKET;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    WSACleanup();
    return INVALID_SOCKET;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(std::strtoul(port, nullptr, 10)));
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    WSACleanup();
    return INVALID_SOCKET;
  }
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (!Greet(s)) {
    closesocket(s);
    WSACleanup();
    return INVALID_SOCKET;
  }
  return s;
}

// Returns the calling thread's connection, made on first use, or nullptr when the relay cannot be
// reached. The Connection object is kept even then, so each later call tries to connect again.
Connection* ThreadConnection() {
  if (gTlsSlot == TLS_OUT_OF_INDEXES) return nullptr;
  auto* connection = static_cast<Connection*>(TlsGetValue(gTlsSlot));
  if (connection == nullptr) {
    connection = new Connection;
    TlsSetValue(gTlsSlot, connection);
  }
  // Also the way back after Call::Broken, which leaves the object in the slot without a socket.
  if (connection->socket == INVALID_SOCKET) connection->socket = Open();
  return connection->socket == INVALID_SOCKET ? nullptr : connection;
}

// One request and its answer. No relay: the service is not there. A broken
// connection or a malformed answer: a communication error, and the next call
// starts a new connection.
class Call {
 public:
  // The operation comes first in the payload, since the relay reads it before anything else. Used
  // in a fixed order: fill request(), call Run() once, check its result, then read the outputs
  // from reader() and check that they decoded.
  explicit Call(Op op) { request_.U32(static_cast<std::uint32_t>(op)); }
  Writer& request() { return request_; }

  // The PC/SC result; the outputs follow in reader() on success.
  LONG Run() {
    Connection* connection = ThreadConnection();
    if (connection == nullptr) return Result(pcsc1c::relay::kNoService);
    if (!SendAll(connection->socket, request_.Frame()) ||
        !ReceiveFrame(connection->socket, answer_) || answer_.payload().size() < 4) {
      return Broken(connection);
    }
    reader_ = Reader(answer_.payload().data(), answer_.payload().size());
    return Result(reader_.U32());
  }
  Reader& reader() { return reader_; }
  // The outputs did not decode.
  LONG Malformed() const { return Result(pcsc1c::relay::kCommError); }

 private:
  // After a failed exchange the stream may stop in the middle of a frame, and the next call would
  // take leftover bytes for its answer, so the socket is dropped. The relay then releases the
  // contexts established over it, so their handles are of no use on the new connection.
  static LONG Broken(Connection* connection) {
    closesocket(connection->socket);
    connection->socket = INVALID_SOCKET;
    WSACleanup();
    return Result(pcsc1c::relay::kCommError);
  }

  Writer request_;
  FrameReceiver answer_;
  // Empty until Run has received an answer, so a call that got none has no outputs to read.
  Reader reader_{nullptr, 0};
};

// --- Texts: UTF-8 on the wire ---

std::string Utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  // With -1 the terminator is counted and converted too: L"ab" gives 3 bytes, and dropping the
  // last leaves "ab".
  if (length == -1 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

std::wstring Wide(const std::string& text, UINT codePage) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is handled first.
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

std::string Utf8FromAnsi(const char* text) {
  if (text == nullptr) return {};
  // Windows has no direct conversion between two code pages, so the text goes by way of UTF-16.
  // This is for single names: Utf8 stops at the first NUL.
  return Utf8(Wide(text, CP_ACP).c_str());
}

std::string AnsiFromUtf8(const std::string& text) {
  const std::wstring wide = Wide(text, CP_UTF8);
  if (wide.empty()) return std::string(text.size(), '\0');  // only terminators
  // As in Wide, the explicit length carries the NULs between the names across.
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

// A multi-string (names, each ended by NUL, one more NUL at the end) handed
// to the caller: into its buffer of *length characters, or, with
// SCARD_AUTOALLOCATE, into one the caller frees with SCardFreeMemory.
template <class Char>
LONG HandOut(const std::basic_string<Char>& value, Char* buffer, DWORD* length) {
  if (length == nullptr) return Result(pcsc1c::relay::kInvalidParameter);
  // Counts characters, not bytes, and includes the terminators. Readers "A" and "B" need 5: A,
  // NUL, B, NUL, NUL. As wchar_t that makes 10 bytes to copy.
  const auto needed = static_cast<DWORD>(value.size());
  if (*length == kAutoAllocate) {
    // In this mode buffer is really the address of a pointer that receives the new block, so it
    // cannot be null.
    if (buffer == nullptr) return Result(pcsc1c::relay::kInvalidParameter);
    // Must come from the process heap, because SCardFreeMemory gives it back there.
    auto* copy = static_cast<Char*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(Char)));
    if (copy == nullptr) return Result(0x80100006);  // SCARD_E_NO_MEMORY
    std::memcpy(copy, value.data(), needed * sizeof(Char));
    *reinterpret_cast<Char**>(buffer) = copy;
    *length = needed;
    return kSuccess;
  }
  // A null buffer only asks for the size, which counts as success.
  if (buffer == nullptr) {
    *length = needed;
    return kSuccess;
  }
  // Nothing is copied in part. With 5 characters needed and room for 4, the caller gets the error
  // and 5 in *length, and can retry with a larger buffer.
  if (*length < needed) {
    *length = needed;
    return Result(pcsc1c::relay::kInsufficientBuffer);
  }
  std::memcpy(buffer, value.data(), needed * sizeof(Char));
  *length = needed;
  return kSuccess;
}

// The wire multi-string as the caller's characters, terminators kept.
std::string AsCallerText(const std::string& utf8, char) { return AnsiFromUtf8(utf8); }
// The unnamed second parameter only selects the overload: the templates pass Char{} to get text of
// their caller's character type.
std::wstring AsCallerText(const std::string& utf8, wchar_t) {
  std::wstring out = Wide(utf8, CP_UTF8);
  if (out.empty()) out.assign(utf8.size(), L'\0');
  return out;
}
// Overloaded on the pointer type, so the templates can send a name without knowing whether it is
// ANSI or UTF-16.
std::string WireText(const char* text) { return Utf8FromAnsi(text); }
std::string WireText(const wchar_t* text) { return Utf8(text); }

// Every call asks the relay afresh, the one that only wants the size included, so the list may
// have changed by the time the caller comes back with a buffer.
template <class Char>
LONG ListReaders(SCARDCONTEXT context, Char* readers, DWORD* length) {
  Call call(Op::kListReaders);
  call.request().U64(context);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  std::string names = call.reader().Text(pcsc1c::relay::kMaxFrame);
  // Checked before HandOut, so a malformed answer leaves the caller's buffer and length as they
  // were.
  if (!call.reader().Done()) return call.Malformed();
  return HandOut(AsCallerText(names, Char{}), readers, length);
}

template <class Char>
LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, ReaderState<Char>* states, DWORD count) {
  // The same bound as in the relay, which would close the connection over a larger count. Checked
  // here, it costs the caller only an error code.
  if (count > pcsc1c::relay::kMaxReaderStates || (count != 0 && states == nullptr)) {
    return Result(pcsc1c::relay::kInvalidParameter);
  }
  Call call(Op::kGetStatusChange);
  call.request().U64(context).U32(timeout).U32(count);
  // The names go out in array order, and the records come back in that order.
  for (DWORD i = 0; i < count; ++i) {
    call.request().Text(WireText(states[i].szReader)).U32(states[i].dwCurrentState);
  }
  // Holds this thread until the relay's own wait is over, by a change, the time-out or a cancel.
  const LONG rv = call.Run();
  // Tests for records rather than for success, because a time-out brings records too: they are
  // stored below and the time-out code is still returned. With a count of 0 there is nothing to
  // store either.
  if (call.reader().Done()) return rv;  // no records came back
  for (DWORD i = 0; i < count; ++i) {
    const std::uint32_t event = call.reader().U32();
    const std::vector<std::uint8_t> atr = call.reader().Bytes(pcsc1c::relay::kMaxAtr);
    // Checked before the entry is written, so only decoded values reach the caller. Entries before
    // a bad one have already been updated.
    if (!call.reader().ok()) return call.Malformed();
    states[i].dwEventState = event;
    states[i].cbAtr = static_cast<DWORD>(atr.size());
    std::memcpy(states[i].rgbAtr, atr.data(), atr.size());
  }
  if (!call.reader().Done()) return call.Malformed();
  return rv;
}

template <class Char>
LONG Connect(SCARDCONTEXT context, const Char* reader, DWORD share, DWORD protocols,
             SCARDHANDLE* card, DWORD* active) {
  // All three are needed: the name is sent, and both outputs are written without a further check.
  if (reader == nullptr || card == nullptr || active == nullptr) {
    return Result(pcsc1c::relay::kInvalidParameter);
  }
  Call call(Op::kConnect);
  call.request().U64(context).Text(WireText(reader)).U32(share).U32(protocols);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  const std::uint64_t handle = call.reader().U64();
  const std::uint32_t protocol = call.reader().U32();
  // The outputs are set only after the whole answer has decoded, so a failed call leaves them
  // alone.
  if (!call.reader().Done()) return call.Malformed();
  *card = static_cast<SCARDHANDLE>(handle);
  *active = protocol;
  return kSuccess;
}

template <class Char>
LONG Status(SCARDHANDLE card, Char* names, DWORD* namesLength, DWORD* state, DWORD* protocol,
            BYTE* atr, DWORD* atrLength) {
  Call call(Op::kStatus);
  call.request().U64(card);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  // The four outputs are read in the order the relay writes them, and in full even if the caller
  // wants only some of them, since Done() is asked about the whole answer.
  Reader& in = call.reader();
  const std::string wireNames = in.Text(pcsc1c::relay::kMaxFrame);
  const std::uint32_t wireState = in.U32();
  const std::uint32_t wireProtocol = in.U32();
  const std::vector<std::uint8_t> wireAtr = in.Bytes(pcsc1c::relay::kMaxAtr);
  if (!in.Done()) return call.Malformed();
  if (state != nullptr) *state = wireState;
  if (protocol != nullptr) *protocol = wireProtocol;
  // The ATR follows the same rules as HandOut, but in bytes: allocate on request, report the size
  // for a null buffer, refuse one that is too small. Without atrLength it is not returned at all.
  if (atrLength != nullptr) {
    const auto size = static_cast<DWORD>(wireAtr.size());
    if (*atrLength == kAutoAllocate) {
      if (atr == nullptr) return Result(pcsc1c::relay::kInvalidParameter);
      // One byte is asked for when the ATR is empty, so the caller still gets a block of its own
      // to free.
      auto* copy = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size));
      if (copy == nullptr) return Result(0x80100006);
      std::memcpy(copy, wireAtr.data(), size);
      *reinterpret_cast<BYTE**>(atr) = copy;
    } else if (atr != nullptr) {
      if (*atrLength < size) {
        *atrLength = size;
        return Result(pcsc1c::relay::kInsufficientBuffer);
      }
      std::memcpy(atr, wireAtr.data(), size);
    }
    *atrLength = size;
  }
  // The names come last, so state, protocol and ATR are already set if their buffer turns out too
  // small.
  if (namesLength == nullptr) return kSuccess;
  return HandOut(AsCallerText(wireNames, Char{}), names, namesLength);
}

// The event SCardAccessStartedEvent hands out: the service is there for as
// long as this DLL is, so it is made once, already set.
HANDLE gStarted = nullptr;

}  // namespace

extern "C" {

// The protocols' send headers, as WinSCard exports them.
extern const SCARD_IO_REQUEST g_rgSCardT0Pci = {1, sizeof(SCARD_IO_REQUEST)};
// A caller passes the address of one of these to SCardTransmit, which sends only dwProtocol; the
// relay picks pcsc-lite's own header from it. The extern matters: a const at namespace scope would
// otherwise be private to this file in C++.
extern const SCARD_IO_REQUEST g_rgSCardT1Pci = {2, sizeof(SCARD_IO_REQUEST)};
extern const SCARD_IO_REQUEST g_rgSCardRawPci = {0x00010000, sizeof(SCARD_IO_REQUEST)};

// Sets up what all threads share, and ends each thread's connection along with the thread.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      gTlsSlot = TlsAlloc();
      // Manual reset and already signalled: any number of waits on it return at once, and none of
      // them resets it.
      gStarted = CreateEventW(nullptr, TRUE, TRUE, nullptr);
      // Returning FALSE makes the load of the DLL fail, so no call runs without a TLS slot.
      return gTlsSlot != TLS_OUT_OF_INDEXES && gStarted != nullptr;
    case DLL_THREAD_DETACH:
      if (gTlsSlot != TLS_OUT_OF_INDEXES) {
        // Closing the socket ends the relay's Session, which releases the contexts this thread
        // established. A context must therefore not be used after the thread that established it
        // has ended.
        CloseConnection(static_cast<Connection*>(TlsGetValue(gTlsSlot)));
        TlsSetValue(gTlsSlot, nullptr);
      }
      return TRUE;
    case DLL_PROCESS_DETACH:
      // At process exit the other threads are gone already and sockets
      // close with the process.
      if (reserved == nullptr && gTlsSlot != TLS_OUT_OF_INDEXES) {
        CloseConnection(static_cast<Connection*>(TlsGetValue(gTlsSlot)));
        TlsFree(gTlsSlot);
      }
      if (gStarted != nullptr) CloseHandle(gStarted);
      return TRUE;
    default: return TRUE;
  }
}

// The two reserved pointers are ignored. The relay ties the new context to the calling thread's
// connection and releases it when that connection ends.
LONG WINAPI SCardEstablishContext(DWORD scope, const void*, const void*, SCARDCONTEXT* context) {
  if (context == nullptr) return Result(pcsc1c::relay::kInvalidParameter);
  Call call(Op::kEstablishContext);
  call.request().U32(scope);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  const std::uint64_t handle = call.reader().U64();
  if (!call.reader().Done()) return call.Malformed();
  *context = static_cast<SCARDCONTEXT>(handle);
  return kSuccess;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  Call call(Op::kReleaseContext);
  call.request().U64(context);
  return call.Run();
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
  Call call(Op::kIsValidContext);
  call.request().U64(context);
  return call.Run();
}

// Goes over the calling thread's own connection, so it need not wait for the answer another thread
// is blocked on.
LONG WINAPI SCardCancel(SCARDCONTEXT context) {
  Call call(Op::kCancel);
  call.request().U64(context);
  return call.Run();
}

// The reader groups argument is ignored: the relay lists the readers without a group filter.
LONG WINAPI SCardListReadersA(SCARDCONTEXT context, const char*, char* readers, DWORD* length) {
  return ListReaders(context, readers, length);
}

LONG WINAPI SCardListReadersW(SCARDCONTEXT context, const wchar_t*, wchar_t* readers,
                              DWORD* length) {
  return ListReaders(context, readers, length);
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, const void* memory) {
  // The counterpart of the HeapAlloc calls in HandOut and Status. The context plays no part, so a
  // block can be freed after its context was released.
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, const_cast<void*>(memory));
  return kSuccess;
}

LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATEA* states,
                                  DWORD count) {
  return GetStatusChange(context, timeout, states, count);
}

LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATEW* states,
                                  DWORD count) {
  return GetStatusChange(context, timeout, states, count);
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, const char* reader, DWORD share, DWORD protocols,
                          SCARDHANDLE* card, DWORD* active) {
  return Connect(context, reader, share, protocols, card, active);
}

LONG WINAPI SCardConnectW(SCARDCONTEXT context, const wchar_t* reader, DWORD share, DWORD protocols,
                          SCARDHANDLE* card, DWORD* active) {
  return Connect(context, reader, share, protocols, card, active);
}

LONG WINAPI SCardStatusA(SCARDHANDLE card, char* names, DWORD* namesLength, DWORD* state,
                         DWORD* protocol, BYTE* atr, DWORD* atrLength) {
  return Status(card, names, namesLength, state, protocol, atr, atrLength);
}

LONG WINAPI SCardStatusW(SCARDHANDLE card, wchar_t* names, DWORD* namesLength, DWORD* state,
                         DWORD* protocol, BYTE* atr, DWORD* atrLength) {
  return Status(card, names, namesLength, state, protocol, atr, atrLength);
}

LONG WINAPI SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* command,
                          DWORD commandLength, SCARD_IO_REQUEST*, BYTE* response,
                          DWORD* responseLength) {
  // The relay accepts at most kMaxBuffer command bytes and would drop the connection over more, so
  // the limit is enforced before sending. A null command is fine when its length is 0.
  if (sendPci == nullptr || (command == nullptr && commandLength != 0) || response == nullptr ||
      responseLength == nullptr || commandLength > pcsc1c::relay::kMaxBuffer) {
    return Result(pcsc1c::relay::kInvalidParameter);
  }
  // Cut to what the relay accepts as room; a caller's larger buffer is simply not used in full.
  const DWORD room =
      *responseLength < pcsc1c::relay::kMaxBuffer ? *responseLength : pcsc1c::relay::kMaxBuffer;
  Call call(Op::kTransmit);
  call.request().U64(card).U32(sendPci->dwProtocol).Bytes(command, commandLength).U32(room);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  // The relay never sends more than room, and reading with the same limit keeps the copy below
  // within the caller's buffer.
  const std::vector<std::uint8_t> answer = call.reader().Bytes(room);
  if (!call.reader().Done()) return call.Malformed();
  std::memcpy(response, answer.data(), answer.size());
  *responseLength = static_cast<DWORD>(answer.size());
  return kSuccess;
}

LONG WINAPI SCardControl(SCARDHANDLE card, DWORD code, const void* input, DWORD inputLength,
                         void* output, DWORD outputRoom, DWORD* returned) {
  // Null input or output is accepted as long as its length is 0; returned is always needed.
  if ((input == nullptr && inputLength != 0) || (output == nullptr && outputRoom != 0) ||
      returned == nullptr || inputLength > pcsc1c::relay::kMaxBuffer) {
    return Result(pcsc1c::relay::kInvalidParameter);
  }
  const DWORD room =
      outputRoom < pcsc1c::relay::kMaxBuffer ? outputRoom : pcsc1c::relay::kMaxBuffer;
  Call call(Op::kControl);
  // The control code is sent as Windows defines it; the relay does the translation.
  call.request().U64(card).U32(code).Bytes(input, inputLength).U32(room);
  const LONG rv = call.Run();
  if (rv != kSuccess) return rv;
  const std::vector<std::uint8_t> answer = call.reader().Bytes(room);
  if (!call.reader().Done()) return call.Malformed();
  // output may be null when outputRoom is 0. The answer is then empty, and the copy is skipped.
  if (!answer.empty()) std::memcpy(output, answer.data(), answer.size());
  *returned = static_cast<DWORD>(answer.size());
  return kSuccess;
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE card) {
  // Can block while another application holds the card, but only this thread waits.
  Call call(Op::kBeginTransaction);
  call.request().U64(card);
  return call.Run();
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE card, DWORD disposition) {
  Call call(Op::kEndTransaction);
  call.request().U64(card).U32(disposition);
  return call.Run();
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  Call call(Op::kDisconnect);
  call.request().U64(card).U32(disposition);
  return call.Run();
}

// Every caller gets the same handle, which belongs to the DLL and is closed in DllMain, so callers
// must not close it.
HANDLE WINAPI SCardAccessStartedEvent() { return gStarted; }

// Nothing to do: the event is shared and stays until the DLL is unloaded, so one caller's release
// does not take it from another.
void WINAPI SCardReleaseStartedEvent() {}

}  // extern "C"
