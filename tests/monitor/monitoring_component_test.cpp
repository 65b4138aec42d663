// "PCSCMonitoring" as the host drives it, and what both event-raising
// components do with the host's event interface.
#include "components/pcsc_capture_1c.h"
#include "components/pcsc_monitoring_1c.h"
#include "method_tables_test.h"
#include "test_host.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ComponentRig;
using testing::HostEvent;
using testing::RecordingConnection;
using testing::Settle;

using MonitoringRig = ComponentRig<CPCSCMonitoring_1C>;

// Shows up in the expected event text as upper-case hex after the reader name and an "@": these
// four bytes make "R1@3B021450".
const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};
// What a start or stop call hands back as its result when it succeeds. A failed start puts an
// error code there instead.
const HostValue kOne(std::int32_t{1});

// Builds an expected event. The source is the same for every monitoring event, so the tests spell
// out only the event name and its data.
HostEvent Monitoring(const char* event, const char* data) {
  return {"PCSCMonitoring", event, data};
}

TEST(PCSCMonitoringComponent, RowsMatchTheNameTable) {
  testing::ExpectRowsMatchNames<CPCSCMonitoring_1C>();
}

// Calls the methods by their Russian names, while the tests below use the English ones. Inserting
// nothing new, the removal alone brings the count from 2 to 4: a reader that goes with its card in
// place gives a card event and then a reader event.
TEST(PCSCMonitoringComponent, RaisesTheFourEventsWithTheirTexts) {
  MonitoringRig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtr);
  ASSERT_EQ(rig.component->Init(&rig.host), kOk);
  EXPECT_EQ(rig.Call(u"ЗапуститьМониторинг"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(2));
  rig.fake.RemoveReader("R1");
  ASSERT_TRUE(rig.WaitForEvents(4));
  EXPECT_EQ(rig.Call(u"ОстановитьМониторинг"), kOne);
  EXPECT_EQ(rig.events(), (std::vector<HostEvent>{
                              Monitoring("ПоявилсяРидер", "R1"),
                              Monitoring("КартаВставлена", "R1@3B021450"),
                              Monitoring("КартаИзвлечена", "R1"),
                              Monitoring("ПропалРидер", "R1"),
                          }));
  // The host's interface is used on the thread that drives the component.
  EXPECT_EQ(rig.host.events.threads(), std::vector<std::thread::id>(4, std::this_thread::get_id()));
  // Calls that succeed must leave no error info behind for the host to pick up.
  EXPECT_FALSE(TakeHostErrorInfo().has_value());
}

// Both components, as far as the host's event interface goes.
struct EventHostCase {
  const char* name;
  // Returns a new component as a raw pointer. The test that calls it owns the reference and ends
  // with Release.
  std::function<IInitDone*(testing::FakePcsc&)> make;
  const char16_t* start;
  const char16_t* stop;
  // Compared as a whole list, so it fixes how often the depth is set as well as the value: {100}
  // means exactly one call, {} means none.
  std::vector<std::int32_t> depths;  // buffer depths set at Init
  int cleans;                        // buffer cleanings at Done
};

// Each test below runs once per row with a fresh fake manager and a fresh component, so nothing
// carries over from one component to the other.
const EventHostCase kEventHosts[] = {
    {"PCSCMonitoring",
     [](testing::FakePcsc& f) -> IInitDone* { return new CPCSCMonitoring_1C(f.env()); },
     u"InitializeMonitoring",
     u"StopMonitoring",
     {100},
     1},
    {"PCSCCapture",
     [](testing::FakePcsc& f) -> IInitDone* { return new CPCSCCapture_1C(f.env()); },
     u"InitializeCapture",
     u"StopCapture",
     {},
     0},
};

TEST(EventRaisingComponents, KeepTheEventInterfaceFromInitToDone) {
  for (const EventHostCase& c : kEventHosts) {
    SCOPED_TRACE(c.name);
    testing::FakePcsc fake;
    RecordingConnection host;
    IInitDone* component = c.make(fake);
    ASSERT_EQ(component->Init(&host), kOk);
    // One reference is the connection's own and the second is the component's, so the count goes
    // from 2 back to 1 at Done.
    EXPECT_EQ(host.events.refs(), 2u) << "the interface is held";
    EXPECT_EQ(host.events.depths(), c.depths);
    EXPECT_EQ(host.events.cleans(), 0);
    ASSERT_EQ(component->Done(), kOk);
    EXPECT_EQ(host.events.cleans(), c.cleans);
    EXPECT_EQ(host.events.refs(), 1u) << "Done gives the interface back";
    // Nothing is held any more, so a second Done has nothing to clean.
    ASSERT_EQ(component->Done(), kOk);
    EXPECT_EQ(host.events.cleans(), c.cleans);
    // A host that offers no connection at all is no failure either.
    EXPECT_EQ(component->Init(nullptr), kOk);
    // Neither the Init without a connection nor the release may touch the reference count, since
    // Done has already given the interface back.
    component->Release();
    EXPECT_EQ(host.events.refs(), 1u);
  }
}

