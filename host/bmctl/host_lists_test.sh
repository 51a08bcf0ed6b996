#!/bin/sh
# The interface's tests read the host's method names and rejection codes
# from snapshots (they run without a host build); the snapshots must be what
# bmctl prints now. After changing either, run frontend/tools/host-lists.sh.
set -eu
bmctl=$1
dir=$2
status=0
for list in methods errors; do
  if ! "$bmctl" "$list" | diff -u "$dir/host-$list.json" -; then
    echo "host-$list.json is out of date: run frontend/tools/host-lists.sh" >&2
    status=1
  fi
done
exit $status
