/*
 * Runs Mifare Classic operations on a connected card and remembers which sector was opened last
 * and with which key. Connect clears that memory, a successful authentication fills it, and block
 * reads and writes are refused unless their block lies in the remembered sector. Long ranges
 * follow a plan that mixes block steps with authentications, reusing the remembered key for each
 * sector they enter. Keys the reader does not take at load time wait in a cache here and go to the
 * reader when a sector is authenticated.
 */
#include "cards/contactless/mifare_card.h"

#include <algorithm>

#include "cards/contactless/card_typing.h"
#include "cards/contactless/pcsc20_commands.h"

namespace pcsc1c {

namespace {

std::span<const std::uint8_t, kMifareBlockSize> Block(const Bytes& response) {
  // Views the first 16 bytes and leaves out the status word behind them. The response must hold at
  // least that many, and the view is good only while its buffer stays unchanged.
  return std::span<const std::uint8_t, kMifareBlockSize>(response.data(), kMifareBlockSize);
}

}  // namespace

CPCSCCard_Mifare::CPCSCCard_Mifare(PcscEnv env)
    : CPCSCCard_PCSC20_CL(env, ContactlessClass::Mifare) {}

CPCSCCard_Mifare::~CPCSCCard_Mifare() { WipeKeys(); }

void CPCSCCard_Mifare::WipeKeys() noexcept {
  for (CacheEntry& entry : keys_) WipeBytes(entry);
}

void CPCSCCard_Mifare::ResetAuthentication() {
  keyType_ = 0xFF;
  keyNumber_ = 0xFF;
  sector_ = kNoSector;
  keyInReader_ = false;
}

void CPCSCCard_Mifare::Connect() {
  if (!IsContactlessStorageReader(Class())) Raise(CodedError::ReaderTypeNotSupported);
  CPCSCCard::Connect();
  PickReaderForm();
  try {
    const std::uint16_t type = GetCardType();
    if (type != kCardTypeMifare1K && type != kCardTypeMifare4K) {
      Raise(CodedError::UnsupportedTokenType);
    }
  } catch (...) {
    // The connection is already open here, so a card of the wrong type or a failed type query must
    // close it again; the caller still gets the original error.
    DisconnectQuietly();
    throw;
  }
  ResetAuthentication();
}

void CPCSCCard_Mifare::Disconnect() {
  // The wipe goes first so that the keys are gone even if the base class's disconnect throws.
  WipeKeys();
  CPCSCCard::Disconnect();
}

std::uint8_t CPCSCCard_Mifare::GetKeySlotCount(bool keyInReader) const {
  return pcsc1c::GetKeySlotCount(Form(), keyInReader);
}

std::span<const std::uint8_t> CPCSCCard_Mifare::CachedKey(std::uint8_t keyType,
                                                          std::uint8_t keyNumber) const {
  // A number past the cache is refused by the key check before the key is
  // looked at.
  if (keyNumber >= kCacheEntries) return {};
  // Key A takes bytes 0 to 5 of an entry and key B bytes 6 to 11. A key type that is neither
  // yields the A half here and is refused by the key check afterwards.
  return std::span<const std::uint8_t>(keys_[keyNumber])
      .subspan(keyType == kKeyTypeB ? kMifareKeySize : 0, kMifareKeySize);
}

void CPCSCCard_Mifare::LoadKey(bool keyInReader, std::uint8_t keyType, std::uint8_t keyNumber,
                               std::span<const std::uint8_t> key) {
  CheckConnected();
  // Checks key type, number and size before anything is sent or stored, and the cache copy below
  // relies on that: it has no bounds check of its own. A form that returns no command must
  // therefore allow at most 16 cached key numbers.
  auto command = MifareLoadKeyApdu(Form(), keyInReader, keyType, keyNumber, key);
  if (command) {
    const WipeOnExit wipe{*command};
    SendLoadKeys(*command);
    return;
  }
  const std::size_t half = keyType == kKeyTypeB ? kMifareKeySize : 0;
  std::copy(key.begin(), key.end(), keys_[keyNumber].begin() + static_cast<std::ptrdiff_t>(half));
}

void CPCSCCard_Mifare::Authenticate(std::uint8_t sector, bool keyInReader, std::uint8_t keyType,
                                    std::uint8_t keyNumber) {
  // Another process's LOAD KEYS between the two would change the key used.
  const OneTransaction transaction{*this};
  bool keyLoaded = false;
  AuthenticateSector(sector, keyInReader, keyType, keyNumber, keyLoaded);
}

void CPCSCCard_Mifare::AuthenticateSector(std::uint8_t sector, bool keyInReader,
                                          std::uint8_t keyType, std::uint8_t keyNumber,
                                          bool& keyLoaded) {
  CheckConnected();
  MifareAuthentication commands = MifareAuthenticateApdus(Form(), sector, keyInReader, keyType,
                                                          keyNumber, CachedKey(keyType, keyNumber));
  if (commands.loadKeys) {
    const WipeOnExit wipe{*commands.loadKeys};
    // The command is built, and wiped, for every sector but sent only the first time. The flag is
    // set after the send, so a load that throws is not counted as done.
    if (!keyLoaded) SendLoadKeys(*commands.loadKeys);
    keyLoaded = true;
  }
  SendAuthenticate(commands.authenticate);
  // CheckSector compares against this sector, and the long operations pass the other three values
  // back in to open further sectors.
  keyType_ = keyType;
  keyNumber_ = keyNumber;
  sector_ = sector;
  keyInReader_ = keyInReader;
}

void CPCSCCard_Mifare::CheckSector(std::uint8_t block) const {
  // Block 9 needs sector 2 open, block 130 needs sector 32. Before any authentication the
  // remembered sector is 0xFFFF, which no 8-bit sector number equals, so every block is refused.
  if (SectorFromBlock(block) != sector_) Raise(CodedError::AccessDenied);
}

void CPCSCCard_Mifare::ReadBinary(std::uint8_t block) {
  CheckSector(block);
  CPCSCCard_PCSC20_CL::ReadBinary(block, kMifareBlockSize);
}

void CPCSCCard_Mifare::WriteBlock(std::uint8_t block, std::span<const std::uint8_t> data) {
  if (data.size() != kMifareBlockSize) Raise(CodedError::InvalidParameter);
  CheckSector(block);
  CPCSCCard_PCSC20_CL::UpdateBinary(block, data);
}

void CPCSCCard_Mifare::UpdateBinary(std::uint8_t block, std::span<const std::uint8_t> data) {
  // Tested ahead of size and sector, so a trailer gets this error whatever the data. Long writes
  // and value-block writes pass through here and are covered too.
  if (IsTrailer(block)) throw CMifareException(MifareError::TrailerWriteRefused);
  WriteBlock(block, data);
}

void CPCSCCard_Mifare::CheckBlockMap(std::span<const std::uint8_t> map) const {
  pcsc1c::CheckBlockMap(GetCardType(), map);
}

void CPCSCCard_Mifare::ReadBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                                      std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  const TransferPlan plan = PlanMifareRead(GetCardType(), map, sector_, offset, length);
  Bytes range;
  // Reserved only after planning, which refuses a range past the end of the map, so an absurd
  // length fails there and not as a huge allocation.
  range.reserve(length);
  bool keyLoaded = false;
  for (const TransferStep& step : plan) {
    if (step.action == TransferStep::Action::Authenticate) {
      // Calls the inner method because Authenticate would start with a fresh flag and load the key
      // again for each sector. It also moves the remembered sector on, without which the next
      // ReadBinary would be refused.
      AuthenticateSector(step.unit, keyInReader_, keyType_, keyNumber_, keyLoaded);
      continue;
    }
    ReadBinary(step.unit);
    const auto from = Response().begin() + step.unitOffset;
    range.insert(range.end(), from, from + step.length);
  }
  SetResponse(std::move(range));
}

