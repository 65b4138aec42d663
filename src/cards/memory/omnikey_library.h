#pragma once
// The OMNIKEY synchronous-card library, loaded at run time: the entry
// points the memory cards call on OMNIKEY readers, and the check of their
// results.
#include <winscard.h>

#include <cstdint>
#include <optional>

#include "common/dynamic_library.h"

namespace pcsc1c {

// Every entry point takes the PC/SC card handle of an ordinary connection
// and returns a 32-bit result: 0 for success, an OMNIKEY code (high byte
// 0x81) or a PC/SC code passed through. SCard2WBP* speak the 2-wire bus
// protocol (SLE4442), SCard3WBP* the 3-wire one (SLE4428), SCardI2C* the
// I2C bus. Lengths and addresses count card bytes.
using OmnikeyReadDataFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t length,
                                                      std::uint8_t* buffer, std::uint32_t address);
using OmnikeyWriteDataFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t length,
                                                       const std::uint8_t* data,
                                                       std::uint32_t address);
// The byte at `address` becomes read-only when it equals `value`.
using OmnikeyCompareAndProtectFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint8_t value,
                                                               std::uint32_t address);
using OmnikeyPresentPINFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t pinLength,
                                                        const std::uint8_t* pin);
using OmnikeyChangePINFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t oldPinLength,
                                                       const std::uint8_t* oldPin,
                                                       std::uint32_t newPinLength,
                                                       const std::uint8_t* newPin);
// Nonzero in `presented` once the PIN was presented since power-up.
using OmnikeyIsPinPresentedFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card,
                                                            std::int32_t* presented);

// 4 bytes: bit i of the little-endian number set while byte i is writable.
using SCard2WBPReadProtectionMemoryFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card,
                                                                    std::uint32_t length,
                                                                    std::uint8_t* buffer);
// Nonzero in `isProtected` when the byte at `address` is write-protected.
using SCard3WBPVerifyProtectBitFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card,
                                                                std::uint32_t address,
                                                                std::int32_t* isProtected);
// One byte per card byte from `address`, nonzero for a protected byte.
using SCard3WBPVerifyProtectBitExFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card,
                                                                  std::uint32_t length,
                                                                  std::uint8_t* buffer,
                                                                  std::uint32_t address);
// `protect` nonzero also protects every byte written.
using SCard3WBPWriteDataFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t length,
                                                         const std::uint8_t* data,
                                                         std::uint32_t address,
                                                         std::uint32_t protect);
// Tells the library the I2C card's type before it is read or written.
using SCardI2CInitFn = std::uint32_t PCSC1C_WINAPI(SCARDHANDLE card, std::uint32_t cardType);

inline constexpr std::uint32_t kOmnikeySle4442PinLength = 3;
inline constexpr std::uint32_t kOmnikeySle4428PinLength = 2;
inline constexpr std::uint32_t kOmnikeyProtectionMemoryLength = 4;

// The library's entry points in the order it is resolved in; a test fills
// one with its own functions to stand in for the library.
struct OmnikeyEntryPoints {
  OmnikeyReadDataFn* SCard2WBPReadData = nullptr;
  SCard2WBPReadProtectionMemoryFn* SCard2WBPReadProtectionMemory = nullptr;
  OmnikeyWriteDataFn* SCard2WBPWriteData = nullptr;
  OmnikeyCompareAndProtectFn* SCard2WBPCompareAndProtect = nullptr;
  OmnikeyPresentPINFn* SCard2WBPPresentPIN = nullptr;
  OmnikeyChangePINFn* SCard2WBPChangePIN = nullptr;
  OmnikeyIsPinPresentedFn* SCard2WBPIsPinPresented = nullptr;
  OmnikeyReadDataFn* SCard3WBPReadData = nullptr;
  SCard3WBPVerifyProtectBitFn* SCard3WBPVerifyProtectBit = nullptr;
  SCard3WBPVerifyProtectBitExFn* SCard3WBPVerifyProtectBitEx = nullptr;
  SCard3WBPWriteDataFn* SCard3WBPWriteData = nullptr;
  OmnikeyCompareAndProtectFn* SCard3WBPCompareAndProtect = nullptr;
  OmnikeyPresentPINFn* SCard3WBPPresentPIN = nullptr;
  OmnikeyChangePINFn* SCard3WBPChangePIN = nullptr;
  OmnikeyIsPinPresentedFn* SCard3WBPIsPinPresented = nullptr;
  SCardI2CInitFn* SCardI2CInit = nullptr;
  OmnikeyReadDataFn* SCardI2CReadData = nullptr;
  OmnikeyWriteDataFn* SCardI2CWriteData = nullptr;
};

// The file the library is looked for under, beside the host executable
// first and then by the system's search, never in the current folder (nor
// on PATH on Windows).
extern const char kOmnikeyLibraryFile[];

// The entry points are public members, null until Load resolves them:
//   if (library.Load(nullptr)) library.SCard2WBPReadData(card, 252, buffer, 0);
// All eighteen must be there, though the cards call only eleven.
class COmnikeyLibrary : public OmnikeyEntryPoints {
 public:
  // The library on disk, loaded by Load.
  COmnikeyLibrary() = default;
  // A fake library for tests: Load takes `entryPoints` instead of loading a
  // file, and refuses them like an incomplete library when any is null.
  explicit COmnikeyLibrary(const OmnikeyEntryPoints& entryPoints);
  ~COmnikeyLibrary();

  COmnikeyLibrary(const COmnikeyLibrary&) = delete;
  COmnikeyLibrary& operator=(const COmnikeyLibrary&) = delete;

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
  std::optional<OmnikeyEntryPoints> fake_;
  bool fakeLoaded_ = false;
};

// Raises nothing for 0, COmnikeyException for a code whose high byte is
// 0x81 and CPCSCException for any other result.
void CheckOmnikeyResult(std::uint32_t result);

}  // namespace pcsc1c
