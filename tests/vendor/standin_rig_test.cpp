// The stand-in vendor libraries through the adapters, against the rig's
// SLE4442 and SLE4428 behind CCID firmware in OMNIKEY- and SCM-named
// readers: a card personalised and used up the way a script would.
#include <gtest/gtest.h>
#include <winscard.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "rig/rig.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::ToHex;

// Both readers hold the same two cards, so one test body runs against either library. The card
// numbers 0 and 1 come back as the last digits of the reader names in kPaths, and the psc values
// are the PINs the test presents first.
constexpr const char* kConfig = R"(
reader "OMNIKEY CardMan 3121"
card 0 sle4442 reader=ccid psc=112233
card 1 sle4428 reader=ccid psc=4455
reader "SCM Microsystems Inc. SCR 3310"
card 0 sle4442 reader=ccid psc=112233
card 1 sle4428 reader=ccid psc=4455
)";

// The codes a library gives for the refusals a script meets.
struct Codes {
  std::uint32_t pinRequired;
  std::uint32_t wrongPin;
  std::uint32_t pinBlocked;
  std::uint32_t protectedArea;
  std::uint32_t outOfRange;
};

// MCard has a code of its own for a protected byte. The OMNIKEY table uses 0x81100000 both for a
// missing PIN and for a protected byte, so on that path the test cannot tell the two refusals
// apart.
constexpr Codes kMCardCodes{0xA0100876, 0xA0100877, 0xA0100878, 0xA0100898, 0xA0100824};
constexpr Codes kOmnikeyCodes{0x81100000, 0x81100001, 0x81100002, 0x81100000, 0x80100004};

// One card reached through one library.
class CardPath {
 public:
  virtual ~CardPath() = default;
  // Results are the library's own codes widened to one type, with 0 for success. Calling this
  // again reconnects, which the test uses to drop a presented PIN.
  virtual std::uint32_t Connect() = 0;
  virtual void Disconnect() = 0;
  // The size of `out` is the number of bytes asked for, so the caller must size it first.
  virtual std::uint32_t Read(std::uint32_t address, std::vector<std::uint8_t>& out) = 0;
  virtual std::uint32_t Write(std::uint32_t address, const std::vector<std::uint8_t>& data) = 0;
  virtual std::uint32_t Present(const std::vector<std::uint8_t>& pin) = 0;
  virtual std::uint32_t ChangePin(const std::vector<std::uint8_t>& oldPin,
                                  const std::vector<std::uint8_t>& newPin) = 0;
  // Protects the byte with the value it holds.
  virtual std::uint32_t Protect(std::uint32_t address) = 0;
  virtual std::uint32_t IsProtected(std::uint32_t address, bool& isProtected) = 0;
};

// Goes through the MCard library for everything, connecting included: a context is made for the
// reader first, then a card handle within it.
class McardPath : public CardPath {
 public:
  McardPath(SCARDCONTEXT context, std::string reader, std::uint8_t type)
      : context_(context), reader_(std::move(reader)), type_(type) {
    EXPECT_TRUE(library_.Load(nullptr));
  }
  ~McardPath() override { Disconnect(); }

