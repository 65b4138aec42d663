#!/bin/sh
# Runs one Windows program under Wine for a test, as Wine needs it here:
# standard input from /dev/null and the output into files, because the
# wineserver a command may start inherits them and outlives the command.
#   wine_run.sh [--relay RELAY] OUT ERR PROGRAM [ARGS...]
# With --relay, the winscard relay is started first (inside a rig run, where
# PCSCLITE_CSOCK_NAME names the rig's pcscd), its port is handed to the
# program in PCSC1C_RELAY_PORT, and it is stopped afterwards.
set -u
relay=
if [ "$1" = --relay ]; then
  relay=$2
  shift 2
fi
out=$1 err=$2
shift 2
if [ -n "$relay" ]; then
  ports=$out.relay-port
  # There before the relay writes to it, so the wait below can read it at once.
  : >"$ports"
  "$relay" >>"$ports" 2>"$err.relay" </dev/null &
  pid=$!
  tries=0
  while ! grep -q '^PCSC1C_RELAY_PORT=' "$ports"; do
    tries=$((tries + 1))
    if [ $tries -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then
      echo "the winscard relay did not start: $(cat "$err.relay")" >"$err"
      kill $pid 2>/dev/null
      exit 125
    fi
    sleep 0.05
  done
  PCSC1C_RELAY_PORT=$(sed -n 's/^PCSC1C_RELAY_PORT=//p' "$ports")
  export PCSC1C_RELAY_PORT
fi
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
if [ -n "$relay" ]; then
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  rm -f "$ports" "$err.relay"
fi
exit $status
