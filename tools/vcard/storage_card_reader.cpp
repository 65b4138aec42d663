/*
 * Answers class FF storage commands by checking the APDU and then calling the contactless card.
 * The constructor registers the handlers, and the base class dispatches to them, except for the
 * six-byte AUTHENTICATE, which Apdu picks out first. LOAD KEYS only fills keys_; a later
 * authenticate looks the key up there and passes it to the card. The model's row in kModels
 * decides the key numbers, the value commands and the status words. Card operations run inside
 * OnCard, which turns a CardRefusal into a StatusWordError.
 */
#include "vcard/storage_card_reader.h"

#include <array>

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

constexpr std::uint8_t kReaderClass = 0xFF;
constexpr std::uint8_t kLoadKeys = 0x82;
constexpr std::uint8_t kGeneralAuthenticate = 0x86;
constexpr std::uint8_t kAuthenticate = 0x88;
constexpr std::uint8_t kReadBinary = 0xB0;
constexpr std::uint8_t kUpdateBinary = 0xD6;
constexpr std::uint8_t kKeyTypeA = 0x60;
constexpr std::uint8_t kKeyTypeB = 0x61;
constexpr std::size_t kKeyLength = 6;

// Key structure bits of LOAD KEYS.
constexpr std::uint8_t kReaderKey = 0x80;
constexpr std::uint8_t kSecured = 0x40;
constexpr std::uint8_t kNonVolatile = 0x20;

// Answers to LOAD KEYS and AUTHENTICATE that are the reader's own.
constexpr std::uint16_t kReaderKeyUnsupported = 0x6983;
constexpr std::uint16_t kKeyNotUsable = 0x6984;
constexpr std::uint16_t kSecuredUnsupported = 0x6985;
constexpr std::uint16_t kNoVolatileMemory = 0x6986;
constexpr std::uint16_t kNoNonVolatileMemory = 0x6987;
constexpr std::uint16_t kBadKeyNumber = 0x6988;
constexpr std::uint16_t kBadKeyLength = 0x6989;

// Key numbers first to first + count - 1, accepted when P1 of LOAD KEYS equals structure: {0x00,
// 0x20, 1} admits number 20 hex alone.
struct KeyRange {
  std::uint8_t structure;
  std::uint8_t first;
  std::uint8_t count;
};

enum class ValueForm : std::uint8_t { kAcs, kOmnikey, kScm };

struct ModelRules {
  ReaderModel model;
  const char* name;
  std::array<KeyRange, 2> keys;
  // How many entries of keys are in use. Reading the zero-filled spare one as well would make it
  // match structure 00 and displace the real range.
  std::size_t key_ranges;
  // The SCM reader keeps one key per key type, loaded under the key type
  // byte and named 0 when authenticating.
  bool keys_by_type;
  ValueForm value_form;
  // Status word per Refusal, in its declaration order. ACS readers report
  // any failure of the card as 63 00.
  std::array<std::uint16_t, kRefusalCount> refusals;
};

// The scm range starts at the key type byte, so its LOAD KEYS takes 60 or 61 hex as P2.
constexpr ModelRules kModels[] = {
    {ReaderModel::kAcr122,
     "acr122",
     {{{0x00, 0x00, 2}}},
     1,
     false,
     ValueForm::kAcs,
     {0x6300, 0x6300, 0x6300, 0x6300, 0x6300, 0x6300}},
    {ReaderModel::kAcr128,
     "acr128",
     {{{0x00, 0x20, 1}, {kNonVolatile, 0x00, 32}}},
     2,
     false,
     ValueForm::kAcs,
     {0x6300, 0x6300, 0x6300, 0x6300, 0x6300, 0x6300}},
    {ReaderModel::kOmnikey,
     "omnikey",
     {{{kNonVolatile, 0x00, 32}}},
     1,
     false,
     ValueForm::kOmnikey,
     {0x6983, 0x6982, 0x6982, 0x6A82, 0x6981, 0x6A81}},
    {ReaderModel::kScm,
     "scm",
     {{{0x00, kKeyTypeA, 2}}},
     1,
     true,
     ValueForm::kScm,
     {0x6982, 0x6982, 0x6982, 0x6A82, 0x6981, 0x6A81}},
};

// The constructor already calls this, so a model without a row fails there and not at its first
// command.
const ModelRules& Rules(ReaderModel model) {
  for (const auto& rules : kModels) {
    if (rules.model == model) return rules;
  }
  throw std::logic_error("reader model without rules");
}

