/*
 * Simulates a PC/SC resource manager in memory, so tests can drive client code without a reader or
 * a card. The constructor fills a table of callable entry points; a typical one takes the lock,
 * notes its arguments in a record, consults injected failures, then handles invalidated by a
 * restart, and only then touches the simulated readers and cards. Tests change that state through
 * the public methods, which wake blocked status waits by way of a generation counter. Transmitted
 * commands go to a card object, which can replay a fixed script, and the recorded calls can be
 * queried afterwards.
 */
#include "fake_pcsc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pcsc1c::testing {

// Plays the script strictly in order. A mismatch still consumes its step, so one wrong command
// does not shift the comparison of those that follow.
Bytes ScriptedCard::Apdu(const Bytes& command) {
  if (next_ >= steps_.size()) {
    ADD_FAILURE() << "step " << next_ + 1 << ": unexpected command " << ToHex(command, " ")
                  << " after the last scripted step";
    // ADD_FAILURE does not stop the test, so the caller still needs a well-formed answer: a bare
    // two-byte error status word.
    return {0x6F, 0x00};
  }
  const Step& step = steps_[next_++];
  if (command != step.command) {
    // next_ has already moved on, so here it is the 1-based number of the step just compared; the
    // branch above has to add 1 itself.
    ADD_FAILURE() << "step " << next_ << ": expected command " << ToHex(step.command, " ")
                  << ", got " << ToHex(command, " ");
    return {0x6F, 0x00};
  }
  return step.response;
}

namespace {
// memcpy refuses null pointers even for zero bytes, and empty vectors have one.
void Copy(void* to, const void* from, std::size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}
constexpr DWORD kCardStatus = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
}  // namespace

