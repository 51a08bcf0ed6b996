#!/bin/sh
# Refreshes the host's method names and rejection codes that the interface's
# contract is checked against. Run after adding a bound method or a code:
# BMCTL names another build of the command-line tool.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bmctl=${BMCTL:-$root/build/debug/host/bmctl/bmctl}
for list in methods errors; do
  "$bmctl" "$list" > "$root/frontend/test/unit/host-$list.json"
done
