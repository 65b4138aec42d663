#pragma once
// The PC/SC 2.0 storage-card pseudo-APDUs (class byte FF) as pure builders.
// The storage layer sends exactly the bytes it is given; which key
// structure, key number and value-block form a reader wants is decided one
// level up (mifare_commands.h).
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint8_t kStorageClass = 0xFF;

// Mifare key types as AUTHENTICATE and the key slots name them.
inline constexpr std::uint8_t kKeyTypeA = 0x60;
inline constexpr std::uint8_t kKeyTypeB = 0x61;

// Response room each command is sent with: GET DATA may return a long UID,
// the others only a status word (READ BINARY adds its Le).
inline constexpr std::uint32_t kGetDataResponseRoom = 260;
inline constexpr std::uint32_t kStatusOnlyResponseRoom = 2;
constexpr std::uint32_t ReadBinaryResponseRoom(std::uint8_t le) { return le + 2u; }

// GET DATA of the UID: FF CA 00 00 00.
Bytes GetUidApdu();
// LOAD KEYS: FF 82 structure number Lc key. A key that does not fit an Lc
// byte is coded error 0 under the storage layer's source.
Bytes LoadKeysApdu(std::uint8_t keyStructure, std::uint8_t keyNumber,
                   std::span<const std::uint8_t> key);
// AUTHENTICATE: FF 88 address-high address-low key-type key-number, no Lc.
Bytes AuthenticateApdu(std::uint16_t blockAddress, std::uint8_t keyType, std::uint8_t keyNumber);
// READ BINARY: FF B0 address-high address-low Le.
Bytes ReadBinaryApdu(std::uint16_t address, std::uint8_t le);
// UPDATE BINARY: FF D6 address-high address-low Lc data; data that does not
// fit an Lc byte is coded error 0.
Bytes UpdateBinaryApdu(std::uint16_t address, std::span<const std::uint8_t> data);

}  // namespace pcsc1c
