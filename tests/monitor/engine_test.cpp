// The monitoring engine on the fake manager: what its worker reports, in
// which order, and how it rides out a manager that fails under it.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "errors/exceptions.h"
#include "monitor/monitoring.h"
#include "test_host.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::CallRecord;
using testing::FakePcsc;
using testing::PumpUntil;
using testing::RecordingMonitorWindow;
using testing::Settle;
using Seen = std::vector<std::string>;

const Bytes kAtrA = {0x3B, 0x02, 0x14, 0x50};
const Bytes kAtrB = {0x3B, 0x6F, 0x00};

// An engine posting to a window of the test thread. The engine goes first,
// so its worker has ended before the window and the manager go.
struct Rig {
  FakePcsc fake;
  RecordingMonitorWindow window;
  CPCSCMonitoring engine{fake.env()};
  std::size_t establishedAtStart = 0;

  ~Rig() {
    testing::StopPromptly(fake, [&] { engine.Stop(); });
  }
  void Start() {
    // The manager is held until the count is taken, so the worker's first
    // pass cannot add to it yet.
    auto hold = fake.Lock();
    window.Create();
    engine.Start(window, kMonitorMessage);
    establishedAtStart = fake.Count(Call::EstablishContext);
  }
  ::testing::AssertionResult WaitForEvents(std::size_t n) {
    return PumpUntil([&] { return window.seen.size() >= n; }, std::to_string(n) + " events", &fake);
  }
};

bool IsListing(const CallRecord& c) { return c.call == Call::ListReaders; }
bool IsWorkerWait(const CallRecord& c) {
  return c.call == Call::GetStatusChange && c.timeout == 500;
}

// The calls made after the first listing that failed with `code` and up
// to the next listing that worked.
std::vector<CallRecord> CallsWhileListingFailed(const FakePcsc& fake, std::uint32_t code) {
  const std::vector<CallRecord> calls = fake.calls();
  std::size_t i = 0;
  while (i < calls.size() && !(IsListing(calls[i]) && ResultCode(calls[i].result) == code)) ++i;
  std::vector<CallRecord> out;
  for (++i; i < calls.size() && !(IsListing(calls[i]) && calls[i].result == SCARD_S_SUCCESS); ++i) {
    out.push_back(calls[i]);
  }
  return out;
}

TEST(MonitorEngine, ReadersPresentAtStartComeFirstThenTheCardsTheyHold) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R2", kAtrA);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(3));
  ASSERT_TRUE(Settle(rig.fake));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "appeared R2", "inserted R2 3B021450"}));
  EXPECT_EQ(rig.window.threads,
            std::vector<std::thread::id>(rig.window.seen.size(), std::this_thread::get_id()));
}

TEST(MonitorEngine, CardsInsertedAndRemovedWhileRunningAreReported) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(2));
  rig.fake.InsertCard("R2", kAtrB);
  ASSERT_TRUE(rig.WaitForEvents(3));
  rig.fake.RemoveCard("R2");
  ASSERT_TRUE(rig.WaitForEvents(4));
  rig.fake.InsertCard("R1", kAtrA);
  ASSERT_TRUE(rig.WaitForEvents(5));
  ASSERT_TRUE(Settle(rig.fake));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "appeared R2", "inserted R2 3B6F00", "removed R2",
                                   "inserted R1 3B021450"}));
}

