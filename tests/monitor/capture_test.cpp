// Card capture: the engine's decisions driven directly, and "PCSCCapture"
// on the fake manager as the host sees it.
#include "monitor/capture.h"

#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>

#include "common/clock.h"
#include "components/pcsc_capture_1c.h"
#include "errors/exceptions.h"
#include "method_tables_test.h"
#include "test_host.h"

namespace pcsc1c {
namespace {

using testing::ComponentRig;
using testing::FakePcsc;
using testing::HostEvent;
using testing::PumpUntil;
using testing::RecordingCaptureWindow;
using testing::Settle;
using Seen = std::vector<std::string>;

// These three bytes appear as "3B 6F 00" in the recorded strings and as "3B6F00" when given as a
// filter, so a change here has to be carried into both forms.
const Bytes kAtr = {0x3B, 0x6F, 0x00};
// The value the component's methods return on success in these tests.
const HostValue kOne(std::int32_t{1});

enum class Answer { Accept, Reject, Throw };

// A filter that answers as told and writes down what it was asked.
class ScriptedFilter final : public IATRFilter {
 public:
  // The question is written down before the answer is taken, so a call that ends in an exception
  // is recorded too. With no answer left in the queue the card is accepted.
  bool MatchATR(const std::u16string& reader, const std::uint8_t* atr,
                std::uint8_t atrLength) override {
    asked.push_back(Utf16ToUtf8(reader) + " " + testing::ToHex(atr, atrLength, " "));
    const Answer answer = answers.empty() ? Answer::Accept : answers.front();
    // The answer is removed before the throw below, so a second insertion after a failure gets the
    // next answer and not the same one again.
    if (!answers.empty()) answers.pop_front();
    if (answer == Answer::Throw) throw std::runtime_error("filter failed");
    return answer == Answer::Accept;
  }
  std::deque<Answer> answers;
  Seen asked;
};

// The engine started on a manager without readers: its worker reports
// nothing, and the test hands it the card events itself.
struct EngineRig {
  // The window is created before the engine starts, so there is a target for the first message,
  // and it belongs to the thread that builds the rig. A null filter is allowed.
  explicit EngineRig(IATRFilter* filter) {
    target.Create();
    engine.Start(target, filter, kCaptureMessage);
  }
  // The order of the members matters: the engine is built from fake.env(), so the fake has to come
  // first, and the engine is destroyed first, while the manager and the window it uses still
  // exist.
  FakePcsc fake;
  RecordingCaptureWindow target;
  CPCSCCapture engine{fake.env()};
};

// The answer counts only for Insert; a Remove step keeps the default and it is never queued.
struct Step {
  enum { Insert, Remove } op;
  const char16_t* reader;
  Answer answer = Answer::Accept;
};

// "expected" is what the target window recorded and "asked" is what reached the filter. Keeping
// them apart shows whether a card was turned down by the filter or ignored without asking it. An
// empty capturedAtEnd means no reader is held.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
  Seen expected;
  Seen asked;
  std::u16string capturedAtEnd;
};

// Messages keep the spelling of the call that caused them, while the held name is kept in upper
// case: inserting in "acs acr122u" reports that spelling but CapturedReader gives "ACS ACR122U".
// Removing "R10" while "R1" is held checks that whole names are compared, not just their
// beginnings.
const Scenario kScenarios[] = {
    {"a second card elsewhere is ignored, and so is its removal",
     {{Step::Insert, u"R1"}, {Step::Insert, u"R2"}, {Step::Remove, u"R2"}, {Step::Remove, u"R1"}},
     {"captured R1 3B 6F 00", "released R1"},
     {"R1 3B 6F 00"},  // nobody asks the filter while a card is held
     u""},
    {"only the captured reader releases",
     {{Step::Insert, u"R1"}, {Step::Remove, u"R2"}, {Step::Remove, u"R10"}},
     {"captured R1 3B 6F 00"},
     {"R1 3B 6F 00"},
     u"R1"},
    {"the release ignores the case of ASCII letters",
     {{Step::Insert, u"Reader A 0"}, {Step::Remove, u"reader a 0"}},
     {"captured Reader A 0 3B 6F 00", "released reader a 0"},
     {"Reader A 0 3B 6F 00"},
     u""},
    {"the captured reader is kept in upper case",
     {{Step::Insert, u"acs acr122u"}},
     {"captured acs acr122u 3B 6F 00"},
     {"acs acr122u 3B 6F 00"},
     u"ACS ACR122U"},
    {"a removal with nothing captured is ignored", {{Step::Remove, u"R1"}}, {}, {}, u""},
    {"a rejected card leaves the next one free",
     {{Step::Insert, u"R1", Answer::Reject}, {Step::Insert, u"R2"}},
     {"captured R2 3B 6F 00"},
     {"R1 3B 6F 00", "R2 3B 6F 00"},
     u"R2"},
    {"a filter that throws ignores the card",
     {{Step::Insert, u"R1", Answer::Throw}, {Step::Insert, u"R1"}},
     {"captured R1 3B 6F 00"},
     {"R1 3B 6F 00", "R1 3B 6F 00"},
     u"R1"},
    {"after a release another reader can capture",
     {{Step::Insert, u"R1"}, {Step::Remove, u"R1"}, {Step::Insert, u"R2"}},
     {"captured R1 3B 6F 00", "released R1", "captured R2 3B 6F 00"},
     {"R1 3B 6F 00", "R2 3B 6F 00"},
     u"R2"},
};

TEST(CaptureEngine, DecidesOnCaptureAndRelease) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    ScriptedFilter filter;
    for (const Step& step : s.steps) {
      // Answers are queued for the insertions in order, before any of them runs. An insertion made
      // while a card is held does not ask the filter and leaves its answer behind, so a scenario
      // that mixes such a step with different later answers would find them shifted by one.
      if (step.op == Step::Insert) filter.answers.push_back(step.answer);
    }
    // Declared after the filter so that the engine is gone before the filter it points to.
    EngineRig rig(&filter);
    for (const Step& step : s.steps) {
      if (step.op == Step::Insert) {
        rig.engine.HandleCardInserted(step.reader, kAtr.data(),
                                      static_cast<std::uint8_t>(kAtr.size()));
      } else {
        rig.engine.HandleCardRemoved(step.reader);
      }
    }
    // Nothing has pumped the thread's messages up to here, so the target must have been told
    // within the HandleCard calls themselves.
    EXPECT_EQ(rig.target.seen, s.expected);
    EXPECT_EQ(filter.asked, s.asked);
    EXPECT_EQ(rig.engine.CapturedReader(), s.capturedAtEnd);
  }
}

