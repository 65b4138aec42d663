#pragma once
// Stand-ins for the two vendor libraries that record every call with its
// arguments and keep a card image of their own. The SCM stand-in opens the
// card through the fake manager, as the real library opens it through
// PC/SC, so its handle works for the connection's own calls.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cards/memory/memory_card.h"
#include "fake_pcsc.h"

namespace pcsc1c::testing {

// Both vendor libraries at once; a test has one at a time.
class FakeVendor {
 public:
  explicit FakeVendor(FakePcsc& pcsc);
  ~FakeVendor();

  // Adapters over the stand-in functions; `missing` leaves that entry point
  // out, as an incomplete library would.
  std::unique_ptr<COmnikeyLibrary> Omnikey(const char* missing = nullptr);
  std::unique_ptr<CSCMMCardLibrary> Scm(const char* missing = nullptr);
  MemoryCardLibraries Libraries() { return {Omnikey(), Scm()}; }

  // The next calls of `function` (its name without the library prefix:
  // "2WBPReadData", "MCardVerifyPIN") answer `result` without doing anything.
  void Fail(const std::string& function, std::uint32_t result, int times = 1);

  // Every call, e.g. "2WBPReadData 252 @0" or "MCardConnect mode 1 type 6".
  std::vector<std::string> calls;
  // Card handles the calls were given, one per call that takes one.
  std::vector<SCARDHANDLE> handles;
  // The card image: data bytes and, per byte, whether it is protected.
  Bytes memory = Bytes(1024);
  std::vector<bool> protectedBytes = std::vector<bool>(1024);
  // The count of bytes the next MCardReadMemory or MCardWriteMemory reports
  // it moved, as a library does that stops short (or counts wrong); only
  // that many are moved. Unset: all of them.
  std::optional<std::uint32_t> scmDone;
  // What MCardGetAttrib reports, and whether it answers at all.
  std::uint8_t scmCardType = 6;
  bool scmAttribAnswers = true;
  std::string scmReader;  // the reader name MCardInitialize was given
  int openScmContexts = 0;

  // A library that answers anything: asked on every call once the queued
  // failures are spent, and on the call's results once it has done its work.
  class Spoiler {
   public:
    virtual ~Spoiler() = default;
    // A result the call gives instead of doing its work; 0 lets it work.
    virtual std::uint32_t Refuse(const std::string& function) = 0;
    // The bytes the call hands back (data, status bytes, a flag) and its
    // in/out count, null where it has none, to be changed at will.
    virtual void Spoil(const std::string& function, std::span<std::uint8_t> out,
                       std::uint32_t* length) = 0;
  };
  Spoiler* spoiler = nullptr;

  // The stand-in functions reach the vendor of the running test.
  static FakeVendor* current;

  // The implementation side of the stand-ins.
  std::uint32_t Enter(const std::string& function, std::string call, SCARDHANDLE card);
  void Spoil(const std::string& function, std::span<std::uint8_t> out,
             std::uint32_t* length = nullptr) {
    if (spoiler) spoiler->Spoil(function, out, length);
  }
  std::uint32_t ScmConnect(SCARDHANDLE* card);
  void ScmDisconnect(SCARDHANDLE card, std::uint32_t disposition);
  SCARDCONTEXT scardContext = 0;

 private:
  FakePcsc& pcsc_;
  std::map<std::string, std::deque<std::uint32_t>> failures_;
};

}  // namespace pcsc1c::testing
