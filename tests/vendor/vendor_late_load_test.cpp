// The memory cards load a vendor library only when they connect to a reader
// of its family: the stand-ins lie beside this executable, where the
// adapters would find them, and the loader is asked whether they are in the
// process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "cards/memory/memory_card.h"
#include "cards/memory/sle4428_card.h"
#include "cards/memory/sle4442_card.h"
#include "fake_pcsc.h"
#include "vendor/library_paths.h"

namespace pcsc1c {
namespace {

using testing::ExecutableFolder;
using testing::FakePcsc;

const std::string kAcr38 = "ACS ACR38U 00 00";
const std::string kOmnikey = "OMNIKEY CardMan 3121 00 00";
const std::string kScm = "SCM Microsystems Inc. SCR 3310 USB Smart Card Reader 0";
const Bytes kAtr4442 = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};

bool InProcess(const char* file) {
  void* module = dlopen((ExecutableFolder() / file).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

struct Loaded {
  bool omnikey = false;
  bool scm = false;
  bool operator==(const Loaded&) const = default;
};

Loaded Now() { return {InProcess(kOmnikeyLibraryFile), InProcess(kMCardLibraryFile)}; }

std::ostream& operator<<(std::ostream& out, const Loaded& l) {
  return out << "OMNIKEY " << l.omnikey << ", SCM " << l.scm;
}

template <class Card>
void LoadsOnlyForItsReader() {
  ASSERT_EQ(Now(), Loaded{}) << "a library was in the process before the test";
  FakePcsc fake;
  for (const auto* name : {&kAcr38, &kOmnikey, &kScm}) {
    fake.AddReader(*name);
    fake.InsertCard(*name, kAtr4442);
  }
  {
    Card card(fake.env());
    EXPECT_EQ(Now(), Loaded{}) << "created";
    card.SetReaderName(std::u16string(kAcr38.begin(), kAcr38.end()));
    card.Connect();
    EXPECT_EQ(Now(), Loaded{}) << "connected to an ACS reader";
    EXPECT_FALSE(card.HasOmnikeyLibrary());
    card.SetReaderName(std::u16string(kOmnikey.begin(), kOmnikey.end()));
    card.Connect();
    EXPECT_EQ(Now(), (Loaded{true, false})) << "connected to an OMNIKEY reader";
    EXPECT_TRUE(card.HasOmnikeyLibrary());
    // The stand-in opens the card through the machine's PC/SC, which knows
    // nothing of this fake, so only the loading counts here.
    card.SetReaderName(std::u16string(kScm.begin(), kScm.end()));
    try {
      card.Connect();
    } catch (const CSrvExceptionBase&) {
    }
    EXPECT_EQ(Now(), (Loaded{true, true})) << "connected to an SCM reader";
  }
  EXPECT_EQ(Now(), Loaded{}) << "the card object is gone";
}

TEST(VendorLibraryLoading, MemoryCardLoadsOnlyForItsReader) {
  LoadsOnlyForItsReader<CPCSCCard_Memory>();
}
TEST(VendorLibraryLoading, Sle4442LoadsOnlyForItsReader) {
  LoadsOnlyForItsReader<CPCSCCard_SLE4442>();
}
TEST(VendorLibraryLoading, Sle4428LoadsOnlyForItsReader) {
  LoadsOnlyForItsReader<CPCSCCard_SLE4428>();
}

}  // namespace
}  // namespace pcsc1c
