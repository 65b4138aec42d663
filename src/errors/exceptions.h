#pragma once
// Every failure below a host-facing entry is raised as one of these, by
// value, with its description already in the raising thread's language.
#include <cstdint>
#include <string>

#include "errors/catalogue.h"
#include "errors/hresult.h"
#include "errors/system_errors.h"

namespace pcsc1c {

class ICOMSrvException {
 public:
  virtual HRESULT GetCode() const = 0;
  virtual std::u16string GetDescription() const = 0;
  virtual std::u16string GetSource() const = 0;

 protected:
  ~ICOMSrvException() = default;
};

class CSrvExceptionBase : public ICOMSrvException {
 public:
  CSrvExceptionBase(HRESULT code, std::u16string source, std::u16string description);
  virtual ~CSrvExceptionBase() = default;

  HRESULT GetCode() const override { return code_; }
  std::u16string GetDescription() const override { return description_; }
  std::u16string GetSource() const override { return source_; }

 protected:
  void SetDescription(std::u16string description) { description_ = std::move(description); }

 private:
  std::u16string source_;
  std::u16string description_;
  HRESULT code_;
};

// A library error with a catalogue code; the result code is always E_FAIL.
class CCodedException : public CSrvExceptionBase {
 public:
  CCodedException(CodedError code, std::u16string source)
      : CCodedException(static_cast<std::int32_t>(code), std::move(source)) {}
  // Any number: those outside the catalogue read "Unknown error N".
  CCodedException(std::int32_t libraryCode, std::u16string source);

  // Catalogue text of `libraryCode` in the thread's language; remembers the code.
  virtual std::u16string GetCodedMessage(std::int32_t libraryCode);
  std::int32_t GetLibraryCode() const { return libraryCode_; }

 private:
  std::int32_t libraryCode_;
};

class CSystemException : public CSrvExceptionBase {
 public:
  struct ResultCode {};
  // System error number form: Windows error numbers (system_errors.h) below
  // 0x10000 are wrapped as 0x8007xxxx.
  CSystemException(std::int64_t systemError, std::u16string source);
  // Result code form: used unchanged.
  CSystemException(ResultCode, HRESULT code, std::u16string source);

  static HRESULT FromSystemError(std::int64_t systemError);
};

class CPCSCException : public CSystemException {
 public:
  explicit CPCSCException(std::int64_t pcscResult);
};

// A framework failure that carries only a result code; the host sees it
// with no source and the description "AtlException".
class CAtlException {
 public:
  explicit CAtlException(HRESULT code) : code_(code) {}
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

}  // namespace pcsc1c
