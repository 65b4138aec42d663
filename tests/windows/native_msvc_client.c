/* The 1C platform on Windows is built with MSVC, and it calls a Native API
 * add-in through MSVC's vtables: one destructor slot per interface, then the
 * methods, __stdcall on i686. This client is that caller, written in C so
 * that nothing of the module's own declarations or of a C++ compiler's
 * layout comes in: every interface is a vtable struct with its slot numbers
 * pinned by static assertions, and the platform's memory manager and
 * connection are C objects laid out the same way.
 *
 *   native_msvc_client [MODULE]     (default: pcsc1c.dll beside the client)
 *
 * One line per check; the first failure names the check with the value
 * expected and the value got, and ends the run with exit status 1. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>
#include <windows.h>

#define METHOD __stdcall
#define SLOT(vtable, member, n) \
  _Static_assert(offsetof(vtable, member) == (n) * sizeof(void*), #member " sits in slot " #n)

/* ---- Values ---- */

enum {
  kEmpty = 0,
  kI4 = 3,
  kR8 = 5,
  kDate = 6,
  kPstr = 8,
  kBool = 11,
  kPwstr = 22,
  kBlob = 23,
};

typedef struct Variant Variant;
struct Variant {
  union {
    int8_t i8Val;
    int16_t shortVal;
    int32_t lVal;
    int intVal;
    unsigned int uintVal;
    int64_t llVal;
    uint8_t ui8Val;
    uint16_t ushortVal;
    uint32_t ulVal;
    uint64_t ullVal;
    int32_t errCode;
    long hRes;
    float fltVal;
    double dblVal;
    bool bVal;
    char chVal;
    wchar_t wchVal;
    double date;
    GUID IDVal;
    Variant* pvarVal;
    struct tm tmVal;
    struct {
      void* pInterfaceVal;
      GUID InterfaceID;
    } iface;
    struct {
      char* pstrVal;
      uint32_t strLen;
    } str;
    struct {
      wchar_t* pwstrVal;
      uint32_t wstrLen;
    } wstr;
  } u;
  uint32_t cbElements;
  uint16_t vt;
};
_Static_assert(sizeof(Variant) == 48, "the platform's value is 48 bytes on both widths");
_Static_assert(offsetof(Variant, cbElements) == 40, "element count at 40");
_Static_assert(offsetof(Variant, vt) == 44, "type code at 44");
_Static_assert(offsetof(Variant, u.wstr.wstrLen) == sizeof(void*), "text length after pointer");

/* ---- The platform's objects the module calls ---- */

typedef void (*Placeholder)(void);

typedef struct Block {
  void* address;
  unsigned long size;
} Block;

typedef struct Memory Memory;
typedef struct MemoryVtbl {
  Placeholder destructor;
  bool(METHOD* AllocMemory)(Memory* self, void** block, unsigned long size);
  void(METHOD* FreeMemory)(Memory* self, void** block);
} MemoryVtbl;
SLOT(MemoryVtbl, AllocMemory, 1);
SLOT(MemoryVtbl, FreeMemory, 2);

struct Memory {
  const MemoryVtbl* vtbl;
  Block* blocks;
  size_t count;
  size_t capacity;
  unsigned allocations;
  unsigned badFrees;
};

typedef struct Connection Connection;
typedef struct ConnectionVtbl {
  Placeholder destructor;
  bool(METHOD* AddError)(Connection* self, unsigned short wcode, const wchar_t* source,
                         const wchar_t* descr, long scode);
  bool(METHOD* Read)(Connection* self, wchar_t* name, Variant* value, long* errCode,
                     wchar_t** errDescriptor);
  bool(METHOD* Write)(Connection* self, wchar_t* name, Variant* value);
  bool(METHOD* RegisterProfileAs)(Connection* self, wchar_t* name);
  bool(METHOD* SetEventBufferDepth)(Connection* self, long depth);
  long(METHOD* GetEventBufferDepth)(Connection* self);
  bool(METHOD* ExternalEvent)(Connection* self, wchar_t* source, wchar_t* message, wchar_t* data);
  void(METHOD* CleanEventBuffer)(Connection* self);
  bool(METHOD* SetStatusLine)(Connection* self, wchar_t* line);
  void(METHOD* ResetStatusLine)(Connection* self);
  /* The extended connection's one method: the platform's connection is
   * that one, so a module may ask it for the auxiliary interfaces. */
  void*(METHOD* GetInterface)(Connection* self, int which);
} ConnectionVtbl;
SLOT(ConnectionVtbl, AddError, 1);
SLOT(ConnectionVtbl, Read, 2);
SLOT(ConnectionVtbl, Write, 3);
SLOT(ConnectionVtbl, RegisterProfileAs, 4);
SLOT(ConnectionVtbl, SetEventBufferDepth, 5);
SLOT(ConnectionVtbl, GetEventBufferDepth, 6);
SLOT(ConnectionVtbl, ExternalEvent, 7);
SLOT(ConnectionVtbl, CleanEventBuffer, 8);
SLOT(ConnectionVtbl, SetStatusLine, 9);
SLOT(ConnectionVtbl, ResetStatusLine, 10);
SLOT(ConnectionVtbl, GetInterface, 11);