  std::uint32_t Connect() override {
    Disconnect();
    std::uint32_t version = 0;
    // If the connect after this fails, mcard_ stays set and the next Disconnect, at the latest the
    // destructor's, shuts it down.
    if (const auto r = library_.MCardInitialize(context_, reader_.c_str(), &mcard_, &version)) {
      return r;
    }
    // Type 0 names no card here, so the attribute read below shows which type the library settled
    // on. It must match the one the fixture passed: 6 for the SLE4442, 3 for the SLE4428.
    if (const auto r = library_.MCardConnect(mcard_, 1, 0, &card_)) return r;
    std::uint8_t type = 0;
    std::uint32_t length = 1;
    EXPECT_EQ(library_.MCardGetAttrib(card_, kMCardAttribCardType, &type, &length), 0u);
    EXPECT_EQ(type, type_);
    return 0;
  }
  void Disconnect() override {
    // The card goes before the context it was opened in. Zeroing both afterwards makes a second
    // call do nothing, which Connect and the destructor rely on.
    if (card_ != 0) library_.MCardDisconnect(card_, SCARD_LEAVE_CARD);
    if (mcard_ != 0) library_.MCardShutdown(mcard_);
    card_ = 0;
    mcard_ = 0;
  }
  std::uint32_t Read(std::uint32_t address, std::vector<std::uint8_t>& out) override {
    // The library takes the length by pointer and may change it; the changed value is dropped, so
    // a short read shows only in the result or the data.
    auto length = static_cast<std::uint32_t>(out.size());
    return library_.MCardReadMemory(card_, 0, address, out.data(), &length);
  }
  std::uint32_t Write(std::uint32_t address, const std::vector<std::uint8_t>& data) override {
    auto length = static_cast<std::uint32_t>(data.size());
    return library_.MCardWriteMemory(card_, 0, address, data.data(), &length);
  }
  std::uint32_t Present(const std::vector<std::uint8_t>& pin) override {
    return library_.MCardVerifyPIN(card_, 0, pin.data(), static_cast<std::uint8_t>(pin.size()));
  }
  std::uint32_t ChangePin(const std::vector<std::uint8_t>& oldPin,
                          const std::vector<std::uint8_t>& newPin) override {
    return library_.MCardChangePIN(card_, 0, oldPin.data(),
                                   static_cast<std::uint8_t>(oldPin.size()), newPin.data(),
                                   static_cast<std::uint8_t>(newPin.size()));
  }
  std::uint32_t Protect(std::uint32_t address) override {
    std::uint32_t length = 1;
    return library_.MCardSetMemoryWriteProtection(card_, 0, address, &length);
  }
  std::uint32_t IsProtected(std::uint32_t address, bool& isProtected) override {
    std::uint8_t status = 0;
    std::uint32_t length = 1;
    const auto r = library_.MCardReadMemoryStatus(card_, 0, address, &status, &length);
    // Bit 0 set means protected here, the reverse of the mask the OMNIKEY library returns for the
    // SLE4442.
    isProtected = (status & 1) != 0;
    return r;
  }

 private:
  CSCMMCardLibrary library_;
  SCARDCONTEXT context_;
  std::string reader_;
  std::uint8_t type_;
  MCardContext mcard_ = 0;
  SCARDHANDLE card_ = 0;
};

// Connects through PC/SC directly and gives the card handle to the library, whose entry points
// come in two sets: 2WBP for the SLE4442 and 3WBP for the SLE4428. The sle4442_ flag picks the set
// for each call.
class OmnikeyPath : public CardPath {
 public:
  OmnikeyPath(SCARDCONTEXT context, std::string reader, bool sle4442)
      : context_(context), reader_(std::move(reader)), sle4442_(sle4442) {
    EXPECT_TRUE(library_.Load(nullptr));
  }
  ~OmnikeyPath() override { Disconnect(); }

