#pragma once
// The add-in frame every working component shares: reference counting,
// IInitDone, and ILanguageExtender answered from the component's name
// tables, with every failure turned into host error information.
#include <cstdint>
#include <span>
#include <string>

#include "addin/args.h"
#include "addin/component_names.h"
#include "addin/component_object.h"
#include "addin/string_table.h"

namespace pcsc1c {

struct ComponentInfo {
  const char16_t* extensionName;  // also the source of argument errors
  NameTable methods;
  NameTable props;
  Guid iid;  // the component's own interface, reported with its errors

  constexpr ComponentInfo(const ComponentNames& names, const Guid& ownIid)
      : extensionName(names.extensionName),
        methods(names.methods),
        props(names.props),
        iid(ownIid) {}
};

class CComponentBase : public CComponentObject, public ISecretParams {
 public:
  explicit CComponentBase(const ComponentInfo& info) : CComponentObject(info.iid), info_(info) {}

  const ComponentInfo& info() const { return info_; }

  // One identity for all three interfaces.
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override { return CComponentObject::AddRef(); }
  std::uint32_t Release() override { return CComponentObject::Release(); }

  // IInitDone
  HRESULT Init(IUnknownLike* connection) override;
  HRESULT Done() override;
  HRESULT GetInfo(ParamArray info) override;

  // ILanguageExtender
  HRESULT RegisterExtensionAs(std::u16string* extensionName) override;
  HRESULT GetNProps(std::int32_t* count) override;
  HRESULT FindProp(const std::u16string& name, std::int32_t* number) override;
  HRESULT GetPropName(std::int32_t number, std::int32_t alias, std::u16string* name) override;
  HRESULT GetPropVal(std::int32_t number, HostValue* value) override;
  HRESULT SetPropVal(std::int32_t number, const HostValue& value) override;
  HRESULT IsPropReadable(std::int32_t number, std::int32_t* readable) override;
  HRESULT IsPropWritable(std::int32_t number, std::int32_t* writable) override;
  HRESULT GetNMethods(std::int32_t* count) override;
  HRESULT FindMethod(const std::u16string& name, std::int32_t* number) override;
  HRESULT GetMethodName(std::int32_t number, std::int32_t alias, std::u16string* name) override;
  HRESULT GetNParams(std::int32_t method, std::int32_t* count) override;
  HRESULT GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) override;
  HRESULT HasRetVal(std::int32_t method, std::int32_t* hasRetVal) override;
  HRESULT CallAsProc(std::int32_t method, ParamArray params) override;
  HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) override;

  // ISecretParams
  HRESULT IsParamSecret(std::int32_t method, std::int32_t param, std::int32_t* secret) override;

 protected:
  // Hooks for the event-raising components; the defaults keep nothing.
  virtual void OnInit(IUnknownLike* /*connection*/) {}
  virtual void OnDone() {}

  // Table access, supplied by CTableComponent.
  virtual bool HasMethod(std::int32_t method) const = 0;
  virtual std::int32_t ParamCount(std::int32_t method) const = 0;
  virtual void Invoke(std::int32_t method, Args& args) = 0;
  virtual bool ParamSecret(std::int32_t method, std::int32_t param) const = 0;
  virtual bool HasProp(std::int32_t number) const = 0;
  virtual bool PropReadable(std::int32_t number) const = 0;
  virtual bool PropWritable(std::int32_t number) const = 0;
  // Return false for a property that cannot be read or written.
  virtual bool ReadProp(std::int32_t number, HostValue& value) = 0;
  virtual bool WriteProp(std::int32_t number, const HostValue& value) = 0;

 private:
  const ComponentInfo& info_;
};

// Method and property tables as data. The English name is kept beside the
// handler so that tests can check every row against the string table.
template <class Self>
struct MethodDef {
  std::int32_t number;
  const char16_t* english;
  std::int32_t params;
  void (Self::*handler)(Args&);
  // Bit i marks argument i as a secret, in or out (SecretParams below).
  std::uint32_t secretParams = 0;
};

// The mask of a row whose arguments `params...` carry keys or access codes.
template <class... Index>
constexpr std::uint32_t SecretParams(Index... params) {
  return ((std::uint32_t{1} << params) | ... | 0u);
}

// What the reference tells of a method beyond its dispatch row, kept beside
// the rows so that a method cannot be added without it. `params` lists the
// parameters in order, "; " between them, each as "in|out|in out TYPE
// Name(what it must hold)"; `sets` names what the call leaves behind besides
// its outputs (Response, StatusWord, ...); `errors` the library codes it can
// raise, ", " between them.
struct MethodDoc {
  const char16_t* english;
  const char* params;
  const char* sets;
  const char* errors;
};

// What the reference tells of a property: the value it holds.
struct PropDoc {
  const char16_t* english;
  const char* value;
};

template <class Self>
struct PropDef {
  std::int32_t number;
  const char16_t* english;
  HostValue (Self::*getter)();                   // null: not readable
  void (Self::*setter)(const HostValue& value);  // null: not writable
};

template <class Self>
class CTableComponent : public CComponentBase {
 public:
  using Method = MethodDef<Self>;
  using Prop = PropDef<Self>;
  using CComponentBase::CComponentBase;

 protected:
  bool HasMethod(std::int32_t m) const override { return FindRow(Self::kMethods, m) != nullptr; }
  std::int32_t ParamCount(std::int32_t m) const override {
    const Method* row = FindRow(Self::kMethods, m);
    return row ? row->params : 0;
  }
  void Invoke(std::int32_t m, Args& args) override {
    (static_cast<Self*>(this)->*FindRow(Self::kMethods, m)->handler)(args);
  }
  bool ParamSecret(std::int32_t m, std::int32_t param) const override {
    const Method* row = FindRow(Self::kMethods, m);
    return row && param >= 0 && param < 32 && ((row->secretParams >> param) & 1u) != 0;
  }
  bool HasProp(std::int32_t n) const override { return FindRow(Props(), n) != nullptr; }
  bool PropReadable(std::int32_t n) const override {
    const Prop* row = FindRow(Props(), n);
    return row && row->getter;
  }
  bool PropWritable(std::int32_t n) const override {
    const Prop* row = FindRow(Props(), n);
    return row && row->setter;
  }
  bool ReadProp(std::int32_t n, HostValue& value) override {
    const Prop* row = FindRow(Props(), n);
    if (!row || !row->getter) return false;
    value = (static_cast<Self*>(this)->*row->getter)();
    return true;
  }
  bool WriteProp(std::int32_t n, const HostValue& value) override {
    const Prop* row = FindRow(Props(), n);
    if (!row || !row->setter) return false;
    (static_cast<Self*>(this)->*row->setter)(value);
    return true;
  }

 private:
  static std::span<const Prop> Props() {
    if constexpr (requires { Self::kProps; }) {
      return Self::kProps;
    } else {
      return {};
    }
  }
  // Rows are stored in number order, so the number is the index; the check
  // guards against a table that was not.
  template <class Row>
  static const Row* FindRow(std::span<const Row> rows, std::int32_t number) {
    if (number < 0 || static_cast<std::size_t>(number) >= rows.size()) return nullptr;
    const Row& row = rows[static_cast<std::size_t>(number)];
    return row.number == number ? &row : nullptr;
  }
};

}  // namespace pcsc1c