struct Connection {
  const ConnectionVtbl* vtbl;
  unsigned errors;
  unsigned short wcode;
  wchar_t source[256];
  wchar_t descr[512];
  long scode;
  unsigned events;
  long depth;
};

/* ---- The module's object ---- */

/* A view of the object through one base: what it points at is that
 * base's vtable pointer. */
#define VIEW(Name)                 \
  typedef struct Name Name;        \
  struct Name {                    \
    const struct Name##Vtbl* vtbl; \
  }

VIEW(InitDone);
typedef struct InitDoneVtbl {
  Placeholder destructor;
  bool(METHOD* Init)(InitDone* self, void* connection);
  bool(METHOD* setMemManager)(InitDone* self, void* memory);
  long(METHOD* GetInfo)(InitDone* self);
  void(METHOD* Done)(InitDone* self);
} InitDoneVtbl;
SLOT(InitDoneVtbl, Init, 1);
SLOT(InitDoneVtbl, setMemManager, 2);
SLOT(InitDoneVtbl, GetInfo, 3);
SLOT(InitDoneVtbl, Done, 4);

VIEW(Extender);
typedef struct ExtenderVtbl {
  Placeholder destructor;
  bool(METHOD* RegisterExtensionAs)(Extender* self, wchar_t** name);
  long(METHOD* GetNProps)(Extender* self);
  long(METHOD* FindProp)(Extender* self, const wchar_t* name);
  const wchar_t*(METHOD* GetPropName)(Extender* self, long prop, long alias);
  bool(METHOD* GetPropVal)(Extender* self, long prop, Variant* value);
  bool(METHOD* SetPropVal)(Extender* self, long prop, Variant* value);
  bool(METHOD* IsPropReadable)(Extender* self, long prop);
  bool(METHOD* IsPropWritable)(Extender* self, long prop);
  long(METHOD* GetNMethods)(Extender* self);
  long(METHOD* FindMethod)(Extender* self, const wchar_t* name);
  const wchar_t*(METHOD* GetMethodName)(Extender* self, long method, long alias);
  long(METHOD* GetNParams)(Extender* self, long method);
  bool(METHOD* GetParamDefValue)(Extender* self, long method, long param, Variant* value);
  bool(METHOD* HasRetVal)(Extender* self, long method);
  bool(METHOD* CallAsProc)(Extender* self, long method, Variant* params, long count);
  bool(METHOD* CallAsFunc)(Extender* self, long method, Variant* result, Variant* params,
                           long count);
} ExtenderVtbl;
SLOT(ExtenderVtbl, RegisterExtensionAs, 1);
SLOT(ExtenderVtbl, GetNProps, 2);
SLOT(ExtenderVtbl, FindProp, 3);
SLOT(ExtenderVtbl, GetPropName, 4);
SLOT(ExtenderVtbl, GetPropVal, 5);
SLOT(ExtenderVtbl, SetPropVal, 6);
SLOT(ExtenderVtbl, IsPropReadable, 7);
SLOT(ExtenderVtbl, IsPropWritable, 8);
SLOT(ExtenderVtbl, GetNMethods, 9);
SLOT(ExtenderVtbl, FindMethod, 10);
SLOT(ExtenderVtbl, GetMethodName, 11);
SLOT(ExtenderVtbl, GetNParams, 12);
SLOT(ExtenderVtbl, GetParamDefValue, 13);
SLOT(ExtenderVtbl, HasRetVal, 14);
SLOT(ExtenderVtbl, CallAsProc, 15);
SLOT(ExtenderVtbl, CallAsFunc, 16);

VIEW(Locale);
typedef struct LocaleVtbl {
  Placeholder destructor;
  void(METHOD* SetLocale)(Locale* self, const wchar_t* locale);
} LocaleVtbl;
SLOT(LocaleVtbl, SetLocale, 1);

