// The COM module as a host calls it for a statement, `Объект.Метод(...);`:
// CallAsProc by ProgID through the registered server. The method runs as the
// function form does, its outputs come back in the SAFEARRAY, a failure is
// the error's own code with the thread's error information set, and an
// unknown method is S_FALSE. Prints one line per check; exits 1 at the
// first that fails.
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "pcsc1c_idl.h"

namespace {

int Fail(const char* check, const std::wstring& expected, const std::wstring& got) {
  std::printf("FAIL %s: expected %ls, got %ls\n", check, expected.c_str(), got.c_str());
  return 1;
}

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Key, data, direction, output: a DES call of the Crypto component.
SAFEARRAY* DesArguments(const wchar_t* key) {
  SAFEARRAYBOUND bound{4, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  const wchar_t* texts[] = {key, L"0123456789ABCDEF"};
  for (LONG i = 0; i < 2; ++i) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(texts[i]);
    SafeArrayPutElement(array, &i, &v);
    VariantClear(&v);
  }
  VARIANT direction;
  VariantInit(&direction);
  V_VT(&direction) = VT_I4;
  V_I4(&direction) = -1;
  LONG index = 2;
  SafeArrayPutElement(array, &index, &direction);
  VARIANT out;
  VariantInit(&out);
  V_VT(&out) = VT_BSTR;
  V_BSTR(&out) = SysAllocString(L"");
  index = 3;
  SafeArrayPutElement(array, &index, &out);
  VariantClear(&out);
  return array;
}

std::wstring Output(SAFEARRAY* array) {
  VARIANT v;
  VariantInit(&v);
  LONG index = 3;
  if (FAILED(SafeArrayGetElement(array, &index, &v)) || V_VT(&v) != VT_BSTR) return L"<not text>";
  std::wstring text(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
  VariantClear(&v);
  return text;
}

int Run() {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"AddIn.Crypto", &clsid)))
    return Fail("ProgID", L"registered", L"none");
  ILanguageExtender* extender = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILanguageExtender,
                                reinterpret_cast<void**>(&extender));
  if (FAILED(hr)) return Fail("CoCreateInstance", L"S_OK", Hex(hr));
  int failed = 0;

  SAFEARRAY* args = DesArguments(L"133457799BBCDFF1");
  hr = extender->CallAsProc(0, &args);
  if (hr != S_OK) failed |= Fail("CallAsProc runs the method", L"S_OK", Hex(hr));
  const std::wstring des = Output(args);
  if (des != L"85E813540F0AB405") failed |= Fail("output written back", L"85E813540F0AB405", des);
  std::printf("ok CallAsProc(Des) wrote %ls\n", des.c_str());
  SafeArrayDestroy(args);

  args = DesArguments(L"not hex");
  hr = extender->CallAsProc(0, &args);
  if (hr != E_FAIL) failed |= Fail("failure code", Hex(E_FAIL), Hex(hr));
  IErrorInfo* info = nullptr;
  std::wstring source = L"<none>";
  std::wstring description = L"<none>";
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetSource(&text)) && text) source.assign(text, SysStringLen(text));
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text)
      description.assign(text, SysStringLen(text));
    SysFreeString(text);
    info->Release();
  }
  if (source != L"Hex2Bin") failed |= Fail("error source", L"Hex2Bin", source);
  if (description.empty() || description == L"<none>") {
    failed |= Fail("error description", L"a text", description);
  }
  std::printf("ok CallAsProc failure %ls [%ls]\n", description.c_str(), source.c_str());
  SafeArrayDestroy(args);

  hr = extender->CallAsProc(99, nullptr);
  if (hr != S_FALSE) failed |= Fail("unknown method", L"S_FALSE", Hex(hr));
  extender->Release();
  if (failed == 0) std::printf("all checks passed\n");
  return failed;
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr))) return Fail("CoInitialize", L"S_OK", L"failed");
  const int rc = Run();
  CoUninitialize();
  return rc;
}
