/*
 * Runs a VpcdLink against a FakeVpcd that plays the listening driver over a real TCP port. The
 * link connects out on Insert, the test accepts on the driver side, and then messages sent by the
 * driver are answered from the card by the link's own thread. The cases cover a normal session, a
 * hangup, a driver that is late or absent, and a repeated Insert.
 */
#include "vcard/vpcd_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_vpcd.h"
#include "support/hex.h"
#include "vcard/card_registry.h"
#include "vcard/recording_card.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using testing::FakeVpcd;

std::shared_ptr<RecordingCard> GenericCard() {
  return std::make_shared<RecordingCard>(
      CardRegistry::Builtin().Create("generic", {{"atr", "3B00"}, {"uid", "0A0B0C0D"}}));
}

// Polls a condition the link thread settles; the bound only keeps a broken
// build from hanging.
template <typename F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(VpcdLink, ServesPowerAtrAndApdusOverTcp) {
  FakeVpcd driver;
  const auto card = GenericCard();
  VpcdLink link(driver.port(), card);
  // Insert can return before Accept is called, because the system completes a TCP connection to a
  // listening socket by itself.
  link.Insert();
  ASSERT_TRUE(driver.Accept());
  EXPECT_TRUE(link.Connected());

  // Power on gets no reply, so the first Receive below must already yield the answer to 04, the
  // ATR.
  driver.Send(FromHex("01"));
  driver.Send(FromHex("04"));
  EXPECT_EQ(driver.Receive(), FromHex("3B00"));
  driver.Send(FromHex("FFCA000000"));
  EXPECT_EQ(driver.Receive(), FromHex("0A0B0C0D9000"));
  driver.Send(FromHex("00840000"));
  EXPECT_EQ(driver.Receive(), FromHex("6700"));
  EXPECT_EQ(card->PowerOns(), 1u);
  EXPECT_EQ(card->Commands(), (std::vector<Bytes>{FromHex("FFCA000000"), FromHex("00840000")}));

  link.Remove();
  EXPECT_FALSE(link.Connected());
  EXPECT_FALSE(driver.Receive());  // the card side closed: removal
}

TEST(VpcdLink, NoticesTheDriverHangingUpAndCanGoBackIn) {
  FakeVpcd driver;
  VpcdLink link(driver.port(), GenericCard());
  link.Insert();
  ASSERT_TRUE(driver.Accept());
  driver.Hangup();
  // The link thread sees the hangup some time later, hence the polling. The wait also matters for
  // the next Insert, which is refused while the link is still connected.
  EXPECT_TRUE(Eventually([&] { return !link.Connected(); }));

  link.Insert();
  ASSERT_TRUE(driver.Accept());
  driver.Send(FromHex("04"));
  EXPECT_EQ(driver.Receive(), FromHex("3B00"));
}

TEST(VpcdLink, WaitsForTheDriverToStartListening) {
  // The probe only obtains a port number; it is gone before the link tries to connect.
  std::uint16_t port;
  {
    FakeVpcd probe;
    port = probe.port();
  }
  std::unique_ptr<FakeVpcd> driver;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    driver = std::make_unique<FakeVpcd>(port);
  });
  VpcdLink link(port, GenericCard());
  EXPECT_NO_THROW(link.Insert(std::chrono::seconds(5)));
  // Insert may succeed as soon as the port listens, before the thread has stored the pointer in
  // driver. Joining first makes it valid to read driver here.
  late.join();
  ASSERT_TRUE(driver->Accept());
  driver->Send(FromHex("04"));
  EXPECT_EQ(driver->Receive(), FromHex("3B00"));
}

TEST(VpcdLink, GivesUpWhenNothingListens) {
  std::uint16_t port;
  {
    FakeVpcd probe;
    port = probe.port();
  }
  VpcdLink link(port, GenericCard());
  EXPECT_THROW(link.Insert(std::chrono::milliseconds(100)), LinkError);
  EXPECT_FALSE(link.Connected());
}

TEST(VpcdLink, RefusesASecondInsert) {
  FakeVpcd driver;
  VpcdLink link(driver.port(), GenericCard());
  link.Insert();
  EXPECT_THROW(link.Insert(), LinkError);
}

}  // namespace
}  // namespace pcsc1c::vcard
