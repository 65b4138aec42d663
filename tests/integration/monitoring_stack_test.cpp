// PCSCMonitoring and PCSCCapture against pcscd with virtual readers: events
// for cards that really come and go, the service stopping under a running
// worker, and nothing left behind by a stop.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "monitor/notify_window.h"
#include "recording_host.h"
#include "rig_main.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Component;
using testing::HostEvent;
using testing::RecordingConnection;
using Clock = std::chrono::steady_clock;

// Two reader lines come up as four readers in pcscd, and one card is in from the start. Hence the
// 5 the tests wait for once monitoring starts: four reader events and one card event. Changing
// this text means changing those counts.
constexpr const char* kConfig = R"(
reader "ACS ACR122U PICC Interface"
card 0 generic atr=3B8A8001803180665643415244312F
reader "ACS ACR38U-CCID"
)";
// The names as pcscd gives them, with its two numbers added to the name in kConfig. Events carry
// them and FindSlot takes them, so they must match to the letter.
constexpr const char* kPicc = "ACS ACR122U PICC Interface 00 00";
constexpr const char* kAcr38 = "ACS ACR38U-CCID 00 00";

// Handed to RunWithRig by main, then used by the fixture and the tests without a null check, so it
// has to be set before the first test starts.
rig::Rig* gRig = nullptr;

HostEvent Monitoring(const char* name, const std::string& data) {
  return {"PCSCMonitoring", name, data};
}
HostEvent Capture(const char* name, const std::string& data) { return {"PCSCCapture", name, data}; }

// Linux lists one directory per thread under /proc/self/task, so the entries other than . and ..
// are the threads alive now: a test thread with two workers gives 3.
int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

class MonitoringStack : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops an error record that an earlier test may have left. Then the ACR38 slot is emptied,
    // and pcscd is started if it was left stopped, so that monitoring meets the configured state.
    TakeHostErrorInfo();
    const std::size_t slot = gRig->FindSlot(kAcr38);
    if (gRig->CardIn(slot)) gRig->Remove(slot);
    if (!gRig->PcscdRunning()) gRig->StartPcscd();
  }

  // Creates and attaches a component to `host`.
  static void Attach(Component& c, RecordingConnection& host) {
    // Init gives the component a reference to the host, so the tests declare the host first and it
    // is destroyed last.
    ASSERT_EQ(c.created(), kOk);
    ASSERT_EQ(c.init()->Init(&host), kOk);
  }
  static void Call(const Component& c, const std::u16string& name) {
    std::vector<HostValue> none;
    HRESULT hr = kFail;
    const HostValue result = c.Call(name, none, &hr);
    ASSERT_EQ(hr, kOk) << Utf16ToUtf8(name);
    ASSERT_EQ(result, HostValue(std::int32_t{1}));
  }
  static void Call(const Component& c, const std::u16string& name, HostValue arg) {
    std::vector<HostValue> args = {std::move(arg)};
    HRESULT hr = kFail;
    c.Call(name, args, &hr);
    ASSERT_EQ(hr, kOk) << Utf16ToUtf8(name);
  }

  // Pumps the host thread until `host` holds `count` events; fails after a
  // generous deadline.
  static void PumpUntil(const RecordingConnection& host, std::size_t count,
                        std::chrono::seconds deadline = std::chrono::seconds(10)) {
    // The count is the total since the host was made, not the number of new events, so callers add
    // the size they noted before. More events than asked for also pass; the tests compare the
    // exact list themselves. A missed deadline fails the test but returns from this helper only.
    const auto end = Clock::now() + deadline;
    while (host.events.events().size() < count && Clock::now() < end) PumpThreadMessages(100);
    ASSERT_GE(host.events.events().size(), count)
        << "events so far: " << ::testing::PrintToString(host.events.events());
  }
  // Pumps for a while to give anything unexpected the chance to arrive.
  static void PumpFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) PumpThreadMessages(50);
  }
  static std::vector<HostEvent> Tail(const RecordingConnection& host, std::size_t from) {
    // One local copy supplies both iterators, whatever the workers add meanwhile. With 5 events
    // noted earlier and 7 now, from = 5 gives the last two; from must not exceed the size.
    const std::vector<HostEvent> events = host.events.events();
    return {events.begin() + static_cast<std::ptrdiff_t>(from), events.end()};
  }
};

