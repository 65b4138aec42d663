// Codes, keys, mutual authentication and the session key.
#include <algorithm>

#include "cards/acos/acos_card.h"
#include "cards/acos/acos_errors.h"
#include "cards/acos/acos_terminal_random.h"
#include "common/wipe.h"
#include "crypto/crypto.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

// Runs the mutual authentication with the card and uses the session key it yields, and also sends
// codes, PINs and keys. A challenge from the card seeds the secure messaging sequence, both sides'
// random numbers are mixed into the session key, and the card's answer proves that it reached the
// same key. sessionKey_, authenticated_ and sequence_ carry the result to later commands.
// Authentication must therefore come before enabling secure messaging or using the session key.
// The constant is one block plus the two status bytes.
constexpr std::uint32_t kChallengeRoom = kAcosBlockSize + 2;
constexpr std::uint8_t kSecurityRecords = 14;
// Records 12 and 13 are the ones that move down by one on the affected revision.
constexpr std::uint8_t kFirstShiftedKeyRecord = 12;
// An exclusive bound: Verify accepts code numbers 1 to 7.
constexpr std::uint8_t kCodeNumbers = 8;

AcosBlock Des(const AcosBlock& key, AcosBlock block) {
  crypto::DesBlock(key.data(), block.data(), true);
  return block;
}

AcosBlock Des2(const AcosBlock& left, const AcosBlock& right, AcosBlock block) {
  crypto::Des2Block(left.data(), right.data(), block.data(), true);
  return block;
}

// Copies the first 8 bytes and needs at least that many; the callers check the response length
// beforehand.
AcosBlock FirstBlock(const Bytes& response) {
  AcosBlock b{};
  std::copy_n(response.begin(), b.size(), b.begin());
  return b;
}

}  // namespace

// Leaves the challenge in the response for the caller and restarts the sequence block from it, so
// a new authentication also starts a new secure messaging chain.
void CPCSCCard_ACOS::GetChallenge() {
  TransmitChecked(AcosGetChallengeApdu(), kChallengeRoom);
  ExpectResponseLength(kChallengeRoom);
  sequence_ = SequenceFromChallenge(std::span<const std::uint8_t, 8>(Response().data(), 8));
}

AcosBlock CPCSCCard_ACOS::MakeTerminalRandom() { return pcsc1c::MakeTerminalRandom(); }

// Sends the terminal's half of the authentication and returns the card's
// answer: the terminal random encrypted with the session key.
AcosBlock CPCSCCard_ACOS::Authenticate(const AcosBlock& encryptedChallenge,
                                       const AcosBlock& terminalRandom) {
  // The reply to the command itself has room for the status bytes only; the encrypted block is
  // fetched by the GetResponse that follows.
  TransmitChecked(AcosMutualAuthenticateApdu(encryptedChallenge, terminalRandom), 2);
  GetResponse();
  ExpectResponseLength(kChallengeRoom);
  return FirstBlock(Response());
}

// A failed authentication ends the session: the key derived for it, or the
// one of the session before, is not kept to wrap anything under.
void CPCSCCard_ACOS::EndSession() noexcept {
  sessionKey_.Wipe();
  authenticated_ = false;
}

AcosBlock CPCSCCard_ACOS::MutualAuthenticate1(const AcosBlock& cardKey,
                                              const AcosBlock& terminalKey) {
  const OneTransaction transaction{*this};
  try {
    return Authenticate1(cardKey, terminalKey);
  } catch (...) {
    // Catches whatever was thrown, so a transmission error clears the session just as a wrong
    // answer does; the caller still gets the original exception.
    EndSession();
    throw;
  }
}

std::pair<AcosBlock, AcosBlock> CPCSCCard_ACOS::MutualAuthenticate3(
    const AcosBlock& cardKeyLeft, const AcosBlock& cardKeyRight, const AcosBlock& terminalKeyLeft,
    const AcosBlock& terminalKeyRight) {
  const OneTransaction transaction{*this};
  try {
    return Authenticate3(cardKeyLeft, cardKeyRight, terminalKeyLeft, terminalKeyRight);
  } catch (...) {
    EndSession();
    throw;
  }
}

// Single DES form. The session key is the card random encrypted under the card key, XORed with the
// terminal random, then encrypted under the terminal key, so it depends on both keys and both
// randoms.
AcosBlock CPCSCCard_ACOS::Authenticate1(const AcosBlock& cardKey, const AcosBlock& terminalKey) {
  GetChallenge();
  // Copied now because the next exchange replaces the response.
  const AcosBlock cardRandom = FirstBlock(Response());
  const AcosBlock terminalRandom = MakeTerminalRandom();
  const AcosBlock answer = Authenticate(Des(terminalKey, cardRandom), terminalRandom);

  AcosBlock mixed = Des(cardKey, cardRandom);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] ^= terminalRandom[i];
  sessionKey_.left = Des(terminalKey, mixed);
  WipeBytes(mixed);
  // Clears what an earlier triple DES session may have left in the right half.
  sessionKey_.right.fill(0);
  sessionKey_.tripleDes = false;
  // Has to be set before the check, since EncryptWithSessionKey refuses to work without it. If the
  // check fails, MutualAuthenticate1 takes it back through EndSession.
  authenticated_ = true;

  AcosBlock check = terminalRandom;
  EncryptWithSessionKey(check);
  // A card holding other keys derives another session key, so its encryption of the terminal
  // random differs from the one computed here.
  if (check != answer) Raise(CodedError::AccessCodeIncorrect);
  return sessionKey_.left;
}

