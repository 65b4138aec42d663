// Run from the folder of the stand-ins that each lack one entry point, with
// the complete ones on the system's search path: the adapters must take
// the library beside the executable, and refuse it.
#include <gtest/gtest.h>

#include <cerrno>

#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "common/utf.h"
#include "errors/checks.h"
#include "errors/exceptions.h"
#include "errors/system_errors.h"
#include "errors/system_texts.h"
#include "unit/test_support.h"
#include "vendor/library_paths.h"

namespace pcsc1c {
namespace {

using testing::ExecutableFolder;
using testing::FileOfEntryPoint;

constexpr std::uint32_t kProcNotFoundResult = 0x80070000 | kErrorProcNotFound;

TEST(IncompleteVendorLibrary, AnMCardLibraryWithoutMCardGetAttribIsRefusedWith127) {
  CSCMMCardLibrary library;
  errno = 0;
  EXPECT_FALSE(library.Load(nullptr));
  EXPECT_EQ(LastSystemError(), kErrorProcNotFound);
  // The library beside the executable was taken and stays loaded; the
  // names before the missing one were resolved in it.
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(FileOfEntryPoint(library.MCardInitialize), ExecutableFolder() / "libMCSCM.so");
  EXPECT_EQ(FileOfEntryPoint(library.MCardChangePIN), ExecutableFolder() / "libMCSCM.so");
  EXPECT_EQ(library.MCardGetAttrib, nullptr);
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.MCardInitialize, nullptr);
  EXPECT_EQ(library.MCardChangePIN, nullptr);
}

TEST(IncompleteVendorLibrary, AnOmnikeyLibraryWithoutAnUncalledI2CWriteIsRefusedToo) {
  COmnikeyLibrary library;
  errno = 0;
  EXPECT_FALSE(library.Load(nullptr));
  EXPECT_EQ(LastSystemError(), kErrorProcNotFound);
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(FileOfEntryPoint(library.SCard2WBPReadData), ExecutableFolder() / "libscardsyn.so");
  EXPECT_EQ(FileOfEntryPoint(library.SCardI2CReadData), ExecutableFolder() / "libscardsyn.so");
  EXPECT_EQ(library.SCardI2CWriteData, nullptr);
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.SCard2WBPReadData, nullptr);
}

TEST(IncompleteVendorLibrary, TheLastErrorReadsAsProcedureNotFoundInBothLanguages) {
  COmnikeyLibrary library;
  ASSERT_FALSE(library.Load(nullptr));
  const std::uint32_t error = LastSystemError();
  ASSERT_EQ(error, kErrorProcNotFound);
  const BilingualText* text = FindSystemText(kProcNotFoundResult);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Utf16ToUtf8(text->english), "The specified procedure could not be found.");
  EXPECT_EQ(Utf16ToUtf8(text->russian), "Не найдена указанная процедура.");
  // As an owner raising the failure would show it.
  testing::ScopedThreadLocale russian("ru_RU.UTF-8");
  try {
    CheckWin32Bool(false, u"PCSCCard_Memory");
    ADD_FAILURE() << "raised nothing";
  } catch (const CSystemException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), kProcNotFoundResult);
    EXPECT_EQ(Utf16ToUtf8(e.GetDescription()), "Не найдена указанная процедура.");
  }
}

}  // namespace
}  // namespace pcsc1c
