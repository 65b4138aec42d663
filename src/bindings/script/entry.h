#pragma once
// The module's exported entry surface, as the script host looks it up.
#include "addin/interfaces.h"

extern "C" {
using DllGetClassObjectFn = pcsc1c::HRESULT (*)(const pcsc1c::Guid* clsid, const pcsc1c::Guid* iid,
                                                void** out);
using DllCanUnloadNowFn = pcsc1c::HRESULT (*)();
// Creates a component by ProgID ("AddIn.Crypto" or "AddIn.Crypto.1").
using CreateObjectFn = pcsc1c::HRESULT (*)(const char16_t* progId, const pcsc1c::Guid* iid,
                                           void** out);
// Moves the calling thread's error record into *out: kOk, or kFalse when none.
using GetErrorInfoFn = pcsc1c::HRESULT (*)(pcsc1c::HostErrorRecord* out);
// The calling thread's message loop: dispatches the notifications queued
// for it (external events come out of this), waiting up to `timeoutMs` for
// the first. Returns how many were dispatched.
using PumpMessagesFn = int (*)(std::uint32_t timeoutMs);
// The reference of one component (either form of its ProgID), or the list of
// components for a null or empty one, as UTF-8 Markdown. Writes at most `room`
// bytes with the final zero and returns the text's length, or -1 for a ProgID
// the module does not serve.
using DescribeFn = long (*)(const char16_t* progId, char* out, unsigned long room);
}

namespace pcsc1c::entry_names {
inline constexpr const char* kGetClassObject = "DllGetClassObject";
inline constexpr const char* kCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kCreateObject = "PCSC1C_CreateObject";
inline constexpr const char* kGetErrorInfo = "PCSC1C_GetErrorInfo";
inline constexpr const char* kPumpMessages = "PCSC1C_PumpMessages";
inline constexpr const char* kDescribe = "PCSC1C_Describe";
}  // namespace pcsc1c::entry_names
