#pragma once
// An ACOS3 card for the fake PC/SC manager, written from the card's side
// with the tests' own crypto: internal and user files, the challenge and
// mutual authentication, codes with attempt counters, secure messaging that
// opens wrapped commands and wraps its answers, and the purse with its MACs.
// It lets the terminal code run whole flows whose bytes depend on the
// terminal's random numbers.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "fake_pcsc.h"
#include "reference_crypto.h"

namespace pcsc1c::testing {

inline const Bytes kAcosAtr = FromHex("3B BE 11 00 00 41 01 38 00 00 00 00 00 00 00 00 01 90 00");

class ReferenceAcosCard : public FakeCard {
 public:
  struct File {
    std::vector<Bytes> records;  // record files
    Bytes binary;                // binary files
    bool isBinary = false;
    std::optional<std::uint8_t> index;  // user files report theirs at selection
  };
  struct Code {
    Bytes value;
    int triesLeft = 3;
  };

  // An ACOS3 of `version` (the version record's byte 7 is the memory size).
  explicit ReferenceAcosCard(std::uint8_t memoryByte = 24);

  Bytes Apdu(const Bytes& command) override;

  std::map<std::uint16_t, File> files;
  std::map<std::uint8_t, Code> codes;
  Bytes challenge = FromHex("1122334455667788");
  RefKey cardKey{FromHex("0102030405060708")};
  RefKey terminalKey{FromHex("1112131415161718")};
  std::array<RefKey, 4> purseKeys{};

  std::uint32_t balance = 0;
  std::uint32_t maximumBalance = 0xFFFFFF;
  std::uint16_t counter = 0;
  Bytes accountId = FromHex("44332211");
  Bytes creditReference = FromHex("C1C2C3C4");
  Bytes debitReference = FromHex("D1D2D3D4");
  std::uint8_t lastType = 0;

  // The next wrapped answer goes out with a wrong MAC.
  bool spoilNextMac = false;
  // Debit certificates go out wrong.
  bool spoilCertificate = false;
  // Every command as it arrived.
  std::vector<Bytes> received;
  // The session the card derived, and its sequence block.
  std::optional<RefKey> session;
  Bytes sequence = Bytes(8, 0);

  std::uint8_t OptionRegister() const { return files.at(0xFF02).records[0][0]; }
  std::uint8_t ManufacturerOptions() const { return files.at(0xFF01).records[0][0]; }

 private:
  Bytes Execute(const Bytes& c);
  Bytes Secure(const Bytes& c);
  Bytes Pending(Bytes data);
  Bytes PurseMac(std::size_t key, const Bytes& input, bool encrypted) const;
  void Step();

  std::uint16_t selected_ = 0;
  Bytes pending_;
  std::uint32_t lastDebit_ = 0;
};

}  // namespace pcsc1c::testing
