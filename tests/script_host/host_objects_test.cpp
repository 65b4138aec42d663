/*
 * Checks the object that a component sees as its connection to the host: reference counting and
 * interface lookup, the event buffer depth, and the line printed for an incoming event. Each test
 * builds a CapturedConsole, then a Tracer on its console, then a Connection on both, so
 * destruction in reverse order leaves the console for last. Printed text lands in two temporary
 * files, which the tests read back and compare as whole strings.
 */
#include "host_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pcsc1c::script {
namespace {

// A console whose streams are temporary files the test reads back.
class CapturedConsole {
 public:
  CapturedConsole() : out_(std::tmpfile()), err_(std::tmpfile()), console_(out_, err_) {}
  ~CapturedConsole() {
    std::fclose(out_);
    std::fclose(err_);
  }
  Console& console() { return console_; }
  std::string Out() { return Read(out_); }
  std::string Err() { return Read(err_); }

 private:
  // Rewinding first makes a call return the whole output so far, not just what is new, so a second
  // Out() expects both event lines. The loop runs to end of file, which leaves the position there
  // and lets the next event be appended.
  static std::string Read(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }
  std::FILE* out_;
  std::FILE* err_;
  // Declared after the two streams because members are initialised in declaration order and the
  // console takes both of them.
  Console console_;
};

TEST(Connection, OffersAsyncEventAndCountsReferences) {
  CapturedConsole captured;
  Tracer tracer(captured.console(), false);
  Connection connection(captured.console(), tracer);
  IUnknownLike* unknown = connection.AsUnknown();

  void* out = nullptr;
  ASSERT_EQ(unknown->QueryInterface(kIID_IAsyncEvent, &out), kOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(connection.references(), 2u);
  auto* events = static_cast<IAsyncEvent*>(out);
  EXPECT_EQ(events->Release(), 1u);

  // A non-null start value shows that a failed lookup clears the pointer.
  out = &connection;
  EXPECT_EQ(unknown->QueryInterface(kIID_ILanguageExtender, &out), kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(unknown->QueryInterface(kIID_IAsyncEvent, nullptr), kPointer);
  EXPECT_EQ(connection.references(), 1u);
}

TEST(Connection, StoresTheBufferDepth) {
  CapturedConsole captured;
  Tracer tracer(captured.console(), false);
  Connection connection(captured.console(), tracer);
  std::int32_t depth = 0;
  ASSERT_EQ(connection.GetEventBufferDepth(&depth), kOk);
  EXPECT_EQ(depth, 1);
  ASSERT_EQ(connection.SetEventBufferDepth(25), kOk);
  ASSERT_EQ(connection.GetEventBufferDepth(&depth), kOk);
  EXPECT_EQ(depth, 25);
  EXPECT_EQ(connection.CleanBuffer(), kOk);
}

TEST(Connection, PrintsEachEventAsOneLineAtOnce) {
  CapturedConsole captured;
  Tracer tracer(captured.console(), false);
  Connection connection(captured.console(), tracer);
  ASSERT_EQ(connection.ExternalEvent(u"PCSCMonitor", u"CardInserted", u"ACS ACR 38U 00"), kOk);
  // Read before anything is closed: the line must already be out.
  EXPECT_EQ(captured.Out(), "Event: PCSCMonitor | CardInserted | ACS ACR 38U 00\n");
  ASSERT_EQ(connection.ExternalEvent(u"Монитор", u"Событие", u""), kOk);
  EXPECT_EQ(captured.Out(),
            "Event: PCSCMonitor | CardInserted | ACS ACR 38U 00\nEvent: Монитор | Событие | \n");
  EXPECT_EQ(captured.Err(), "");
}

TEST(Connection, TracesCallsIntoTheHostWhenAsked) {
  CapturedConsole captured;
  Tracer tracer(captured.console(), true);
  Connection connection(captured.console(), tracer);
  connection.ExternalEvent(u"S", u"N", u"D");
  EXPECT_EQ(captured.Err(), "trace: <- IAsyncEvent::ExternalEvent(\"S\", \"N\", \"D\") -> S_OK\n");
}

}  // namespace
}  // namespace pcsc1c::script
