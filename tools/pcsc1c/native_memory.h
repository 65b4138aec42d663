#pragma once
// --native: the memory manager the host hands to every object, as the 1C
// platform does, and the record of what the module did wrong with it. The
// host is stricter than the platform: every block is tracked, so a string
// that did not come from here, a block freed twice, a host string freed by
// the module and a block nobody freed all fail the run.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bindings/native/native_api.h"

namespace pcsc1c::script {

// Breaches of the Native API's contract, found as they happen (often on the
// module's own side of a call, or on its threads) and reported by the host
// on its own thread: once in the middle of the run, the rest at the end.
class NativeFaults {
 public:
  void Record(std::string fault);
  // The faults recorded since the last call, joined into one message;
  // none when there are none.
  std::optional<std::string> TakeNew();
  // Every fault of the run, in order.
  std::vector<std::string> All() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> faults_;
  std::size_t reported_ = 0;
};

// The module's call that fails because of a fault: not the script's to
// catch, it ends the run.
struct NativeContractError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class NativeMemory final : public native::IMemoryManager {
 public:
  struct Counts {
    std::uint64_t moduleAllocations = 0;
    std::uint64_t freedByHost = 0;    // of the module's blocks, after reading them
    std::uint64_t freedByModule = 0;  // of its own blocks
    std::uint64_t hostBlocks = 0;     // strings the host handed to the module
  };

  explicit NativeMemory(NativeFaults& faults) : faults_(faults) {}
  ~NativeMemory() override;
  NativeMemory(const NativeMemory&) = delete;
  NativeMemory& operator=(const NativeMemory&) = delete;

  bool PCSC1C_ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) override;
  void PCSC1C_ADDIN_API FreeMemory(void** pMemory) override;

  // A NUL-terminated copy of `text` in a block of the host's own, which
  // the module may read but never free.
  native::WCHAR_T* HostString(const std::u16string& text);
  void FreeHostString(native::WCHAR_T* text);

  // A string the module handed over: `units` code units at `text`, which
  // must lie in a live block of the module's. Read, then freed as the
  // platform frees it; none, and a fault recorded, when the block is not
  // one of the module's. `what` names the string for the fault.
  std::optional<std::u16string> TakeString(const native::WCHAR_T* text, std::size_t units,
                                           const char* what);
  // The same for a NUL-terminated string (the names the module returns).
  std::optional<std::u16string> TakeString(const native::WCHAR_T* text, const char* what);

  NativeFaults& faults() { return faults_; }
  Counts counts() const;
  // Every block of the module's still live, as a fault; called when the
  // module's objects are all gone.
  void CheckLeaks();

 private:
  enum class Owner { Module, Host };
  struct Block {
    std::size_t size;
    Owner owner;
    bool freed = false;  // kept out of reuse for a while, see Retire
  };

  // Frees later: the address stays out of reuse for a while, so that a
  // second free of it is still recognised.
  void Retire(std::unordered_map<void*, Block>::iterator block);
  // The live block at `address`, or end().
  std::unordered_map<void*, Block>::iterator Live(const void* address);

  NativeFaults& faults_;
  mutable std::mutex mutex_;  // guards what follows
  // Live blocks, and freed ones not yet given back to the C library.
  std::unordered_map<void*, Block> blocks_;
  std::deque<void*> retired_;  // the freed ones, oldest first
  Counts counts_;
};

}  // namespace pcsc1c::script
