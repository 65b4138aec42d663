// The rig against the real pcscd, seen through plain libpcsclite the way
// the library under test and any other client will see it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pcsc_test_client.h"
#include "rig/pcsc_client.h"
#include "rig/rig.h"
#include "rig/rig_commands.h"
#include "rig_fixture.h"
#include "support/hex.h"

namespace pcsc1c::rig {
namespace {

namespace fs = std::filesystem;
using pcsc1c::testing::FromHex;
using testing::Client;
using testing::Connection;

// The second reader has no card lines, so both its slots start empty. Slots are numbered through
// all readers: 0 and 1 belong to the first, 2 and 3 to the second.
constexpr const char* kConfig = R"(
reader "ACS ACR122U PICC Interface"
card 0 generic uid=04A1B2C3
reader "ACS ACR38U-CCID"
)";

// The position in this list is also the rig's slot number, so kReaders[0] and CardIn(0) mean the
// same slot.
const std::vector<std::string> kReaders = {
    "ACS ACR122U PICC Interface 00 00",
    "ACS ACR122U PICC Interface 00 01",
    "ACS ACR38U-CCID 00 00",
    "ACS ACR38U-CCID 00 01",
};

// Tests a single bit, as the flags can carry others beside it, such as SCARD_STATE_CHANGED.
bool Present(DWORD flags) { return (flags & SCARD_STATE_PRESENT) != 0; }
bool Empty(DWORD flags) { return (flags & SCARD_STATE_EMPTY) != 0; }

class RigTest : public testing::RigFixture {
 protected:
  RigTest() : RigFixture(kConfig) {}
};

TEST_F(RigTest, PcscdListsTheConfiguredReadersInConfigOrder) {
  EXPECT_EQ(rig_.SocketPath(), ProcessSocketPath());
  // libpcsclite finds the daemon's socket through this environment variable, so the rig has to set
  // it in the test process itself.
  EXPECT_EQ(std::string(getenv("PCSCLITE_CSOCK_NAME")), rig_.SocketPath());
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  EXPECT_EQ(client.Readers(), kReaders);
  EXPECT_EQ(rig_.ReaderNames(), kReaders);
}

TEST_F(RigTest, InsertAndRemoveShowInStatusChanges) {
  Client client;
  const std::string reader = "ACS ACR38U-CCID 00 00";
  ASSERT_TRUE(Empty(client.StateOf(reader).flags));

  // A client blocked on the empty slot is woken by the insertion.
  SCARD_READERSTATE waiting{};
  // The call returns once the slot differs from this state. If the insertion beats the watcher to
  // it, the slot already differs and the call returns at once, so the order of the two threads
  // doesn't matter.
  waiting.szReader = reader.c_str();
  waiting.dwCurrentState = SCARD_STATE_EMPTY;
  LONG woke = 0;
  std::thread watcher([&] {
    // The watcher blocks on a context of its own, apart from the outer client's. The 20 second
    // limit turns a missed event into a failed check instead of a hang.
    Client own;
    woke = SCardGetStatusChange(own.context(), 20000, &waiting, 1);
  });
  rig_.Insert(rig_.FindSlot(reader), CardSetup{"generic", {{"atr", "3B021450"}}});
  watcher.join();
  ASSERT_EQ(woke, SCARD_S_SUCCESS);
  EXPECT_TRUE(waiting.dwEventState & SCARD_STATE_CHANGED);
  EXPECT_TRUE(Present(waiting.dwEventState));

  const auto inserted = client.StateOf(reader);
  EXPECT_TRUE(Present(inserted.flags));
  EXPECT_EQ(inserted.atr, FromHex("3B021450"));
  EXPECT_TRUE(Empty(client.StateOf("ACS ACR38U-CCID 00 01").flags));

  rig_.Remove(rig_.FindSlot(reader));
  // StateOf() doesn't wait, so this holds only if pcscd has noticed the removal by the time
  // Remove() returns.
  const auto removed = client.StateOf(reader);
  EXPECT_TRUE(Empty(removed.flags));
  EXPECT_FALSE(Present(removed.flags));
}

TEST_F(RigTest, TransmitReachesTheGenericCard) {
  Client client;
  Connection card(client, kReaders[0]);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  EXPECT_EQ(card.Transmit(FromHex("FFCA000000")), FromHex("04A1B2C39000"));
  const vcard::Bytes challenge = card.Transmit(FromHex("0084000008"));
  // Eight requested bytes plus the two status bytes. The challenge itself isn't predictable, so
  // just its length and status are checked.
  ASSERT_EQ(challenge.size(), 10u);
  EXPECT_EQ(vcard::Bytes(challenge.end() - 2, challenge.end()), FromHex("9000"));
  EXPECT_EQ(card.Transmit(FromHex("00B0000010")), FromHex("6D00"));
  // The generic card's log includes the FFCA command, so here class FF reaches the card instead of
  // stopping in front of it.
  EXPECT_EQ(rig_.CardIn(0)->Commands(),
            (std::vector<vcard::Bytes>{FromHex("FFCA000000"), FromHex("0084000008"),
                                       FromHex("00B0000010")}));
}

TEST_F(RigTest, RestartKeepsTheSocketTheReadersAndTheCards) {
  Client before;
  ASSERT_EQ(before.established(), SCARD_S_SUCCESS);
  const pid_t old_pid = rig_.PcscdPid();
  // The recording outlives the daemon, so its count runs on across the restart. A higher count at
  // the end shows that the new pcscd powered the same card again.
  const auto power_ons = rig_.CardIn(0)->PowerOns();

  rig_.RestartPcscd();
  EXPECT_NE(rig_.PcscdPid(), old_pid);
  // The old daemon's context died with it.
  DWORD size = 0;
  // A null list asks just for the needed size, which is enough to see that the old context is
  // dead. Which error comes back is left open.
  EXPECT_NE(SCardListReaders(before.context(), nullptr, nullptr, &size), SCARD_S_SUCCESS);

  Client after;
  ASSERT_EQ(after.established(), SCARD_S_SUCCESS);
  EXPECT_EQ(after.Readers(), kReaders);
  EXPECT_TRUE(Present(after.StateOf(kReaders[0]).flags));
  Connection card(after, kReaders[0]);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  EXPECT_EQ(card.Transmit(FromHex("FFCA000000")), FromHex("04A1B2C39000"));
  EXPECT_GT(rig_.CardIn(0)->PowerOns(), power_ons);
}

TEST_F(RigTest, StoppedPcscdIsNoServiceAndCardsWaitForItsReturn) {
  rig_.StopPcscd();
  EXPECT_FALSE(rig_.PcscdRunning());
  EXPECT_EQ(Client().established(), SCARD_E_NO_SERVICE);

  // Inserted while no daemon runs: the card waits in its slot, and the new pcscd must find it
  // there along with the one in slot 0.
  rig_.Insert(1, CardSetup{"generic", {{"atr", "3B00"}}});
  rig_.StartPcscd();
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  EXPECT_EQ(client.StateOf(kReaders[1]).atr, FromHex("3B00"));
  EXPECT_TRUE(Present(client.StateOf(kReaders[0]).flags));
}

// Polls every 10 ms for up to 5 seconds, for changes in other processes that the test has no event
// to wait on. The condition is tried before the deadline is looked at, so one that already holds
// succeeds at once.
template <typename F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(RigTest, CrashedPcscdComesBackWithItsCards) {
  // SIGKILL gives pcscd no chance to clean up. kill() can return before the process is gone, which
  // is why the next line polls.
  ASSERT_EQ(kill(rig_.PcscdPid(), SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return !rig_.PcscdRunning(); }));
  EXPECT_EQ(Client().established(), SCARD_E_NO_SERVICE);
  EXPECT_NE(rig_.CardIn(0), nullptr);

