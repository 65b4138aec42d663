/*
 * Checks how a context is made while the smart card service is running, absent or late, on a fake
 * that records the calls and the sleeps. Establish first makes a trial context, retrying while the
 * service is absent and the wait lasts, then releases it and makes the one the object keeps.
 * Release, the destructor or another Establish gives that one back.
 */
#include "pcsc/context.h"

#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::CallRecord;
using testing::ErrorCodeOf;
using testing::FakePcsc;

TEST(Context, WithTheServiceRunningMakesATrialAndARealContextWithoutWaiting) {
  FakePcsc fake;
  CPCSCContext context(fake.env());
  context.Establish(100, kUserScope);
  EXPECT_NE(context.context(), 0);
  // Two are made and the trial one is released, which leaves the single open context.
  EXPECT_EQ(fake.Count(Call::EstablishContext), 2u);
  EXPECT_EQ(fake.Count(Call::ReleaseContext), 1u);
  EXPECT_EQ(fake.OpenContexts(), 1);
  EXPECT_TRUE(fake.sleeps().empty());
  for (const CallRecord& c : fake.Records(Call::EstablishContext)) {
    EXPECT_EQ(c.scope, kUserScope);
    EXPECT_FALSE(c.reserved);
  }
}

TEST(Context, PollsInFiftyMillisecondStepsWhileTheServiceIsAbsent) {
  struct Case {
    std::uint32_t wait;
    std::vector<std::uint32_t> sleeps;
    std::size_t attempts;
  };
  // Each sleep follows a failed attempt and the last is cut to the time left: 120 gives 50, 50 and
  // 20 with three attempts. No attempt follows the final sleep, and a wait of 0 still tries once.
  const Case cases[] = {
      {100, {50, 50}, 2},
      {0, {}, 1},
      {120, {50, 50, 20}, 3},
      {49, {49}, 1},
  };
  for (const auto& c : cases) {
    FakePcsc fake;
    fake.SetServiceRunning(false);
    CPCSCContext context(fake.env());
    EXPECT_EQ(ErrorCodeOf([&] { context.Establish(c.wait, kUserScope); }), 0x8010001Du) << c.wait;
    EXPECT_EQ(fake.sleeps(), c.sleeps) << c.wait;
    EXPECT_EQ(fake.Count(Call::EstablishContext), c.attempts) << c.wait;
    EXPECT_EQ(context.context(), 0);
  }
}

TEST(Context, ServiceThatComesUpDuringTheWaitIsUsed) {
  FakePcsc fake;
  // Two trial attempts fail and the third succeeds, hence two sleeps even with an infinite wait.
  fake.Fail(Call::EstablishContext, static_cast<LONG>(0x8010001D), 2);
  CPCSCContext context(fake.env());
  context.Establish(scard::kInfinite, kUserScope);
  EXPECT_EQ(fake.sleeps(), (std::vector<std::uint32_t>{50, 50}));
  EXPECT_NE(context.context(), 0);
  EXPECT_EQ(fake.OpenContexts(), 1);
}

TEST(Context, OtherErrorsWhilePollingAreRaisedAtOnce) {
  FakePcsc fake;
  // Only the absent service is worth waiting for, so another error ends the polling before any
  // sleep.
  fake.Fail(Call::EstablishContext, SCARD_E_NO_MEMORY);
  CPCSCContext context(fake.env());
  EXPECT_EQ(ErrorCodeOf([&] { context.Establish(100, kUserScope); }),
            static_cast<std::uint32_t>(SCARD_E_NO_MEMORY));
  EXPECT_TRUE(fake.sleeps().empty());
}

TEST(Context, RealEstablishFailureAfterTheWaitIsRaised) {
  FakePcsc fake;
  CPCSCContext context(fake.env());
  fake.Pass(Call::EstablishContext);  // the trial context
  fake.Fail(Call::EstablishContext, SCARD_E_INVALID_VALUE);
  // The odd scope 2 is used because the trial ignores the caller's scope; only the second call
  // carries it.
  EXPECT_EQ(ErrorCodeOf([&] { context.Establish(100, 2); }),
            static_cast<std::uint32_t>(SCARD_E_INVALID_VALUE));
  EXPECT_EQ(context.context(), 0);
  EXPECT_EQ(fake.OpenContexts(), 0);
  const std::vector<CallRecord> establish = fake.Records(Call::EstablishContext);
  ASSERT_EQ(establish.size(), 2u);
  EXPECT_EQ(establish[0].scope, kUserScope) << "the trial context";
  EXPECT_EQ(establish[1].scope, 2u);
}

TEST(Context, EstablishReleasesTheOldContextAndReleaseIsIdempotent) {
  FakePcsc fake;
  {
    CPCSCContext context(fake.env());
    context.Establish(0, kUserScope);
    const SCARDCONTEXT first = context.context();
    context.Establish(0, kUserScope);
    EXPECT_NE(context.context(), first);
    EXPECT_EQ(fake.OpenContexts(), 1);
    context.Release();
    EXPECT_EQ(context.context(), 0);
    // The count is taken after the first release, so the second must add no call.
    const std::size_t releases = fake.Count(Call::ReleaseContext);
    context.Release();
    EXPECT_EQ(fake.Count(Call::ReleaseContext), releases);
    context.Establish(0, kUserScope);
  }
  // The destructor released the last one.
  EXPECT_EQ(fake.OpenContexts(), 0);
}

TEST(Context, AutoEstablishFailsToBuildWhenTheServiceIsAbsent) {
  FakePcsc fake;
  fake.SetServiceRunning(false);
  try {
    // The wait happens in the constructor, so a failure leaves no object behind at all.
    CPCSCAutoEstablishContext context(fake.env(), 100, kUserScope);
    FAIL() << "built without a service";
  } catch (const CPCSCException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x8010001Du);
    EXPECT_EQ(e.GetSource(), u"SCard");
  }
}

}  // namespace
}  // namespace pcsc1c
