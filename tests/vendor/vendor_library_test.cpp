// The adapters of the two vendor libraries, built beside the stand-ins, so
// the executable's folder holds the complete libraries.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "cards/memory/omnikey_errors.h"
#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_errors.h"
#include "cards/memory/scm_mcard_library.h"
#include "common/dynamic_library.h"
#include "common/utf.h"
#include "errors/exceptions.h"
#include "errors/system_errors.h"
#include "unit/test_support.h"
#include "vendor/library_paths.h"

namespace pcsc1c {
namespace {

using testing::ExecutableFolder;
using testing::FileOfEntryPoint;

// Every entry point of a table, nulls included, as the files they live in.
template <typename Points>
std::vector<std::filesystem::path> EntryPointFiles(const Points& points);

// The position in this list is the index that a failure reports as "entry point N". NullEntryPoint
// walks the members in the same order, so index 10 is MCardGetAttrib in both. An entry point added
// to the table has to be added here, there and in the library's kCount.
template <>
std::vector<std::filesystem::path> EntryPointFiles(const MCardEntryPoints& p) {
  return {FileOfEntryPoint(p.MCardInitialize),
          FileOfEntryPoint(p.MCardShutdown),
          FileOfEntryPoint(p.MCardConnect),
          FileOfEntryPoint(p.MCardDisconnect),
          FileOfEntryPoint(p.MCardReadMemory),
          FileOfEntryPoint(p.MCardWriteMemory),
          FileOfEntryPoint(p.MCardSetMemoryWriteProtection),
          FileOfEntryPoint(p.MCardReadMemoryStatus),
          FileOfEntryPoint(p.MCardVerifyPIN),
          FileOfEntryPoint(p.MCardChangePIN),
          FileOfEntryPoint(p.MCardGetAttrib)};
}

// Seven 2WBP calls, eight 3WBP calls and three I2C calls, in the order NullEntryPoint visits them,
// so index 7 is SCard3WBPReadData in both.
template <>
std::vector<std::filesystem::path> EntryPointFiles(const OmnikeyEntryPoints& p) {
  return {FileOfEntryPoint(p.SCard2WBPReadData),
          FileOfEntryPoint(p.SCard2WBPReadProtectionMemory),
          FileOfEntryPoint(p.SCard2WBPWriteData),
          FileOfEntryPoint(p.SCard2WBPCompareAndProtect),
          FileOfEntryPoint(p.SCard2WBPPresentPIN),
          FileOfEntryPoint(p.SCard2WBPChangePIN),
          FileOfEntryPoint(p.SCard2WBPIsPinPresented),
          FileOfEntryPoint(p.SCard3WBPReadData),
          FileOfEntryPoint(p.SCard3WBPVerifyProtectBit),
          FileOfEntryPoint(p.SCard3WBPVerifyProtectBitEx),
          FileOfEntryPoint(p.SCard3WBPWriteData),
          FileOfEntryPoint(p.SCard3WBPCompareAndProtect),
          FileOfEntryPoint(p.SCard3WBPPresentPIN),
          FileOfEntryPoint(p.SCard3WBPChangePIN),
          FileOfEntryPoint(p.SCard3WBPIsPinPresented),
          FileOfEntryPoint(p.SCardI2CInit),
          FileOfEntryPoint(p.SCardI2CReadData),
          FileOfEntryPoint(p.SCardI2CWriteData)};
}

// The fixture holds no state. It only carries the type parameter, so each test builds its own
// adapter and leaves nothing loaded in it for the next.
template <typename Library>
class VendorLibraryTest : public ::testing::Test {};

// What the typed tests need to know about one library: the adapter under test, the table of
// function pointers it exposes, the expected file, and the table's size.
struct ScmLibrary {
  using Adapter = CSCMMCardLibrary;
  using Points = MCardEntryPoints;
  static constexpr const char* kFile = "libMCSCM.so";
  // Written out by hand rather than derived, so it bounds the loop over missing entry points and
  // also checks the length of the list EntryPointFiles returns.
  static constexpr std::size_t kCount = 11;
};
struct OmnikeyLibrary {
  using Adapter = COmnikeyLibrary;
  using Points = OmnikeyEntryPoints;
  static constexpr const char* kFile = "libscardsyn.so";
  static constexpr std::size_t kCount = 18;
};
using Libraries = ::testing::Types<ScmLibrary, OmnikeyLibrary>;
TYPED_TEST_SUITE(VendorLibraryTest, Libraries);

TYPED_TEST(VendorLibraryTest, LoadsFromTheExecutablesFolderWithEveryEntryPoint) {
  typename TypeParam::Adapter library;
  ASSERT_TRUE(library.Load(nullptr));
  EXPECT_TRUE(library.IsLoaded());
  // The template argument is spelled out because deduction would pick the adapter's own type, for
  // which EntryPointFiles has no specialisation.
  const auto files = EntryPointFiles<typename TypeParam::Points>(library);
  // Fatal, because the loop below would otherwise pass over a list that is too short without
  // noticing.
  ASSERT_EQ(files.size(), TypeParam::kCount);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], ExecutableFolder() / TypeParam::kFile) << "entry point " << i;
  }
}

