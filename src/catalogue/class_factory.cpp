/*
 * Hands out class factories and creates components through them, in the manner of COM. A ProgID or
 * class id is looked up in the class table, FactoryFor supplies the one factory kept for that row,
 * and its CreateInstance builds the object and asks it for the wanted interface. Failures come
 * back as HRESULT codes, with the out pointer set to null first. The module lock count, which
 * LockServer moves, decides whether the module can be unloaded.
 */
#include "catalogue/class_factory.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "addin/failure.h"
#include "addin/module_lock.h"
#include "catalogue/class_table.h"

namespace pcsc1c {

namespace {

class ClassFactory final : public IClassFactoryLike {
 public:
  explicit ClassFactory(const ClassEntry& entry) : entry_(entry) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    if (iid == kIID_IUnknown || iid == kIID_IClassFactory) {
      *out = static_cast<IClassFactoryLike*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  // Factories live as long as the module.
  std::uint32_t AddRef() override { return 2; }
  // The counts are constants and nothing is ever deleted here; the table in FactoryFor owns the
  // factories, so an unbalanced Release does no harm.
  std::uint32_t Release() override { return 1; }

  HRESULT CreateInstance(IUnknownLike* outer, const Guid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    // Components are never aggregated by the hosts this module serves.
    if (outer != nullptr) return kNoAggregation;
    if (entry_.create == nullptr) return kClassNotAvailable;
    IUnknownLike* object = nullptr;
    // The create function raises on failure, and the guard turns that into an HRESULT so that no
    // exception crosses the interface.
    const HRESULT created = GuardedCall(entry_.iid, [&] {
      object = entry_.create();
      return kOk;
    });
    if (created < 0) return created;
    const HRESULT hr = object->QueryInterface(iid, out);
    // Gives up the reference the object was created with. After a successful query the caller's
    // reference is the only one left; after a failed one this frees the object.
    object->Release();
    return hr;
  }

  HRESULT LockServer(bool lock) override {
    if (lock) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return kOk;
  }

 private:
  const ClassEntry& entry_;
};

std::mutex gFactoriesLock;

ClassFactory* FactoryFor(const ClassEntry& entry) {
  static std::vector<std::unique_ptr<ClassFactory>> factories(ClassTable().size());
  std::lock_guard guard(gFactoriesLock);
  // The slot is the entry's position in the table, found by pointer subtraction, so the entry must
  // be the table's own row and never a copy.
  auto& slot = factories[static_cast<std::size_t>(&entry - ClassTable().data())];
  if (!slot) slot = std::make_unique<ClassFactory>(entry);
  return slot.get();
}

}  // namespace

HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  const ClassEntry* entry = FindClassById(clsid);
  if (entry == nullptr) return kClassNotAvailable;
  try {
    return FactoryFor(*entry)->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

HRESULT CreateComponent(std::u16string_view progId, const Guid& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  const ClassEntry* entry = FindClassByProgId(progId);
  if (entry == nullptr) return kClassNotAvailable;
  void* factory = nullptr;
  const HRESULT hr = GetClassObject(entry->clsid, kIID_IClassFactory, &factory);
  if (hr < 0) return hr;
  // The factory pointer is not released, which is harmless as its count is constant.
  return static_cast<IClassFactoryLike*>(factory)->CreateInstance(nullptr, iid, out);
}

HRESULT CanUnloadNow() { return ModuleLockCount() == 0 ? kOk : kFalse; }

}  // namespace pcsc1c