VIEW(UserLanguage);
typedef struct UserLanguageVtbl {
  Placeholder destructor;
  void(METHOD* SetUserInterfaceLanguageCode)(UserLanguage* self, const wchar_t* language);
} UserLanguageVtbl;
SLOT(UserLanguageVtbl, SetUserInterfaceLanguageCode, 1);

/* The object the module hands out: one vtable pointer per base, in the
 * bases' order, the platform converting to the base it calls. */
typedef struct Component {
  InitDone* initDone;
  Extender* extender;
  Locale* locale;
  UserLanguage* userLanguage;
} Component;

static Component Views(void* object) {
  char* base = (char*)object;
  Component views;
  views.initDone = (InitDone*)base;
  views.extender = (Extender*)(base + sizeof(void*));
  views.locale = (Locale*)(base + 2 * sizeof(void*));
  views.userLanguage = (UserLanguage*)(base + 3 * sizeof(void*));
  return views;
}

/* The exports: plain C functions, the default convention. */
typedef long(__cdecl* GetClassObjectFn)(const wchar_t* name, void** object);
typedef long(__cdecl* DestroyObjectFn)(void** object);
typedef const wchar_t*(__cdecl* GetClassNamesFn)(void);
typedef int(__cdecl* SetPlatformCapabilitiesFn)(int capabilities);
typedef int(__cdecl* GetAttachTypeFn)(void);

/* ---- Reporting ---- */

static void PrintText(const wchar_t* text, size_t length) {
  if (text == NULL) {
    printf("(null)");
    return;
  }
  char utf8[2048];
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, (int)sizeof utf8 - 1, NULL, NULL);
  utf8[n > 0 ? n : 0] = '\0';
  printf("\"%s\" [", utf8);
  for (size_t i = 0; i < length; ++i) printf("%s%04X", i ? " " : "", (unsigned)text[i]);
  printf("]");
}

static void Pass(const char* check) {
  printf("ok   %s\n", check);
  fflush(stdout);
}

static void Fail(const char* check) {
  printf("FAIL %s\n", check);
  fflush(stdout);
  exit(1);
}

static void CheckTrue(const char* check, bool got) {
  if (got) {
    Pass(check);
    return;
  }
  printf("FAIL %s: expected true, got false\n", check);
  fflush(stdout);
  exit(1);
}

static void CheckLong(const char* check, long expected, long got) {
  if (expected == got) {
    Pass(check);
    return;
  }
  printf("FAIL %s: expected %ld (0x%08lX), got %ld (0x%08lX)\n", check, expected,
         (unsigned long)expected, got, (unsigned long)got);
  fflush(stdout);
  exit(1);
}

static void CheckText(const char* check, const wchar_t* expected, const wchar_t* got,
                      size_t gotLength) {
  const size_t length = wcslen(expected);
  if (got != NULL && gotLength == length && wmemcmp(expected, got, length) == 0) {
    Pass(check);
    return;
  }
  printf("FAIL %s: expected ", check);
  PrintText(expected, length);
  printf(", got ");
  PrintText(got, gotLength);
  printf("\n");
  fflush(stdout);
  exit(1);
}

/* A platform slot no module may call: the destructors (the platform owns
 * its objects) and every slot of a forged object. */
static void Trap(void) {
  printf("FAIL the module called a slot it must never call (a destructor or a forged object's)\n");
  fflush(stdout);
  ExitProcess(1);
}

/* ---- The memory manager ---- */

static Block* FindBlock(Memory* memory, const void* address) {
  for (size_t i = 0; i < memory->count; ++i) {
    if (memory->blocks[i].address == address) return &memory->blocks[i];
  }
  return NULL;
}

static bool METHOD AllocMemory(Memory* self, void** block, unsigned long size) {
  if (block == NULL) return false;
  *block = NULL;
  if (self->count == self->capacity) {
    const size_t capacity = self->capacity ? 2 * self->capacity : 16;
    Block* grown = (Block*)realloc(self->blocks, capacity * sizeof(Block));
    if (grown == NULL) return false;
    self->blocks = grown;
    self->capacity = capacity;
  }
  void* address = malloc(size ? size : 1);
  if (address == NULL) return false;
  /* Not zeroed, as the platform's is not: nothing may rely on it. */
  memset(address, 0xA5, size ? size : 1);
  self->blocks[self->count].address = address;
  self->blocks[self->count].size = size;
  ++self->count;
  ++self->allocations;
  *block = address;
  return true;
}

