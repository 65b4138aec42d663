#pragma once
// The SCM Microsystems MCard library, loaded at run time: the entry points
// the memory cards call on SCM readers, and the check of their results.
#include <winscard.h>

#include <cstdint>
#include <optional>

#include "common/dynamic_library.h"

namespace pcsc1c {

// Every entry point returns a 32-bit result, 0 for success, an MCard code
// (0xA01008xx) or a PC/SC code passed through. The card handle is the one
// MCardConnect hands out; SCardStatus accepts it as well. Zones are 0 on
// the SLE cards; in/out lengths come back as what was done.
using MCardContext = std::uintptr_t;

using MCardInitializeFn = std::uint32_t PCSC1C_WINAPI(SCARDCONTEXT scardContext,
                                                      const char* readerName,
                                                      MCardContext* mcardContext,
                                                      std::uint32_t* libraryVersion);
using MCardShutdownFn = std::uint32_t PCSC1C_WINAPI(MCardContext mcardContext);
// Mode 1 lets the library tell the card type, 0 takes `cardType` as given.
using MCardConnectFn = std::uint32_t PCSC1C_WINAPI(MCardContext mcardContext,
                                                   std::uint32_t connectMode, std::uint8_t cardType,
                                                   SCARDHANDLE* card);
using MCardDisconnectFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t disposition);
using MCardReadMemoryFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t zone,
                                                      std::uint32_t offset, std::uint8_t* buffer,
                                                      std::uint32_t* length);
using MCardWriteMemoryFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t zone,
                                                       std::uint32_t offset,
                                                       const std::uint8_t* data,
                                                       std::uint32_t* length);
using MCardSetMemoryWriteProtectionFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card,
                                                                    std::uint8_t zone,
                                                                    std::uint32_t offset,
                                                                    std::uint32_t* length);
// One status byte per card byte; bit 0 set while the byte is write-protected.
using MCardReadMemoryStatusFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t zone,
                                                            std::uint32_t offset,
                                                            std::uint8_t* buffer,
                                                            std::uint32_t* length);
using MCardVerifyPINFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t zone,
                                                     const std::uint8_t* pin,
                                                     std::uint8_t pinLength);
using MCardChangePINFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t zone,
                                                     const std::uint8_t* oldPin,
                                                     std::uint8_t oldPinLength,
                                                     const std::uint8_t* newPin,
                                                     std::uint8_t newPinLength);
// Attribute 0 is the card type: 3 SLE4428, 6 SLE4442.
using MCardGetAttribFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t attribute,
                                                     std::uint8_t* buffer, std::uint32_t* length);

inline constexpr std::uint32_t kMCardAttribCardType = 0;
inline constexpr std::uint8_t kMCardCardTypeSle4428 = 3;
inline constexpr std::uint8_t kMCardCardTypeSle4442 = 6;

// The library's entry points in the order it is resolved in; a test fills
// one with its own functions to stand in for the library.
struct MCardEntryPoints {
  MCardInitializeFn* MCardInitialize = nullptr;
  MCardShutdownFn* MCardShutdown = nullptr;
  MCardConnectFn* MCardConnect = nullptr;
  MCardDisconnectFn* MCardDisconnect = nullptr;
  MCardReadMemoryFn* MCardReadMemory = nullptr;
  MCardWriteMemoryFn* MCardWriteMemory = nullptr;
  MCardSetMemoryWriteProtectionFn* MCardSetMemoryWriteProtection = nullptr;
  MCardReadMemoryStatusFn* MCardReadMemoryStatus = nullptr;
  MCardVerifyPINFn* MCardVerifyPIN = nullptr;
  MCardChangePINFn* MCardChangePIN = nullptr;
  MCardGetAttribFn* MCardGetAttrib = nullptr;
};

// The file the library is looked for under, beside the host executable
// first and then by the system's search, never in the current folder (nor
// on PATH on Windows).
extern const char kMCardLibraryFile[];

// The entry points are public members, null until Load resolves them:
//   if (library.Load(nullptr)) library.MCardConnect(context, 1, 0, &card);
class CSCMMCardLibrary : public MCardEntryPoints {
 public:
  // The library on disk, loaded by Load.
  CSCMMCardLibrary() = default;
  // A fake library for tests: Load takes `entryPoints` instead of loading a
  // file, and refuses them like an incomplete library when any is null.
  explicit CSCMMCardLibrary(const MCardEntryPoints& entryPoints);
  ~CSCMMCardLibrary();

  CSCMMCardLibrary(const CSCMMCardLibrary&) = delete;
  CSCMMCardLibrary& operator=(const CSCMMCardLibrary&) = delete;

  // Unloads, then loads the library from the folder of `module` (null: the
  // host executable), else through the system's safe search, and resolves
  // every entry point. False when the library cannot be loaded, or when an
  // entry point is missing: the thread's last system error is then 127 and
  // the library stays loaded until Unload.
  bool Load(ModuleHandle module);
  // Clears the handle and every entry point once the library is unloaded.
  void Unload();

  bool IsLoaded() const;

 private:
  ModuleHandle module_ = nullptr;
  std::optional<MCardEntryPoints> fake_;
  bool fakeLoaded_ = false;
};

// Raises nothing for 0, CSCMMCardException for an MCard code and
// CPCSCException for any other result.
void CheckMCardResult(std::uint32_t result);

}  // namespace pcsc1c