TEST_F(MonitoringStack, ReportsTheConfiguredReadersAndTheCardAlreadyIn) {
  RecordingConnection host;
  Component mon(u"AddIn.PCSCMonitoring");
  Attach(mon, host);
  EXPECT_EQ(host.events.depths(), std::vector<std::int32_t>{100});
  Call(mon, u"ЗапуститьМониторинг");
  PumpUntil(host, 5);
  std::vector<HostEvent> expected;
  // Readers come first, in the rig's order, and the card after them. A card's data is the reader
  // name, an @ and the ATR in hex.
  for (const auto& reader : gRig->ReaderNames())
    expected.push_back(Monitoring("ПоявилсяРидер", reader));
  expected.push_back(
      Monitoring("КартаВставлена", std::string(kPicc) + "@3B8A8001803180665643415244312F"));
  EXPECT_EQ(host.events.events(), expected);
  Call(mon, u"StopMonitoring");
  // Checked while mon still exists, so the reference count of 1 shows that Done itself gave the
  // host back, not the destructor.
  EXPECT_EQ(mon.init()->Done(), kOk);
  EXPECT_EQ(host.events.cleans(), 1);
  EXPECT_EQ(host.events.refs(), 1u);  // only the test's own reference is left
}

TEST_F(MonitoringStack, CardsGoingInAndOutRaiseEvents) {
  RecordingConnection host;
  Component mon(u"AddIn.PCSCMonitoring");
  Attach(mon, host);
  Call(mon, u"InitializeMonitoring");
  PumpUntil(host, 5);
  const std::size_t start = host.events.events().size();
  gRig->Insert(gRig->FindSlot(kAcr38), {"generic", {{"atr", "3B6F00"}}});
  // The card stays in until its event has arrived. Removed at once, it could come and go between
  // two looks at the reader, with no event for either.
  PumpUntil(host, start + 1);
  gRig->Remove(gRig->FindSlot(kAcr38));
  PumpUntil(host, start + 2);
  EXPECT_EQ(Tail(host, start),
            (std::vector<HostEvent>{Monitoring("КартаВставлена", std::string(kAcr38) + "@3B6F00"),
                                    Monitoring("КартаИзвлечена", kAcr38)}));
  Call(mon, u"StopMonitoring");
}

TEST_F(MonitoringStack, ServiceStopAndRestartAreSeenAsReadersGoneAndBack) {
  RecordingConnection host;
  Component mon(u"AddIn.PCSCMonitoring");
  Attach(mon, host);
  Call(mon, u"InitializeMonitoring");
  PumpUntil(host, 5);
  const auto readers = gRig->ReaderNames();

  std::size_t start = host.events.events().size();
  gRig->StopPcscd();
  // Four readers and one card make five events. The card is reported gone before the readers are;
  // after the restart the order turns round, with the readers first.
  PumpUntil(host, start + readers.size() + 1);
  std::vector<HostEvent> gone = {Monitoring("КартаИзвлечена", kPicc)};
  for (const auto& r : readers) gone.push_back(Monitoring("ПропалРидер", r));
  EXPECT_EQ(Tail(host, start), gone);

  start = host.events.events().size();
  gRig->StartPcscd();
  PumpUntil(host, start + readers.size() + 1, std::chrono::seconds(20));
  std::vector<HostEvent> back;
  for (const auto& r : readers) back.push_back(Monitoring("ПоявилсяРидер", r));
  back.push_back(
      Monitoring("КартаВставлена", std::string(kPicc) + "@3B8A8001803180665643415244312F"));
  EXPECT_EQ(Tail(host, start), back);
  Call(mon, u"StopMonitoring");
}