static void METHOD FreeMemory(Memory* self, void** block) {
  if (block == NULL || *block == NULL) return;
  Block* found = FindBlock(self, *block);
  if (found == NULL) {
    /* Freed twice, or never ours: the platform would corrupt its heap. */
    ++self->badFrees;
    printf("     FreeMemory of %p, which is not a live block of the manager\n", *block);
    fflush(stdout);
    return;
  }
  free(found->address);
  *found = self->blocks[--self->count];
  *block = NULL;
}

static const MemoryVtbl kMemoryVtbl = {Trap, AllocMemory, FreeMemory};

static void Release(Memory* memory, void* block) { memory->vtbl->FreeMemory(memory, &block); }

/* Frees a value's buffer if the module allocated it for us. */
static void ReleaseValue(Memory* memory, Variant* value) {
  if ((value->vt == kPwstr || value->vt == kPstr || value->vt == kBlob) &&
      value->u.str.pstrVal != NULL && FindBlock(memory, value->u.str.pstrVal) != NULL) {
    Release(memory, value->u.str.pstrVal);
  }
  memset(value, 0, sizeof *value);
}

/* ---- The connection ---- */

static void CopyText(wchar_t* to, size_t capacity, const wchar_t* from) {
  to[0] = L'\0';
  if (from != NULL) {
    wcsncpy(to, from, capacity - 1);
    to[capacity - 1] = L'\0';
  }
}

static bool METHOD AddError(Connection* self, unsigned short wcode, const wchar_t* source,
                            const wchar_t* descr, long scode) {
  ++self->errors;
  self->wcode = wcode;
  CopyText(self->source, sizeof self->source / sizeof(wchar_t), source);
  CopyText(self->descr, sizeof self->descr / sizeof(wchar_t), descr);
  self->scode = scode;
  return true;
}

static bool METHOD Read(Connection* self, wchar_t* name, Variant* value, long* errCode,
                        wchar_t** errDescriptor) {
  (void)self;
  (void)name;
  (void)value;
  if (errCode != NULL) *errCode = 0;
  if (errDescriptor != NULL) *errDescriptor = NULL;
  return false;
}

static bool METHOD Write(Connection* self, wchar_t* name, Variant* value) {
  (void)self;
  (void)name;
  (void)value;
  return false;
}

static bool METHOD RegisterProfileAs(Connection* self, wchar_t* name) {
  (void)self;
  (void)name;
  return false;
}

static bool METHOD SetEventBufferDepth(Connection* self, long depth) {
  self->depth = depth;
  return true;
}

static long METHOD GetEventBufferDepth(Connection* self) { return self->depth; }

static bool METHOD ExternalEvent(Connection* self, wchar_t* source, wchar_t* message,
                                 wchar_t* data) {
  (void)source;
  (void)message;
  (void)data;
  ++self->events;
  return true;
}

static void METHOD CleanEventBuffer(Connection* self) { (void)self; }

static bool METHOD SetStatusLine(Connection* self, wchar_t* line) {
  (void)self;
  (void)line;
  return true;
}

static void METHOD ResetStatusLine(Connection* self) { (void)self; }

static void* METHOD GetInterface(Connection* self, int which) {
  (void)self;
  (void)which;
  return NULL;
}

static const ConnectionVtbl kConnectionVtbl = {Trap,
                                               AddError,
                                               Read,
                                               Write,
                                               RegisterProfileAs,
                                               SetEventBufferDepth,
                                               GetEventBufferDepth,
                                               ExternalEvent,
                                               CleanEventBuffer,
                                               SetStatusLine,
                                               ResetStatusLine,
                                               GetInterface};

/* ---- Helpers over the module's object ---- */

static void SetText(Variant* value, const wchar_t* text) {
  memset(value, 0, sizeof *value);
  value->vt = kPwstr;
  value->u.wstr.pwstrVal = (wchar_t*)text;
  value->u.wstr.wstrLen = (uint32_t)wcslen(text);
}

static void SetInt(Variant* value, int32_t number) {
  memset(value, 0, sizeof *value);
  value->vt = kI4;
  value->u.lVal = number;
}

/* A text result: of type PWSTR, in a live block of our manager large enough
 * for its length, with the text expected. */