TEST(EventRaisingComponents, WorkWithoutTheEventInterfaceAndDropTheEvents) {
  for (const EventHostCase& c : kEventHosts) {
    SCOPED_TRACE(c.name);
    testing::FakePcsc fake;
    fake.AddReader("R1");
    fake.InsertCard("R1", kAtr);
    RecordingConnection host(/*offersEvents=*/false);
    IInitDone* init = c.make(fake);
    // Another interface of the same object, not a second reference: only init is released at the
    // end, and ext must not be used after that.
    auto* ext = dynamic_cast<ILanguageExtender*>(init);
    ASSERT_NE(ext, nullptr);
    // Takes out whatever error info an earlier call left on this thread, so that the check near
    // the end speaks for the calls made here.
    TakeHostErrorInfo();
    EXPECT_EQ(init->Init(&host), kOk);
    EXPECT_GE(host.queries(), 1) << "the component asked for the interface";
    std::int32_t start = -1;
    std::int32_t stop = -1;
    ext->FindMethod(c.start, &start);
    ext->FindMethod(c.stop, &stop);
    HostValue result;
    std::vector<HostValue> none;
    EXPECT_EQ(ext->CallAsFunc(start, &result, none), kOk);
    EXPECT_EQ(result, kOne);
    // The reader and its card are dispatched to the component, which has
    // nowhere to raise them.
    int dispatched = 0;
    // No event reaches the host in this test, so there is no event list to wait on. Progress is
    // measured by counting dispatched messages instead, in short pumps of 10 until two have come
    // or the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (dispatched < 2 && std::chrono::steady_clock::now() < deadline) {
      dispatched += PumpThreadMessages(10);
    }
    EXPECT_GE(dispatched, 2) << "the reader and its card were not dispatched within 5 s";
    testing::StopPromptly(fake, [&] { EXPECT_EQ(ext->CallAsFunc(stop, &result, none), kOk); });
    EXPECT_EQ(result, kOne);
    EXPECT_FALSE(TakeHostErrorInfo().has_value());
    EXPECT_EQ(host.events.refs(), 1u) << "the refused interface was never handed out";
    EXPECT_TRUE(host.events.events().empty());
    init->Release();
  }
}

// Init is not called either, so stop has to cope with a component that has no window, no worker
// and no event interface.
TEST(EventRaisingComponents, StoppingWhatWasNeverStartedSucceeds) {
  for (const EventHostCase& c : kEventHosts) {
    SCOPED_TRACE(c.name);
    testing::FakePcsc fake;
    IInitDone* init = c.make(fake);
    auto* ext = dynamic_cast<ILanguageExtender*>(init);
    // The component is itself the notification window, so this pointer is good only until init is
    // released.
    auto* window = dynamic_cast<CSimpleNotifyWindow*>(init);
    ASSERT_NE(window, nullptr);
    std::int32_t stop = -1;
    ext->FindMethod(c.stop, &stop);
    HostValue result;
    std::vector<HostValue> none;
    EXPECT_EQ(ext->CallAsFunc(stop, &result, none), kOk);
    EXPECT_EQ(result, kOne);
    EXPECT_FALSE(window->Exists());
    EXPECT_EQ(fake.OpenContexts(), 0);
    init->Release();
  }
}

TEST(EventRaisingComponents, StartWithoutTheServiceFailsAndLeavesNoWindow) {
  for (const EventHostCase& c : kEventHosts) {
    SCOPED_TRACE(c.name);
    testing::FakePcsc fake;
    fake.AddReader("R1");
    fake.SetServiceRunning(false);
    IInitDone* init = c.make(fake);
    auto* ext = dynamic_cast<ILanguageExtender*>(init);
    auto* window = dynamic_cast<CSimpleNotifyWindow*>(init);
    ASSERT_NE(window, nullptr);
    std::int32_t start = -1;
    ext->FindMethod(c.start, &start);
    HostValue result;
    std::vector<HostValue> none;
    TakeHostErrorInfo();
    // A failed start is told in two ways: the result carries the service error as an HRESULT, and
    // the error info carries a source and a description.
    EXPECT_EQ(ext->CallAsFunc(start, &result, none), kFalse);
    EXPECT_EQ(result, HostValue(ToHResult(0x8010001D)));
    const auto error = TakeHostErrorInfo();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->source, u"SCard");
    EXPECT_FALSE(error->description.empty());
    EXPECT_FALSE(window->Exists());
    EXPECT_EQ(fake.OpenContexts(), 0);

    // Nothing of the failed start is left in the way of the next one.
    fake.SetServiceRunning(true);
    EXPECT_EQ(ext->CallAsFunc(start, &result, none), kOk);
    EXPECT_EQ(result, kOne);
    EXPECT_TRUE(window->Exists());
    // Released while still running, without a stop call first. The window pointer is dead
    // afterwards, so only the fake manager is asked what is left.
    testing::StopPromptly(fake, [&] { init->Release(); });
    EXPECT_EQ(fake.OpenContexts(), 0) << "releasing the component stops its worker";
  }
}