TEST_F(MonitoringStack, CaptureTakesOnlyACardThatMatchesTheFilter) {
  RecordingConnection host;
  Component mon(u"AddIn.PCSCMonitoring");
  Component capture(u"AddIn.PCSCCapture");
  Attach(mon, host);
  Attach(capture, host);
  EXPECT_EQ(host.events.depths(),
            std::vector<std::int32_t>{100});  // set by the monitoring component only
  // The filter has to be in place before the capture starts, or the card already in the PICC
  // reader could be taken.
  Call(capture, u"SetATR", HostValue(u"3B6F00"));
  Call(mon, u"InitializeMonitoring");
  Call(capture, u"НачатьЗахват");
  PumpUntil(host, 5);
  PumpFor(std::chrono::milliseconds(600));  // the card already in does not match

  const std::size_t slot = gRig->FindSlot(kAcr38);
  std::size_t start = host.events.events().size();
  // Differs from the filter in its last digit alone. Monitoring reports it; the 1200 ms that
  // follow give a wrong capture time to show up as a second event.
  gRig->Insert(slot, {"generic", {{"atr", "3B6F01"}}});
  PumpUntil(host, start + 1);
  PumpFor(std::chrono::milliseconds(1200));
  EXPECT_EQ(
      Tail(host, start),
      (std::vector<HostEvent>{Monitoring("КартаВставлена", std::string(kAcr38) + "@3B6F01")}));
  gRig->Remove(slot);
  PumpUntil(host, start + 2);

  start = host.events.events().size();
  gRig->Insert(slot, {"generic", {{"atr", "3B6F00"}}});
  // Two events per change now, one from each component: inserted and captured make 2, removed and
  // released make 4.
  PumpUntil(host, start + 2);
  gRig->Remove(slot);
  PumpUntil(host, start + 4);
  const auto tail = Tail(host, start);
  // The two components' workers see the card independently; each pair is ordered.
  auto position = [&](const HostEvent& e) {
    // A missing event gets the position tail.size(). So a released below the size proves that it
    // arrived, and captured below released then proves the same for the capture.
    return std::find(tail.begin(), tail.end(), e) - tail.begin();
  };
  const auto captured = position(Capture("КартаЗахвачена", kAcr38));
  const auto released = position(Capture("КартаОсвобождена", kAcr38));
  const auto inserted = position(Monitoring("КартаВставлена", std::string(kAcr38) + "@3B6F00"));
  const auto removed = position(Monitoring("КартаИзвлечена", kAcr38));
  EXPECT_LT(captured, released);
  EXPECT_LT(inserted, removed);
  EXPECT_LT(released, static_cast<std::ptrdiff_t>(tail.size()));
  EXPECT_LT(removed, static_cast<std::ptrdiff_t>(tail.size()));
  Call(capture, u"StopCapture");
  Call(mon, u"StopMonitoring");
}

TEST_F(MonitoringStack, StopWhileEventsFlowReturnsAndNothingArrivesAfterIt) {
  RecordingConnection host;
  Component mon(u"AddIn.PCSCMonitoring");
  Attach(mon, host);
  Call(mon, u"InitializeMonitoring");
  PumpUntil(host, 5);
  std::atomic<bool> done{false};
  const std::size_t slot = gRig->FindSlot(kAcr38);
  std::thread churn([&] {
    // No pauses, so that changes keep coming while StopMonitoring runs. Each round ends with a
    // removal, which leaves the slot empty when the loop ends.
    while (!done) {
      gRig->Insert(slot, {"generic", {}});
      gRig->Remove(slot);
    }
  });
  PumpUntil(host, host.events.events().size() + 4);
  const auto before = Clock::now();
  Call(mon, u"StopMonitoring");
  const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
  // Counted right after the stop and before pumping again: a message still queued for this thread,
  // or a worker still running, would raise the count during the next 1200 ms, while cards keep
  // moving.
  const std::size_t atStop = host.events.events().size();
  PumpFor(std::chrono::milliseconds(1200));
  done = true;
  // Must come before churn goes out of scope: destroying a thread that is still joinable ends the
  // process.
  churn.join();
  EXPECT_EQ(host.events.events().size(), atStop);
  std::printf("StopMonitoring while cards churn took %lld ms\n",
              static_cast<long long>(stopped.count()));
}