static void CheckTextResult(const char* check, Memory* memory, const Variant* value,
                            const wchar_t* expected) {
  char line[256];
  snprintf(line, sizeof line, "%s: of type PWSTR", check);
  CheckLong(line, kPwstr, value->vt);
  const Block* block = FindBlock(memory, value->u.wstr.pwstrVal);
  snprintf(line, sizeof line, "%s: in a block of the platform's manager", check);
  CheckTrue(line, block != NULL);
  snprintf(line, sizeof line, "%s: the block holds the length", check);
  CheckTrue(line, block->size >= value->u.wstr.wstrLen * sizeof(wchar_t));
  CheckText(check, expected, value->u.wstr.pwstrVal, value->u.wstr.wstrLen);
}

/* The method results the component gives on success: the number 1. */
static void CheckOne(const char* check, const Variant* value) {
  if ((value->vt == kI4 && value->u.lVal == 1) || (value->vt == kR8 && value->u.dblVal == 1.0)) {
    Pass(check);
    return;
  }
  printf("FAIL %s: expected the number 1, got type %u (I4 %ld, R8 %g)\n", check,
         (unsigned)value->vt, (long)value->u.lVal, value->vt == kR8 ? value->u.dblVal : 0.0);
  fflush(stdout);
  exit(1);
}

/* One failing call: false, one AddError with the description expected. */
static void CheckError(const char* check, Connection* connection, unsigned before, bool result,
                       const wchar_t* source, const wchar_t* descr) {
  char line[256];
  snprintf(line, sizeof line, "%s: the call returns false", check);
  CheckTrue(line, !result);
  snprintf(line, sizeof line, "%s: AddError called once", check);
  CheckLong(line, 1, (long)(connection->errors - before));
  snprintf(line, sizeof line, "%s: wcode ADDIN_E_VERY_IMPORTANT", check);
  CheckLong(line, 1004, connection->wcode);
  snprintf(line, sizeof line, "%s: source", check);
  if (source != NULL) {
    CheckText(line, source, connection->source, wcslen(connection->source));
  } else {
    CheckTrue(line, connection->source[0] != L'\0');
  }
  snprintf(line, sizeof line, "%s: description", check);
  CheckText(line, descr, connection->descr, wcslen(connection->descr));
  /* The frame's code of an invalid parameter (E_FAIL): the platform raises
   * a catchable exception only for a non-zero scode. */
  snprintf(line, sizeof line, "%s: scode", check);
  CheckLong(line, (long)0x80004005UL, connection->scode);
}

static Placeholder Export(HMODULE module, const char* name) {
  FARPROC entry = GetProcAddress(module, name);
  char line[128];
  snprintf(line, sizeof line, "GetProcAddress(%s)", name);
  if (entry == NULL) {
    printf("FAIL %s: expected an entry, got none (error %lu)\n", line, GetLastError());
    fflush(stdout);
    exit(1);
  }
  Pass(line);
  return (Placeholder)entry;
}

static Component Create(GetClassObjectFn getClassObject, const wchar_t* name, void** object,
                        Memory* memory, Connection* connection) {
  char line[128];
  *object = NULL;
  snprintf(line, sizeof line, "GetClassObject(%ls) creates", name);
  CheckTrue(line, getClassObject(name, object) != 0 && *object != NULL);
  Component c = Views(*object);
  snprintf(line, sizeof line, "%ls holds four vtable pointers", name);
  CheckTrue(line, c.initDone->vtbl != NULL && c.extender->vtbl != NULL && c.locale->vtbl != NULL &&
                      c.userLanguage->vtbl != NULL);
  CheckTrue("setMemManager (slot 2)", c.initDone->vtbl->setMemManager(c.initDone, memory));
  CheckTrue("Init (slot 1)", c.initDone->vtbl->Init(c.initDone, connection));
  CheckLong("GetInfo (slot 3)", 2000, c.initDone->vtbl->GetInfo(c.initDone));
  wchar_t* extension = NULL;
  CheckTrue("RegisterExtensionAs (slot 1 of the second vtable)",
            c.extender->vtbl->RegisterExtensionAs(c.extender, &extension));
  CheckTrue("RegisterExtensionAs: the name is a block of the platform's manager",
            extension != NULL && FindBlock(memory, extension) != NULL);
  CheckText("RegisterExtensionAs: the name", name, extension, wcslen(extension));
  Release(memory, extension);
  return c;
}

static void Destroy(DestroyObjectFn destroyObject, Component c, void** object) {
  c.initDone->vtbl->Done(c.initDone);
  Pass("Done (slot 4)");
  CheckLong("DestroyObject of an object handed out", 0, destroyObject(object));
  CheckTrue("DestroyObject clears the pointer", *object == NULL);
}