TYPED_TEST(VendorLibraryTest, UnloadClearsEveryEntryPoint) {
  typename TypeParam::Adapter library;
  ASSERT_TRUE(library.Load(nullptr));
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  for (const auto& file : EntryPointFiles<typename TypeParam::Points>(library)) {
    // A cleared slot shows up as an empty path, so one left pointing into the unloaded library
    // would print its file here.
    EXPECT_TRUE(file.empty()) << file;
  }
  // Unloading twice is harmless, and the library loads again.
  library.Unload();
  EXPECT_TRUE(library.Load(nullptr));
  // Loading while already loaded has to report success as well.
  EXPECT_TRUE(library.Load(nullptr));
  EXPECT_TRUE(library.IsLoaded());
}

// A fake whose entry points are the stand-in's own, so each slot has a
// distinct function to be checked against. The library that provides them
// stays loaded for the whole run.
template <typename Adapter, typename Points>
const Points& ResolvedTable() {
  // There is one static adapter for each Adapter and Points pair. It is never unloaded here, so
  // the returned reference and the functions behind it stay usable by every later test.
  static Adapter library;
  static const bool loaded = library.Load(nullptr);
  // The load runs only on the first call, but its result is checked on every call, so each test
  // that relies on the table fails if the load did.
  EXPECT_TRUE(loaded);
  return library;
}

// Nulls the `index`th entry point of a table.
template <typename Points>
void NullEntryPoint(Points& points, std::size_t index) {
  // Counts the slots visited so far. With index 2, the first two visits only advance it and the
  // third nulls MCardConnect; an index past the end changes nothing.
  std::size_t at = 0;
  // Takes the slot by reference to a pointer of whatever function type, so one lambda serves all
  // the differing signatures and writes into the caller's table.
  auto visit = [&](auto*& slot) {
    if (at++ == index) slot = nullptr;
  };
  // The branch not taken is discarded at compile time, which it must be, since neither table has
  // the other's members.
  if constexpr (std::is_same_v<Points, MCardEntryPoints>) {
    // The comma operator runs the visits strictly left to right, and the index depends on that
    // order.
    visit(points.MCardInitialize), visit(points.MCardShutdown), visit(points.MCardConnect),
        visit(points.MCardDisconnect), visit(points.MCardReadMemory),
        visit(points.MCardWriteMemory), visit(points.MCardSetMemoryWriteProtection),
        visit(points.MCardReadMemoryStatus), visit(points.MCardVerifyPIN),
        visit(points.MCardChangePIN), visit(points.MCardGetAttrib);
  } else {
    visit(points.SCard2WBPReadData), visit(points.SCard2WBPReadProtectionMemory),
        visit(points.SCard2WBPWriteData), visit(points.SCard2WBPCompareAndProtect),
        visit(points.SCard2WBPPresentPIN), visit(points.SCard2WBPChangePIN),
        visit(points.SCard2WBPIsPinPresented), visit(points.SCard3WBPReadData),
        visit(points.SCard3WBPVerifyProtectBit), visit(points.SCard3WBPVerifyProtectBitEx),
        visit(points.SCard3WBPWriteData), visit(points.SCard3WBPCompareAndProtect),
        visit(points.SCard3WBPPresentPIN), visit(points.SCard3WBPChangePIN),
        visit(points.SCard3WBPIsPinPresented), visit(points.SCardI2CInit),
        visit(points.SCardI2CReadData), visit(points.SCardI2CWriteData);
  }
}

