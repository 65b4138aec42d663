#!/bin/sh
# Runs one Windows program under Wine for a test, as Wine needs it here:
# standard input from /dev/null and the output into files, because the
# wineserver a command may start inherits them and outlives the command.
#   wine_run.sh [--relay RELAY [--offer TOKEN]] OUT ERR PROGRAM [ARGS...]
# With --relay, the winscard relay is started first (inside a rig run, where
# PCSCLITE_CSOCK_NAME names the rig's pcscd) with a random token of this run
# in PCSC1C_RELAY_TOKEN; its port and the token are handed to the program in
# PCSC1C_RELAY_PORT and PCSC1C_RELAY_TOKEN (--offer: that token instead, for
# a test of refusal), and it is stopped afterwards.
set -u
relay= offer=
if [ "$1" = --relay ]; then
  relay=$2
  shift 2
  if [ "$1" = --offer ]; then
    offer=$2
    shift 2
  fi
fi
out=$1 err=$2
shift 2
if [ -n "$relay" ]; then
  ports=$out.relay-port
  # There before the relay writes to it, so the wait below can read it at once.
  : >"$ports"
  token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
  if [ ${#token} -ne 48 ]; then
    echo "no random token for the winscard relay" >"$err"
    exit 125
  fi
  PCSC1C_RELAY_TOKEN=$token "$relay" >>"$ports" 2>"$err.relay" </dev/null &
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
  PCSC1C_RELAY_TOKEN=${offer:-$token}
  export PCSC1C_RELAY_PORT PCSC1C_RELAY_TOKEN
fi
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
if [ -n "$relay" ]; then
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  rm -f "$ports" "$err.relay"
fi
exit $status