TEST(PCSCMonitoringComponent, StopWhileTheWorkerWaitsDeliversNothingMore) {
  MonitoringRig rig;
  rig.fake.AddReader("R1");
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeMonitoring"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  ASSERT_TRUE(Settle(rig.fake, 1));

  // The worker sees the card and posts it, but the host thread does not
  // dispatch before it stops monitoring.
  const std::size_t seen = testing::ReportedChanges(rig.fake);
  // The count of reported changes was taken just before this, so any rise above it comes from this
  // card and not from the reader seen at the start.
  rig.fake.InsertCard("R1", kAtr);
  // Waiting must not pump here: a pump would dispatch the card event to the host, and nothing
  // would be left in the queue for the stop to discard.
  ASSERT_TRUE(testing::WaitWithoutPumping([&] { return testing::ReportedChanges(rig.fake) > seen; },
                                          "the worker to see the card"));
  // Stop returns once the worker's current wait is over.
  rig.promptStops = false;
  EXPECT_EQ(rig.Call(u"StopMonitoring"), kOne);
  EXPECT_FALSE(rig.component->Exists());
  EXPECT_EQ(rig.fake.OpenContexts(), 0) << "the worker has ended";

  // Neither what the worker left queued nor anything posted now reaches the host.
  PostMonitorEvent(*rig.component, kMonitorMessage, kReaderAppeared, u"R9");
  // Zero dispatched messages shows that both the queued card event and the one posted above are
  // gone, not merely ignored by the component.
  EXPECT_EQ(PumpThreadMessages(50), 0);
  EXPECT_EQ(rig.events(), std::vector<HostEvent>{Monitoring("ПоявилсяРидер", "R1")});
}

TEST(PCSCMonitoringComponent, StartingAgainAfterStopReportsThePresentReadersAgain) {
  MonitoringRig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtr);
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeMonitoring"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(2));
  EXPECT_EQ(rig.Call(u"StopMonitoring"), kOne);
  EXPECT_EQ(rig.Call(u"InitializeMonitoring"), kOne);
  // The count runs from the start of the test, so 4 means the two events of the first run plus two
  // from the second. The new worker begins with no memory of what the first one reported.
  ASSERT_TRUE(rig.WaitForEvents(4));
  ASSERT_TRUE(Settle(rig.fake, 1));
  const std::vector<HostEvent> once = {Monitoring("ПоявилсяРидер", "R1"),
                                       Monitoring("КартаВставлена", "R1@3B021450")};
  std::vector<HostEvent> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(rig.events(), twice);
  EXPECT_EQ(rig.Call(u"StopMonitoring"), kOne);
}

TEST(PCSCMonitoringComponent, StartingWhileRunningRestartsOnOneWindow) {
  MonitoringRig rig;
  rig.fake.AddReader("R1");
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeMonitoring"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  EXPECT_EQ(rig.Call(u"InitializeMonitoring"), kOne);
  // The second start reports R1 as new again, which shows that the running worker was replaced and
  // not left in place.
  ASSERT_TRUE(rig.WaitForEvents(2));
  EXPECT_EQ(rig.fake.OpenContexts(), 1) << "one worker";

  // One worker, one window: a change is reported once.
  rig.fake.InsertCard("R1", kAtr);
  ASSERT_TRUE(rig.WaitForEvents(3));
  // Gives a leftover worker time to report the same card again before the exact comparison, which
  // a fourth event would fail.
  ASSERT_TRUE(Settle(rig.fake, 2));
  EXPECT_EQ(rig.events(), (std::vector<HostEvent>{Monitoring("ПоявилсяРидер", "R1"),
                                                  Monitoring("ПоявилсяРидер", "R1"),
                                                  Monitoring("КартаВставлена", "R1@3B021450")}));
  EXPECT_EQ(rig.Call(u"StopMonitoring"), kOne);
  EXPECT_FALSE(rig.component->Exists());
  EXPECT_EQ(rig.fake.OpenContexts(), 0);
}

// Creating the object by name works. It is Init that refuses, and it does so before asking the
// connection for any interface, hence zero queries.
TEST(PCSCMonitor, CannotBeAttachedToAHost) {
  testing::Component monitor(u"AddIn.PCSCMonitor");
  ASSERT_EQ(monitor.created(), kOk);
  RecordingConnection host;
  EXPECT_EQ(monitor.init()->Init(&host), kNotImpl);
  EXPECT_EQ(host.queries(), 0);
}

}  // namespace
}  // namespace pcsc1c