TYPED_TEST(VendorLibraryTest, AFakeTableStandsInForTheLibrary) {
  using Points = typename TypeParam::Points;
  const Points& table = ResolvedTable<typename TypeParam::Adapter, Points>();
  typename TypeParam::Adapter library(table);
  // Handing over a table does not count as loading; the slots are only in use after Load.
  EXPECT_FALSE(library.IsLoaded());
  ASSERT_TRUE(library.Load(nullptr));
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(EntryPointFiles<Points>(library), EntryPointFiles<Points>(table));
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  for (const auto& file : EntryPointFiles<Points>(library)) EXPECT_TRUE(file.empty());
}

TYPED_TEST(VendorLibraryTest, AFakeTableMissingAnyEntryPointIsRefusedWith127) {
  using Points = typename TypeParam::Points;
  const Points& complete = ResolvedTable<typename TypeParam::Adapter, Points>();
  for (std::size_t missing = 0; missing < TypeParam::kCount; ++missing) {
    // A fresh copy each round keeps exactly one entry point missing and leaves the shared table
    // whole for other tests.
    Points table = complete;
    NullEntryPoint(table, missing);
    typename TypeParam::Adapter library(table);
    // Cleared so that the 127 left by the previous round cannot pass for this round's error.
    errno = 0;
    EXPECT_FALSE(library.Load(nullptr)) << "entry point " << missing;
    EXPECT_EQ(LastSystemError(), kErrorProcNotFound) << "entry point " << missing;
    // Incomplete, but loaded until Unload, as a library on disk would be.
    EXPECT_TRUE(library.IsLoaded());
    // A refused load still has to be undone by its owner, and Unload must work from that
    // half-filled state too.
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
  }
}

TEST(LoaderSeam, TheHostExecutableIsTheNullModule) {
  // Both sides are made canonical because /proc/self/exe is a symbolic link to the real file.
  EXPECT_EQ(std::filesystem::canonical(ModuleFileName(nullptr)),
            std::filesystem::canonical("/proc/self/exe"));
}

TEST(LoaderSeam, ALoadedLibraryKnowsItsFileAndItsEntryPoints) {
  ModuleHandle module = LoadModule(ExecutableFolder() / "libMCSCM.so");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(std::filesystem::canonical(ModuleFileName(module)), ExecutableFolder() / "libMCSCM.so");
  EXPECT_NE(FindEntryPoint(module, "MCardConnect"), nullptr);
  // Reset after the successful lookup, so the error checked below belongs to the failed one.
  errno = 0;
  EXPECT_EQ(FindEntryPoint(module, "MCardNoSuchCall"), nullptr);
  EXPECT_EQ(LastSystemError(), kErrorProcNotFound);
  EXPECT_TRUE(FreeModule(module));
}

TEST(LoaderSeam, AMissingLibraryIsModuleNotFound) {
  errno = 0;
  EXPECT_EQ(LoadModule(ExecutableFolder() / "libNoSuchVendor.so"), nullptr);
  EXPECT_EQ(LastSystemError(), kErrorModNotFound);
  // The search beside a module gives null as well when the file is neither there nor found
  // elsewhere; only the direct load above has its error code checked.
  EXPECT_EQ(LoadModuleBeside(nullptr, "libNoSuchVendor.so"), nullptr);
}

struct CheckCase {
  std::uint32_t result;
  // Empty when the check must raise nothing.
  const char16_t* source;
  // Null leaves the description unchecked, as in the PC/SC rows, where only the code, source and
  // exception type matter.
  const char* english;
};

