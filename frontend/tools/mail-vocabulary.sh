#!/bin/sh
# Refreshes the mail engine's error vocabulary that the interface's
# translations are checked against. Run after the engine's vocabulary
# changes: BMCTL names another build of the command-line tool.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bmctl=${BMCTL:-$root/build/debug/host/bmctl/bmctl}
"$bmctl" mail errors > "$root/frontend/test/unit/mail-vocabulary.json"
