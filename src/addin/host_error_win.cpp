/*
 * Carries host error records to and from COM's per-thread error object. Publishing first offers
 * the record to the thread's innermost capture and builds a COM error object only when none takes
 * it. Taking reads the fields back out of the object the thread holds, which COM clears as it
 * hands it over.
 */
#include <windows.h>

#include <new>

#include "addin/host_error.h"

namespace pcsc1c {

namespace {

// A BSTR of a text; null for an absent one. Raises bad_alloc when the
// system has no memory for the copy.
BSTR Copy(const std::u16string* text) {
  if (text == nullptr) return nullptr;
  // The explicit length keeps embedded zeros, and an empty text gives a zero-length BSTR rather
  // than null.
  BSTR out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text->data()),
                               static_cast<UINT>(text->size()));
  if (out == nullptr) throw std::bad_alloc();
  return out;
}

std::u16string Take(BSTR text) {
  std::u16string out;
  if (text != nullptr) out.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return out;
}

}  // namespace

// The thread's COM error information, which the host reads with
// GetErrorInfo after the call returns.
void SetHostErrorInfo(const std::u16string* source, const std::u16string* description,
                      const Guid& iid) {
  if (CaptureHostErrorInfo(source, description, iid)) return;
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || create == nullptr) return;
  BSTR descriptionText = nullptr;
  BSTR sourceText = nullptr;
  try {
    descriptionText = Copy(description);
    sourceText = Copy(source);
  } catch (const std::bad_alloc&) {
    // If copying the source failed, the description is already allocated; if the description
    // itself failed it is still null, which SysFreeString ignores.
    SysFreeString(descriptionText);
    create->Release();
    throw;
  }
  GUID guid;
  static_assert(sizeof guid == sizeof iid);
  CopyMemory(&guid, &iid, sizeof guid);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->SetDescription(descriptionText)) &&
      SUCCEEDED(create->SetSource(sourceText)) && SUCCEEDED(create->SetGUID(guid)) &&
      SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    // SetErrorInfo took a reference of its own, so this one is dropped.
    info->Release();
  }
  SysFreeString(descriptionText);
  SysFreeString(sourceText);
  create->Release();
}

std::optional<HostErrorRecord> TakeHostErrorInfo() {
  IErrorInfo* info = nullptr;
  // A thread without an error gives S_FALSE, which is a success code, hence the comparison with
  // S_OK instead of FAILED.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return std::nullopt;
  HostErrorRecord record;
  BSTR text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text))) record.description = Take(text);
  text = nullptr;
  if (SUCCEEDED(info->GetSource(&text))) record.source = Take(text);
  GUID guid{};
  if (SUCCEEDED(info->GetGUID(&guid))) CopyMemory(&record.iid, &guid, sizeof guid);
  info->Release();
  return record;
}

}  // namespace pcsc1c