// Runs one row through either library's check, so both tables are held to the same rules: a null
// source demands a normal return, any other demands an exception carrying that source and the
// unchanged result code.
void ExpectCheck(const std::function<void(std::uint32_t)>& check, const CheckCase& row) {
  SCOPED_TRACE(::testing::Message() << std::hex << row.result);
  try {
    check(row.result);
    EXPECT_EQ(row.source, nullptr) << "raised nothing";
  } catch (const CSrvExceptionBase& e) {
    // Fatal, because the comparisons below build a string from the source and must not be given
    // null.
    ASSERT_NE(row.source, nullptr) << "raised " << Utf16ToUtf8(e.GetDescription());
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), row.result);
    EXPECT_EQ(e.GetSource(), row.source);
    if (row.english != nullptr) {
      EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), row.english);
    }
    // Results outside the library's range are PC/SC's and raised as such.
    const bool pcsc = dynamic_cast<const CPCSCException*>(&e) != nullptr;
    // Compares two booleans, so it fails both when a PC/SC result is raised as another type and
    // when a library's own result is raised as a CPCSCException.
    EXPECT_EQ(pcsc, std::u16string(row.source) == u"SCard");
  }
}

// The library's range is A0100800 to A01008FF. Both ends are tried along with their outer
// neighbours, A01007FF and A0100900, which must come out as PC/SC errors. A0100877 has a text of
// its own, while the other codes in range get the general one with the code in hex.
TEST(CheckMCardResult, RaisesTheLibrarysRangeAsItsOwnAndTheRestAsPcsc) {
  // Descriptions follow the thread's locale, so it is fixed before texts are compared.
  testing::ScopedThreadLocale english("en_US.UTF-8");
  const CheckCase cases[] = {
      {0, nullptr, nullptr},
      {0xA0100830, u"SCMMCard", "SCM MCard API error A0100830"},
      {0xA0100877, u"SCMMCard", "PIN code is invalid"},
      {0xA0100800, u"SCMMCard", "SCM MCard API error A0100800"},
      {0xA01008FF, u"SCMMCard", "SCM MCard API error A01008FF"},
      {0xA0100900, u"SCard", nullptr},
      {0xA01007FF, u"SCard", nullptr},
      {0x80100069, u"SCard", nullptr},
  };
  for (const auto& row : cases) ExpectCheck(CheckMCardResult, row);
}

// Only the top byte decides: 81000000 and 81FFFFFF are the library's, while 80FFFFFF and 82000000,
// one step outside, are PC/SC's.
TEST(CheckOmnikeyResult, RaisesTheHighByte81AsItsOwnAndTheRestAsPcsc) {
  testing::ScopedThreadLocale english("en_US.UTF-8");
  const CheckCase cases[] = {
      {0, nullptr, nullptr},
      {0x81F00000, u"Omnikey", "OMNIKEY API error 81F00000"},
      {0x81000000, u"Omnikey", "OMNIKEY API error 81000000"},
      {0x81FFFFFF, u"Omnikey", "OMNIKEY API error 81FFFFFF"},
      {0x81100001, u"Omnikey", "PIN code is incorrect"},
      {0x80100069, u"SCard", nullptr},
      {0x80FFFFFF, u"SCard", nullptr},
      {0x82000000, u"SCard", nullptr},
  };
  for (const auto& row : cases) ExpectCheck(CheckOmnikeyResult, row);
}

// Catches the concrete exception types, so a result raised as any unrelated type escapes the
// handler and fails the test. The codes are ones whose general English text is checked above.
TEST(CheckMCardResult, SpeaksTheThreadsLanguage) {
  testing::ScopedThreadLocale russian("ru_RU.UTF-8");
  try {
    CheckMCardResult(0xA0100830);
    ADD_FAILURE() << "raised nothing";
  } catch (const CSCMMCardException& e) {
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Ошибка SCM MCard API A0100830");
  }
  try {
    CheckOmnikeyResult(0x81F00000);
    ADD_FAILURE() << "raised nothing";
  } catch (const COmnikeyException& e) {
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Ошибка OMNIKEY API 81F00000");
  }
}

}  // namespace
}  // namespace pcsc1c
