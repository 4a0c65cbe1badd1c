#!/bin/sh
# Fails when the shipped setup outgrows its budget: every user downloads it
# before anything else happens, so its size is the first wait. A size is no
# timing noise; the budget is 340 KB.
#   check-size.sh <exe> [budget in bytes]
set -eu
exe=$1
budget=${2:-348160}
size=$(stat -c %s "$exe")
echo "$exe: $size bytes of a budget of $budget"
[ "$size" -le "$budget" ] || { echo "the setup is $((size - budget)) bytes over its budget"; exit 1; }
