#include "addin/component_base.h"

#include "addin/failure.h"

namespace pcsc1c {

HRESULT CComponentBase::QueryInterface(const Guid& iid, void** out) {
  if (out != nullptr && iid == kIID_ISecretParams) {
    *out = static_cast<ISecretParams*>(this);
    AddRef();
    return kOk;
  }
  return CComponentObject::QueryInterface(iid, out);
}

HRESULT CComponentBase::IsParamSecret(std::int32_t method, std::int32_t param,
                                      std::int32_t* secret) {
  if (secret == nullptr) return kPointer;
  *secret = 0;
  if (!HasMethod(method)) return kFalse;
  *secret = ParamSecret(method, param) ? 1 : 0;
  return kOk;
}

HRESULT CComponentBase::Init(IUnknownLike* connection) {
  return GuardedCall(info_.iid, [&] {
    OnInit(connection);
    return kOk;
  });
}

HRESULT CComponentBase::Done() {
  return GuardedCall(info_.iid, [&] {
    OnDone();
    return kOk;
  });
}

HRESULT CComponentBase::GetInfo(ParamArray info) {
  if (info.empty()) return kInvalidArg;
  info[0] = HostValue(std::int32_t{2000});
  return kOk;
}

HRESULT CComponentBase::RegisterExtensionAs(std::u16string* extensionName) {
  if (extensionName == nullptr) return kPointer;
  return GuardedCall(info_.iid, [&] {
    *extensionName = info_.extensionName;
    return kOk;
  });
}

HRESULT CComponentBase::GetNProps(std::int32_t* count) {
  if (count == nullptr) return kPointer;
  *count = info_.props.count;
  return kOk;
}

HRESULT CComponentBase::FindProp(const std::u16string& name, std::int32_t* number) {
  if (number == nullptr) return kPointer;
  *number = info_.props.Find(name);
  return info_.props.count == 0 ? kFalse : kOk;
}

HRESULT CComponentBase::GetPropName(std::int32_t number, std::int32_t alias, std::u16string* name) {
  if (name == nullptr) return kPointer;
  if (info_.props.count == 0) return kFalse;
  return GuardedCall(info_.iid, [&] {
    if (number < 0 || number >= info_.props.count || (alias != 0 && alias != 1)) {
      name->clear();
      return kFalse;
    }
    *name = info_.props.Name(number, alias);
    return kOk;
  });
}

HRESULT CComponentBase::GetPropVal(std::int32_t number, HostValue* value) {
  if (value == nullptr) return kPointer;
  return GuardedCall(info_.iid, [&] { return ReadProp(number, *value) ? kOk : kFalse; });
}

HRESULT CComponentBase::SetPropVal(std::int32_t number, const HostValue& value) {
  return GuardedCall(info_.iid, [&] { return WriteProp(number, value) ? kOk : kFalse; });
}

HRESULT CComponentBase::IsPropReadable(std::int32_t number, std::int32_t* readable) {
  if (readable == nullptr) return kPointer;
  if (info_.props.count == 0) {
    *readable = 0;
    return kOk;
  }
  if (!HasProp(number)) return kFalse;
  *readable = PropReadable(number) ? 1 : 0;
  return kOk;
}

HRESULT CComponentBase::IsPropWritable(std::int32_t number, std::int32_t* writable) {
  if (writable == nullptr) return kPointer;
  if (info_.props.count == 0) {
    *writable = 0;
    return kOk;
  }
  if (!HasProp(number)) return kFalse;
  *writable = PropWritable(number) ? 1 : 0;
  return kOk;
}

HRESULT CComponentBase::GetNMethods(std::int32_t* count) {
  if (count == nullptr) return kPointer;
  *count = info_.methods.count;
  return kOk;
}

HRESULT CComponentBase::FindMethod(const std::u16string& name, std::int32_t* number) {
  if (number == nullptr) return kPointer;
  *number = info_.methods.Find(name);
  return kOk;
}

HRESULT CComponentBase::GetMethodName(std::int32_t number, std::int32_t alias,
                                      std::u16string* name) {
  if (name == nullptr) return kPointer;
  return GuardedCall(info_.iid, [&] {
    if (number < 0 || number >= info_.methods.count || (alias != 0 && alias != 1)) {
      name->clear();
      return kFalse;
    }
    *name = info_.methods.Name(number, alias);
    return kOk;
  });
}

HRESULT CComponentBase::GetNParams(std::int32_t method, std::int32_t* count) {
  if (count == nullptr) return kPointer;
  if (!HasMethod(method)) {
    *count = 0;
    return kFalse;
  }
  *count = ParamCount(method);
  return kOk;
}

HRESULT CComponentBase::GetParamDefValue(std::int32_t method, std::int32_t /*param*/,
                                         HostValue* value) {
  if (value == nullptr) return kPointer;
  *value = HostValue();
  return HasMethod(method) ? kOk : kFalse;
}

HRESULT CComponentBase::HasRetVal(std::int32_t /*method*/, std::int32_t* hasRetVal) {
  if (hasRetVal == nullptr) return kPointer;
  *hasRetVal = 1;
  return kOk;
}

// A host may call any method as a statement: it runs as the function does
// and its result is dropped. With no result to carry the error code, a
// failure answers the code itself.
HRESULT CComponentBase::CallAsProc(std::int32_t method, ParamArray params) {
  if (!HasMethod(method)) return kFalse;
  try {
    Args args(params, info_.extensionName);
    Invoke(method, args);
    return kOk;
  } catch (...) {
    return PublishCurrentFailure(info_.iid);
  }
}

HRESULT CComponentBase::CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) {
  if (!HasMethod(method)) return kFalse;
  if (result == nullptr) return kPointer;
  try {
    Args args(params, info_.extensionName);
    Invoke(method, args);
    *result = args.Result();
    return kOk;
  } catch (...) {
    // Outputs written before the failure stay written.
    *result = HostValue(PublishCurrentFailure(info_.iid));
    return kFalse;
  }
}

}  // namespace pcsc1c
