#pragma once
// A connected contact memory card. Only the readers whose memory-card
// commands are known are accepted: ACS readers take pseudo-APDUs, OMNIKEY
// readers go through the OMNIKEY synchronous-card library on the ordinary
// connection, SCM readers through the SCM MCard library, which opens the
// connection itself. The object owns both library adapters for its whole
// life but loads a library only when it connects to a reader of that
// library's family, so a library missing on this machine only matters then,
// and no vendor code runs in the host for the other readers.
#include <cstdint>
#include <memory>
#include <span>

#include "cards/memory/memory_card_type.h"
#include "cards/memory/memory_reader.h"
#include "cards/memory/memory_transport.h"
#include "cards/memory/omnikey_library.h"
#include "cards/memory/scm_mcard_library.h"
#include "common/wipe.h"
#include "pcsc/card.h"

namespace pcsc1c {

// The adapters a card object keeps and loads when a reader of their family
// is connected; null leaves that family without its library.
struct MemoryCardLibraries {
  std::unique_ptr<COmnikeyLibrary> omnikey;
  std::unique_ptr<CSCMMCardLibrary> scm;
  // The libraries on disk.
  static MemoryCardLibraries Installed();
};

class CPCSCCard_Memory : public CPCSCCard {
 public:
  explicit CPCSCCard_Memory(PcscEnv env);
  // Keeps the given adapters, loading none of them yet.
  CPCSCCard_Memory(PcscEnv env, MemoryCardLibraries libraries);
  ~CPCSCCard_Memory() override;

  void Connect() override;
  void Disconnect() override;

  // Needs no connection: OMNIKEY readers tell the type by the card's ATR,
  // SCM readers by the type the library reported (or the preset one), ACS
  // readers not at all.
  MemoryCardType GetMemoryCardType() const;

  // Whether the library is loaded now, with every entry point.
  bool HasOmnikeyLibrary() const { return omnikey_ != nullptr && omnikey_->IsLoaded(); }
  bool HasScmLibrary() const { return scm_ != nullptr && scm_->IsLoaded(); }

 protected:
  // The SCM card type handed to MCardConnect: a family presets its own.
  void PresetScmCardType(std::uint8_t type) { scmCardType_ = type; }
  std::uint8_t ScmCardType() const { return scmCardType_; }

 private:
  // The transports of the card families reach the card through it.
  friend class MemoryTransport;

  // The adapter of a connected card's family; Connect has made sure it is
  // there.
  COmnikeyLibrary& Omnikey() const { return *omnikey_; }
  CSCMMCardLibrary& Scm() const { return *scm_; }

  void ConnectScm();

  std::unique_ptr<COmnikeyLibrary> omnikey_;
  std::unique_ptr<CSCMMCardLibrary> scm_;
  std::uint8_t scmCardType_ = 0;
  MCardContext mcardContext_ = 0;
};

}  // namespace pcsc1c