  // Starts without a StopPcscd() first: the rig has to accept a daemon that died by itself and
  // bring it back with the card still in slot 0.
  rig_.StartPcscd();
  Client client;
  ASSERT_EQ(client.established(), SCARD_S_SUCCESS);
  Connection card(client, kReaders[0]);
  ASSERT_EQ(card.connected(), SCARD_S_SUCCESS);
  EXPECT_EQ(card.Transmit(FromHex("FFCA000000")), FromHex("04A1B2C39000"));
}

TEST_F(RigTest, RefusesWhatASlotCannotDo) {
  struct Case {
    const char* command;
    const char* error;
  };
  // The cases rely on the starting state: slot 0 full, slots 1 to 3 empty. They run in turn on one
  // rig, so a command that wrongly succeeded could upset the later ones.
  const Case cases[] = {
      {"insert 0", "\"ACS ACR122U PICC Interface 00 00\" already holds a card; remove it first"},
      {"remove 2", "\"ACS ACR38U-CCID 00 00\" holds no card"},
      {"remove 4", "no slot 4 (the rig has 4)"},
      {"insert \"ACS ACR38U-CCID\"", "no reader \"ACS ACR38U-CCID\" in the rig"},
      {"insert 1 mifare9k", "unknown card type \"mifare9k\""},
      {"insert 1 generic uid=XY", "card generic: uid: not a hex string"},
      {"insert", "usage: insert SLOT [TYPE [KEY=VALUE...]]"},
      {"start-pcscd", "pcscd is already running"},
      {"eject 0", "unknown command \"eject\""},
      {"", "empty command"},
  };
  for (const auto& c : cases) {
    const Reply reply = RunCommand(rig_, c.command);
    EXPECT_FALSE(reply.ok) << c.command;
    // rfind() from position 0 tests for a prefix, so an error may go on after the listed text.
    EXPECT_EQ(reply.error.rfind(c.error, 0), 0u) << c.command << ": " << reply.error;
  }
  // A failed insert leaves the slot as it was.
  EXPECT_EQ(rig_.CardIn(1), nullptr);
}

