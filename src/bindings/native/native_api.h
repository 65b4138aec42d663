#pragma once
// The 1C:Enterprise Native API as the platform calls it: the module's five
// exported functions, the value structure, the memory manager, the
// platform's connection object and the object interface, in vtable order.
//
// On Linux the platform and the module are both built with the Itanium C++
// ABI, so plain C++ classes with virtual destructors lay out as the platform
// expects. The Windows platform is built with MSVC, whose vtables open with
// a single destructor slot where g++ puts two, and whose 32-bit interface
// methods are __stdcall: there each base opens with one placeholder slot
// instead of a destructor, so a method sits where an MSVC caller looks for
// it. Nobody calls that slot: the platform ends an object through
// DestroyObject, and we never delete the platform's objects.
#include <cstddef>
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#define PCSC1C_ADDIN_API __stdcall
// One slot, where MSVC keeps its scalar deleting destructor.
#define PCSC1C_NATIVE_FIRST_SLOT(Name) \
  virtual void PCSC1C_ADDIN_API MsvcDestructorSlot() {}
#else
#define PCSC1C_ADDIN_API
#define PCSC1C_NATIVE_FIRST_SLOT(Name) virtual ~Name() = default;
#endif

namespace pcsc1c::native {

// The platform's 16-bit UTF-16 code unit on every target.
using WCHAR_T = char16_t;
using TYPEVAR = std::uint16_t;

// Kinds of tVariant::vt.
enum ENUMVAR : TYPEVAR {
  VTYPE_EMPTY = 0,
  VTYPE_NULL = 1,
  VTYPE_I2 = 2,
  VTYPE_I4 = 3,
  VTYPE_R4 = 4,
  VTYPE_R8 = 5,
  VTYPE_DATE = 6,
  VTYPE_TM = 7,
  VTYPE_PSTR = 8,
  VTYPE_INTERFACE = 9,
  VTYPE_ERROR = 10,
  VTYPE_BOOL = 11,
  VTYPE_VARIANT = 12,
  VTYPE_I1 = 13,
  VTYPE_UI1 = 14,
  VTYPE_UI2 = 15,
  VTYPE_UI4 = 16,
  VTYPE_I8 = 17,
  VTYPE_UI8 = 18,
  VTYPE_INT = 19,
  VTYPE_UINT = 20,
  VTYPE_HRESULT = 21,
  VTYPE_PWSTR = 22,
  VTYPE_BLOB = 23,
  VTYPE_CLSID = 24,
  VTYPE_VECTOR = 0x1000,
  VTYPE_ARRAY = 0x2000,
  VTYPE_BYREF = 0x4000,
  VTYPE_TYPEMASK = 0x0FFF,
};

// The platform's value. The payload is one union of every kind it knows;
// its widest member, the C library's struct tm, sets the size, which is
// why the structure differs between Linux and Windows.
struct tVariant {
  union Payload {
    std::int8_t i8Val;
    std::int16_t shortVal;
    std::int32_t lVal;
    int intVal;
    unsigned int uintVal;
    std::int64_t llVal;
    std::uint8_t ui8Val;
    std::uint16_t ushortVal;
    std::uint32_t ulVal;
    std::uint64_t ullVal;
    std::int32_t errCode;
    long hRes;
    float fltVal;
    double dblVal;
    bool bVal;
    char chVal;
    wchar_t wchVal;
    double date;
    std::uint8_t IDVal[16];
    tVariant* pvarVal;
    std::tm tmVal;
    struct {
      void* pInterfaceVal;
      std::uint8_t InterfaceID[16];
    } iface;
    struct {
      char* pstrVal;
      std::uint32_t strLen;  // bytes
    } str;
    struct {
      WCHAR_T* pwstrVal;
      std::uint32_t wstrLen;  // code units, the terminator not counted
    } wstr;
  } u;
  std::uint32_t cbElements;
  TYPEVAR vt;
};

#if defined(__x86_64__) && defined(__linux__)
static_assert(sizeof(tVariant) == 64 && offsetof(tVariant, cbElements) == 56 &&
              offsetof(tVariant, vt) == 60);
#elif defined(_WIN32)
static_assert(sizeof(tVariant) == 48 && offsetof(tVariant, cbElements) == 40 &&
              offsetof(tVariant, vt) == 44);
#endif

enum AppCapabilities : int {
  eAppCapabilitiesInvalid = -1,
  eAppCapabilities1 = 1,
  eAppCapabilities2 = 2,
  eAppCapabilities3 = 3,
  eAppCapabilitiesLast = eAppCapabilities3,
};

enum AttachType : int {
  eCanAttachNotIsolated = 1,
  eCanAttachIsolated = 2,
  eCanAttachAny = 3,
};

// AddError's presentation codes; a non-zero scode makes the error an
// exception the script can catch, whatever the presentation.
enum AddInErrorCode : unsigned short {
  ADDIN_E_NONE = 1000,
  ADDIN_E_ORDINARY = 1001,
  ADDIN_E_ATTENTION = 1002,
  ADDIN_E_IMPORTANT = 1003,
  ADDIN_E_VERY_IMPORTANT = 1004,
  ADDIN_E_INFO = 1005,
  ADDIN_E_FAIL = 1006,
  ADDIN_E_MSGBOX_ATTENTION = 1007,
  ADDIN_E_MSGBOX_INFO = 1008,
  ADDIN_E_MSGBOX_FAIL = 1009,
};

// The platform's allocator: everything the module hands out that is not
// passed by value comes from here, and the platform frees it.
class IMemoryManager {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(IMemoryManager)
  virtual bool PCSC1C_ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) = 0;
  virtual void PCSC1C_ADDIN_API FreeMemory(void** pMemory) = 0;
};