// The lambdas capture this, so the object must stay at its address and outlive every use of the
// table.
FakePcsc::FakePcsc() {
  api_.pciT0 = SCARD_PCI_T0;
  api_.pciT1 = SCARD_PCI_T1;
  api_.pciRaw = SCARD_PCI_RAW;

  // Context numbers only grow. Restart relies on this to tell old contexts from new ones with a
  // single comparison.
  api_.EstablishContext = [this](DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT out) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::EstablishContext};
    rec.scope = scope;
    rec.reserved = r1 || r2;
    LONG result = SCARD_S_SUCCESS;
    // An injected result skips the whole body, so *out is not written and openContexts_ does not
    // change.
    if (!Injected(Call::EstablishContext, result)) {
      if (!serviceRunning_) {
        result = static_cast<LONG>(scard::kNoService);
      } else {
        *out = nextContext_++;
        rec.context = *out;
        ++openContexts_;
      }
    }
    return Record(std::move(rec), result);
  };
  // Dead is not consulted here: a context from before a Restart can still be released and still
  // lowers openContexts_.
  api_.ReleaseContext = [this](SCARDCONTEXT context) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::ReleaseContext};
    rec.context = context;
    LONG result = SCARD_S_SUCCESS;
    if (!Injected(Call::ReleaseContext, result)) {
      --openContexts_;
      // The client library closes the context's card handles with it.
      std::erase_if(cards_, [&](const auto& c) { return c.second.context == context; });
    }
    return Record(std::move(rec), result);
  };
  api_.ListReaders = [this](SCARDCONTEXT context, LPCSTR groups, LPSTR out, LPDWORD length) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::ListReaders};
    rec.context = context;
    rec.groups = groups != nullptr;
    rec.autoAllocate = *length == SCARD_AUTOALLOCATE;
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::ListReaders, result) || Dead(context, result)) {
      return Record(std::move(rec), result);
    }
    if (readers_.empty()) return Record(std::move(rec), static_cast<LONG>(scard::kNoReaders));
    // Builds a multi-string: each name ends in a NUL and one more NUL ends the list. Readers "A"
    // and "B" give A, NUL, B, NUL, NUL, so the length is 5.
    std::string multi;
    for (const auto& r : readers_) multi += r.name + '\0';
    multi += '\0';
    if (*length != SCARD_AUTOALLOCATE) {
      ADD_FAILURE() << "only manager-allocated reader lists are faked";
      return Record(std::move(rec), SCARD_E_INVALID_PARAMETER);
    }
    auto buffer = std::make_unique<char[]>(multi.size());
    Copy(buffer.get(), multi.data(), multi.size());
    *reinterpret_cast<char**>(out) = buffer.get();
    *length = static_cast<DWORD>(multi.size());
    // buffers_ owns the memory until FreeMemory is called with the same pointer. Moving the
    // unique_ptr does not move the characters, so the address already stored in out stays valid.
    buffers_.push_back(std::move(buffer));
    return Record(std::move(rec), result);
  };
  api_.FreeMemory = [this](SCARDCONTEXT context, LPCVOID memory) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::FreeMemory};
    rec.context = context;
    // Matches by address, so freeing a buffer twice, or one that came from elsewhere, fails the
    // test.
    const auto it = std::find_if(buffers_.begin(), buffers_.end(),
                                 [&](const auto& b) { return b.get() == memory; });
    if (it == buffers_.end()) {
      ADD_FAILURE() << "FreeMemory of a buffer the manager did not hand out";
      return Record(std::move(rec), SCARD_E_INVALID_PARAMETER);
    }
    buffers_.erase(it);
    return Record(std::move(rec), SCARD_S_SUCCESS);
  };
  api_.GetStatusChange = [this](SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states,
                                DWORD count) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::GetStatusChange};
    rec.context = context;
    rec.timeout = timeout;
    // The inputs are copied before anything else happens, so the record shows what the caller
    // passed even when the call fails.
    for (DWORD i = 0; i < count; ++i) {
      rec.readers.push_back(states[i].szReader ? states[i].szReader : "");
      rec.states.push_back(states[i].dwCurrentState);
    }
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::GetStatusChange, result) || Dead(context, result)) {
      return Record(std::move(rec), result);
    }
    // Compares each reader with what the caller last knew and fills in the event fields. It looks
    // readers up by name on each run, because readers_ may have changed while the lock was
    // released during a wait.
    auto evaluate = [&]() -> LONG {
      bool anyChange = false;
      for (DWORD i = 0; i < count; ++i) {
        FakeReader* r = Find(states[i].szReader ? states[i].szReader : "");
        if (!r) return SCARD_E_UNKNOWN_READER;
        const DWORD now = StateOf(*r);
        // Drops the upper 16 bits, where PC/SC keeps an event counter, and the CHANGED flag, so a
        // caller can feed dwEventState straight back in. For example, 0x12 (EMPTY and CHANGED)
        // becomes 0x10; if a card is now present, the state is 0x20, which differs, and the event
        // state becomes 0x22.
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
    // Only an unchanged state leads to a wait. A timeout of 0 is a plain poll and returns at once.
    if (ResultCode(result) == scard::kTimeout && timeout != 0) {
      // The hook replaces the wait and runs on the calling thread with mu_ still held. It can
      // insert or remove a card, and the second evaluate() then sees the result without any real
      // time passing.
      if (onWait) {
        onWait(timeout);
      } else {
        // Like the real manager: block until something changes, the wait is
        // cancelled or time runs out.
        const std::uint64_t seen = generation_;
        // The entry exists only while this call blocks, which is how Cancel knows there is a wait
        // to end. Erasing by iterator removes just this wait's entry, even if the same context is
        // waiting on another thread.
        const auto waiting = waiting_.insert(context);
        // wait_for releases mu_ while it sleeps, so other threads can change state or cancel. The
        // predicate guards against spurious wakeups, and an infinite timeout is capped at 60
        // seconds so that a missed event cannot hang the test run.
        changed_.wait_for(lock,
                          std::chrono::milliseconds(timeout == scard::kInfinite ? 60000 : timeout),
                          [&] { return generation_ != seen || cancelled_.count(context) != 0; });
        waiting_.erase(waiting);
      }
      // Erasing consumes the cancel, so it cannot end a later wait on this context as well.
      if (cancelled_.erase(context) != 0) return Record(std::move(rec), SCARD_E_CANCELLED);
      result = evaluate();
    }
    return Record(std::move(rec), result);
  };
  api_.Cancel = [this](SCARDCONTEXT context) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Cancel};
    rec.context = context;
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Cancel, result) || Dead(context, result)) {
      return Record(std::move(rec), result);
    }
    // As in pcsc-lite, a cancel ends a wait in progress and is lost otherwise.
    if (waiting_.count(context) != 0) {
      cancelled_.insert(context);
      changed_.notify_all();
    }
    return Record(std::move(rec), result);
  };
  api_.Connect = [this](SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD protocols,
                        LPSCARDHANDLE card, LPDWORD active) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Connect};
    rec.context = context;
    rec.readers.push_back(reader ? reader : "");
    rec.share = share;
    rec.protocols = protocols;
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Connect, result) || Dead(context, result)) {
      return Record(std::move(rec), result);
    }
    FakeReader* r = Find(reader ? reader : "");
    if (!r) return Record(std::move(rec), SCARD_E_UNKNOWN_READER);
    if (!r->present && share != SCARD_SHARE_DIRECT) {
      return Record(std::move(rec), SCARD_E_NO_SMARTCARD);
    }
    // Picks the protocol common to the card and the request: a T=1 card (2) asked for T0 or T1 (3)
    // gives 2, while asked for T0 alone (1) it gives 0, a mismatch. A direct connection is stored
    // with 0, which Status later uses to recognise it.
    const DWORD protocol = share == SCARD_SHARE_DIRECT ? 0 : (r->protocol & protocols);
    if (share != SCARD_SHARE_DIRECT && protocol == 0) {
      return Record(std::move(rec), SCARD_E_PROTO_MISMATCH);
    }
    *card = nextCard_++;
    *active = protocol;
    rec.card = *card;
    // Stores the reader's name rather than a pointer, so a handle whose reader has been removed
    // fails its next lookup instead of dangling.
    cards_[*card] = {r->name, protocol, context};
    return Record(std::move(rec), result);
  };
  api_.Status = [this](SCARDHANDLE card, LPSTR, LPDWORD nameLength, LPDWORD state, LPDWORD protocol,
                       LPBYTE atr, LPDWORD atrLength) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Status};
    rec.card = card;
    rec.nameRoom = *nameLength;
    rec.room = *atrLength;
    LONG result = SCARD_S_SUCCESS;
    // Dead handles are tested before the lookup. Restart empties cards_, so the other order would
    // report an invalid handle instead of the restart's result.
    if (Injected(Call::Status, result) || DeadCard(card, result)) {
      return Record(std::move(rec), result);
    }
    const auto it = cards_.find(card);
    if (it == cards_.end()) return Record(std::move(rec), SCARD_E_INVALID_HANDLE);
    FakeReader* r = Find(it->second.reader);
    if (!r) return Record(std::move(rec), SCARD_E_READER_UNAVAILABLE);
    if (!r->present) {
      // A direct connection holds the reader, not a card.
      if (it->second.protocol != 0) return Record(std::move(rec), SCARD_W_REMOVED_CARD);
      *state = SCARD_ABSENT;
      *protocol = 0;
      *atrLength = 0;
      return Record(std::move(rec), result);
    }
    if (*atrLength < r->atr.size()) return Record(std::move(rec), SCARD_E_INSUFFICIENT_BUFFER);
    Copy(atr, r->atr.data(), r->atr.size());
    *atrLength = static_cast<DWORD>(r->atr.size());
    *state = kCardStatus;
    *protocol = it->second.protocol;
    return Record(std::move(rec), result);
  };
  api_.BeginTransaction = [this](SCARDHANDLE card) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::BeginTransaction};
    rec.card = card;
    LONG result = SCARD_S_SUCCESS;
    // Relies on short-circuiting: once Injected or DeadCard has set result, the later checks must
    // not overwrite it.
    if (!Injected(Call::BeginTransaction, result) && !DeadCard(card, result) &&
        !cards_.count(card)) {
      result = SCARD_E_INVALID_HANDLE;
    }
    return Record(std::move(rec), result);
  };
  api_.EndTransaction = [this](SCARDHANDLE card, DWORD disposition) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::EndTransaction};
    rec.card = card;
    rec.disposition = disposition;
    LONG result = SCARD_S_SUCCESS;
    // Only the handle and the disposition are checked, not whether a transaction is open; tests
    // can check the pairing with TransactionTrace.
    if (!Injected(Call::EndTransaction, result) && !DeadCard(card, result)) {
      if (!cards_.count(card)) {
        result = SCARD_E_INVALID_HANDLE;
      } else if (disposition > SCARD_EJECT_CARD) {
        result = SCARD_E_INVALID_VALUE;
      }
    }
    return Record(std::move(rec), result);
  };
  api_.Transmit = [this](SCARDHANDLE card, const SCARD_IO_REQUEST* send, LPCBYTE command,
                         DWORD length, SCARD_IO_REQUEST* receive, LPBYTE response,
                         LPDWORD responseLength) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Transmit};
    rec.card = card;
    // The headers are compared by address with the library's own; any pointer other than the T0
    // and T1 ones is recorded as "raw".
    rec.header = send == SCARD_PCI_T0 ? "T0" : send == SCARD_PCI_T1 ? "T1" : "raw";
    rec.receiveHeader = receive != nullptr;
    rec.bytes.assign(command, command + length);
    rec.room = *responseLength;
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Transmit, result) || DeadCard(card, result)) {
      return Record(std::move(rec), result);
    }
    const auto it = cards_.find(card);
    if (it == cards_.end()) return Record(std::move(rec), SCARD_E_INVALID_HANDLE);
    FakeReader* r = Find(it->second.reader);
    if (!r || !r->present) return Record(std::move(rec), SCARD_W_REMOVED_CARD);
    // The card runs before the room check, so a scripted step is used up even when the answer does
    // not fit. A reader without a card object answers 6D00, instruction not supported.
    const Bytes answer = r->card ? r->card->Apdu(rec.bytes) : Bytes{0x6D, 0x00};
    if (answer.size() > *responseLength) {
      return Record(std::move(rec), SCARD_E_INSUFFICIENT_BUFFER);
    }
    Copy(response, answer.data(), answer.size());
    *responseLength = static_cast<DWORD>(answer.size());
    return Record(std::move(rec), result);
  };
  api_.Control = [this](SCARDHANDLE card, DWORD code, LPCVOID input, DWORD length, LPVOID output,
                        DWORD room, LPDWORD returned) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Control};
    rec.card = card;
    rec.code = code;
    const auto* in = static_cast<const std::uint8_t*>(input);
    // With no input the pointer may be null, so it is not used and rec.bytes stays empty.
    if (length != 0) rec.bytes.assign(in, in + length);
    rec.room = room;
    LONG result = SCARD_S_SUCCESS;
    if (Injected(Call::Control, result) || DeadCard(card, result)) {
      return Record(std::move(rec), result);
    }
    if (!cards_.count(card)) return Record(std::move(rec), SCARD_E_INVALID_HANDLE);
    if (controlResponse.size() > room) {
      return Record(std::move(rec), SCARD_E_INSUFFICIENT_BUFFER);
    }
    Copy(output, controlResponse.data(), controlResponse.size());
    *returned = static_cast<DWORD>(controlResponse.size());
    return Record(std::move(rec), result);
  };
  api_.Disconnect = [this](SCARDHANDLE card, DWORD disposition) {
    std::unique_lock lock(mu_);
    CallRecord rec{Call::Disconnect};
    rec.card = card;
    rec.disposition = disposition;
    LONG result = SCARD_S_SUCCESS;
    // The handle leaves cards_ only on success; after an injected failure it is still connected
    // and can be disconnected again.
    if (!Injected(Call::Disconnect, result) && !DeadCard(card, result)) {
      // pcsc-lite refuses a disposition it does not know and keeps the
      // handle open.
      if (!cards_.count(card)) {
        result = SCARD_E_INVALID_HANDLE;
      } else if (disposition > SCARD_EJECT_CARD) {
        result = SCARD_E_INVALID_VALUE;
      } else {
        cards_.erase(card);
      }
    }
    return Record(std::move(rec), result);
  };
}

