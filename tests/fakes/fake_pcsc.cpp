#include "fake_pcsc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace pcsc1c::testing {

std::string Hex(const std::uint8_t* data, std::size_t length) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

Bytes ScriptedCard::Apdu(const Bytes& command) {
  if (next_ >= steps_.size()) {
    ADD_FAILURE() << "step " << next_ + 1 << ": unexpected command " << Hex(command)
                  << " after the last scripted step";
    return {0x6F, 0x00};
  }
  const Step& step = steps_[next_++];
  if (command != step.command) {
    ADD_FAILURE() << "step " << next_ << ": expected command " << Hex(step.command)
                  << ", got " << Hex(command);
    return {0x6F, 0x00};
  }
  return step.response;
}

namespace {
// memcpy refuses null pointers even for zero bytes, and empty vectors have one.
void Copy(void* to, const void* from, std::size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}
std::string Str(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }
std::string Num(DWORD v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(v));
  return text;
}
constexpr DWORD kCardStatus = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
}  // namespace

FakePcsc::FakePcsc() {
  api_.pciT0 = SCARD_PCI_T0;
  api_.pciT1 = SCARD_PCI_T1;
  api_.pciRaw = SCARD_PCI_RAW;

  api_.EstablishContext = [this](DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT out) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    const std::string args = Num(scope) + (r1 || r2 ? ", reserved" : "");
    if (!Injected(Call::EstablishContext, result)) {
      if (!serviceRunning_) {
        result = static_cast<LONG>(scard::kNoService);
      } else {
        *out = nextContext_++;
        ++openContexts_;
      }
    }
    return Record(Call::EstablishContext, args, result);
  };
  api_.ReleaseContext = [this](SCARDCONTEXT context) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    if (!Injected(Call::ReleaseContext, result)) --openContexts_;
    return Record(Call::ReleaseContext, Num(context), result);
  };
  api_.ListReaders = [this](SCARDCONTEXT, LPCSTR groups, LPSTR out, LPDWORD length) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    const std::string args = Str(groups) + (*length == SCARD_AUTOALLOCATE ? ", auto" : ", fixed");
    if (Injected(Call::ListReaders, result)) return Record(Call::ListReaders, args, result);
    if (readers_.empty()) {
      return Record(Call::ListReaders, args, static_cast<LONG>(scard::kNoReaders));
    }
    std::string multi;
    for (const auto& r : readers_) multi += r.name + '\0';
    multi += '\0';
    if (*length != SCARD_AUTOALLOCATE) {
      ADD_FAILURE() << "only manager-allocated reader lists are faked";
      return Record(Call::ListReaders, args, SCARD_E_INVALID_PARAMETER);
    }
    auto buffer = std::make_unique<char[]>(multi.size());
    Copy(buffer.get(), multi.data(), multi.size());
    *reinterpret_cast<char**>(out) = buffer.get();
    *length = static_cast<DWORD>(multi.size());
    buffers_.push_back(std::move(buffer));
    return Record(Call::ListReaders, args, result);
  };
  api_.FreeMemory = [this](SCARDCONTEXT, LPCVOID memory) {
    std::unique_lock lock(mu_);
    const auto it = std::find_if(buffers_.begin(), buffers_.end(),
                                 [&](const auto& b) { return b.get() == memory; });
    if (it == buffers_.end()) {
      ADD_FAILURE() << "FreeMemory of a buffer the manager did not hand out";
      return Record(Call::FreeMemory, "unknown", SCARD_E_INVALID_PARAMETER);
    }
    buffers_.erase(it);
    return Record(Call::FreeMemory, "buffer", SCARD_S_SUCCESS);
  };
  api_.GetStatusChange = [this](SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states,
                                DWORD count) {
    std::unique_lock lock(mu_);
    std::string args = Num(timeout);
    for (DWORD i = 0; i < count; ++i) {
      args += ", " + Str(states[i].szReader) + "@" + Num(states[i].dwCurrentState);
    }
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::GetStatusChange, result)) return Record(Call::GetStatusChange, args, result);
    auto evaluate = [&]() -> LONG {
      bool anyChange = false;
      for (DWORD i = 0; i < count; ++i) {
        FakeReader* r = Find(states[i].szReader ? states[i].szReader : "");
        if (!r) return SCARD_E_UNKNOWN_READER;
        const DWORD now = StateOf(*r);
        const DWORD was = states[i].dwCurrentState & 0xFFFF & ~DWORD{SCARD_STATE_CHANGED};
        const bool changed = states[i].dwCurrentState == SCARD_STATE_UNAWARE || now != was;
        states[i].dwEventState = now | (changed ? SCARD_STATE_CHANGED : 0);
        const std::size_t n = std::min(r->atr.size(), sizeof states[i].rgbAtr);
        Copy(states[i].rgbAtr, r->atr.data(), n);
        states[i].cbAtr = static_cast<DWORD>(r->present ? r->atr.size() : 0);
        anyChange = anyChange || changed;
      }
      return anyChange ? SCARD_S_SUCCESS : static_cast<LONG>(scard::kTimeout);
    };
    result = evaluate();
    if (ResultCode(result) == scard::kTimeout && timeout != 0) {
      if (onWait) {
        onWait(timeout);
      } else {
        // Like the real manager: block until something changes or time runs out.
        const std::uint64_t seen = generation_;
        changed_.wait_for(lock, std::chrono::milliseconds(timeout == scard::kInfinite ? 60000 : timeout),
                          [&] { return generation_ != seen; });
      }
      result = evaluate();
    }
    return Record(Call::GetStatusChange, args, result);
  };
  api_.Connect = [this](SCARDCONTEXT, LPCSTR reader, DWORD share, DWORD protocols,
                        LPSCARDHANDLE card, LPDWORD active) {
    std::unique_lock lock(mu_);
    const std::string args = Str(reader) + ", " + Num(share) + ", " + Num(protocols);
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Connect, result)) return Record(Call::Connect, args, result);
    FakeReader* r = Find(reader ? reader : "");
    if (!r) return Record(Call::Connect, args, SCARD_E_UNKNOWN_READER);
    if (!r->present && share != SCARD_SHARE_DIRECT) {
      return Record(Call::Connect, args, SCARD_E_NO_SMARTCARD);
    }
    const DWORD protocol = share == SCARD_SHARE_DIRECT ? 0 : (r->protocol & protocols);
    if (share != SCARD_SHARE_DIRECT && protocol == 0) {
      return Record(Call::Connect, args, SCARD_E_PROTO_MISMATCH);
    }
    *card = nextCard_++;
    *active = protocol;
    cards_[*card] = {r->name, protocol};
    return Record(Call::Connect, args, result);
  };
  api_.Status = [this](SCARDHANDLE card, LPSTR, LPDWORD nameLength, LPDWORD state,
                       LPDWORD protocol, LPBYTE atr, LPDWORD atrLength) {
    std::unique_lock lock(mu_);
    const std::string args = Num(card) + ", name room " + Num(*nameLength) + ", atr room " +
                             Num(*atrLength);
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Status, result)) return Record(Call::Status, args, result);
    const auto it = cards_.find(card);
    if (it == cards_.end()) return Record(Call::Status, args, SCARD_E_INVALID_HANDLE);
    FakeReader* r = Find(it->second.reader);
    if (!r) return Record(Call::Status, args, SCARD_E_READER_UNAVAILABLE);
    if (!r->present) {
      // A direct connection holds the reader, not a card.
      if (it->second.protocol != 0) return Record(Call::Status, args, SCARD_W_REMOVED_CARD);
      *state = SCARD_ABSENT;
      *protocol = 0;
      *atrLength = 0;
      return Record(Call::Status, args, result);
    }
    if (*atrLength < r->atr.size()) return Record(Call::Status, args, SCARD_E_INSUFFICIENT_BUFFER);
    Copy(atr, r->atr.data(), r->atr.size());
    *atrLength = static_cast<DWORD>(r->atr.size());
    *state = kCardStatus;
    *protocol = it->second.protocol;
    return Record(Call::Status, args, result);
  };
  api_.BeginTransaction = [this](SCARDHANDLE card) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    if (!Injected(Call::BeginTransaction, result) && !cards_.count(card)) {
      result = SCARD_E_INVALID_HANDLE;
    }
    return Record(Call::BeginTransaction, Num(card), result);
  };
  api_.EndTransaction = [this](SCARDHANDLE card, DWORD disposition) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    if (!Injected(Call::EndTransaction, result) && !cards_.count(card)) {
      result = SCARD_E_INVALID_HANDLE;
    }
    return Record(Call::EndTransaction, Num(card) + ", " + Num(disposition), result);
  };
  api_.Transmit = [this](SCARDHANDLE card, const SCARD_IO_REQUEST* send, LPCBYTE command,
                         DWORD length, SCARD_IO_REQUEST* receive, LPBYTE response,
                         LPDWORD responseLength) {
    std::unique_lock lock(mu_);
    const std::string args = std::string("T") + (send == SCARD_PCI_T0 ? "0" : send == SCARD_PCI_T1 ? "1" : "raw") +
                             ", " + Hex(command, length) + ", room " + Num(*responseLength) +
                             (receive ? ", receive header" : "");
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Transmit, result)) return Record(Call::Transmit, args, result);
    const auto it = cards_.find(card);
    if (it == cards_.end()) return Record(Call::Transmit, args, SCARD_E_INVALID_HANDLE);
    FakeReader* r = Find(it->second.reader);
    if (!r || !r->present) return Record(Call::Transmit, args, SCARD_W_REMOVED_CARD);
    const Bytes answer = r->card ? r->card->Apdu(Bytes(command, command + length)) : Bytes{0x6D, 0x00};
    if (answer.size() > *responseLength) {
      return Record(Call::Transmit, args, SCARD_E_INSUFFICIENT_BUFFER);
    }
    Copy(response, answer.data(), answer.size());
    *responseLength = static_cast<DWORD>(answer.size());
    return Record(Call::Transmit, args, result);
  };
  api_.Control = [this](SCARDHANDLE card, DWORD code, LPCVOID input, DWORD length, LPVOID output,
                        DWORD room, LPDWORD returned) {
    std::unique_lock lock(mu_);
    const std::string args = Num(code) + ", " +
                             Hex(static_cast<const std::uint8_t*>(input), length) + ", room " +
                             Num(room);
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Control, result)) return Record(Call::Control, args, result);
    if (!cards_.count(card)) return Record(Call::Control, args, SCARD_E_INVALID_HANDLE);
    if (controlResponse.size() > room) return Record(Call::Control, args, SCARD_E_INSUFFICIENT_BUFFER);
    Copy(output, controlResponse.data(), controlResponse.size());
    *returned = static_cast<DWORD>(controlResponse.size());
    return Record(Call::Control, args, result);
  };
  api_.Disconnect = [this](SCARDHANDLE card, DWORD disposition) {
    std::unique_lock lock(mu_);
    LONG result = SCARD_S_SUCCESS;
    if (!Injected(Call::Disconnect, result)) {
      if (cards_.erase(card) == 0) result = SCARD_E_INVALID_HANDLE;
    }
    return Record(Call::Disconnect, Num(card) + ", " + Num(disposition), result);
  };
}

