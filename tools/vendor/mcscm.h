#pragma once
// The SCM Microsystems MCard interface as this stand-in library exports it:
// memory cards behind a PC/SC reader, reached through a context for one
// reader and a card handle that PC/SC accepts as well.
#include <winscard.h>

#include <cstdint>

#if defined(_WIN32)
#define MCARD_API __stdcall
#define MCARD_EXPORT __declspec(dllexport)
#else
#define MCARD_API
#define MCARD_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// 0 is success; the library's own failures are 0xA01008xx; anything else is
// the PC/SC result of the exchange that failed.
typedef std::uint32_t MCARD_RESULT;
typedef std::uintptr_t MCARDCONTEXT;

#define MCARD_S_SUCCESS 0x00000000u
#define MCARD_E_INTERNAL_ERROR 0xA0100801u
#define MCARD_E_NOT_IMPLEMENTED 0xA0100802u
#define MCARD_E_NOT_INITIALIZED 0xA0100803u
#define MCARD_E_INCOMPATIBLE_READER 0xA0100804u
#define MCARD_E_UNKNOWN_CARD 0xA0100805u
#define MCARD_E_BUFFER_TOO_SMALL 0xA0100811u
#define MCARD_E_INVALID_PARAMETER 0xA0100812u
#define MCARD_E_PROTOCOL_ERROR 0xA0100822u
#define MCARD_E_INVALID_MEMORY_RANGE 0xA0100824u
#define MCARD_E_INVALID_MEMORY_ZONE_ID 0xA0100831u
#define MCARD_E_CHAL_RESP_NEEDED 0xA0100876u
#define MCARD_W_WRONG_PIN 0xA0100877u
#define MCARD_W_PIN_BLOCKED 0xA0100878u
#define MCARD_E_PROTECTED_AREA 0xA0100898u

// MCardConnect modes: the card type told by the library, or given.
#define MCARD_CONNECT_DETECT 1u
#define MCARD_CONNECT_GIVEN 0u
// Card types.
#define MCARD_TYPE_SLE4428 3u
#define MCARD_TYPE_SLE4442 6u
// MCardGetAttrib: the type of the connected card, one byte.
#define MCARD_ATTR_CARD_TYPE 0u

MCARD_EXPORT MCARD_RESULT MCARD_API MCardInitialize(SCARDCONTEXT scardContext,
                                                    const char* readerName,
                                                    MCARDCONTEXT* mcardContext,
                                                    std::uint32_t* version);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardShutdown(MCARDCONTEXT mcardContext);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardConnect(MCARDCONTEXT mcardContext,
                                                 std::uint32_t connectMode, std::uint8_t cardType,
                                                 SCARDHANDLE* card);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardDisconnect(SCARDHANDLE card, std::uint32_t disposition);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardReadMemory(SCARDHANDLE card, std::uint8_t zone,
                                                    std::uint32_t offset, std::uint8_t* buffer,
                                                    std::uint32_t* length);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardWriteMemory(SCARDHANDLE card, std::uint8_t zone,
                                                     std::uint32_t offset, const std::uint8_t* data,
                                                     std::uint32_t* length);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardSetMemoryWriteProtection(SCARDHANDLE card,
                                                                  std::uint8_t zone,
                                                                  std::uint32_t offset,
                                                                  std::uint32_t* length);
// One status byte per card byte, bit 0 set when the byte is write-protected.
MCARD_EXPORT MCARD_RESULT MCARD_API MCardReadMemoryStatus(SCARDHANDLE card, std::uint8_t zone,
                                                          std::uint32_t offset,
                                                          std::uint8_t* buffer,
                                                          std::uint32_t* length);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardVerifyPIN(SCARDHANDLE card, std::uint8_t zone,
                                                   const std::uint8_t* pin, std::uint8_t pinLength);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardChangePIN(SCARDHANDLE card, std::uint8_t zone,
                                                   const std::uint8_t* oldPin,
                                                   std::uint8_t oldPinLength,
                                                   const std::uint8_t* newPin,
                                                   std::uint8_t newPinLength);
MCARD_EXPORT MCARD_RESULT MCARD_API MCardGetAttrib(SCARDHANDLE card, std::uint32_t attribute,
                                                   std::uint8_t* buffer, std::uint32_t* length);

}  // extern "C"