TEST(MonitorEngine, AReaderUnpluggedWithItsCardReportsTheCardRemovedFirst) {
  // The reader goes while the worker waits for a change, as readers
  // usually do: the fake calls this hook from inside the worker's wait.
  // Unplugged between the listing and its state query instead, the whole
  // listing fails and the other reader would be reported gone as well.
  std::atomic<bool> unplug{false};
  Rig rig;
  rig.fake.onWait = [&](DWORD) {
    if (unplug.exchange(false)) {
      rig.fake.RemoveReader("R1");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R1", kAtrA);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(3));
  unplug = true;
  ASSERT_TRUE(rig.WaitForEvents(5));
  ASSERT_TRUE(Settle(rig.fake));
  EXPECT_EQ(rig.window.seen,
            (Seen{"appeared R1", "appeared R2", "inserted R1 3B021450", "removed R1", "gone R1"}));
}

TEST(MonitorEngine, WhenTheManagerHasNoReadersEveryKnownReaderIsGone) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R2", kAtrB);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(3));
  {
    auto hold = rig.fake.Lock();
    rig.fake.RemoveReader("R1");
    rig.fake.RemoveReader("R2");
  }
  ASSERT_TRUE(rig.WaitForEvents(6));
  // Readers go in the order they were first seen, a held card before its reader.
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "appeared R2", "inserted R2 3B6F00", "gone R1",
                                   "removed R2", "gone R2"}));

  rig.fake.AddReader("R3");
  ASSERT_TRUE(rig.WaitForEvents(7));
  EXPECT_EQ(rig.window.seen.back(), "appeared R3");
  // "No readers" is an answer, not a broken context.
  EXPECT_EQ(rig.fake.Count(Call::EstablishContext), rig.establishedAtStart);
  // With nothing to watch the worker paces itself on its stop event: it
  // never asks the manager to wait over zero readers, which pcsc-lite
  // answers at once.
  const std::vector<CallRecord> between = CallsWhileListingFailed(rig.fake, scard::kNoReaders);
  EXPECT_TRUE(std::none_of(between.begin(), between.end(), IsWorkerWait))
      << between.size() << " calls while no reader was listed";
  EXPECT_FALSE(rig.fake.calls().empty());
}

// Failures after which the worker makes its context anew: Windows' service
// stopped, broken pipe and unknown RPC interface, and what pcsc-lite
// answers after a restart of its daemon.
const std::uint32_t kRecoveryCodes[] = {0x8010001E, 0x8007006D, 0x800706B5, 0x8010001D, 0x80100003};

TEST(MonitorEngine, AListingFailureCuredByANewContextGoesUnnoticed) {
  for (const std::uint32_t code : kRecoveryCodes) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << code);
    Rig rig;
    rig.fake.AddReader("R1");
    rig.fake.InsertCard("R1", kAtrB);
    rig.fake.Pass(Call::ListReaders);  // the first pass lists normally
    rig.fake.Fail(Call::ListReaders, static_cast<LONG>(code));
    rig.Start();
    ASSERT_TRUE(rig.WaitForEvents(2));
    // The failed listing and its retry, then one more whole pass.
    ASSERT_TRUE(
        PumpUntil([&] { return rig.fake.Count(Call::ListReaders) >= 3; }, "the retry", &rig.fake));
    ASSERT_TRUE(Settle(rig.fake, 1));
    EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "inserted R1 3B6F00"}));
    EXPECT_GT(rig.fake.Count(Call::EstablishContext), rig.establishedAtStart)
        << "the context is established anew";
    EXPECT_EQ(rig.fake.OpenContexts(), 1) << "the broken context is released";
  }
}

TEST(MonitorEngine, AReaderGoneBetweenTheListAndItsStateQueryIsListedAgain) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R1", kAtrB);
  // The first pass's state query and wait go through; the second pass's
  // state query meets a reader that went away after the list was taken.
  rig.fake.Pass(Call::GetStatusChange, 2);
  rig.fake.Fail(Call::GetStatusChange, SCARD_E_UNKNOWN_READER);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(3));
  ASSERT_TRUE(PumpUntil([&] { return rig.fake.Count(Call::ListReaders) >= 3; }, "the new listing",
                        &rig.fake));
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "appeared R2", "inserted R1 3B6F00"}));
  EXPECT_EQ(rig.fake.Count(Call::EstablishContext), rig.establishedAtStart);
}