FakeReader& FakePcsc::AddReader(const std::string& name) {
  std::unique_lock lock(mu_);
  // Notifying before the change is fine because mu_ is held: a woken waiter cannot re-evaluate
  // until this method has finished and released it.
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

// The reference is used after the lock is gone, and writing through it does not advance
// generation_, so such a write does not wake a blocked GetStatusChange.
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
  // Reader locks mu_ a second time on this thread, so mu_ has to be a recursive mutex; a plain one
  // would deadlock here.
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
  // Muteness belongs to the card, so it is cleared here and the next card inserted does not start
  // out mute.
  r.mute = false;
  r.atr.clear();
  r.card.reset();
}

// Queues results per kind of call, used up in order together with the entries from Pass.
// Pass(Transmit, 2) followed by Fail(Transmit, e) lets two transmits through and makes the third
// return e.
void FakePcsc::Fail(Call call, LONG result, int times) {
  std::unique_lock lock(mu_);
  for (int i = 0; i < times; ++i) failures_[call].push_back(result);
}

void FakePcsc::ThrowOutOfMemory(Call call) {
  std::unique_lock lock(mu_);
  throwing_.insert(call);
}

// Simulates a service restart by moving the thresholds up to the next numbers to be issued. If the
// next context is 5, contexts below 5 now get the given result from calls that check Dead, while 5
// and later work normally.
void FakePcsc::Restart(LONG result) {
  std::unique_lock lock(mu_);
  firstLiveContext_ = nextContext_;
  firstLiveCard_ = nextCard_;
  deadResult_ = result;
  cards_.clear();
  Changed();
}

