// The wait for the smart-card service where the resource manager signals
// its start with an event (the Windows one); pcsc-lite offers none, so the
// fake's table gets the event functions added here.
#include <cerrno>
#include <string>
#include <vector>

#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "pcsc/context.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::ErrorCodeOf;
using testing::FakePcsc;

// The fake's table with a started event whose wait answers `outcome`; the
// calls made on the event are logged in order.
class StartedEventFixture {
 public:
  explicit StartedEventFixture(StartedEventWait outcome) : api_(fake_.api()), outcome_(outcome) {
    api_.AccessStartedEvent = [this] {
      log_.push_back("access");
      return static_cast<void*>(&event_);
    };
    api_.ReleaseStartedEvent = [this] { log_.push_back("release"); };
    api_.WaitStartedEvent = [this](void* event, std::uint32_t waitMs) {
      log_.push_back(event == &event_ ? "wait " + std::to_string(waitMs) : "wait on another");
      // The system error a failed wait leaves behind.
      if (outcome_ == StartedEventWait::kFailed) errno = EACCES;
      return outcome_;
    };
  }

  FakePcsc& fake() { return fake_; }
  PcscApi& api() { return api_; }
  PcscEnv env() { return {&api_, fake_.env().clock}; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  FakePcsc fake_;
  PcscApi api_;
  StartedEventWait outcome_;
  int event_ = 0;
  std::vector<std::string> log_;
};

TEST(ServiceStartedEvent, NotTouchedWhenTheTrialContextSucceeds) {
  StartedEventFixture f(StartedEventWait::kTimedOut);
  CPCSCContext context(f.env());
  context.Establish(100, kUserScope);
  EXPECT_NE(context.context(), 0);
  EXPECT_TRUE(f.log().empty());
  EXPECT_EQ(f.fake().Count(Call::EstablishContext), 2u);
  EXPECT_TRUE(f.fake().sleeps().empty());
}

TEST(ServiceStartedEvent, ReplacesThePollingWhileTheServiceIsAbsent) {
  struct Case {
    StartedEventWait outcome;
    std::uint32_t raised;  // 0: the real context is made
  };
  const Case cases[] = {
      {StartedEventWait::kSignalled, 0},
      {StartedEventWait::kTimedOut, 0x8010001D},
      {StartedEventWait::kFailed, 0x80070005},
  };
  for (const auto& c : cases) {
    StartedEventFixture f(c.outcome);
    // Only the trial fails: once the event is signalled the service answers.
    f.fake().Fail(Call::EstablishContext, static_cast<LONG>(scard::kNoService));
    CPCSCContext context(f.env());
    EXPECT_EQ(ErrorCodeOf([&] { context.Establish(120, kUserScope); }), c.raised);
    // One wait for the whole time, and the event given back whatever it answered.
    EXPECT_EQ(f.log(), (std::vector<std::string>{"access", "wait 120", "release"}));
    EXPECT_TRUE(f.fake().sleeps().empty());
    EXPECT_EQ(context.context() != 0, c.raised == 0);
    EXPECT_EQ(f.fake().OpenContexts(), c.raised == 0 ? 1 : 0);
  }
}

TEST(ServiceStartedEvent, AnyTrialFailureLeadsToTheWait) {
  // Unlike the polling, which raises errors other than "no service" at once.
  StartedEventFixture f(StartedEventWait::kSignalled);
  f.fake().Fail(Call::EstablishContext, SCARD_E_NO_MEMORY);
  CPCSCContext context(f.env());
  context.Establish(100, kUserScope);
  EXPECT_EQ(f.log(), (std::vector<std::string>{"access", "wait 100", "release"}));
  EXPECT_NE(context.context(), 0);
}

TEST(ServiceStartedEvent, FailedWaitNamesTheWaitAsItsSource) {
  StartedEventFixture f(StartedEventWait::kFailed);
  f.fake().SetServiceRunning(false);
  CPCSCContext context(f.env());
  try {
    context.Establish(100, kUserScope);
    ADD_FAILURE() << "nothing raised";
  } catch (const CSystemException& e) {
    EXPECT_EQ(e.GetSource(), u"CPCSCContext::WaitForPCSC");
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x80070005u);
  }
}

TEST(ServiceStartedEvent, PollingWhereTheEventCannotBeUsed) {
  struct Case {
    const char* name;
    void (*change)(PcscApi&);
  };
  const Case cases[] = {
      {"remote session", [](PcscApi& a) { a.IsRemoteSession = [] { return true; }; }},
      {"no release function", [](PcscApi& a) { a.ReleaseStartedEvent = nullptr; }},
      {"no access function", [](PcscApi& a) { a.AccessStartedEvent = nullptr; }},
  };
  for (const auto& c : cases) {
    StartedEventFixture f(StartedEventWait::kSignalled);
    c.change(f.api());
    f.fake().SetServiceRunning(false);
    CPCSCContext context(f.env());
    EXPECT_EQ(ErrorCodeOf([&] { context.Establish(100, kUserScope); }), 0x8010001Du) << c.name;
    EXPECT_EQ(f.fake().sleeps(), (std::vector<std::uint32_t>{50, 50})) << c.name;
    EXPECT_TRUE(f.log().empty()) << c.name;
  }
}

TEST(ServiceStartedEvent, LocalSessionUsesTheEvent) {
  StartedEventFixture f(StartedEventWait::kTimedOut);
  f.api().IsRemoteSession = [] { return false; };
  f.fake().SetServiceRunning(false);
  CPCSCContext context(f.env());
  EXPECT_EQ(ErrorCodeOf([&] { context.Establish(0, kUserScope); }), 0x8010001Du);
  EXPECT_EQ(f.log(), (std::vector<std::string>{"access", "wait 0", "release"}));
}

}  // namespace
}  // namespace pcsc1c