TEST(MonitorEngine, AListingThatStaysBrokenLosesTheReadersUntilALaterPass) {
  struct Case {
    const char* name;
    std::uint32_t code;
    int listingFailures;    // 2: the retry after a new context fails too
    bool refuseNewContext;  // the retry's new context cannot be made
    bool renewsContext;
  };
  std::vector<Case> cases;
  for (const std::uint32_t code : kRecoveryCodes) {
    cases.push_back({"retried listing fails", code, 2, false, true});
  }
  cases.push_back({"new context refused", 0x8010001E, 1, true, true});
  cases.push_back({"no memory, not retried", 0x80100006, 1, false, false});

  // Every case costs the worker's 500 ms pause without readers, so the
  // engines run side by side; one pump serves all their windows.
  std::vector<std::unique_ptr<Rig>> rigs;
  for (const Case& c : cases) {
    auto rig = std::make_unique<Rig>();
    rig->fake.AddReader("R1");
    rig->fake.InsertCard("R1", kAtrB);
    rig->fake.Pass(Call::ListReaders);
    rig->fake.Fail(Call::ListReaders, static_cast<LONG>(c.code), c.listingFailures);
    if (c.refuseNewContext) {
      // The engine's own context at start is made with two calls (the
      // service probe and the context); the retry's probe is refused.
      rig->fake.Pass(Call::EstablishContext, 2);
      rig->fake.Fail(Call::EstablishContext, SCARD_E_NO_MEMORY);
    }
    rig->Start();
    rigs.push_back(std::move(rig));
  }
  const Seen expected = {"appeared R1", "inserted R1 3B6F00", "removed R1",
                         "gone R1",     "appeared R1",        "inserted R1 3B6F00"};
  EXPECT_TRUE(PumpUntil(
      [&] {
        return std::all_of(rigs.begin(), rigs.end(),
                           [&](const auto& r) { return r->window.seen.size() >= expected.size(); });
      },
      "every engine to lose and find its reader"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << cases[i].name << std::hex << " 0x" << cases[i].code);
    Rig& rig = *rigs[i];
    EXPECT_EQ(rig.window.seen, expected);
    if (cases[i].renewsContext) {
      EXPECT_GT(rig.fake.Count(Call::EstablishContext), rig.establishedAtStart);
    } else {
      EXPECT_EQ(rig.fake.Count(Call::EstablishContext), rig.establishedAtStart);
    }
    EXPECT_EQ(rig.fake.OpenContexts(), 1);
    const std::vector<CallRecord> between = CallsWhileListingFailed(rig.fake, cases[i].code);
    EXPECT_TRUE(std::none_of(between.begin(), between.end(), IsWorkerWait))
        << "no wait over zero readers";
  }
}

TEST(MonitorEngine, AFailedStatusWaitIsFollowedByANewPass) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtrA);
  // The listing asks for the reader states first; the worker's own wait
  // is the second status call of the pass.
  rig.fake.Pass(Call::GetStatusChange);
  rig.fake.Fail(Call::GetStatusChange, SCARD_E_READER_UNAVAILABLE);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(2));
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "inserted R1 3B021450"}));

  const std::vector<CallRecord> calls = rig.fake.calls();
  const auto failed = std::find_if(calls.begin(), calls.end(), [](const CallRecord& c) {
    return IsWorkerWait(c) && c.result == SCARD_E_READER_UNAVAILABLE;
  });
  ASSERT_NE(failed, calls.end());
  const auto relisted = std::find_if(failed, calls.end(), IsListing);
  ASSERT_NE(relisted, calls.end()) << "a new pass lists the readers again";
  const auto next = std::find_if(relisted, calls.end(), IsWorkerWait);
  ASSERT_NE(next, calls.end());
  // The failed wait told the worker nothing: it still waits from "unaware".
  EXPECT_EQ(next->readers, std::vector<std::string>{"R1"});
  EXPECT_EQ(next->states, std::vector<DWORD>{SCARD_STATE_UNAWARE});
  EXPECT_EQ(next->result, SCARD_S_SUCCESS);
}

