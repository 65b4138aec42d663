#!/bin/sh
# What a user drops beside the 1C host must stand on its own and answer as an
# in-process server and as a Native API add-in: the DLL imports system
# libraries only (the compiler's runtime is linked in) and exports the four
# server entry points and the Native API's five functions, undecorated.
#   module_surface.sh OBJDUMP DLL
set -u
objdump=$1 dll=$2
headers=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
status=0

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "$dll: no import table found"; status=1; }
for name in $imports; do
  case $(printf '%s' "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | advapi32.dll | ole32.dll | oleaut32.dll | winscard.dll | \
      msvcrt.dll | bcrypt.dll | shell32.dll | shlwapi.dll | rpcrt4.dll | ws2_32.dll | \
      wtsapi32.dll | version.dll | api-ms-win-*) ;;
    *) echo "$dll imports $name, which is not a system library"; status=1 ;;
  esac
done

# The export name table: "[   0] Name" lines after "[Ordinal/Name Pointer] Table".
exports=$(printf '%s\n' "$headers" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
expected="DestroyObject DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
if [ "$exports" != "$expected" ]; then
  echo "$dll exports: $exports"
  echo "expected:     $expected"
  status=1
fi
exit $status
