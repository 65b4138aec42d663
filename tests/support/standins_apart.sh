#!/bin/sh
# The module's folder holds none of the test stand-ins:
#   standins_apart.sh MODULE_DIR STANDIN...
# Each STANDIN is a file name or a path, of which the name counts.
set -u
dir=$1
shift
status=0
for standin in "$@"; do
  name=$(basename "$standin")
  if [ -e "$dir/$name" ]; then
    echo "$dir/$name: a test stand-in beside the module"
    status=1
  fi
done
exit $status
