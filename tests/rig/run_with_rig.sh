#!/bin/sh
# Runs a check program against a rig started by `pcsc1c-rig up`, as a script
# of the project would: wait for it, take the socket from DIR/env, and stop
# it with SIGTERM afterwards, making sure that takes pcscd and the rig's
# files with it.
#   run_with_rig.sh PCSC1C_RIG CONFIG PROGRAM [ARGS...]
set -u
rig=$1 config=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/pcsc1c-rig-check-XXXXXX")
dir=$work/rig
"$rig" up --config "$config" --dir "$dir" </dev/null >"$work/up.out" 2>"$work/up.err" &
up=$!
cleanup() {
  kill "$up" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! "$rig" wait --dir "$dir" --timeout 20 >"$work/env"; then
  echo "the rig did not come up:"; cat "$work/up.err"; exit 1
fi
# Both ways of learning the socket must agree.
grep -qx "PCSCLITE_CSOCK_NAME=$dir/sock" "$work/env" || { echo "DIR/env: $(cat "$work/env")"; exit 1; }
# The rig prints these lines before it writes DIR/env.
grep -qx "PCSCLITE_CSOCK_NAME=$dir/sock" "$work/up.out" || { echo "stdout: $(cat "$work/up.out")"; exit 1; }
pcscd=$("$rig" status --dir "$dir" | sed -n 's/^pcscd running pid //p')

PCSCLITE_CSOCK_NAME=$dir/sock PCSC1C_RIG_DIR=$dir PCSC1C_RIG=$rig "$@"
status=$?

kill -TERM "$up"
wait "$up"
exit_code=$?
if [ "$exit_code" -ne 143 ]; then echo "pcsc1c-rig exited $exit_code on SIGTERM"; status=1; fi
if [ -n "$pcscd" ] && [ -e "/proc/$pcscd" ]; then echo "pcscd $pcscd outlived the rig"; status=1; fi
for f in sock control env conf drivers; do
  if [ -e "$dir/$f" ]; then echo "$dir/$f left behind"; status=1; fi
done
exit $status