void CPCSCCard_Mifare::WriteBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                                       std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (!FitsUint32(data.size())) Raise(CodedError::InvalidParameter);
  const TransferPlan plan =
      PlanMifareWrite(GetCardType(), map, sector_, offset, static_cast<std::uint32_t>(data.size()));
  bool keyLoaded = false;
  for (const TransferStep& step : plan) {
    // Taken for authentication steps as well, so their data index and length must also lie within
    // the data.
    const auto chunk = data.subspan(step.dataIndex, step.length);
    switch (step.action) {
      case TransferStep::Action::Authenticate:
        AuthenticateSector(step.unit, keyInReader_, keyType_, keyNumber_, keyLoaded);
        break;
      case TransferStep::Action::Write: UpdateBinary(step.unit, chunk); break;
      case TransferStep::Action::ReadMergeWrite: {
        ReadBinary(step.unit);
        // The whole block is copied out and only the chunk laid over it, since the card takes 16
        // bytes at a time.
        Bytes block(Response().begin(), Response().begin() + kMifareBlockSize);
        std::copy(chunk.begin(), chunk.end(), block.begin() + step.unitOffset);
        UpdateBinary(step.unit, block);
        break;
      }
      // Nothing to do in a write: the partial-block case above does its own read.
      case TransferStep::Action::Read: break;
    }
  }
}

// The card answers key B in clear; the caller gets it, the response does
// not keep it.
TrailerFields CPCSCCard_Mifare::ReadTBlock(std::uint8_t sector) {
  // Declared before the read so that it covers the key on every way out, including a throw. The
  // returned fields are built before it goes out of scope.
  const SecretResponse trailer{*this};
  ReadBinary(TBlockFromBlock(FirstBlockOfSector(sector)));
  return ParseTrailer(Block(Response()));
}

void CPCSCCard_Mifare::WriteTBlock(std::uint8_t sector, std::span<const std::uint8_t> keyA,
                                   std::span<const std::uint8_t> keyB,
                                   const AccessConditions& conditions,
                                   std::uint8_t generalPurpose) {
  const OneTransaction transaction{*this};
  auto trailer = BuildTrailer(keyA, keyB, conditions, generalPurpose);
  const WipeOnExit wipe{trailer};
  // Uses WriteBlock because UpdateBinary refuses trailers; the sector must still be the open one.
  // Sector 5 starts at block 20 and has its trailer at 23, sector 32 at 128 and 143.
  WriteBlock(TBlockFromBlock(FirstBlockOfSector(sector)), trailer);
}

std::int32_t CPCSCCard_Mifare::ReadVBlock(std::uint8_t block) {
  ReadBinary(block);
  // A block that is not in value format raises its error only after the read, so its raw bytes are
  // still in the response.
  return DecodeValueBlock(Block(Response()));
}

void CPCSCCard_Mifare::WriteVBlock(std::uint8_t block, std::int32_t value, std::uint8_t address) {
  const OneTransaction transaction{*this};
  UpdateBinary(block, EncodeValueBlock(value, address));
}

void CPCSCCard_Mifare::Increment(std::uint8_t block, std::int32_t value) {
  const OneTransaction transaction{*this};
  CheckConnected();
  // The last argument of Value picks the direction: true adds, false subtracts.
  TransmitChecked(Form().Value(block, value, true), kStatusOnlyResponseRoom);
}

void CPCSCCard_Mifare::Decrement(std::uint8_t block, std::int32_t value) {
  const OneTransaction transaction{*this};
  CheckConnected();
  TransmitChecked(Form().Value(block, value, false), kStatusOnlyResponseRoom);
}

}  // namespace pcsc1c