FakeReader& FakePcsc::AddReader(const std::string& name) {
  std::unique_lock lock(mu_);
  Changed();
  FakeReader reader;
  reader.name = name;
  readers_.push_back(std::move(reader));
  return readers_.back();
}

FakeReader* FakePcsc::Find(const std::string& name) {
  for (auto& r : readers_) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

FakeReader& FakePcsc::Reader(const std::string& name) {
  std::unique_lock lock(mu_);
  FakeReader* r = Find(name);
  if (!r) throw std::out_of_range("no fake reader " + name);
  return *r;
}

void FakePcsc::RemoveReader(const std::string& name) {
  std::unique_lock lock(mu_);
  Changed();
  readers_.erase(std::remove_if(readers_.begin(), readers_.end(),
                                [&](const FakeReader& r) { return r.name == name; }),
                 readers_.end());
}

void FakePcsc::InsertCard(const std::string& reader, Bytes atr, std::shared_ptr<FakeCard> card) {
  std::unique_lock lock(mu_);
  Changed();
  FakeReader& r = Reader(reader);
  r.present = true;
  r.atr = std::move(atr);
  r.card = std::move(card);
}

void FakePcsc::RemoveCard(const std::string& reader) {
  std::unique_lock lock(mu_);
  Changed();
  FakeReader& r = Reader(reader);
  r.present = false;
  r.mute = false;
  r.atr.clear();
  r.card.reset();
}

void FakePcsc::Fail(Call call, LONG result, int times) {
  std::unique_lock lock(mu_);
  for (int i = 0; i < times; ++i) failures_[call].push_back(result);
}

void FakePcsc::Pass(Call call, int times) {
  std::unique_lock lock(mu_);
  for (int i = 0; i < times; ++i) failures_[call].push_back(std::nullopt);
}

bool FakePcsc::Injected(Call call, LONG& result) {
  auto& queue = failures_[call];
  if (queue.empty()) return false;
  const std::optional<LONG> next = queue.front();
  queue.pop_front();
  if (!next) return false;
  result = *next;
  return true;
}

LONG FakePcsc::Record(Call call, std::string args, LONG result) {
  calls_.push_back({call, std::move(args), result});
  return result;
}

void FakePcsc::Changed() {
  ++generation_;
  changed_.notify_all();
}

DWORD FakePcsc::StateOf(const FakeReader& r) const {
  DWORD s = r.present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
  if (r.present && r.mute) s |= SCARD_STATE_MUTE;
  if (r.ignore) s |= SCARD_STATE_IGNORE;
  return s;
}

std::size_t FakePcsc::Count(Call call) const {
  std::unique_lock lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const CallRecord& c) { return c.call == call; }));
}

std::vector<std::string> FakePcsc::Args(Call call) const {
  std::unique_lock lock(mu_);
  std::vector<std::string> out;
  for (const auto& c : calls_) {
    if (c.call == call) out.push_back(c.args);
  }
  return out;
}

}  // namespace pcsc1c::testing