TEST_F(RigTest, CommandsDriveTheRig) {
  // The quotes keep the spaces in the reader name and in the ATR from splitting them into several
  // arguments.
  Reply reply = RunCommand(rig_, R"(insert "ACS ACR38U-CCID 00 01" generic uid=0102 atr="3B 00")");
  ASSERT_TRUE(reply.ok) << reply.error;
  Client client;
  EXPECT_TRUE(Present(client.StateOf("ACS ACR38U-CCID 00 01").flags));

  reply = RunCommand(rig_, "status");
  ASSERT_TRUE(reply.ok);
  // Two lines for the daemon and its socket, then one per slot, so slot n stands in line n + 2.
  ASSERT_EQ(reply.lines.size(), 2u + kReaders.size());
  EXPECT_EQ(reply.lines[0], "pcscd running pid " + std::to_string(rig_.PcscdPid()));
  EXPECT_EQ(reply.lines[1], "socket " + rig_.SocketPath());
  const auto status = rig_.Status();
  EXPECT_EQ(reply.lines[2], "slot 0 \"ACS ACR122U PICC Interface 00 00\" port " +
                                std::to_string(status[0].port) + " card generic uid=04A1B2C3");
  EXPECT_EQ(reply.lines[4],
            "slot 2 \"ACS ACR38U-CCID 00 00\" port " + std::to_string(status[2].port) + " empty");
  // atr comes before uid although the command gave uid first, and the value with a space is quoted
  // again.
  EXPECT_EQ(reply.lines[5], "slot 3 \"ACS ACR38U-CCID 00 01\" port " +
                                std::to_string(status[3].port) +
                                " card generic atr=\"3B 00\" uid=0102");
  // The slots of one reader listen on neighbouring ports.
  EXPECT_EQ(status[2].port + 1, status[3].port);

  {
    // The block ends the connection before the card is removed further down.
    Connection card(client, "ACS ACR38U-CCID 00 01");
    ASSERT_EQ(card.Transmit(FromHex("FFCA000000")), FromHex("01029000"));
  }
  reply = RunCommand(rig_, "apdus 3");
  // The log holds the test's single exchange, ">" for the command and "<" for the response;
  // connecting and asking for the status added none.
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"> FFCA000000", "< 01029000"}));

  EXPECT_TRUE(RunCommand(rig_, "remove 3").ok);
  EXPECT_TRUE(Empty(client.StateOf("ACS ACR38U-CCID 00 01").flags));
  EXPECT_TRUE(RunCommand(rig_, "quit").quit);
}

// Print, never assert: the figure depends on the machine.
double MillisecondsPerApdu(const std::string& reader, int rounds) {
  Client client;
  Connection card(client, reader);
  if (card.connected() != SCARD_S_SUCCESS) return -1;
  // One exchange before the clock starts keeps first-use costs out of the average.
  card.Transmit(FromHex("FFCA000000"));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) card.Transmit(FromHex("FFCA000000"));
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

TEST(RigLifetime, ConsecutiveRigsShareTheProcessSocket) {
  std::string first_dir;
  double tuned = 0;
  {
    Rig rig(ParseConfig(kConfig));
    rig.Start();
    first_dir = rig.Dir();
    ASSERT_TRUE(fs::exists(first_dir));
    tuned = MillisecondsPerApdu(kReaders[0], 500);
    rig.Shutdown();
    EXPECT_FALSE(fs::exists(first_dir));
    EXPECT_FALSE(fs::exists(rig.SocketPath()));
  }
  RigOptions untuned;
  untuned.link.low_latency = false;
  Rig rig(ParseConfig(kConfig), untuned);
  rig.Start();
  // The directory is new but the socket path is shared, so clients in this process find the second
  // rig where they found the first.
  EXPECT_NE(rig.Dir(), first_dir);
  EXPECT_EQ(Client().Readers(), kReaders);
  // The result is an average per exchange, so 20 rounds here can be set beside the 500 above.
  const double plain = MillisecondsPerApdu(kReaders[0], 20);
  std::printf(
      "[ measure  ] APDU round trip through pcscd: %.3f ms with TCP_NODELAY + TCP_QUICKACK, %.3f "
      "ms without\n",
      tuned, plain);
  ::testing::Test::RecordProperty("apdu_ms_tuned", std::to_string(tuned));
  ::testing::Test::RecordProperty("apdu_ms_untuned", std::to_string(plain));
}