// The connection the platform hands to Init.
class IAddInDefBase {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(IAddInDefBase)
  virtual bool PCSC1C_ADDIN_API AddError(unsigned short wcode, const WCHAR_T* source,
                                         const WCHAR_T* descr, long scode) = 0;
  virtual bool PCSC1C_ADDIN_API Read(WCHAR_T* wszPropName, tVariant* pVal, long* pErrCode,
                                     WCHAR_T** errDescriptor) = 0;
  virtual bool PCSC1C_ADDIN_API Write(WCHAR_T* wszPropName, tVariant* pVar) = 0;
  virtual bool PCSC1C_ADDIN_API RegisterProfileAs(WCHAR_T* wszProfileName) = 0;
  virtual bool PCSC1C_ADDIN_API SetEventBufferDepth(long lDepth) = 0;
  virtual long PCSC1C_ADDIN_API GetEventBufferDepth() = 0;
  virtual bool PCSC1C_ADDIN_API ExternalEvent(WCHAR_T* wszSource, WCHAR_T* wszMessage,
                                              WCHAR_T* wszData) = 0;
  virtual void PCSC1C_ADDIN_API CleanEventBuffer() = 0;
  virtual bool PCSC1C_ADDIN_API SetStatusLine(WCHAR_T* wszStatusLine) = 0;
  virtual void PCSC1C_ADDIN_API ResetStatusLine() = 0;
};

// The object interface, as four bases with one vtable pointer each.
class IInitDoneBase {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(IInitDoneBase)
  virtual bool PCSC1C_ADDIN_API Init(void* disp) = 0;
  virtual bool PCSC1C_ADDIN_API setMemManager(void* mem) = 0;
  virtual long PCSC1C_ADDIN_API GetInfo() = 0;
  virtual void PCSC1C_ADDIN_API Done() = 0;
};

class ILanguageExtenderBase {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(ILanguageExtenderBase)
  virtual bool PCSC1C_ADDIN_API RegisterExtensionAs(WCHAR_T** wsExtensionName) = 0;
  virtual long PCSC1C_ADDIN_API GetNProps() = 0;
  virtual long PCSC1C_ADDIN_API FindProp(const WCHAR_T* wsPropName) = 0;
  virtual const WCHAR_T* PCSC1C_ADDIN_API GetPropName(long lPropNum, long lPropAlias) = 0;
  virtual bool PCSC1C_ADDIN_API GetPropVal(const long lPropNum, tVariant* pvarPropVal) = 0;
  virtual bool PCSC1C_ADDIN_API SetPropVal(const long lPropNum, tVariant* varPropVal) = 0;
  virtual bool PCSC1C_ADDIN_API IsPropReadable(const long lPropNum) = 0;
  virtual bool PCSC1C_ADDIN_API IsPropWritable(const long lPropNum) = 0;
  virtual long PCSC1C_ADDIN_API GetNMethods() = 0;
  virtual long PCSC1C_ADDIN_API FindMethod(const WCHAR_T* wsMethodName) = 0;
  virtual const WCHAR_T* PCSC1C_ADDIN_API GetMethodName(const long lMethodNum,
                                                        const long lMethodAlias) = 0;
  virtual long PCSC1C_ADDIN_API GetNParams(const long lMethodNum) = 0;
  virtual bool PCSC1C_ADDIN_API GetParamDefValue(const long lMethodNum, const long lParamNum,
                                                 tVariant* pvarParamDefValue) = 0;
  virtual bool PCSC1C_ADDIN_API HasRetVal(const long lMethodNum) = 0;
  virtual bool PCSC1C_ADDIN_API CallAsProc(const long lMethodNum, tVariant* paParams,
                                           const long lSizeArray) = 0;
  virtual bool PCSC1C_ADDIN_API CallAsFunc(const long lMethodNum, tVariant* pvarRetValue,
                                           tVariant* paParams, const long lSizeArray) = 0;
};

class LocaleBase {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(LocaleBase)
  virtual void PCSC1C_ADDIN_API SetLocale(const WCHAR_T* loc) = 0;
};

class UserLanguageBase {
 public:
  PCSC1C_NATIVE_FIRST_SLOT(UserLanguageBase)
  virtual void PCSC1C_ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* lang) = 0;
};

class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public LocaleBase,
                       public UserLanguageBase {};

// The five exports, in the C calling convention, as the platform looks them up.
using GetClassObjectFn = long (*)(const WCHAR_T* clsName, IComponentBase** pIntf);
using DestroyObjectFn = long (*)(IComponentBase** pIntf);
using GetClassNamesFn = const WCHAR_T* (*)();
using SetPlatformCapabilitiesFn = AppCapabilities (*)(const AppCapabilities capabilities);
using GetAttachTypeFn = AttachType (*)();

namespace export_names {
inline constexpr const char* kGetClassObject = "GetClassObject";
inline constexpr const char* kDestroyObject = "DestroyObject";
inline constexpr const char* kGetClassNames = "GetClassNames";
inline constexpr const char* kSetPlatformCapabilities = "SetPlatformCapabilities";
inline constexpr const char* kGetAttachType = "GetAttachType";
}  // namespace export_names

}  // namespace pcsc1c::native