TEST(CaptureEngine, WithoutAFilterEveryCardIsCaptured) {
  EngineRig rig(nullptr);
  rig.engine.HandleCardInserted(u"R1", kAtr.data(), 3);
  EXPECT_EQ(rig.target.seen, Seen{"captured R1 3B 6F 00"});
}

TEST(CaptureEngine, ACardIsCapturedEvenWhenTheTargetIsGone) {
  ScriptedFilter filter;
  EngineRig rig(&filter);
  // The target goes away while the engine keeps running, so the message about the capture has
  // nowhere to go.
  rig.target.Destroy();
  rig.engine.HandleCardInserted(u"R1", kAtr.data(), 3);
  EXPECT_TRUE(rig.target.seen.empty());
  // Holding a reader does not depend on the message being delivered.
  EXPECT_EQ(rig.engine.CapturedReader(), u"R1");
  // So the next card still finds the reader taken.
  rig.target.Create();
  rig.engine.HandleCardInserted(u"R2", kAtr.data(), 3);
  EXPECT_TRUE(rig.target.seen.empty());
}

TEST(CaptureEngine, StopWhileCapturedSendsNoRelease) {
  ScriptedFilter filter;
  EngineRig rig(&filter);
  rig.engine.HandleCardInserted(u"R1", kAtr.data(), 3);
  // Called on the thread that started the engine, so it can finish by itself without any pumping.
  rig.engine.Stop();
  EXPECT_FALSE(rig.engine.Running());
  // Stopping clears the held reader silently. The pump that follows finds no message, which shows
  // that no release is still on its way.
  EXPECT_EQ(rig.engine.CapturedReader(), u"");
  EXPECT_EQ(PumpThreadMessages(0), 0);
  EXPECT_EQ(rig.target.seen, Seen{"captured R1 3B 6F 00"});
}

