#!/bin/sh
# The one Wine prefix the Windows tests share, made once and reused:
#   wine_prefix.sh up PREFIX FOLDER DLL HOST STANDINS
#       create it if needed, null graphics driver, a wineserver kept running
#       for the tests; then the module DLL and the script host HOST copied
#       into C:\FOLDER of the prefix, every DLL of the STANDINS folder (the
#       relay's winscard.dll, the vendor stand-ins) beside them, and that
#       copy of the module registered. The host's search for the module's
#       PC/SC library and vendor libraries starts in that folder, so they
#       meet the stand-ins there, while the tree's own bin holds none.
#   wine_prefix.sh down PREFIX
#       end that wineserver
# WINEDLLOVERRIDES keeps Wine from offering to install Mono and Gecko and
# from starting its debugger on a crash, which would wait for ever.
set -u
action=$1 prefix=$2 folder=${3:-} dll=${4:-} host=${5:-} standins=${6:-}
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
log=$prefix.log
case $action in
  up)
    if [ -z "$standins" ]; then
      echo "usage: wine_prefix.sh up PREFIX FOLDER DLL HOST STANDINS"; exit 2
    fi
    if [ ! -f "$prefix/system.reg" ]; then
      mkdir -p "$prefix"
      if ! wineboot --init </dev/null >"$log" 2>&1; then
        echo "wineboot failed:"; cat "$log"; exit 1
      fi
    fi
    # Windows without a display need the null driver.
    if ! wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >"$log" 2>&1; then
      echo "cannot set the graphics driver:"; cat "$log"; exit 1
    fi
    # A server that started before the driver was set (wineboot's) would keep
    # its desktop without one. The new one is kept until "down", so no command
    # of a test starts (and leaves behind) a server of its own.
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    beside=$prefix/drive_c/$folder
    rm -rf "$beside" && mkdir -p "$beside" && cp "$dll" "$host" "$beside/" || exit 1
    for standin in "$standins"/*.dll; do
      [ -e "$standin" ] || continue
      cp "$standin" "$beside/" || exit 1
    done
    windows="C:\\$folder\\$(basename "$dll")"
    if ! wine regsvr32 /s "$windows" </dev/null >"$log" 2>&1; then
      echo "regsvr32 $windows failed:"; cat "$log"; exit 1
    fi
    ;;
  down)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: wine_prefix.sh up PREFIX FOLDER DLL HOST STANDINS | down PREFIX"; exit 2
    ;;
esac
