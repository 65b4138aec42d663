/*
 * Defines the signed 32-bit result codes shared by the error classes, so that a sign test
 * separates failure from success.
 */
#pragma once
#include <cstdint>

namespace pcsc1c {

// Result codes in the host's HRESULT form: negative means failure.
using HRESULT = std::int32_t;

// Lets codes be written in their usual hexadecimal form: 0x80004005 has the top bit set and so
// becomes negative.
constexpr HRESULT ToHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT kOk = 0;
// Positive, so a check for code < 0 treats it as success.
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNotImpl = ToHResult(0x80004001);
inline constexpr HRESULT kNoInterface = ToHResult(0x80004002);
inline constexpr HRESULT kPointer = ToHResult(0x80004003);
inline constexpr HRESULT kFail = ToHResult(0x80004005);
inline constexpr HRESULT kOutOfMemory = ToHResult(0x8007000E);
inline constexpr HRESULT kInvalidArg = ToHResult(0x80070057);
inline constexpr HRESULT kNoAggregation = ToHResult(0x80040110);
inline constexpr HRESULT kClassNotAvailable = ToHResult(0x80040111);

}  // namespace pcsc1c