TEST(CaptureEngine, StopFromAnotherThreadGivesUpWhenTheOwnerDoesNotPump) {
  ScriptedFilter filter;
  EngineRig rig(&filter);
  // Carries the exception out of the thread, because one that left the thread's function would end
  // the whole process.
  std::optional<CSrvExceptionBase> error;
  std::thread stopper([&] {
    try {
      rig.engine.Stop();
    } catch (const CSrvExceptionBase& e) {
      error = e;
    }
  });
  // The owner thread is blocked in this join and handles no messages, so the close request cannot
  // be served and Stop has to run out of attempts.
  stopper.join();
  ASSERT_TRUE(error.has_value()) << "Stop returned although the window could not close";
  EXPECT_EQ(error->GetCode(), kFail);
  EXPECT_EQ(error->GetSource(), u"PCSCCapture");
  EXPECT_EQ(error->GetDescription(), u"Could not close capture window of another thread !");
  // It looked every 10 ms, a thousand times (the fake clock only counts).
  EXPECT_EQ(rig.fake.sleeps(), std::vector<std::uint32_t>(1000, 10));

  // The close request is still waiting for the owner thread.
  EXPECT_EQ(PumpThreadMessages(1000), 1);
  // Stop can be called again after it has given up; with the close request now handled, the
  // owner's call succeeds and the engine is no longer running.
  rig.engine.Stop();
  EXPECT_FALSE(rig.engine.Running());
}

TEST(CaptureEngine, StopFromAnotherThreadReturnsOnceTheOwnerClosedTheWindow) {
  // The stopping thread really waits between its checks here. The round is
  // repeated because the stopping thread looks at the window while the
  // owner thread closes it, and each round is one more chance for that
  // to go wrong.
  FakePcsc fake;
  RecordingCaptureWindow target;
  target.Create();
  // Uses the system clock instead of fake.env(): the fake clock does not really sleep, so the
  // thousand checks could be used up before the owner thread had pumped at all.
  CPCSCCapture engine(PcscEnv{&fake.api(), &SystemClock()});
  ScriptedFilter filter;
  // Target, engine and filter are shared by the rounds, so each Stop must also leave the engine
  // fit to be started again.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    engine.Start(target, &filter, kCaptureMessage);
    // Atomic because the pumping thread reads it while the other runs. The plain "failed" is read
    // only after the join, which makes the write visible.
    std::atomic<bool> done{false};
    bool failed = false;
    std::thread stopper([&] {
      try {
        engine.Stop();
      } catch (const CSrvExceptionBase&) {
        failed = true;
      }
      // Set after the catch, so the pumping ends whether Stop returned or threw.
      done = true;
    });
    // The owner has to pump here instead of joining at once; the close request is handled on this
    // thread, and the stopping thread waits for that.
    const bool finished = PumpUntil([&] { return done.load(); }, "Stop on the other thread");
    // Joined before the assertion, because ASSERT_TRUE leaves the function and destroying a thread
    // that is still joinable terminates the program.
    stopper.join();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(engine.Running());
    // The worker's context with the card manager must be closed by the time Stop has returned.
    EXPECT_EQ(fake.OpenContexts(), 0);
  }
}

// "PCSCCapture" as the host drives it.
using CaptureRig = ComponentRig<CPCSCCapture_1C>;

// An event consists of a source, an event name and the reader's name as data; the ATR is not
// passed on to the host.
HostEvent Captured(const char* reader) { return {"PCSCCapture", "КартаЗахвачена", reader}; }
HostEvent Released(const char* reader) { return {"PCSCCapture", "КартаОсвобождена", reader}; }

TEST(PCSCCaptureComponent, RowsMatchTheNameTable) {
  testing::ExpectRowsMatchNames<CPCSCCapture_1C>();
}