// Triple DES form, with the same exchange and check. Here the two randoms are not mixed: the left
// half is derived from the card random and the right half from the terminal random.
std::pair<AcosBlock, AcosBlock> CPCSCCard_ACOS::Authenticate3(const AcosBlock& cardKeyLeft,
                                                              const AcosBlock& cardKeyRight,
                                                              const AcosBlock& terminalKeyLeft,
                                                              const AcosBlock& terminalKeyRight) {
  GetChallenge();
  const AcosBlock cardRandom = FirstBlock(Response());
  const AcosBlock terminalRandom = MakeTerminalRandom();
  const AcosBlock answer =
      Authenticate(Des2(terminalKeyLeft, terminalKeyRight, cardRandom), terminalRandom);

  // The right half comes from the terminal key with its halves swapped.
  sessionKey_.right = Des2(terminalKeyRight, terminalKeyLeft, terminalRandom);
  // The card random is encrypted first under the card key pair, then under the terminal key pair.
  sessionKey_.left =
      Des2(terminalKeyLeft, terminalKeyRight, Des2(cardKeyLeft, cardKeyRight, cardRandom));
  sessionKey_.tripleDes = true;
  authenticated_ = true;

  AcosBlock check = terminalRandom;
  EncryptWithSessionKey(check);
  if (check != answer) Raise(CodedError::AccessCodeIncorrect);
  return {sessionKey_.left, sessionKey_.right};
}

// Turning secure messaging off is allowed at any time; turning it on needs a session key to wrap
// commands with.
void CPCSCCard_ACOS::SMEnable(bool enable) {
  if (enable && !authenticated_) throw CACOSException(AcosError::NotAuthenticated, kAcosSource);
  smEnabled_ = enable;
}

void CPCSCCard_ACOS::EncryptWithSessionKey(AcosBlock& block) const {
  CheckConnected();
  if (!authenticated_) throw CACOSException(AcosError::NotAuthenticated, kAcosSource);
  sessionKey_.Transform(block, true);
}

void CPCSCCard_ACOS::DecryptWithSessionKey(AcosBlock& block) const {
  CheckConnected();
  if (!authenticated_) throw CACOSException(AcosError::NotAuthenticated, kAcosSource);
  sessionKey_.Transform(block, false);
}

// Pads on the right with FF: the text 1234 becomes 31 32 33 34 FF FF FF FF. Eight characters leave
// no padding, an empty text gives eight FF bytes, and longer texts are refused rather than cut.
AcosBlock CPCSCCard_ACOS::MakeBinaryCode(std::span<const std::uint8_t> ansiText) {
  if (ansiText.size() > kAcosBlockSize) {
    throw CCodedException(CodedError::AccessCodeTooLong, kAcosSource);
  }
  AcosBlock code;
  code.fill(0xFF);
  std::copy(ansiText.begin(), ansiText.end(), code.begin());
  return code;
}

void CPCSCCard_ACOS::Verify(std::uint8_t codeNumber, const AcosBlock& code, bool encrypt) {
  if (codeNumber == 0 || codeNumber >= kCodeNumbers) Raise(CodedError::InvalidParameter);
  AcosBlock sent = code;
  // The guards are set up before the steps that can throw, so the copies of the code are wiped on
  // failure too. The caller's own block is left as it is.
  const WipeOnExit wipeCode{sent};
  // Throws NotAuthenticated when there is no session, before anything is sent.
  if (encrypt) EncryptWithSessionKey(sent);
  Bytes command = AcosVerifyApdu(codeNumber, sent);
  const WipeOnExit wipeCommand{command};
  TransmitSMWithCommonSWCheck(command);
}

void CPCSCCard_ACOS::ChangePIN(const AcosBlock& pin, bool decrypt) {
  AcosBlock sent = pin;
  const WipeOnExit wipePin{sent};
  // The inverse cipher: the card recovers the PIN by encrypting.
  if (decrypt) DecryptWithSessionKey(sent);
  Bytes command = AcosChangePinApdu(sent);
  const WipeOnExit wipeCommand{command};
  TransmitSMWithCommonSWCheck(command);
}

void CPCSCCard_ACOS::WriteSecurityFile(std::uint8_t record, const AcosBlock& key) {
  const OneTransaction transaction{*this};
  // The range is checked on the caller's record number, 0 to 13, before any shift.
  if (record >= kSecurityRecords) Raise(CodedError::InvalidParameter);
  // On the affected revision 12 becomes 11 and 13 becomes 12. The revision is looked up only for
  // these two records, and before the selection, so the security file is still selected when the
  // key is written.
  if (record >= kFirstShiftedKeyRecord && IsBuggedACOS3_KcKt()) --record;
  SelectFile(kSecurityFile);
  WriteRecord(key, record);
}

}  // namespace pcsc1c