  std::uint32_t Connect() override {
    Disconnect();
    DWORD protocol = 0;
    return static_cast<std::uint32_t>(SCardConnect(context_, reader_.c_str(), SCARD_SHARE_SHARED,
                                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_,
                                                   &protocol));
  }
  void Disconnect() override {
    if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    card_ = 0;
  }
  std::uint32_t Read(std::uint32_t address, std::vector<std::uint8_t>& out) override {
    // Both reads share one function type, so a single pointer serves either card. The writes below
    // differ by an argument and need separate calls.
    auto read = sle4442_ ? library_.SCard2WBPReadData : library_.SCard3WBPReadData;
    return read(card_, static_cast<std::uint32_t>(out.size()), out.data(), address);
  }
  std::uint32_t Write(std::uint32_t address, const std::vector<std::uint8_t>& data) override {
    const auto length = static_cast<std::uint32_t>(data.size());
    if (sle4442_) return library_.SCard2WBPWriteData(card_, length, data.data(), address);
    return library_.SCard3WBPWriteData(card_, length, data.data(), address, 0);
  }
  std::uint32_t Present(const std::vector<std::uint8_t>& pin) override {
    auto present = sle4442_ ? library_.SCard2WBPPresentPIN : library_.SCard3WBPPresentPIN;
    return present(card_, static_cast<std::uint32_t>(pin.size()), pin.data());
  }
  std::uint32_t ChangePin(const std::vector<std::uint8_t>& oldPin,
                          const std::vector<std::uint8_t>& newPin) override {
    auto change = sle4442_ ? library_.SCard2WBPChangePIN : library_.SCard3WBPChangePIN;
    return change(card_, static_cast<std::uint32_t>(oldPin.size()), oldPin.data(),
                  static_cast<std::uint32_t>(newPin.size()), newPin.data());
  }
  std::uint32_t Protect(std::uint32_t address) override {
    // This library protects a byte only against a value the caller supplies, so the current one is
    // read first. MCard's call needs just the address.
    std::vector<std::uint8_t> value(1);
    if (const auto r = Read(address, value)) return r;
    auto protect =
        sle4442_ ? library_.SCard2WBPCompareAndProtect : library_.SCard3WBPCompareAndProtect;
    return protect(card_, value[0], address);
  }
  std::uint32_t IsProtected(std::uint32_t address, bool& isProtected) override {
    if (!sle4442_) {
      std::int32_t flag = 0;
      const auto r = library_.SCard3WBPVerifyProtectBit(card_, address, &flag);
      isProtected = flag != 0;
      return r;
    }
    std::uint8_t mask[4] = {};
    const auto r = library_.SCard2WBPReadProtectionMemory(card_, 4, mask);
    // A clear bit means protected, one bit per byte from the lowest up: address 5 is bit 5 of
    // mask[0], address 31 is bit 7 of mask[3]. The address must stay below 32, and the answer
    // counts only when the result is 0.
    isProtected = (mask[address / 8] >> (address % 8) & 1) == 0;
    return r;
  }

 private:
  COmnikeyLibrary library_;
  SCARDCONTEXT context_;
  std::string reader_;
  bool sle4442_;
  SCARDHANDLE card_ = 0;
};

struct PathCase {
  const char* name;
  const char* reader;
  bool scm;
  bool sle4442;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the struct's bytes.
void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

class StandInRigTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    // The rig has to run before the context is made, as the readers the paths connect to are the
    // rig's.
    rig_.Start();
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_),
              SCARD_S_SUCCESS);
    const PathCase& c = GetParam();
    if (c.scm) {
      path_ = std::make_unique<McardPath>(context_, c.reader, c.sle4442 ? 6 : 3);
    } else {
      path_ = std::make_unique<OmnikeyPath>(context_, c.reader, c.sle4442);
    }
  }
  void TearDown() override {
    // The path's destructor disconnects its card, so it must go while the context is still valid.
    // Both steps also cope with a SetUp that stopped early: path_ is then null and context_ may be
    // 0.
    path_.reset();
    if (context_ != 0) SCardReleaseContext(context_);
  }

  rig::Rig rig_{rig::ParseConfig(kConfig)};
  SCARDCONTEXT context_ = 0;
  std::unique_ptr<CardPath> path_;
};

// The step of 7 is odd, so any 256 neighbouring bytes all differ, and a chunk written at a wrong
// offset shows up in the comparison. From seed 0x31 the bytes run 31, 38, 3F and so on, wrapping
// at 256.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