// The whole hex string is compared, so a prefix, a longer string and one with spaces all fail. A
// byte always takes two digits: 0x02 is written "02", as in "3B021450". An empty filter accepts
// any ATR, even an empty one.
TEST(PCSCCaptureComponent, FilterWantsTheAtrInUpperCaseHexExactly) {
  const struct {
    const char16_t* filter;
    Bytes atr;
    bool accepted;
  } cases[] = {
      {u"3B6F00", {0x3B, 0x6F, 0x00}, true},
      {u"3b6f00", {0x3B, 0x6F, 0x00}, false},
      {u"3B6f00", {0x3B, 0x6F, 0x00}, false},
      {u"", {0x3B, 0x6F, 0x00}, true},
      {u"", {}, true},
      {u"3B6F", {0x3B, 0x6F, 0x00}, false},
      {u"3B6F0000", {0x3B, 0x6F, 0x00}, false},
      {u"3B 6F 00", {0x3B, 0x6F, 0x00}, false},
      {u"3B021450", {0x3B, 0x02, 0x14, 0x50}, true},
  };
  // No host is attached and no capture is started; the filter is tested by calling MatchATR
  // directly.
  CaptureRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.filter) + " against " + testing::ToHex(c.atr, " "));
    EXPECT_EQ(rig.Call(u"УстановитьATR", {HostValue(c.filter)}), kOne);
    const auto length = static_cast<std::uint8_t>(c.atr.size());
    EXPECT_EQ(rig.component->MatchATR(u"R1", c.atr.data(), length), c.accepted);
    // The reader does not count.
    EXPECT_EQ(rig.component->MatchATR(u"Другой", c.atr.data(), length), c.accepted);
  }
}

TEST(PCSCCaptureComponent, AFilterWithANulIsRefusedAndTheOldOneKept) {
  CaptureRig rig;
  const Bytes atr = {0x3B, 0x6F, 0x00};
  EXPECT_EQ(rig.Call(u"SetATR", {HostValue(u"3B6F00")}), kOne);
  // The explicit length of 7 keeps the NUL after the six digits. Without it the string would end
  // at the NUL and be the valid filter set just before.
  EXPECT_EQ(rig.Call(u"SetATR", {HostValue(std::u16string(u"3B6F00\0", 7))}, kFalse),
            HostValue(kFail));
  EXPECT_TRUE(rig.component->MatchATR(u"R1", atr.data(), 3));
}

TEST(PCSCCaptureComponent, CapturesTheFirstPresentCardAtStartAndReleasesIt) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.AddReader("R3");
  rig.fake.InsertCard("R2", kAtr);
  rig.fake.InsertCard("R3", kAtr);
  // The host is attached before the capture starts, because the cards already present are reported
  // as soon as the start is pumped.
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"НачатьЗахват"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  rig.fake.RemoveCard("R2");
  ASSERT_TRUE(rig.WaitForEvents(2));
  // R3's card was in before the release, so it waits to be inserted again.
  ASSERT_TRUE(Settle(rig.fake, 2));
  EXPECT_EQ(rig.events(), (std::vector<HostEvent>{Captured("R2"), Released("R2")}));
  // The count is taken before the card goes, so the wait below can be met only by a change
  // reported after it.
  const std::size_t changes = testing::ReportedChanges(rig.fake);
  rig.fake.RemoveCard("R3");
  // The worker must see the reader empty before the card returns. If both changes fell between two
  // of its looks, it could find the card present as before and report no insertion.
  ASSERT_TRUE(PumpUntil([&] { return testing::ReportedChanges(rig.fake) > changes; },
                        "the worker to see the card go", &rig.fake));
  rig.fake.InsertCard("R3", kAtr);
  ASSERT_TRUE(rig.WaitForEvents(3));
  EXPECT_EQ(rig.events().back(), Captured("R3"));
  EXPECT_EQ(rig.Call(u"ОстановитьЗахват"), kOne);
  // All three events arrived on the thread that pumps, not on the worker that noticed the cards.
  EXPECT_EQ(rig.host.events.threads(), std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(PCSCCaptureComponent, TheFilterDecidesAndANewOneCountsFromTheNextInsertion) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtr);
  rig.component->Init(&rig.host);
  // The filter is set before the start, so the card already in the reader is judged by it in the
  // first pass.
  EXPECT_EQ(rig.Call(u"SetATR", {HostValue(u"3b6f00")}), kOne);
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(Settle(rig.fake, 2));
  EXPECT_TRUE(rig.events().empty()) << "lower-case digits never match";

  EXPECT_EQ(rig.Call(u"SetATR", {HostValue(u"3B6F00")}), kOne);
  // Gives the worker time to go round once more, so that the empty list means the card was passed
  // over and not merely that it is still to come.
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_TRUE(rig.events().empty()) << "the card already in is not looked at again";

  const std::size_t changes = testing::ReportedChanges(rig.fake);
  rig.fake.RemoveCard("R1");
  ASSERT_TRUE(PumpUntil([&] { return testing::ReportedChanges(rig.fake) > changes; },
                        "the worker to see the card go", &rig.fake));
  rig.fake.InsertCard("R1", kAtr);
  ASSERT_TRUE(rig.WaitForEvents(1));
  // Waits a little longer after the first event, so that a second capture of the same card would
  // show up in the list.
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_EQ(rig.events(), std::vector<HostEvent>{Captured("R1")});
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
}

