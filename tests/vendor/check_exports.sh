#!/bin/sh
# The names a shared library exports must be exactly the given ones.
#   check_exports.sh LIBRARY NAME...
set -u
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "$library exports:"
  echo "$actual"
  echo "expected:"
  echo "$expected"
  exit 1
fi