// A host that pumps no messages (the Native API's) gets its events from the
// workers themselves, never on its own thread, and none once StopMonitoring,
// StopCapture or Done has returned.
class EventsFromAnyThread : public MonitoringStack {
 protected:
  // Waits, pumping nothing, until `host` holds `count` events.
  static void WaitFor(const RecordingConnection& host, std::size_t count) {
    // Sleeping instead of pumping is the point: an event that needed this thread's message loop
    // would not arrive, and the deadline would pass.
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (host.events.events().size() < count && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(host.events.events().size(), count)
        << "events so far: " << ::testing::PrintToString(host.events.events());
  }
  static void NoneOnThisThread(const RecordingConnection& host) {
    for (const std::thread::id thread : host.events.threads()) {
      EXPECT_NE(thread, std::this_thread::get_id());
    }
  }
  // Cards go in and out of the ACR38 reader for a while.
  static void Churn() {
    // Three rounds of 600 ms make six card changes in about 1.8 s, slow enough for a live worker
    // to report them. The slot ends up empty.
    const std::size_t slot = gRig->FindSlot(kAcr38);
    for (int i = 0; i < 3; ++i) {
      gRig->Insert(slot, {"generic", {{"atr", "3B6F00"}}});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gRig->Remove(slot);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
};

TEST_F(EventsFromAnyThread, MonitoringRaisesFromItsWorkerUntilStopped) {
  RecordingConnection host(true, RecordingConnection::Pumping::FromAnyThread);
  Component mon(u"AddIn.PCSCMonitoring");
  Attach(mon, host);
  Call(mon, u"InitializeMonitoring");
  WaitFor(host, 5);
  const std::size_t start = host.events.events().size();
  gRig->Insert(gRig->FindSlot(kAcr38), {"generic", {{"atr", "3B6F00"}}});
  WaitFor(host, start + 1);
  EXPECT_EQ(Tail(host, start).front(),
            Monitoring("КартаВставлена", std::string(kAcr38) + "@3B6F00"));
  gRig->Remove(gRig->FindSlot(kAcr38));
  WaitFor(host, start + 2);
  Call(mon, u"StopMonitoring");
  const std::size_t atStop = host.events.events().size();
  Churn();
  EXPECT_EQ(host.events.events().size(), atStop);
  NoneOnThisThread(host);
  EXPECT_EQ(mon.init()->Done(), kOk);
}

TEST_F(EventsFromAnyThread, DoneEndsTheWorkersEvents) {
  RecordingConnection host(true, RecordingConnection::Pumping::FromAnyThread);
  Component mon(u"AddIn.PCSCMonitoring");
  Component capture(u"AddIn.PCSCCapture");
  Attach(mon, host);
  Attach(capture, host);
  Call(capture, u"SetATR", HostValue(u"3B6F00"));
  Call(mon, u"InitializeMonitoring");
  Call(capture, u"InitializeCapture");
  WaitFor(host, 5);
  const std::size_t start = host.events.events().size();
  const std::size_t slot = gRig->FindSlot(kAcr38);
  gRig->Insert(slot, {"generic", {{"atr", "3B6F00"}}});
  WaitFor(host, start + 2);
  const auto tail = Tail(host, start);
  EXPECT_NE(std::find(tail.begin(), tail.end(), Capture("КартаЗахвачена", kAcr38)), tail.end());
  gRig->Remove(slot);
  WaitFor(host, start + 4);

  // No StopMonitoring or StopCapture: Done alone ends them.
  EXPECT_EQ(mon.init()->Done(), kOk);
  EXPECT_EQ(capture.init()->Done(), kOk);
  const std::size_t atDone = host.events.events().size();
  Churn();
  EXPECT_EQ(host.events.events().size(), atDone);
  NoneOnThisThread(host);
}

TEST_F(MonitoringStack, RepeatedStartAndStopLeaveNoThreadBehind) {
  const int threads = ThreadCount();
  {
    RecordingConnection host;
    Component mon(u"AddIn.PCSCMonitoring");
    Component capture(u"AddIn.PCSCCapture");
    Attach(mon, host);
    Attach(capture, host);
    for (int round = 0; round < 5; ++round) {
      // Taken anew each round because events pile up in one host. With no filter set, the card
      // already in is captured too, which makes the sixth event of a round.
      const std::size_t start = host.events.events().size();
      Call(mon, u"InitializeMonitoring");
      Call(capture, u"InitializeCapture");
      PumpUntil(host, start + 6);  // 4 readers, 1 card, 1 capture
      Call(capture, u"StopCapture");
      Call(mon, u"StopMonitoring");
    }
    // Checked while both components are still alive, so the stop itself must have ended the
    // workers; the check after the block covers their destruction.
    EXPECT_EQ(ThreadCount(), threads);
  }
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace pcsc1c

int main(int argc, char** argv) {
  return pcsc1c::testing::RunWithRig(argc, argv, pcsc1c::kConfig, pcsc1c::gRig);
}