static const wchar_t* const kClasses[] = {
    L"PCSCInfo",         L"PCSCCard",          L"PCSCCard_Memory", L"PCSCCard_SLE4428",
    L"PCSCCard_SLE4442", L"PCSCCard_MifareUL", L"PCSCCard_Mifare", L"PCSCCard_ACOS",
    L"Crypto",           L"PCSCMonitoring",    L"PCSCCapture",     L"DataHelper"};
enum { kClassCount = sizeof kClasses / sizeof kClasses[0] };

static void CheckClassNames(const wchar_t* names) {
  CheckTrue("GetClassNames gives a list", names != NULL);
  bool seen[kClassCount] = {false};
  long count = 0;
  const wchar_t* start = names;
  for (;;) {
    const wchar_t* end = start;
    while (*end != L'\0' && *end != L'|') ++end;
    const size_t length = (size_t)(end - start);
    bool known = false;
    for (int i = 0; i < kClassCount; ++i) {
      if (!seen[i] && wcslen(kClasses[i]) == length && wmemcmp(kClasses[i], start, length) == 0) {
        seen[i] = known = true;
      }
    }
    if (!known) {
      printf("FAIL GetClassNames: expected one of the twelve classes once, got ");
      PrintText(start, length);
      printf(" in ");
      PrintText(names, wcslen(names));
      printf("\n");
      fflush(stdout);
      exit(1);
    }
    ++count;
    if (*end == L'\0') break;
    start = end + 1;
  }
  CheckLong("GetClassNames: the twelve classes, '|'-separated", kClassCount, count);
}