TEST(RigLifetime, AProcessCannotFollowASecondSocket) {
  Rig first(ParseConfig(kConfig));
  first.Start();
  first.Shutdown();
  RigOptions elsewhere;
  // Any path other than the process's own will do. The first rig is already shut down by now, so
  // it is the changed path that gets refused, not two rigs running at once.
  elsewhere.socket_path = ProcessSocketPath() + ".other";
  Rig second(ParseConfig(kConfig), elsewhere);
  try {
    second.Start();
    ADD_FAILURE() << "started on a second socket";
  } catch (const RigError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "give every rig in one process the same RigOptions::socket_path"),
              std::string::npos)
        << e.what();
  }
}

TEST(RigLifetime, BadCardSettingFailsBeforeAnythingStarts) {
  // The parser lets the unknown setting through, and Start() is what rejects it. The zero pid and
  // empty directory name checked at the end show that it did so before launching or creating
  // anything.
  Rig rig(ParseConfig("reader \"A\"\ncard 1 generic colour=blue\n"));
  try {
    rig.Start();
    ADD_FAILURE() << "started";
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(), "reader \"A\" slot 1: card generic has no setting \"colour\"");
  }
  EXPECT_EQ(rig.PcscdPid(), 0);
  EXPECT_TRUE(rig.Dir().empty());
}

// Whatever the system daemon keeps in /run/pcscd, before and after.
std::string RunDirSnapshot() {
  if (!fs::exists("/run/pcscd")) return "absent";
  std::string snapshot = "present:";
  for (const auto& entry : fs::directory_iterator("/run/pcscd")) {
    // Each entry adds its name and first line, so a file x holding 12 gives " x=12". A new,
    // missing or rewritten file thus changes the snapshot; an entry that can't be read as a file
    // adds just its name and "=".
    snapshot += " " + entry.path().filename().string();
    std::ifstream in(entry.path());
    std::string content;
    std::getline(in, content);
    snapshot += "=" + content;
  }
  return snapshot;
}

TEST(RigLifetime, LeavesTheSystemPcscdRunDirAlone) {
  const std::string before = RunDirSnapshot();
  {
    Rig rig(ParseConfig(kConfig));
    rig.Start();
    EXPECT_EQ(Client().Readers(), kReaders);
    rig.RestartPcscd();
    EXPECT_EQ(RunDirSnapshot(), before);
  }
  EXPECT_EQ(RunDirSnapshot(), before);
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  // The fields start like "812 (pcscd) S"; splitting at spaces works as long as the name has none.
  // A missing entry counts as gone, and so does Z, a process that has ended but not been reaped by
  // its parent.
  if (!(stat >> pid_field >> name >> state)) return true;
  return state == "Z" || state == "X";
}

TEST(RigLifetimeDeathTest, SigtermTakesPcscdAndTheDirectoryDown) {
  // "fast": the child is a plain fork of this single-threaded test, so it
  // can report back through a file named here.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Built before the fork, so parent and child agree on the name, and the pid keeps test processes
  // running side by side apart.
  const std::string report = ::testing::TempDir() + "rig_sigterm_" + std::to_string(getpid());
  // The child must die of SIGTERM itself, so a normal exit after the cleanup would fail here. The
  // sleep leaves time for the signal to take effect; a child still alive after 5 seconds runs off
  // the end of the block, which fails too.
  EXPECT_EXIT(
      {
        Rig rig(ParseConfig(kConfig));
        rig.Start();
        {
          std::ofstream out(report);
          out << rig.PcscdPid() << "\n" << rig.Dir() << "\n" << rig.SocketPath() << "\n";
        }
        raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      ::testing::KilledBySignal(SIGTERM), "");
  std::ifstream in(report);
  pid_t pcscd = 0;
  std::string dir, socket;
  ASSERT_TRUE(in >> pcscd >> dir >> socket);
  fs::remove(report);
  EXPECT_GT(pcscd, 0);
  // pcscd gets a few seconds to disappear, but the directory and the socket are looked at just
  // once, right after it is gone.
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pcscd); })) << "pcscd " << pcscd;
  EXPECT_FALSE(fs::exists(dir)) << dir;
  EXPECT_FALSE(fs::exists(socket)) << socket;
}

}  // namespace
}  // namespace pcsc1c::rig
