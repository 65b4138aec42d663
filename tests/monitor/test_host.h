#pragma once
// What the monitoring tests share: a host connection that records the event
// interface's calls, a notification window that records what it was told,
// and bounded waits for what a worker thread does in its own time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "addin/host_error.h"
#include "addin/interfaces.h"
#include "common/utf.h"
#include "fake_pcsc.h"
#include "monitor/monitor_window.h"
#include "recording_host.h"

namespace pcsc1c::testing {

// A monitoring window that writes down each event it is handed, with the
// thread that handed it over.
class RecordingMonitorWindow final : public CMonitorWindow<CSimpleNotifyWindow, kMonitorMessage> {
 public:
  std::vector<std::string> seen;  // "appeared R1", "inserted R2 3B021450", ...
  std::vector<std::thread::id> threads;

 protected:
  void OnReaderAppeared(const std::u16string& reader) override {
    Note("appeared " + Utf16ToUtf8(reader));
  }
  void OnReaderDisappeared(const std::u16string& reader) override {
    Note("gone " + Utf16ToUtf8(reader));
  }
  void OnCardInserted(const std::u16string& reader, const std::uint8_t* atr,
                      std::uint8_t atrLength) override {
    std::string text = "inserted " + Utf16ToUtf8(reader) + " ";
    for (std::uint8_t i = 0; i < atrLength; ++i) {
      static const char* digits = "0123456789ABCDEF";
      text += digits[atr[i] >> 4];
      text += digits[atr[i] & 0xF];
    }
    Note(text);
  }
  void OnCardRemoved(const std::u16string& reader) override {
    Note("removed " + Utf16ToUtf8(reader));
  }

 private:
  void Note(std::string text) {
    seen.push_back(std::move(text));
    threads.push_back(std::this_thread::get_id());
  }
};

// A capture target window that writes down what it was told.
class RecordingCaptureWindow final : public CCaptureWindow<CSimpleNotifyWindow, kCaptureMessage> {
 public:
  std::vector<std::string> seen;  // "captured R1 3B 6F 00", "released R1"

 protected:
  void OnCardCaptured(const std::u16string& reader, const std::uint8_t* atr,
                      std::uint8_t atrLength) override {
    seen.push_back("captured " + Utf16ToUtf8(reader) + " " + ToHex(atr, atrLength, " "));
  }
  void OnCardReleased(const std::u16string& reader) override {
    seen.push_back("released " + Utf16ToUtf8(reader));
  }
};

inline constexpr auto kDeadline = std::chrono::seconds(5);

// Dispatches the calling thread's messages until `done` holds, failing
// with `what` after a generous deadline. With `nudge`, a worker blocked in
// its status-change wait is woken every round; with nothing changed the
// wait ends as a time-out would, so only the 500 ms slice is shortened.
inline ::testing::AssertionResult PumpUntil(const std::function<bool()>& done,
                                            const std::string& what, FakePcsc* nudge = nullptr) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure() << "gave up after 5 s waiting for " << what;
    }
    if (nudge != nullptr) {
      auto hold = nudge->Lock();
      nudge->Changed();
    }
    PumpThreadMessages(10);
  }
}

// The same wait without dispatching anything: what the worker posts stays queued.
inline ::testing::AssertionResult WaitWithoutPumping(const std::function<bool()>& done,
                                                     const std::string& what) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure() << "gave up after 5 s waiting for " << what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess();
}

// Runs `stop` while a helper thread keeps waking the fake's status waits,
// so that stopping does not sit out the rest of the worker's 500 ms slice.
template <class F>
void StopPromptly(FakePcsc& fake, F&& stop) {
  std::atomic<bool> done{false};
  std::thread nudger([&] {
    while (!done.load()) {
      {
        auto hold = fake.Lock();
        fake.Changed();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  try {
    stop();
  } catch (...) {
    done = true;
    nudger.join();
    throw;
  }
  done = true;
  nudger.join();
}

// The worker's own status-change waits (the listing asks with time-out 0),
// as the fake recorded them.
inline std::vector<CallRecord> WorkerWaits(const FakePcsc& fake) {
  std::vector<CallRecord> out;
  for (const CallRecord& c : fake.calls()) {
    if (c.call == Call::GetStatusChange && c.timeout == 500) out.push_back(c);
  }
  return out;
}

// Lets the worker finish `passes` more passes, then dispatches what they
// posted. A pass posts everything before the next pass lists the readers,
// so after the listing count has grown the queue holds all of it.
inline ::testing::AssertionResult Settle(FakePcsc& fake, std::size_t passes = 2) {
  const std::size_t target = fake.Count(Call::ListReaders) + passes;
  auto waited = PumpUntil([&] { return fake.Count(Call::ListReaders) >= target; },
                          std::to_string(passes) + " more passes of the worker", &fake);
  PumpThreadMessages(0);
  return waited;
}

// The worker's waits that reported a change: after a single change made by
// the test, the count growing means the worker has seen it.
inline std::size_t ReportedChanges(const FakePcsc& fake) {
  const std::vector<CallRecord> waits = WorkerWaits(fake);
  return static_cast<std::size_t>(std::count_if(
      waits.begin(), waits.end(), [](const CallRecord& c) { return c.result == SCARD_S_SUCCESS; }));
}

// A component built on its own fake manager, as the host holds it.
template <class T>
class ComponentRig {
 public:
  explicit ComponentRig(bool offersEvents = true)
      : host(offersEvents), component(new T(fake.env())) {
    TakeHostErrorInfo();
  }
  ~ComponentRig() {
    StopPromptly(fake, [&] { component->Release(); });
  }
  ComponentRig(const ComponentRig&) = delete;
  ComponentRig& operator=(const ComponentRig&) = delete;

  // Calls a method by name and returns its result; the call's own result
  // must be `expected`.
  HostValue Call(const std::u16string& name, std::vector<HostValue> args = {},
                 HRESULT expected = kOk) {
    std::int32_t number = -1;
    EXPECT_EQ(component->FindMethod(name, &number), kOk);
    EXPECT_GE(number, 0) << Utf16ToUtf8(name);
    HostValue result;
    HRESULT called = kFail;
    if (promptStops) {
      StopPromptly(fake, [&] { called = component->CallAsFunc(number, &result, args); });
    } else {
      called = component->CallAsFunc(number, &result, args);
    }
    EXPECT_EQ(called, expected) << Utf16ToUtf8(name);
    return result;
  }
  std::vector<HostEvent> events() const { return host.events.events(); }
  ::testing::AssertionResult WaitForEvents(std::size_t n) {
    return PumpUntil([&] { return events().size() >= n; }, std::to_string(n) + " host events",
                     &fake);
  }

  FakePcsc fake;
  RecordingConnection host;
  T* component;
  // Calls that stop the worker shorten its last wait; off, a stop sits it out.
  bool promptStops = true;
};

}  // namespace pcsc1c::testing