TEST(MonitorEngine, AReaderUnpluggedAndPluggedBackBetweenTwoListingsGoesUnnoticed) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R1", kAtrA);
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(3));
  ASSERT_TRUE(Settle(rig.fake, 1));
  {
    // The manager is held still, so no listing and no wait sees the gap.
    auto hold = rig.fake.Lock();
    rig.fake.RemoveReader("R1");
    rig.fake.AddReader("R1");
    rig.fake.InsertCard("R1", kAtrA);
  }
  ASSERT_TRUE(Settle(rig.fake, 2));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "appeared R2", "inserted R1 3B021450"}));
  // The worker is still watching both readers.
  rig.fake.InsertCard("R2", kAtrB);
  ASSERT_TRUE(rig.WaitForEvents(4));
  EXPECT_EQ(rig.window.seen.back(), "inserted R2 3B6F00");
}

TEST(MonitorEngine, StopEndsTheWorkerAndReleasesItsContext) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.Start();
  EXPECT_TRUE(rig.engine.Running());
  ASSERT_TRUE(rig.WaitForEvents(1));
  ASSERT_TRUE(Settle(rig.fake, 1));  // the worker now sits in its status wait
  testing::StopPromptly(rig.fake, [&] { rig.engine.Stop(); });
  EXPECT_FALSE(rig.engine.Running());
  EXPECT_EQ(rig.fake.OpenContexts(), 0);
  const std::size_t calls = rig.fake.calls().size();
  rig.fake.InsertCard("R1", kAtrA);
  EXPECT_EQ(rig.fake.calls().size(), calls) << "no worker is left to ask the manager";
  rig.engine.Stop();  // stopping a stopped engine does nothing
  EXPECT_EQ(rig.window.seen, Seen{"appeared R1"});
}

TEST(MonitorEngine, StartWithoutTheServiceRaisesAndStaysStopped) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.fake.SetServiceRunning(false);
  rig.window.Create();
  try {
    rig.engine.Start(rig.window, kMonitorMessage);
    FAIL() << "Start succeeded without the service";
  } catch (const CPCSCException& e) {
    EXPECT_EQ(ResultCode(e.GetCode()), scard::kNoService);
  }
  EXPECT_FALSE(rig.engine.Running());
  EXPECT_EQ(rig.fake.OpenContexts(), 0);
  EXPECT_EQ(rig.fake.Count(Call::ListReaders), 0u);
}

TEST(MonitorEngine, StopCancelsTheWaitTheWorkerIsIn) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(1));
  ASSERT_TRUE(testing::WaitWithoutPumping([&] { return rig.fake.Waiters() == 1; },
                                          "the worker to wait for a change"));
  rig.engine.Stop();  // nothing else wakes the worker here
  EXPECT_FALSE(rig.engine.Running());
  const std::vector<CallRecord> waits = testing::WorkerWaits(rig.fake);
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(ResultCode(waits.back().result), scard::kCancelled)
      << "the wait was cancelled, not sat out";
  const std::vector<CallRecord> cancels = rig.fake.Records(Call::Cancel);
  ASSERT_FALSE(cancels.empty());
  EXPECT_EQ(cancels.front().context, waits.back().context) << "the worker's own context";
  EXPECT_EQ(rig.window.seen, Seen{"appeared R1"});
}

TEST(MonitorEngine, AFailureInsideTheWorkerEndsOnlyThatPass) {
  Rig rig;
  rig.fake.AddReader("R1");
  rig.Start();
  ASSERT_TRUE(rig.WaitForEvents(1));
  // Out of memory in the listing, then in the wait: each costs one pass.
  rig.fake.ThrowOutOfMemory(Call::ListReaders);
  ASSERT_TRUE(Settle(rig.fake, 2));
  rig.fake.ThrowOutOfMemory(Call::GetStatusChange);
  ASSERT_TRUE(Settle(rig.fake, 2));
  rig.fake.InsertCard("R1", kAtrA);
  ASSERT_TRUE(rig.WaitForEvents(2));
  EXPECT_EQ(rig.window.seen, (Seen{"appeared R1", "inserted R1 3B021450"}));
  EXPECT_TRUE(rig.engine.Running());
}

}  // namespace
}  // namespace pcsc1c