// Needs four bytes from at onwards; callers check the length first. The casts come before the
// shifts because a byte would otherwise be promoted to signed int, which a shift by 24 can
// overflow.
std::uint32_t BigEndian(const Bytes& data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) << 24 |
         static_cast<std::uint32_t>(data[at + 1]) << 16 |
         static_cast<std::uint32_t>(data[at + 2]) << 8 | static_cast<std::uint32_t>(data[at + 3]);
}

std::uint32_t LittleEndian(const Bytes& data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 |
         static_cast<std::uint32_t>(data[at + 3]) << 24;
}

KeyType KeyTypeOf(std::uint8_t byte) {
  if (byte == kKeyTypeA) return KeyType::kA;
  if (byte == kKeyTypeB) return KeyType::kB;
  throw StatusWordError(sw::kIncorrectP1P2);
}

}  // namespace

std::optional<ReaderModel> ReaderModelByName(const std::string& name) {
  for (const auto& rules : kModels) {
    if (name == rules.name) return rules.model;
  }
  return std::nullopt;
}

Bytes StorageCardAtr(std::uint16_t card_name) {
  Bytes atr = ParseHex("3B8F8001804F0CA000000306");
  atr.push_back(0x03);  // standard: ISO 14443 A part 3
  atr.push_back(static_cast<std::uint8_t>(card_name >> 8));
  atr.push_back(static_cast<std::uint8_t>(card_name));
  atr.insert(atr.end(), 4, 0x00);
  // The check byte is the XOR of everything after the leading 3B, so it has to be computed last.
  // For card name 0003 it comes to 68 hex. The F in 8F announces 15 historical bytes, which run
  // from the second 80 to the four zeros.
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
  atr.push_back(tck);
  return atr;
}

// The base is initialized first and copies the pointer, so card can be moved from afterwards. Both
// then refer to the same card, the base as a Card and this class as a ContactlessCard.
StorageCardReader::StorageCardReader(std::shared_ptr<ContactlessCard> card, ReaderModel model)
    : ReaderFirmware(card), card_(std::move(card)), model_(model) {
  On(kLoadKeys, [this](const CommandApdu& apdu) { return LoadKeys(apdu); });
  On(kGeneralAuthenticate, [this](const CommandApdu& apdu) { return GeneralAuthenticate(apdu); });
  On(kReadBinary, [this](const CommandApdu& apdu) { return ReadBinary(apdu); });
  On(kUpdateBinary, [this](const CommandApdu& apdu) { return UpdateBinary(apdu); });
  // Only the chosen model's value instructions are added to the table.
  switch (Rules(model_).value_form) {
    case ValueForm::kAcs:
      On(0xD7, [this](const CommandApdu& apdu) { return AcsValue(apdu); });
      On(0xB1, [this](const CommandApdu& apdu) { return AcsReadValue(apdu); });
      break;
    case ValueForm::kOmnikey:
      On(0xD4, [this](const CommandApdu& apdu) { return OmnikeyValue(apdu, true); });
      On(0xD8, [this](const CommandApdu& apdu) { return OmnikeyValue(apdu, false); });
      break;
    case ValueForm::kScm:
      On(0xF0, [this](const CommandApdu& apdu) { return ScmValue(apdu); });
      break;
  }
}

Bytes StorageCardReader::Apdu(const Bytes& command) {
  // The older AUTHENTICATE, FF 88 MSB LSB type number, has no Lc, so it is
  // no well-formed APDU and never reaches the parser.
  if (command.size() == 6 && command[0] == kReaderClass && command[1] == kAuthenticate) {
    // This path bypasses the base class, so a status word thrown by Authenticate has to be caught
    // and serialized here.
    try {
      const auto block = static_cast<std::uint16_t>(command[2] << 8 | command[3]);
      return Serialize(Authenticate(block, command[4], command[5]));
    } catch (const StatusWordError& e) {
      return Serialize(Response({}, e.sw()));
    }
  }
  return ReaderFirmware::Apdu(command);
}

// The refusal's numeric value indexes the model's array, so reordering the Refusal enum means
// reordering each row. Value 3, for example, gives 6A82 on omnikey and 6300 on acr122. Exceptions
// of other types pass through unchanged.
template <typename Operation>
Response StorageCardReader::OnCard(Operation operation) {
  try {
    return operation();
  } catch (const CardRefusal& refusal) {
    throw StatusWordError(Rules(model_).refusals[static_cast<std::size_t>(refusal.refusal())]);
  }
}

