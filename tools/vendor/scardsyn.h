/*
 * Declares a C interface in which each function takes the PC/SC card handle first and returns a
 * 32-bit result, while data comes back through pointers the caller supplies. The handle is the one
 * thing that links two calls, so anything that lasts between them, such as a presented PIN or a
 * chosen I2C card type, has to be found again from it. The two SLE families run in parallel, with
 * separate entry points for the same kind of request. A caller picks the family by the chip and
 * then keeps to it.
 */
#pragma once
// The OMNIKEY synchronous-card interface as this stand-in library exports
// it: memory cards on an ordinary PC/SC card handle, the SLE4442 over the
// 2-wire bus protocol (SCard2WBP*), the SLE4428 over the 3-wire one
// (SCard3WBP*) and I2C cards (SCardI2C*).
#include <winscard.h>

#include <cstdint>

#if defined(_WIN32)
// On 32-bit x86 the callee removes the arguments from the stack, so library and caller must agree
// on this convention; 64-bit Windows has one convention and ignores the keyword.
#define SCARDSYN_API __stdcall
// Puts the function in the export table of the DLL being built; there is no dllimport branch for a
// client.
#define SCARDSYN_EXPORT __declspec(dllexport)
#else
#define SCARDSYN_API
// Keeps the entry points exported even when the library is built with hidden visibility as the
// default.
#define SCARDSYN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// 0 is success; the library's own failures have the high byte 0x81;
// anything else is the PC/SC result of the exchange that failed.
typedef std::uint32_t SCARDSYN_RESULT;

// The u suffix keeps the codes unsigned like SCARDSYN_RESULT, so comparisons involve no sign
// change. PC/SC failures such as 0x8010001D have the high byte 0x80 and cannot collide with these.
#define SCARDSYN_E_INSUFFICIENT_PRIVILEGES 0x81100000u
#define SCARDSYN_E_WRONG_PIN 0x81100001u
#define SCARDSYN_E_PIN_BLOCKED 0x81100002u
// Communication and unsupported-card failures sit in the 0x8130 group, apart from the PIN and
// privilege codes at 0x8110.
#define SCARDSYN_E_COMMUNICATION 0x81300001u
#define SCARDSYN_E_UNSUPPORTED 0x81300005u

// Length comes before the buffer and address comes last, the reverse of SleCard::Read. Both are
// plain 32-bit numbers, so swapping them still compiles.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPReadData(SCARDHANDLE card,
                                                               std::uint32_t length,
                                                               std::uint8_t* buffer,
                                                               std::uint32_t address);
// Four bytes: bit i of the little-endian number set while byte i is writable.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPReadProtectionMemory(SCARDHANDLE card,
                                                                           std::uint32_t length,
                                                                           std::uint8_t* buffer);
// Has no protect argument, unlike SCard3WBPWriteData; protection on this bus is a separate call.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPWriteData(SCARDHANDLE card,
                                                                std::uint32_t length,
                                                                const std::uint8_t* data,
                                                                std::uint32_t address);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPCompareAndProtect(SCARDHANDLE card,
                                                                        std::uint8_t value,
                                                                        std::uint32_t address);
// The PIN is raw bytes with an explicit length, not terminated text; the SLE4442 geometry in
// sle_card.cpp asks for three.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPPresentPIN(SCARDHANDLE card,
                                                                 std::uint32_t pinLength,
                                                                 const std::uint8_t* pin);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPChangePIN(SCARDHANDLE card,
                                                                std::uint32_t oldPinLength,
                                                                const std::uint8_t* oldPin,
                                                                std::uint32_t newPinLength,
                                                                const std::uint8_t* newPin);
// The return value says whether the query worked, and the answer itself goes to `presented`, a
// fixed-width integer so that C callers need no bool.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPIsPinPresented(SCARDHANDLE card,
                                                                     std::int32_t* presented);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPReadData(SCARDHANDLE card,
                                                               std::uint32_t length,
                                                               std::uint8_t* buffer,
                                                               std::uint32_t address);
// Answers for one address; the Ex form below fills one flag per byte for a range.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPVerifyProtectBit(SCARDHANDLE card,
                                                                       std::uint32_t address,
                                                                       std::int32_t* isProtected);
// One byte per card byte from `address`: 1 protected, 0 writable.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPVerifyProtectBitEx(SCARDHANDLE card,
                                                                         std::uint32_t length,
                                                                         std::uint8_t* buffer,
                                                                         std::uint32_t address);
// `protect` is a single value for the whole call, not one per byte.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPWriteData(SCARDHANDLE card,
                                                                std::uint32_t length,
                                                                const std::uint8_t* data,
                                                                std::uint32_t address,
                                                                std::uint32_t protect);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPCompareAndProtect(SCARDHANDLE card,
                                                                        std::uint8_t value,
                                                                        std::uint32_t address);
// The SLE4428 geometry in sle_card.cpp asks for a two-byte PIN.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPPresentPIN(SCARDHANDLE card,
                                                                 std::uint32_t pinLength,
                                                                 const std::uint8_t* pin);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPChangePIN(SCARDHANDLE card,
                                                                std::uint32_t oldPinLength,
                                                                const std::uint8_t* oldPin,
                                                                std::uint32_t newPinLength,
                                                                const std::uint8_t* newPin);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPIsPinPresented(SCARDHANDLE card,
                                                                     std::int32_t* presented);
// The read and write calls below have no card type argument, so this is the one place where a
// caller can give it.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CInit(SCARDHANDLE card, std::uint32_t cardType);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CReadData(SCARDHANDLE card,
                                                              std::uint32_t length,
                                                              std::uint8_t* buffer,
                                                              std::uint32_t address);
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CWriteData(SCARDHANDLE card,
                                                               std::uint32_t length,
                                                               const std::uint8_t* data,
                                                               std::uint32_t address);

}  // extern "C"
