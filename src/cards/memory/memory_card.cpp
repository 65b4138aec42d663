#include "cards/memory/memory_card.h"

#include "cards/memory/mcard_reader_name.h"
#include "cards/memory/omnikey_errors.h"
#include "cards/memory/scm_mcard_errors.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kMemoryCardSource); }

// A library that failed to load, or lacked an entry point, is let go and
// tried again at the next connect: it may have been installed since.
template <class Library>
bool Loaded(Library* library) {
  if (library == nullptr) return false;
  if (library->IsLoaded() || library->Load(nullptr)) return true;
  library->Unload();
  return false;
}

}  // namespace

MemoryCardLibraries MemoryCardLibraries::Installed() {
  return {std::make_unique<COmnikeyLibrary>(), std::make_unique<CSCMMCardLibrary>()};
}

CPCSCCard_Memory::CPCSCCard_Memory(PcscEnv env)
    : CPCSCCard_Memory(env, MemoryCardLibraries::Installed()) {}

// Nothing is loaded yet: a vendor library's code runs in the host's
// process, so only a card in a reader of its family brings it in.
CPCSCCard_Memory::CPCSCCard_Memory(PcscEnv env, MemoryCardLibraries libraries)
    : CPCSCCard(env), omnikey_(std::move(libraries.omnikey)), scm_(std::move(libraries.scm)) {}

// The SCM connection belongs to the library, so it is closed through the
// library before the adapters go.
CPCSCCard_Memory::~CPCSCCard_Memory() {
  DisconnectQuietly();
  omnikey_.reset();
  scm_.reset();
}

void CPCSCCard_Memory::Connect() {
  const ReaderFamily family = Class().family;
  CheckMemoryCardReader(Class(), ReaderName());
  if ((family == ReaderFamily::OMNIKEY && !Loaded(omnikey_.get())) ||
      (family == ReaderFamily::SCM && !Loaded(scm_.get()))) {
    Raise(CodedError::AdditionalDllMissing);
  }
  if (family == ReaderFamily::SCM) {
    ConnectScm();
    return;
  }
  CPCSCCard::Connect();
}

void CPCSCCard_Memory::ConnectScm() {
  // As for any connect, the connection being replaced is closed whatever
  // its disconnect answered.
  try {
    Disconnect();
  } catch (const CPCSCException&) {
  }
  if (ReaderName().empty()) Raise(CodedError::ReaderNameNotSet);
  const std::string reader = MCardReaderName(ReaderName());
  WithLiveContext([&] {
    MCardContext mcardContext = 0;
    std::uint32_t version = 0;
    CheckMCardResult(scm_->MCardInitialize(context(), reader.c_str(), &mcardContext, &version));
    mcardContext_ = mcardContext;
  });
  SCARDHANDLE card = 0;
  std::uint32_t result =
      scm_->MCardConnect(mcardContext_, ScmConnectMode(scmCardType_), scmCardType_, &card);
  if (result == 0) result = ResultCode(AdoptCard(card));
  if (result != 0) {
    DisconnectQuietly();
    CheckMCardResult(result);
  }
  // A library that cannot tell the type leaves it unknown, and the next
  // connect lets the library find it.
  scmCardType_ = 0;
  std::uint32_t length = 1;
  scm_->MCardGetAttrib(handle(), kMCardAttribCardType, &scmCardType_, &length);
}

void CPCSCCard_Memory::Disconnect() {
  if (Connected() && Class().family == ReaderFamily::SCM && scm_) {
    scm_->MCardDisconnect(handle(), static_cast<std::uint32_t>(DisconnectDisposition()));
    ForgetCard();
  }
  if (mcardContext_ != 0) {
    if (scm_) scm_->MCardShutdown(mcardContext_);
    mcardContext_ = 0;
  }
  CPCSCCard::Disconnect();
}

MemoryCardType CPCSCCard_Memory::GetMemoryCardType() const {
  return DetectMemoryCardType(Class().family, Atr(), scmCardType_);
}

}  // namespace pcsc1c
