#include <windows.h>

#include <atomic>

#include "errors/exceptions.h"
#include "errors/system_errors.h"
#include "monitor/notify_window.h"

namespace pcsc1c {

namespace {

constexpr wchar_t kClassName[] = L"PCSC1C_NotifyWindow";
// Messages from here up are the library's own, posted with a record that
// the window owns once the post succeeds; those below are the system's.
constexpr UINT kFirstPrivateMessage = WM_APP;
constexpr UINT kLastPrivateMessage = 0xBFFF;
constexpr DWORD kPopupStyle = WS_POPUP;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

bool IsPrivate(UINT message) {
  return message >= kFirstPrivateMessage && message <= kLastPrivateMessage;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registered on first use, once per load of the module; a failure is
// retried by the next window. The system keeps a module's classes after the
// host unloads it, so a class found already there is an earlier load's,
// whose window procedure is gone: it is replaced.
bool RegisterWindowClass() {
  static std::atomic<bool> registered{false};
  if (registered.load()) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProcedure;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0) {
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    UnregisterClassW(kClassName, wc.hInstance);
    if (RegisterClassExW(&wc) == 0) return false;
  }
  registered.store(true);
  return true;
}

}  // namespace

struct WindowSlot {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> alive{false};
  std::thread::id owner;
  // The record of the send in progress, which stays its sender's.
  const EventRecord* sending = nullptr;
};

// Reached through the window procedure; the handlers live in the class.
class NotifyWindowAccess {
 public:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CSimpleNotifyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    const std::shared_ptr<WindowSlot> slot = self->Slot();
    const bool isRecord = IsPrivate(message) && lParam != 0;
    const auto* record = isRecord ? reinterpret_cast<const EventRecord*>(lParam) : nullptr;
    // A posted record is destroyed once handled, whatever its kind; a sent
    // one goes back to its sender.
    const bool owned = record != nullptr && (!slot || slot->sending != record);
    std::intptr_t result = 0;
    bool handled = false;
    try {
      handled = self->HandleMessage(message, record, result);
    } catch (...) {
      // A failing handler must not unwind through the system's dispatch.
      handled = true;
    }
    if (owned) delete record;
    if (handled) return static_cast<LRESULT>(result);
    // As a default window procedure does, but through Destroy, which
    // leaves the object knowing the window is gone.
    if (message == WM_CLOSE) {
      self->Destroy();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return NotifyWindowAccess::Procedure(window, message, wParam, lParam);
}

}  // namespace

CSimpleNotifyWindow::~CSimpleNotifyWindow() {
  if (Exists()) Destroy();
}

std::shared_ptr<WindowSlot> CSimpleNotifyWindow::Slot() const {
  std::lock_guard guard(lock_);
  return slot_;
}

void CSimpleNotifyWindow::Create(const char16_t* source) {
  if (Exists()) Destroy();
  std::shared_ptr<WindowSlot> slot;
  try {
    slot = std::make_shared<WindowSlot>();
  } catch (const std::bad_alloc&) {
    throw CSystemException(kErrorNotEnoughMemory, source);
  }
  slot->owner = std::this_thread::get_id();
  {
    std::lock_guard guard(lock_);
    slot_ = slot;
  }
  HWND window = nullptr;
  if (RegisterWindowClass()) {
    window = CreateWindowExW(0, kClassName, nullptr, kPopupStyle, 0, 0, 0, 0, nullptr, nullptr,
                             ThisModule(), this);
  }
  if (window == nullptr) {
    const std::uint32_t error = LastSystemError();
    std::lock_guard guard(lock_);
    slot_.reset();
    throw CSystemException(error, source);
  }
  slot->window.store(window);
  slot->alive.store(true);
}

bool CSimpleNotifyWindow::Exists() const {
  const std::shared_ptr<WindowSlot> slot = Slot();
  return slot && slot->alive.load();
}

std::thread::id CSimpleNotifyWindow::OwnerThread() const {
  const std::shared_ptr<WindowSlot> slot = Slot();
  return slot ? slot->owner : std::thread::id();
}

bool CSimpleNotifyWindow::Post(std::uint32_t message, std::unique_ptr<EventRecord>& record) {
  if (DirectDelivery()) return PostDirect(message, record);
  const std::shared_ptr<WindowSlot> slot = Slot();
  if (!slot || !slot->alive.load()) return false;
  // Only the library's own messages carry a record the window can own.
  if (record != nullptr && !IsPrivate(message)) return false;
  if (!PostMessageW(slot->window.load(), message, 0, reinterpret_cast<LPARAM>(record.get()))) {
    return false;
  }
  record.release();
  return true;
}

bool CSimpleNotifyWindow::RequestClose() {
  std::unique_ptr<EventRecord> none;
  return Post(kCloseMessage, none);
}

std::intptr_t CSimpleNotifyWindow::Send(std::uint32_t message, const EventRecord* record) {
  const std::shared_ptr<WindowSlot> slot = Slot();
  if (!slot || !slot->alive.load()) return 0;
  // A send across threads would wait for the owner to pump, which it never
  // does where delivery is direct.
  if (DirectDelivery()) {
    std::intptr_t handled = 0;
    HandleMessage(message, record, handled);
    return handled;
  }
  const EventRecord* outer = slot->sending;
  slot->sending = record;
  const LRESULT result =
      SendMessageW(slot->window.load(), message, 0, reinterpret_cast<LPARAM>(record));
  slot->sending = outer;
  return static_cast<std::intptr_t>(result);
}

bool CSimpleNotifyWindow::Destroy() {
  const std::shared_ptr<WindowSlot> slot = Slot();
  if (!slot || !slot->alive.load()) return false;
  const HWND window = slot->window.load();
  // What is still queued for the window is never dispatched; its records
  // are reclaimed here.
  MSG queued;
  while (PeekMessageW(&queued, window, kFirstPrivateMessage, kLastPrivateMessage, PM_REMOVE)) {
    delete reinterpret_cast<EventRecord*>(queued.lParam);
  }
  slot->alive.store(false);
  const bool destroyed = DestroyWindow(window) != 0;
  OnFinalMessage();
  std::lock_guard guard(lock_);
  if (slot_ == slot) slot_.reset();
  return destroyed;
}

// The record stays the caller's, as with a send.
void CSimpleNotifyWindow::Dispatch(std::uint32_t message, const EventRecord* record) {
  Send(message, record);
}

bool CSimpleNotifyWindow::HandleMessage(std::uint32_t, const EventRecord*, std::intptr_t&) {
  return false;
}

int PumpThreadMessages(std::uint32_t timeoutMs) {
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && timeoutMs != 0) {
    MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  int dispatched = 0;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++dispatched;
  }
  return dispatched;
}

}  // namespace pcsc1c
