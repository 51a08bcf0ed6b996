#!/bin/sh
# The try-out program's fixture addresses must never reach the shipped
# program, whose website checker and gateway would then trust loopback.
#   tryout_addresses_test.sh SHIPPED TRYOUT ADDRESS...
set -eu
shipped=$1
tryout=$2
shift 2
for address in "$@"; do
  if grep -aqF -- "$address" "$shipped"; then
    echo "the shipped program contains $address" >&2
    exit 1
  fi
  # Found in the try-out program, or this test looks for the wrong text.
  if ! grep -aqF -- "$address" "$tryout"; then
    echo "the try-out program does not contain $address" >&2
    exit 1
  fi
done