// Stores the key in the reader without contacting the card, so a wrong key shows up only when
// authenticating. The order of the checks decides which status word a command with several errors
// gets.
Response StorageCardReader::LoadKeys(const CommandApdu& apdu) {
  const ModelRules& rules = Rules(model_);
  const std::uint8_t structure = apdu.p1;
  if (structure & kReaderKey) throw StatusWordError(kReaderKeyUnsupported);
  if (structure & kSecured) throw StatusWordError(kSecuredUnsupported);
  // Once this has passed, structure is either 00 or 20 hex.
  if (structure & ~kNonVolatile) throw StatusWordError(sw::kIncorrectP1P2);
  const KeyRange* range = nullptr;
  for (std::size_t i = 0; i < rules.key_ranges; ++i) {
    if (rules.keys[i].structure == structure) range = &rules.keys[i];
  }
  if (!range) {
    throw StatusWordError(structure & kNonVolatile ? kNoNonVolatileMemory : kNoVolatileMemory);
  }
  // The lower bound needs its own test: 1F minus a first of 20 hex is -1 as an int, which would
  // pass as less than count. On acr128 with P1 20, P2 1F is accepted and P2 20 gets 6988.
  if (apdu.p2 < range->first || apdu.p2 - range->first >= range->count) {
    throw StatusWordError(kBadKeyNumber);
  }
  if (apdu.data.size() != kKeyLength) throw StatusWordError(kBadKeyLength);
  // Loading the same number again replaces the earlier key.
  keys_[apdu.p2] = apdu.data;
  return {};
}