int main(int argc, char** argv) {
  wchar_t path[MAX_PATH];
  if (argc > 1) {
    if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH) == 0) Fail("module path");
  } else {
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (n == 0 || n >= MAX_PATH || slash == NULL) Fail("own path");
    wcscpy(slash + 1, L"pcsc1c.dll");
  }
  printf("     %u-bit client\n", (unsigned)(8 * sizeof(void*)));

  HMODULE module = LoadLibraryW(path);
  if (module == NULL) {
    printf("FAIL LoadLibraryW: error %lu\n", GetLastError());
    return 1;
  }
  Pass("LoadLibraryW");
  const GetClassObjectFn getClassObject = (GetClassObjectFn)Export(module, "GetClassObject");
  const DestroyObjectFn destroyObject = (DestroyObjectFn)Export(module, "DestroyObject");
  const GetClassNamesFn getClassNames = (GetClassNamesFn)Export(module, "GetClassNames");
  const SetPlatformCapabilitiesFn setPlatformCapabilities =
      (SetPlatformCapabilitiesFn)Export(module, "SetPlatformCapabilities");
  const GetAttachTypeFn getAttachType = (GetAttachTypeFn)Export(module, "GetAttachType");

  const int capabilities = setPlatformCapabilities(3);
  CheckTrue("SetPlatformCapabilities(3) gives a level from 1 to 3",
            capabilities >= 1 && capabilities <= 3);
  const int attach = getAttachType();
  CheckTrue("GetAttachType gives 1, 2 or 3", attach >= 1 && attach <= 3);
  CheckClassNames(getClassNames());

  Memory memory = {&kMemoryVtbl, NULL, 0, 0, 0, 0};
  Connection connection;
  memset(&connection, 0, sizeof connection);
  connection.vtbl = &kConnectionVtbl;
  connection.depth = 1;

  void* unknown = NULL;
  CheckLong("GetClassObject of an unknown name", 0, getClassObject(L"NoSuchClass", &unknown));
  CheckTrue("GetClassObject of an unknown name hands out nothing", unknown == NULL);

  /* ---- Crypto ---- */
  void* object = NULL;
  const Component crypto = Create(getClassObject, L"Crypto", &object, &memory, &connection);
  Extender* const x = crypto.extender;
  crypto.userLanguage->vtbl->SetUserInterfaceLanguageCode(crypto.userLanguage, L"ru");
  Pass("SetUserInterfaceLanguageCode (slot 1 of the fourth vtable)");
  crypto.locale->vtbl->SetLocale(crypto.locale, L"eng_USA");
  Pass("SetLocale(eng_USA) (slot 1 of the third vtable)");
  CheckLong("GetNProps", 0, x->vtbl->GetNProps(x));
  CheckLong("FindProp of a name it lacks", -1, x->vtbl->FindProp(x, L"Des"));
  CheckLong("GetNMethods", 13, x->vtbl->GetNMethods(x));
  CheckLong("FindMethod(Des)", 0, x->vtbl->FindMethod(x, L"Des"));
  CheckLong("FindMethod(ШифрованиеDes)", 0, x->vtbl->FindMethod(x, L"ШифрованиеDes"));
  CheckLong("FindMethod(ХешMD5)", 12, x->vtbl->FindMethod(x, L"ХешMD5"));
  CheckLong("FindMethod of a name it lacks", -1, x->vtbl->FindMethod(x, L"NoSuchMethod"));
  const wchar_t* russian = x->vtbl->GetMethodName(x, 0, 1);
  CheckTrue("GetMethodName(0, 1) is a block of the platform's manager",
            russian != NULL && FindBlock(&memory, russian) != NULL);
  CheckText("GetMethodName(0, 1)", L"ШифрованиеDes", russian, wcslen(russian));
  Release(&memory, (void*)russian);
  CheckLong("GetNParams(Des)", 4, x->vtbl->GetNParams(x, 0));
  CheckTrue("HasRetVal(Des)", x->vtbl->HasRetVal(x, 0));
  Variant value;
  memset(&value, 0, sizeof value);
  /* The frame's answer for a known method: success, the empty value. */
  value.vt = kI4;
  CheckTrue("GetParamDefValue(Des, 0) (slot 13): the empty value",
            x->vtbl->GetParamDefValue(x, 0, 0, &value) && value.vt == kEmpty);
  /* No properties: each property slot answers, and answers no. */
  CheckTrue("GetPropName(0, 0) of a component without properties",
            x->vtbl->GetPropName(x, 0, 0) == NULL);
  CheckTrue("GetPropVal(0) of a component without properties",
            !x->vtbl->GetPropVal(x, 0, &value) && value.vt == kEmpty);
  SetInt(&value, 1);
  CheckTrue("SetPropVal(0) of a component without properties", !x->vtbl->SetPropVal(x, 0, &value));
  CheckTrue("IsPropReadable(0) of a component without properties", !x->vtbl->IsPropReadable(x, 0));
  CheckTrue("IsPropWritable(0) of a component without properties", !x->vtbl->IsPropWritable(x, 0));

  static const wchar_t kKey[] = L"133457799BBCDFF1";
  static const wchar_t kData[] = L"0123456789ABCDEF";
  Variant params[4];
  Variant result;
  SetText(&params[0], kKey);
  SetText(&params[1], kData);
  SetInt(&params[2], -1);
  memset(&params[3], 0, sizeof params[3]);
  memset(&result, 0, sizeof result);
  const unsigned quiet = connection.errors;
  CheckTrue("CallAsFunc(Des) (slot 16)", x->vtbl->CallAsFunc(x, 0, &result, params, 4));
  CheckOne("CallAsFunc(Des): result", &result);
  CheckTextResult("CallAsFunc(Des): the output parameter", &memory, &params[3],
                  L"85E813540F0AB405");
  CheckTrue("CallAsFunc(Des): the inputs are left as they were",
            params[0].vt == kPwstr && params[0].u.wstr.pwstrVal == kKey && params[1].vt == kPwstr &&
                params[1].u.wstr.pwstrVal == kData && params[2].vt == kI4 &&
                params[2].u.lVal == -1);
  ReleaseValue(&memory, &params[3]);
  ReleaseValue(&memory, &result);

  CheckTrue("CallAsProc(Des) (slot 15)", x->vtbl->CallAsProc(x, 0, params, 4));
  CheckTextResult("CallAsProc(Des): the output parameter", &memory, &params[3],
                  L"85E813540F0AB405");
  ReleaseValue(&memory, &params[3]);
  CheckLong("Crypto reports no error on success", 0, (long)(connection.errors - quiet));

  /* A key that is not hexadecimal, in English and then in Russian. */
  unsigned before = connection.errors;
  SetText(&params[0], L"NOT-HEX!");
  bool ok = x->vtbl->CallAsFunc(x, 0, &result, params, 4);
  CheckError("CallAsFunc(Des) with a bad key", &connection, before, ok, L"Hex2Bin",
             L"Invalid parameter");
  CheckLong("CallAsFunc(Des) with a bad key: the output parameter is not written", kEmpty,
            params[3].vt);
  ReleaseValue(&memory, &params[3]);
  ReleaseValue(&memory, &result);

  crypto.locale->vtbl->SetLocale(crypto.locale, L"rus_RUS");
  Pass("SetLocale(rus_RUS)");
  before = connection.errors;
  ok = x->vtbl->CallAsFunc(x, 0, &result, params, 4);
  CheckError("CallAsFunc(Des) with a bad key after SetLocale(rus_RUS)", &connection, before, ok,
             L"Hex2Bin", L"Недопустимый параметр");
  ReleaseValue(&memory, &params[3]);
  ReleaseValue(&memory, &result);

  before = connection.errors;
  ok = x->vtbl->CallAsProc(x, 0, params, 4);
  CheckError("CallAsProc(Des) with a bad key", &connection, before, ok, L"Hex2Bin",
             L"Недопустимый параметр");
  ReleaseValue(&memory, &params[3]);

  /* A date where text is due. */
  memset(&params[0], 0, sizeof params[0]);
  params[0].vt = kDate;
  params[0].u.date = 45000.5;
  before = connection.errors;
  ok = x->vtbl->CallAsFunc(x, 0, &result, params, 4);
  CheckError("CallAsFunc(Des) with a date for the key", &connection, before, ok, NULL,
             L"Недопустимый параметр");
  ReleaseValue(&memory, &params[3]);
  ReleaseValue(&memory, &result);

  Destroy(destroyObject, crypto, &object);

  /* ---- DataHelper ---- */
  const Component helper = Create(getClassObject, L"DataHelper", &object, &memory, &connection);
  Extender* const h = helper.extender;
  const unsigned errorsBefore = connection.errors;
  const long valueToString = h->vtbl->FindMethod(h, L"ValueToString");
  CheckLong("FindMethod(ValueToString)", 3, valueToString);
  CheckLong("FindMethod(ЧислоВСтроку)", 3, h->vtbl->FindMethod(h, L"ЧислоВСтроку"));
  CheckLong("GetNParams(ValueToString)", 2, h->vtbl->GetNParams(h, valueToString));
  memset(&params[0], 0, sizeof params[0]);
  SetInt(&params[1], 305419896);
  CheckTrue("CallAsFunc(ValueToString)", h->vtbl->CallAsFunc(h, valueToString, &result, params, 2));
  CheckOne("CallAsFunc(ValueToString): result", &result);
  CheckTextResult("ValueToString(305419896): little-endian bytes", &memory, &params[0],
                  L"78563412");
  ReleaseValue(&memory, &params[0]);
  ReleaseValue(&memory, &result);

  const long stringToDouble = h->vtbl->FindMethod(h, L"СтрокуВДробное");
  CheckLong("FindMethod(СтрокуВДробное)", 0, stringToDouble);
  SetText(&params[0], L"000000000000F83F");
  memset(&params[1], 0, sizeof params[1]);
  CheckTrue("CallAsProc(StringToDouble)", h->vtbl->CallAsProc(h, stringToDouble, params, 2));
  CheckLong("StringToDouble(000000000000F83F): of type R8", kR8, params[1].vt);
  CheckTrue("StringToDouble(000000000000F83F) is 1.5", params[1].u.dblVal == 1.5);
  CheckLong("DataHelper reports no error on success", 0, (long)(connection.errors - errorsBefore));
  Destroy(destroyObject, helper, &object);

  /* ---- What DestroyObject must refuse ---- */
  CheckTrue("DestroyObject(NULL) is refused", destroyObject(NULL) != 0);
  void* none = NULL;
  CheckTrue("DestroyObject of a null object is refused", destroyObject(&none) != 0);
  /* Shaped like an object, every slot a trap, so a module that calls into
   * it or deletes it cannot pass. */
  static const Placeholder kTraps[20] = {Trap, Trap, Trap, Trap, Trap, Trap, Trap,
                                         Trap, Trap, Trap, Trap, Trap, Trap, Trap,
                                         Trap, Trap, Trap, Trap, Trap, Trap};
  const void* forged[8] = {kTraps, kTraps, kTraps, kTraps, NULL, NULL, NULL, NULL};
  void* stranger = (void*)forged;
  CheckTrue("DestroyObject of an object never handed out is refused",
            destroyObject(&stranger) != 0);
  CheckTrue("DestroyObject leaves that pointer alone", stranger == (void*)forged);

  /* ---- The accounts ---- */
  CheckLong("ExternalEvent never called", 0, (long)connection.events);
  CheckTrue("the module allocated through the manager", memory.allocations > 0);
  CheckLong("FreeMemory never given a block twice or one not the manager's", 0,
            (long)memory.badFrees);
  CheckLong("no block of the manager left", 0, (long)memory.count);
  free(memory.blocks);
  printf("all checks passed (%u blocks allocated by the module)\n", memory.allocations);
  return 0;
}