TEST(PCSCCaptureComponent, OnlyTheMatchingCardOfOnePassIsCaptured) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"SetATR", {HostValue(u"3B6F00")}), kOne);
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(Settle(rig.fake, 2));
  {
    // Holding the fake's lock lets the worker see both cards at once. R1 comes first with
    // "3B021450", which the filter "3B6F00" turns down, and that must not end the search before
    // R2.
    auto hold = rig.fake.Lock();
    rig.fake.InsertCard("R1", {0x3B, 0x02, 0x14, 0x50});
    rig.fake.InsertCard("R2", kAtr);
  }
  ASSERT_TRUE(rig.WaitForEvents(1));
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_EQ(rig.events(), std::vector<HostEvent>{Captured("R2")});
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
}

TEST(PCSCCaptureComponent, ASecondCardIsIgnoredAndOnlyTheCapturedReaderReleases) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.AddReader("R2");
  rig.fake.InsertCard("R2", kAtr);
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  // The second card must be known to the worker before it is taken out; otherwise its removal
  // would be no change and the test would prove nothing about the uncaptured reader.
  const std::size_t changes = testing::ReportedChanges(rig.fake);
  rig.fake.InsertCard("R1", kAtr);
  ASSERT_TRUE(PumpUntil([&] { return testing::ReportedChanges(rig.fake) > changes; },
                        "the worker to see the second card", &rig.fake));
  {
    // Both go in one pass, the uncaptured reader first.
    auto hold = rig.fake.Lock();
    rig.fake.RemoveCard("R1");
    rig.fake.RemoveCard("R2");
  }
  ASSERT_TRUE(rig.WaitForEvents(2));
  // Waits for a possible extra release for R1, which would otherwise arrive after the check.
  ASSERT_TRUE(Settle(rig.fake, 1));
  EXPECT_EQ(rig.events(), (std::vector<HostEvent>{Captured("R2"), Released("R2")}));
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
}

TEST(PCSCCaptureComponent, StopWhileCapturedRaisesNoReleaseAndAFreshStartCapturesAgain) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtr);
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
  EXPECT_FALSE(rig.component->Exists());
  EXPECT_EQ(rig.fake.OpenContexts(), 0);
  // Looks for messages that arrive late; a release sent during the stop would turn up here.
  EXPECT_EQ(PumpThreadMessages(50), 0);
  EXPECT_EQ(rig.events(), std::vector<HostEvent>{Captured("R1")});

  // Stopping forgot the captured reader, so the card is taken again.
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(2));
  EXPECT_EQ(rig.events().back(), Captured("R1"));
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
}

TEST(PCSCCaptureComponent, StartingWhileRunningRestartsOnOneWindow) {
  CaptureRig rig;
  rig.fake.AddReader("R1");
  rig.fake.InsertCard("R1", kAtr);
  rig.component->Init(&rig.host);
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(1));
  // Started again without a stop. The second "captured" event for the same card shows that the
  // restart forgot the held reader, and the single release further on shows that only one of the
  // two runs is still listening.
  EXPECT_EQ(rig.Call(u"InitializeCapture"), kOne);
  ASSERT_TRUE(rig.WaitForEvents(2));
  EXPECT_EQ(rig.fake.OpenContexts(), 1) << "one worker";
  rig.fake.RemoveCard("R1");
  ASSERT_TRUE(rig.WaitForEvents(3));
  ASSERT_TRUE(Settle(rig.fake, 2));
  EXPECT_EQ(rig.events(), (std::vector<HostEvent>{Captured("R1"), Captured("R1"), Released("R1")}));
  EXPECT_EQ(rig.Call(u"StopCapture"), kOne);
  EXPECT_FALSE(rig.component->Exists());
}

}  // namespace
}  // namespace pcsc1c