Response StorageCardReader::GeneralAuthenticate(const CommandApdu& apdu) {
  // Version 01, block MSB LSB, key type, key number.
  if (apdu.p1 != 0 || apdu.p2 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  if (apdu.data.size() != 5 || apdu.data[0] != 0x01) throw StatusWordError(sw::kWrongLength);
  const auto block = static_cast<std::uint16_t>(apdu.data[1] << 8 | apdu.data[2]);
  return Authenticate(block, apdu.data[3], apdu.data[4]);
}

// Shared by both AUTHENTICATE forms. A key number the model does not have gives 6988, while a
// valid one with nothing loaded gives 6984.
Response StorageCardReader::Authenticate(std::uint16_t block, std::uint8_t key_type,
                                         std::uint8_t key_number) {
  const ModelRules& rules = Rules(model_);
  const KeyType type = KeyTypeOf(key_type);
  std::uint8_t slot = key_number;
  if (rules.keys_by_type) {
    if (key_number != 0) throw StatusWordError(kBadKeyNumber);
    // A key loaded with P2 61 is therefore found by key type 61 and key number 0.
    slot = key_type;
  } else {
    bool known = false;
    for (std::size_t i = 0; i < rules.key_ranges; ++i) {
      const KeyRange& range = rules.keys[i];
      known = known || (slot >= range.first && slot - range.first < range.count);
    }
    if (!known) throw StatusWordError(kBadKeyNumber);
  }
  const auto key = keys_.find(slot);
  if (key == keys_.end()) throw StatusWordError(kKeyNotUsable);
  return OnCard([&] {
    card_->Authenticate(block, type, key->second);
    return Response();
  });
}

Response StorageCardReader::ReadBinary(const CommandApdu& apdu) {
  const auto block = static_cast<std::uint16_t>(apdu.p1 << 8 | apdu.p2);
  const std::size_t size = card_->ReadSize();
  if (!apdu.ne) throw StatusWordError(sw::kWrongLength);
  const std::size_t wanted = apdu.WantsAll() ? size : *apdu.ne;
  // A shorter Le passes only if the card allows partial reads. With a read size of 16, Le 17 is
  // answered 6C10; Le 4 works on an Ultralight.
  if (wanted > size || (wanted != size && !card_->PartialReads())) {
    throw StatusWordError(sw::WrongLe(static_cast<std::uint8_t>(size)));
  }
  return OnCard([&] {
    Bytes data = card_->Read(block);
    // Keeps the leading bytes: Le 4 on an Ultralight leaves the first of the four pages.
    data.resize(wanted);
    return Response(std::move(data));
  });
}

Response StorageCardReader::UpdateBinary(const CommandApdu& apdu) {
  const auto block = static_cast<std::uint16_t>(apdu.p1 << 8 | apdu.p2);
  // Exactly one write unit is accepted, which can differ from the read size: an Ultralight reads
  // 16 bytes but writes 4.
  if (apdu.data.size() != card_->WriteSize()) throw StatusWordError(sw::kWrongLength);
  return OnCard([&] {
    card_->Write(block, apdu.data);
    return Response();
  });
}

Response StorageCardReader::AcsValue(const CommandApdu& apdu) {
  // FF D7 00 block 05 op value(big-endian): 00 store, 01 increment,
  // 02 decrement; FF D7 00 source 02 03 target copies a value block.
  if (apdu.p1 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  const std::uint8_t block = apdu.p2;
  // The copy form has only two bytes, so it must be recognized before the five-byte length check.
  if (apdu.data.size() == 2 && apdu.data[0] == 0x03) {
    const std::uint8_t target = apdu.data[1];
    return OnCard([&] {
      card_->Restore(block);
      card_->Transfer(target);
      return Response();
    });
  }
  if (apdu.data.size() != 5) throw StatusWordError(sw::kWrongLength);
  const std::uint32_t value = BigEndian(apdu.data, 1);
  switch (apdu.data[0]) {
    case 0x00: {
      // The reader lays out the value block and writes it as data.
      Bytes image(16);
      // Value 1 for block 4 gives 01 00 00 00, FE FF FF FF, 01 00 00 00, 04 FB 04 FB: the value,
      // its complement, the value again, then the address byte alternating with its complement.
      for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        image[i] = image[8 + i] = byte;
        image[4 + i] = static_cast<std::uint8_t>(~byte);
      }
      image[12] = image[14] = block;
      image[13] = image[15] = static_cast<std::uint8_t>(~block);
      return OnCard([&] {
        card_->Write(block, image);
        return Response();
      });
    }
    case 0x01:
      return OnCard([&] {
        // Increment, Decrement and Restore leave their result in the card's internal register;
        // Transfer must follow to write it to a block.
        card_->Increment(block, value);
        card_->Transfer(block);
        return Response();
      });
    case 0x02:
      return OnCard([&] {
        card_->Decrement(block, value);
        card_->Transfer(block);
        return Response();
      });
    default: throw StatusWordError(sw::kIncorrectP1P2);
  }
}

Response StorageCardReader::AcsReadValue(const CommandApdu& apdu) {
  // FF B1 00 block 04: the value, big-endian; the reader checks the block's
  // format itself.
  if (apdu.p1 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  if (!apdu.ne || (*apdu.ne != 4 && !apdu.WantsAll())) throw StatusWordError(sw::WrongLe(4));
  const Bytes b = OnCard([&] { return Response(card_->Read(apdu.p2)); }).data;
  // The size test comes first because the others index up to byte 15. The cast matters too: ~
  // yields an int, which would never equal the stored byte.
  const bool valid = b.size() == 16 && b[13] == static_cast<std::uint8_t>(~b[12]) &&
                     b[14] == b[12] && b[15] == b[13] &&
                     LittleEndian(b, 4) == ~LittleEndian(b, 0) &&
                     LittleEndian(b, 8) == LittleEndian(b, 0);
  if (!valid) {
    throw StatusWordError(
        Rules(model_).refusals[static_cast<std::size_t>(Refusal::kNotValueBlock)]);
  }
  // The block holds the least significant byte first, so 78 56 34 12 is answered as 12 34 56 78.
  return Bytes{b[3], b[2], b[1], b[0]};
}

Response StorageCardReader::OmnikeyValue(const CommandApdu& apdu, bool increment) {
  // FF D4 (increment) or D8 (decrement) 00 block 04 value(least significant first).
  if (apdu.p1 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  if (apdu.data.size() != 4) throw StatusWordError(sw::kWrongLength);
  // Operand 0A 00 00 00 means 10, the reverse of the byte order AcsValue takes.
  const std::uint32_t value = LittleEndian(apdu.data, 0);
  return OnCard([&] {
    if (increment) {
      card_->Increment(apdu.p2, value);
    } else {
      card_->Decrement(apdu.p2, value);
    }
    card_->Transfer(apdu.p2);
    return Response();
  });
}

Response StorageCardReader::ScmValue(const CommandApdu& apdu) {
  // FF F0 00 block 06, then the card's own frame: C1 increment, C0
  // decrement, C2 restore, the block again and a little-endian operand.
  if (apdu.p1 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  if (apdu.data.size() != 6) throw StatusWordError(sw::kWrongLength);
  // The block appears both in P2 and in the frame, and the two must agree.
  if (apdu.data[1] != apdu.p2) throw StatusWordError(sw::kIncorrectP1P2);
  const std::uint8_t block = apdu.p2;
  const std::uint32_t value = LittleEndian(apdu.data, 2);
  const std::uint8_t op = apdu.data[0];
  // Checked up front, since an unknown op would skip all three ifs below and still reach Transfer.
  // For C2 the operand must be present but is not used.
  if (op != 0xC0 && op != 0xC1 && op != 0xC2) throw StatusWordError(sw::kIncorrectP1P2);
  return OnCard([&] {
    if (op == 0xC1) card_->Increment(block, value);
    if (op == 0xC0) card_->Decrement(block, value);
    if (op == 0xC2) card_->Restore(block);
    card_->Transfer(block);
    return Response();
  });
}

}  // namespace pcsc1c::vcard