// Writes result only when it returns true, so callers can chain it after Injected without losing
// an earlier value.
bool FakePcsc::Dead(SCARDCONTEXT context, LONG& result) const {
  if (context >= firstLiveContext_) return false;
  result = deadResult_;
  return true;
}

bool FakePcsc::DeadCard(SCARDHANDLE card, LONG& result) const {
  if (card >= firstLiveCard_) return false;
  result = deadResult_;
  return true;
}

void FakePcsc::Pass(Call call, int times) {
  std::unique_lock lock(mu_);
  for (int i = 0; i < times; ++i) failures_[call].push_back(std::nullopt);
}

// Must be called with mu_ held, and once per API call, since each call takes one entry off the
// queue. False means the call should go on normally.
bool FakePcsc::Injected(Call call, LONG& result) {
  // Fires once and leaves the queue untouched. The exception leaves the handler before Record
  // runs, so the call does not appear in calls_.
  if (throwing_.erase(call) != 0) throw std::bad_alloc();
  auto& queue = failures_[call];
  if (queue.empty()) return false;
  const std::optional<LONG> next = queue.front();
  queue.pop_front();
  // An empty optional was queued by Pass: it uses up its place in the queue but lets the call
  // through.
  if (!next) return false;
  result = *next;
  return true;
}

