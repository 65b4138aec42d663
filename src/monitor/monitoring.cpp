#include "monitor/monitoring.h"

#include <algorithm>
#include <system_error>

#include "common/utf.h"
#include "errors/exceptions.h"
#include "monitor/monitor_window.h"

namespace pcsc1c {

namespace {

constexpr DWORD kSliceMs = 500;
// A cancel that reaches the service before the worker's wait has begun is
// lost, so the stop repeats it at this interval until the worker has ended.
constexpr std::uint32_t kCancelRepeatMs = 2;
constexpr char16_t kSource[] = u"PCSCMonitoring";

bool EqualFolded(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return fold(x) == fold(y);
  });
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Listing failures after which the context is made anew: the service went
// away under it. The first three are what Windows reports; pcsc-lite
// answers a stopped service with "no service" and a context that did not
// survive a restart with "invalid handle".
bool CallsForNewContext(std::uint32_t code) {
  switch (code) {
    case 0x8010001E:  // service stopped
    case 0x8007006D:  // broken pipe
    case 0x800706B5:  // RPC interface unknown
    case 0x8010001D:  // no service
    case 0x80100003:  // invalid handle
      return true;
    default: return false;
  }
}

}  // namespace

CMonThread::CMonThread(PcscEnv env, CSimpleNotifyWindow& target, std::uint32_t message)
    : CPCSCInfo(env), waitContext_(context_), target_(target), message_(message) {}

CMonThread::~CMonThread() {
  stop_.Set();
  if (!thread_.joinable()) return;
  do {
    api().Cancel(waitContext_.load());
  } while (!done_.WaitFor(kCancelRepeatMs));
  thread_.join();
}

void CMonThread::Begin() {
  try {
    thread_ = std::thread([this] {
      Run();
      done_.Set();
    });
  } catch (const std::system_error& e) {
    throw CSystemException(Win32ErrorFromErrno(e.code().value()), kSource);
  }
}

std::vector<std::string> CMonThread::ListFresh() {
  auto list = [this] {
    std::vector<std::u16string> names;
    ListReadersOnce(names);
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(Utf16ToUtf8(n));
    return out;
  };
  try {
    if (context_ == 0) Reestablish();
    return list();
  } catch (const CPCSCException& e) {
    const auto code = static_cast<std::uint32_t>(e.GetCode());
    // A reader unplugged between the list and the state query makes the
    // query fail for all of them; listing again sees the readers as they are
    // now instead of reporting every one of them gone.
    if (code == scard::kUnknownReader) {
      try {
        return list();
      } catch (const CSrvExceptionBase&) {
        return {};
      }
    }
    if (!CallsForNewContext(code)) return {};
  } catch (const CSystemException&) {
    return {};
  }
  try {
    Reestablish();
    return list();
  } catch (const CSrvExceptionBase&) {
    return {};
  }
}

void CMonThread::Reestablish() {
  // The old context is released first: a stop in between cancels nothing.
  waitContext_.store(0);
  Establish(kDefaultServiceWaitMs, kUserScope);
  waitContext_.store(context_);
}

std::vector<CMonThread::Entry>::iterator CMonThread::FindEntry(const std::string& name) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry& e) { return EqualFolded(e.name, name); });
}

void CMonThread::Post(std::uint32_t kind, const std::string& reader, const Entry* card) {
  const std::u16string name = Utf8ToUtf16(reader);
  if (card != nullptr) {
    const std::size_t n = std::min<std::size_t>(card->atrLength, card->atr.size());
    PostMonitorEvent(target_, message_, kind, name, card->atr.data(), n);
  } else {
    PostMonitorEvent(target_, message_, kind, name);
  }
}

void CMonThread::Run() {
  entries_.clear();
  known_.clear();
  while (!stop_.IsSet()) {
    try {
      if (!Pass()) return;
    } catch (...) {
      // Whatever failed (memory for the lists, a record that could not be
      // made) ends this pass only: the worker must outlive it, and a throw
      // out of the thread would end the host's process.
      Resync();
      if (stop_.WaitFor(kSliceMs)) return;
    }
  }
}

void CMonThread::Resync() noexcept {
  std::erase_if(known_, [&](const std::string& name) { return FindEntry(name) == entries_.end(); });
  std::erase_if(entries_, [&](const Entry& e) { return !Contains(known_, e.name); });
}

bool CMonThread::Pass() {
  const std::vector<std::string> fresh = ListFresh();

  // Readers gone, in known order: a card still in one is removed first.
  const std::vector<std::string> known = known_;
  for (const std::string& name : known) {
    if (Contains(fresh, name)) continue;
    const auto entry = FindEntry(name);
    if (entry != entries_.end() && (entry->current & SCARD_STATE_PRESENT)) {
      Post(kCardRemoved, name);
    }
    Post(kReaderDisappeared, name);
    if (entry != entries_.end()) entries_.erase(entry);
    known_.erase(std::find(known_.begin(), known_.end(), name));
  }

  // Readers new, in list order.
  for (const std::string& name : fresh) {
    if (Contains(known_, name)) continue;
    known_.push_back(name);
    if (FindEntry(name) == entries_.end()) entries_.push_back(Entry{name});
    Post(kReaderAppeared, name);
  }

  // pcsc-lite answers a wait over no readers at once, which would turn
  // the loop into a busy one; with nothing to watch, the slice is spent
  // waiting for the stop event instead.
  if (entries_.empty()) {
    return !stop_.WaitFor(kSliceMs);
  }

  std::vector<SCARD_READERSTATE> states(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    states[i].szReader = entries_[i].name.c_str();
    states[i].dwCurrentState = entries_[i].current;
  }
  const LONG result =
      api().GetStatusChange(context_, kSliceMs, states.data(), static_cast<DWORD>(states.size()));
  if (ResultCode(result) == scard::kTimeout) return true;
  if (result != SCARD_S_SUCCESS) {
    return !stop_.WaitFor(kSliceMs);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    const DWORD event = states[i].dwEventState;
    e.atrLength = std::min<DWORD>(states[i].cbAtr, sizeof states[i].rgbAtr);
    std::copy(states[i].rgbAtr, states[i].rgbAtr + e.atrLength, e.atr.begin());
    if (event & SCARD_STATE_CHANGED) {
      const bool was = (e.current & SCARD_STATE_PRESENT) != 0;
      const bool is = (event & SCARD_STATE_PRESENT) != 0;
      const std::string& reader = i < known_.size() ? known_[i] : e.name;
      if (was && !is) Post(kCardRemoved, reader);
      if (!was && is) Post(kCardInserted, reader, &e);
    }
    e.current = event;
  }
  return true;
}

void CPCSCMonitoring::Start(CSimpleNotifyWindow& target, std::uint32_t message) {
  Stop();
  auto worker = std::make_unique<CMonThread>(env_, target, message);
  worker->Begin();
  worker_ = std::move(worker);
}

void CPCSCMonitoring::Stop() { worker_.reset(); }

}  // namespace pcsc1c