TEST_P(StandInRigTest, PersonalisesTheCardAndUsesItUp) {
  const PathCase& c = GetParam();
  const Codes& codes = c.scm ? kMCardCodes : kOmnikeyCodes;
  // The SLE4428 has 1024 bytes, but the last three, from 1021 on, hold the error counter and the
  // PIN, so the plain reads and writes stop before them.
  const std::uint32_t size = c.sle4442 ? 256 : 1021;
  const std::vector<std::uint8_t> pin = FromHex(c.sle4442 ? "112233" : "4455");
  const std::vector<std::uint8_t> wrongPin = FromHex(c.sle4442 ? "999999" : "9999");
  const int attempts = c.sle4442 ? 3 : 8;
  CardPath& card = *path_;

  ASSERT_EQ(card.Connect(), 0u);
  std::vector<std::uint8_t> all(size);
  EXPECT_EQ(card.Read(0, all), 0u);
  std::vector<std::uint8_t> past(2);
  // Two bytes are asked for from the last address, so just one exists: 255 on the SLE4442, and
  // 1020 + 3 = 1023 on the SLE4428.
  EXPECT_EQ(card.Read(size - 1 + (c.sle4442 ? 0 : 3), past), codes.outOfRange);

  // Writes need the PIN; a wrong one costs an attempt that the right one refills.
  const std::vector<std::uint8_t> two = {0xA5, 0x5A};
  EXPECT_EQ(card.Write(0x40, two), codes.pinRequired);
  EXPECT_EQ(card.Present(wrongPin), codes.wrongPin);
  EXPECT_EQ(card.Present(pin), 0u);

  // Longer than one command carries.
  const std::uint32_t at = c.sle4442 ? 0 : 100;
  const std::vector<std::uint8_t> data = Pattern(c.sle4442 ? 256 : 600, 0x31);
  EXPECT_EQ(card.Write(at, data), 0u);
  std::vector<std::uint8_t> back(data.size());
  EXPECT_EQ(card.Read(at, back), 0u);
  EXPECT_EQ(ToHex(back), ToHex(data));

  // The flag starts as the opposite of the expected answer, so a call that leaves it untouched
  // fails the check.
  bool isProtected = true;
  EXPECT_EQ(card.IsProtected(5, isProtected), 0u);
  EXPECT_FALSE(isProtected);
  EXPECT_EQ(card.Protect(5), 0u);
  EXPECT_EQ(card.IsProtected(5, isProtected), 0u);
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(card.IsProtected(6, isProtected), 0u);
  EXPECT_FALSE(isProtected);
  std::vector<std::uint8_t> byte5(1);
  EXPECT_EQ(card.Read(5, byte5), 0u);
  // The complement differs from the stored value in each bit, so a write that got through would
  // show in the read after it. The value is read and not taken from the pattern, as on the SLE4428
  // the pattern starts at 100 and leaves byte 5 alone.
  const std::vector<std::uint8_t> changed = {static_cast<std::uint8_t>(~byte5[0])};
  EXPECT_EQ(card.Write(5, changed), codes.protectedArea);
  std::vector<std::uint8_t> after(1);
  EXPECT_EQ(card.Read(5, after), 0u);
  EXPECT_EQ(after[0], byte5[0]);

  const std::vector<std::uint8_t> newPin = FromHex(c.sle4442 ? "A1B2C3" : "D4E5");
  // A wrong old PIN must leave the PIN as it was, which the successful change from `pin` on the
  // next line depends on.
  EXPECT_EQ(card.ChangePin(wrongPin, newPin), codes.wrongPin);
  EXPECT_EQ(card.ChangePin(pin, newPin), 0u);

  // A new connection forgets the PIN; the new one holds.
  ASSERT_EQ(card.Connect(), 0u);
  EXPECT_EQ(card.Write(0x40, two), codes.pinRequired);
  EXPECT_EQ(card.Present(pin), codes.wrongPin);
  // The right PIN also refills the counter that the old one has just lowered, so the countdown
  // below starts from the full number of attempts.
  EXPECT_EQ(card.Present(newPin), 0u);
  ASSERT_EQ(card.Connect(), 0u);

  // Runs one short of the limit: two refusals on the SLE4442 and seven on the SLE4428 still report
  // a wrong PIN, and the one after the loop uses up the last attempt and reports the block.
  for (int attempt = 1; attempt < attempts; ++attempt) {
    EXPECT_EQ(card.Present(wrongPin), codes.wrongPin) << "attempt " << attempt;
  }
  EXPECT_EQ(card.Present(wrongPin), codes.pinBlocked);
  EXPECT_EQ(card.Present(newPin), codes.pinBlocked);
  // A blocked card still reads.
  EXPECT_EQ(card.Read(0, all), 0u);
}

const PathCase kPaths[] = {
    {"OmnikeySle4442", "OMNIKEY CardMan 3121 00 00", false, true},
    {"OmnikeySle4428", "OMNIKEY CardMan 3121 00 01", false, false},
    {"ScmSle4442", "SCM Microsystems Inc. SCR 3310 00 00", true, true},
    {"ScmSle4428", "SCM Microsystems Inc. SCR 3310 00 01", true, false},
};

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores, so the reader names with their spaces would not do.
INSTANTIATE_TEST_SUITE_P(EachLibraryAndCard, StandInRigTest, ::testing::ValuesIn(kPaths),
                         [](const auto& path) { return std::string(path.param.name); });

}  // namespace
}  // namespace pcsc1c
