// The notification channel: windows bound to their creating thread, records
// posted from anywhere and dispatched only there, and records that outlive
// their window reclaimed without being delivered.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "monitor/monitor_window.h"
#include "test_host.h"

namespace pcsc1c {
namespace {

using testing::RecordingCaptureWindow;
using testing::RecordingMonitorWindow;

// The ATR is copied into the record's fixed array as it is, so callers must pass no more bytes
// than that holds (36, as the PostMonitorEvent test shows). The record comes in a unique_ptr
// because Post takes it over from one.
std::unique_ptr<EventRecord> Record(std::uint32_t kind, const std::u16string& reader,
                                    const Bytes& atr = {}) {
  auto record = std::make_unique<EventRecord>();
  record->kind = kind;
  record->reader = reader;
  std::copy(atr.begin(), atr.end(), record->atr.begin());
  record->atrLength = static_cast<std::uint8_t>(atr.size());
  return record;
}

// One table serves both the posting and the sending test, so the two ways of delivery have to
// agree on what each record does.
struct DispatchCase {
  const char* name;
  std::uint32_t message;
  std::optional<std::uint32_t> kind;  // none: a null record
  std::vector<std::string> expected;
};

// The last three rows expect no operation: 7 is no known kind, a null record has nothing to
// report, and the capture message is not one the monitor window answers.
const DispatchCase kDispatchCases[] = {
    {"reader appeared", kMonitorMessage, kReaderAppeared, {"appeared R1"}},
    {"reader disappeared", kMonitorMessage, kReaderDisappeared, {"gone R1"}},
    {"card inserted", kMonitorMessage, kCardInserted, {"inserted R1 3B021450"}},
    {"card removed", kMonitorMessage, kCardRemoved, {"removed R1"}},
    {"unknown kind", kMonitorMessage, 7, {}},
    {"null record", kMonitorMessage, std::nullopt, {}},
    {"another message", kCaptureMessage, kReaderAppeared, {}},
};

TEST(NotifyChannel, PostedRecordsReachTheirOperationOnPump) {
  for (const DispatchCase& c : kDispatchCases) {
    SCOPED_TRACE(c.name);
    RecordingMonitorWindow window;
    window.Create();
    auto record = c.kind ? Record(*c.kind, u"R1", {0x3B, 0x02, 0x14, 0x50}) : nullptr;
    // Post takes the pointer by reference and empties it only when the record was queued, so a
    // caller can tell from it who owns the record.
    ASSERT_TRUE(window.Post(c.message, record));
    EXPECT_EQ(record, nullptr) << "a queued record belongs to the queue";
    EXPECT_TRUE(window.seen.empty()) << "nothing runs before the owner pumps";
    // The message counts as handled even when the window does nothing with it, so the rows with an
    // unknown kind or a null record also give 1.
    EXPECT_EQ(PumpThreadMessages(1000), 1);
    EXPECT_EQ(window.seen, c.expected);
    // The window is still usable: whatever the record was, it was consumed
    // and the next one is delivered normally.
    auto next = Record(kCardRemoved, u"R2");
    ASSERT_TRUE(window.Post(kMonitorMessage, next));
    EXPECT_EQ(PumpThreadMessages(1000), 1);
    ASSERT_FALSE(window.seen.empty());
    EXPECT_EQ(window.seen.back(), "removed R2");
  }
}

TEST(NotifyChannel, SendRunsTheHandlerBeforeReturning) {
  for (const DispatchCase& c : kDispatchCases) {
    SCOPED_TRACE(c.name);
    RecordingMonitorWindow window;
    window.Create();
    // The unique_ptr is const and only its raw pointer is handed over, so the record stays with
    // the sender; a handler that freed it would cause a second delete at the end of the loop.
    const auto record = c.kind ? Record(*c.kind, u"R1", {0x3B, 0x02, 0x14, 0x50}) : nullptr;
    // The result is 0 whether or not the window had an operation for the record, so it tells the
    // sender nothing about that.
    EXPECT_EQ(window.Send(c.message, record.get()), 0);
    EXPECT_EQ(window.seen, c.expected);
    EXPECT_EQ(PumpThreadMessages(0), 0) << "a send queues nothing";
  }
}

// The capture window reports two kinds and leaves the record to its sender.
TEST(NotifyChannel, CaptureWindowTurnsTwoKindsIntoItsOperations) {
  // Kind 2 with the right message and a known kind with the wrong message are both ignored:
  // message and kind must fit together.
  const struct {
    std::uint32_t message;
    std::uint32_t kind;
    std::vector<std::string> expected;
  } cases[] = {
      {kCaptureMessage, kCardCaptured, {"captured R1 3B 6F 00"}},
      {kCaptureMessage, kCardReleased, {"released R1"}},
      {kCaptureMessage, 2, {}},
      {kMonitorMessage, kCardCaptured, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "message " << c.message << " kind " << c.kind);
    RecordingCaptureWindow window;
    window.Create();
    // The record is a local object, so the window must neither free it nor keep a pointer to it.
    EventRecord record = *Record(c.kind, u"R1", {0x3B, 0x6F, 0x00});
    EXPECT_EQ(window.Send(c.message, &record), 0);
    EXPECT_EQ(window.seen, c.expected);
    EXPECT_EQ(record.reader, u"R1") << "the sender's record is left alone";
  }
  RecordingCaptureWindow window;
  window.Create();
  // A null record is ignored in the capture window as well.
  EXPECT_EQ(window.Send(kCaptureMessage, nullptr), 0);
  EXPECT_TRUE(window.seen.empty());
}

TEST(NotifyChannel, RecordsQueuedForADestroyedWindowAreNeverDelivered) {
  // This window shares the thread's queue with the one destroyed below and shows that only the
  // records of the destroyed window are dropped.
  RecordingMonitorWindow kept;
  kept.Create();
  {
    RecordingMonitorWindow window;
    window.Create();
    for (std::uint32_t kind : {kReaderAppeared, kCardInserted, kCardRemoved}) {
      auto record = Record(kind, u"R1", {0x3B, 0x00});
      ASSERT_TRUE(window.Post(kMonitorMessage, record));
    }
    // Queued behind three records for the other window, so the clean-up has to pick records by
    // window and cannot simply empty the queue.
    auto other = Record(kReaderAppeared, u"R9");
    ASSERT_TRUE(kept.Post(kMonitorMessage, other));
    EXPECT_TRUE(window.Destroy());
    EXPECT_FALSE(window.Exists());
    EXPECT_FALSE(window.Destroy()) << "a window is destroyed once";

    // Nothing can be queued any more, and the record stays with the caller.
    auto late = Record(kReaderAppeared, u"R1");
    EXPECT_FALSE(window.Post(kMonitorMessage, late));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->reader, u"R1");
    EXPECT_TRUE(window.seen.empty());

    // Queued again, then the object itself goes: its destructor takes the
    // window and the queue must not reach the dead object.
    auto orphan = Record(kReaderDisappeared, u"R1");
    // A destroyed window can be created again on the same object. This time no Destroy is called,
    // so the end of the block leaves it to the destructor.
    window.Create();
    ASSERT_TRUE(window.Post(kMonitorMessage, orphan));
  }
  // Only the other window's record is left, and it is delivered.
  EXPECT_EQ(PumpThreadMessages(100), 1);
  EXPECT_EQ(kept.seen, std::vector<std::string>{"appeared R9"});
}

TEST(NotifyChannel, AWindowThatWasNeverCreatedTakesNothing) {
  RecordingMonitorWindow window;
  EXPECT_FALSE(window.Exists());
  // A default thread id stands for no thread, so a window without an owner cannot be mistaken for
  // one of the calling thread.
  EXPECT_EQ(window.OwnerThread(), std::thread::id());
  auto record = Record(kReaderAppeared, u"R1");
  EXPECT_FALSE(window.Post(kMonitorMessage, record));
  EXPECT_NE(record, nullptr);
  EXPECT_FALSE(window.RequestClose());
  // Send gives 0 here too, the same as for a record that was handled, so only the untouched list
  // shows that nothing ran.
  EXPECT_EQ(window.Send(kMonitorMessage, record.get()), 0);
  EXPECT_TRUE(window.seen.empty()) << "no window, no handler";
}

TEST(NotifyChannel, PostsFromAnotherThreadAreDispatchedOnTheOwnerThreadOnly) {
  RecordingMonitorWindow window;
  window.Create();
  // Starts at -1 so that the 0 expected later can only come from a pump that really ran.
  int dispatchedElsewhere = -1;
  bool posted = false;
  std::thread poster([&] {
    auto first = Record(kReaderAppeared, u"R1");
    auto second = Record(kCardInserted, u"R1", {0x3B, 0x6F, 0x00});
    posted = window.Post(kMonitorMessage, first) && window.Post(kMonitorMessage, second);
    // The posting thread's own queue holds nothing of the window's.
    dispatchedElsewhere = PumpThreadMessages(0);
  });
  // After the join the plain variables written by the other thread can be read without a lock.
  poster.join();
  ASSERT_TRUE(posted);
  EXPECT_EQ(dispatchedElsewhere, 0);
  EXPECT_TRUE(window.seen.empty());

  EXPECT_TRUE(testing::PumpUntil([&] { return window.seen.size() >= 2; }, "two events"));
  // Records from one thread arrive in the order they were posted.
  EXPECT_EQ(window.seen, (std::vector<std::string>{"appeared R1", "inserted R1 3B6F00"}));
  // Both handlers ran on this thread, although the records were made and posted on the other.
  EXPECT_EQ(window.threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

TEST(NotifyChannel, CloseRequestFromAnotherThreadDestroysTheWindowWhenTheOwnerPumps) {
  RecordingMonitorWindow window;
  window.Create();
  bool requested = false;
  std::thread closer([&] { requested = window.RequestClose(); });
  closer.join();
  ASSERT_TRUE(requested);
  EXPECT_TRUE(window.Exists()) << "only the owner thread destroys its window";

  // Queued behind the close request: the window is gone by its turn.
  auto late = Record(kReaderAppeared, u"R1");
  // Post still succeeds because the window exists until the close request is handled; the record
  // is accepted and later dropped.
  ASSERT_TRUE(window.Post(kMonitorMessage, late));
  EXPECT_TRUE(testing::PumpUntil([&] { return !window.Exists(); }, "the window to close"));
  // Clears what may be left in the queue after the window went, so that the late record has had
  // its chance to be delivered by mistake.
  PumpThreadMessages(0);
  EXPECT_TRUE(window.seen.empty());
}

TEST(NotifyChannel, ExistsMayBeAskedFromAnotherThreadWhileTheOwnerDestroys) {
  // A thread that stops capture watches the window close this way.
  RecordingMonitorWindow window;
  window.Create();
  // Tells the owner that the watcher has looked at least once. Without it the window might be
  // destroyed before the watcher starts, and the two would never overlap.
  std::atomic<bool> watching{false};
  bool sawItGo = false;
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + testing::kDeadline;
    // The deadline turns a window that never seems to go into a failed check instead of a test
    // that hangs.
    while (std::chrono::steady_clock::now() < end) {
      const bool exists = window.Exists();
      watching = true;
      if (!exists) {
        sawItGo = true;
        return;
      }
    }
  });
  while (!watching.load()) std::this_thread::yield();
  EXPECT_TRUE(window.Destroy());
  watcher.join();
  EXPECT_TRUE(sawItGo) << "the other thread still saw the window after 5 s";
}

TEST(NotifyChannel, AWindowBelongsToTheThreadThatCreatedIt) {
  RecordingMonitorWindow window;
  window.Create();
  EXPECT_TRUE(window.Exists());
  EXPECT_EQ(window.OwnerThread(), std::this_thread::get_id());

  // A window made on another thread is dispatched there, whoever posts.
  RecordingMonitorWindow foreign;
  // The two promises fix the order across the threads: the window is created, then the record is
  // posted, and only then does the owner pump. Waiting on the first also makes "creator" readable
  // here.
  std::promise<void> created;
  std::promise<void> posted;
  std::future<void> createdSignal = created.get_future();
  std::future<void> postedSignal = posted.get_future();
  std::thread::id creator;
  int dispatchedThere = -1;
  std::thread other([&] {
    creator = std::this_thread::get_id();
    foreign.Create();
    created.set_value();
    // Without this wait the owner could pump an empty queue and destroy its window before the
    // record was posted.
    postedSignal.wait();
    dispatchedThere = PumpThreadMessages(1000);
    // Destroyed inside the thread that created it, since only the owner may do so and the thread
    // is about to end.
    foreign.Destroy();
  });
  createdSignal.wait();
  EXPECT_TRUE(foreign.Exists());
  EXPECT_EQ(foreign.OwnerThread(), creator);
  EXPECT_NE(foreign.OwnerThread(), std::this_thread::get_id());
  auto record = Record(kReaderAppeared, u"R1");
  EXPECT_TRUE(foreign.Post(kMonitorMessage, record));
  // This thread posted the record, but the queue that holds it is the creating thread's.
  EXPECT_EQ(PumpThreadMessages(0), 0) << "not this thread's window";
  posted.set_value();
  other.join();
  EXPECT_EQ(dispatchedThere, 1);
  EXPECT_EQ(foreign.seen, std::vector<std::string>{"appeared R1"});
  EXPECT_EQ(foreign.threads, std::vector<std::thread::id>{creator});
  EXPECT_FALSE(foreign.Exists());

  EXPECT_TRUE(window.Destroy());
  EXPECT_FALSE(window.Exists());
}

TEST(PostMonitorEvent, BuildsTheRecordTheWindowIsHanded) {
  // Forty bytes of 0x11; cut to 36 they print as 72 times the digit 1.
  const Bytes longAtr(40, 0x11);
  const struct {
    std::uint32_t kind;
    // No value means that a null pointer and length 0 are passed, which must give an inserted
    // event with an empty ATR. The space before the missing digits remains in the text.
    std::optional<Bytes> atr;
    std::string expected;
  } cases[] = {
      {kReaderAppeared, std::nullopt, "appeared Reader A"},
      {kCardInserted, Bytes{0x3B, 0x02, 0x14, 0x50}, "inserted Reader A 3B021450"},
      {kCardInserted, std::nullopt, "inserted Reader A "},
      // The record holds 36 ATR bytes; a longer ATR is cut there.
      {kCardInserted, longAtr, "inserted Reader A " + std::string(72, '1')},
      {kCardRemoved, std::nullopt, "removed Reader A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    RecordingMonitorWindow window;
    window.Create();
    PostMonitorEvent(window, kMonitorMessage, c.kind, u"Reader A", c.atr ? c.atr->data() : nullptr,
                     c.atr ? c.atr->size() : 0);
    // One call makes exactly one message, even when the ATR had to be cut.
    EXPECT_EQ(PumpThreadMessages(1000), 1);
    EXPECT_EQ(window.seen, std::vector<std::string>{c.expected});
  }
}

TEST(PostMonitorEvent, NothingIsPostedToAWindowThatDoesNotExist) {
  RecordingMonitorWindow window;
  // The first call meets a window never created, the second one already destroyed. Neither caller
  // gets an error or a result, so an event for a missing window is simply lost.
  PostMonitorEvent(window, kMonitorMessage, kReaderAppeared, u"R1");
  window.Create();
  window.Destroy();
  PostMonitorEvent(window, kMonitorMessage, kReaderAppeared, u"R1");
  EXPECT_EQ(PumpThreadMessages(0), 0);
  EXPECT_TRUE(window.seen.empty());
}

}  // namespace
}  // namespace pcsc1c