// Runs as a call finishes, so calls_ is in order of completion: a Cancel that ends a blocked
// GetStatusChange is listed before it.
LONG FakePcsc::Record(CallRecord record, LONG result) {
  record.result = result;
  calls_.push_back(std::move(record));
  return result;
}

// Must be called with mu_ held. The counter lets a waiter distinguish a real change from a
// spurious wakeup, even if the change was undone before it ran.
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

// Failed calls count too, because they are recorded like successful ones.
std::size_t FakePcsc::Count(Call call) const {
  std::unique_lock lock(mu_);
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [&](const CallRecord& c) { return c.call == call; }));
}

// Condenses the log to the calls that matter for transaction order, with a failure code appended
// to the word. A removed card in mid-transaction reads "Begin", "Transmit!80100069", "End 0".
std::vector<std::string> FakePcsc::TransactionTrace() const {
  std::unique_lock lock(mu_);
  std::vector<std::string> out;
  for (const CallRecord& c : calls_) {
    std::string word;
    if (c.call == Call::BeginTransaction) word = "Begin";
    if (c.call == Call::EndTransaction) word = "End " + std::to_string(c.disposition);
    if (c.call == Call::Transmit) word = "Transmit";
    if (word.empty()) continue;
    if (c.result != SCARD_S_SUCCESS) {
      char code[16];
      // The cast keeps the low 32 bits, so the code prints as eight digits even where LONG is 64
      // bits wide; with the mark and the NUL that takes 10 of the 16 bytes.
      std::snprintf(code, sizeof code, "!%08X", static_cast<unsigned>(c.result));
      word += code;
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Returns copies, so a test can examine them without the lock while other threads go on making
// calls.
std::vector<CallRecord> FakePcsc::Records(Call call) const {
  std::unique_lock lock(mu_);
  std::vector<CallRecord> out;
  for (const auto& c : calls_) {
    if (c.call == call) out.push_back(c);
  }
  return out;
}

CallRecord FakePcsc::Last(Call call) const {
  std::vector<CallRecord> all = Records(call);
  if (all.empty()) {
    ADD_FAILURE() << "no call of this kind was made";
    // The failure is already noted; an otherwise default record lets the test carry on, where
    // back() on an empty vector would be undefined.
    return CallRecord{call};
  }
  return all.back();
}

}  // namespace pcsc1c::testing
