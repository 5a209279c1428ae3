#!/usr/bin/env bash
# Runs the C++ example and its C port headless through the same key
# scripts and checks that every final screen, and the exit, is the same;
# the start screen must also be the example's golden screen.
# Usage: same_screens.sh CXX_EXAMPLE C_EXAMPLE... (run from the repository's top)
set -euo pipefail
cxx=$1
shift
golden=tests/programs/fixtures/example_start.txt
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# name|key script
scripts=(
  "start|<wait 10>"
  "typing|<wait 10>John Smith<Enter>12 Main St<Enter>Sprin"
  "refused phone|<wait 10><Down><Down><Down>99<Enter>"
  "amount|<wait 10><Up><Up>12345<Enter>"
  "cleared field|<wait 10><Down>*"
  "help window|<wait 10>Jo<F1>"
  "help closed by an arrow|<wait 10>Jo<F1><Left>hn"
  "switch from inside a field|<wait 10>Jo<Alt><Right><Enter><Down><Enter>"
  "switch and back to the form|<wait 10>Jo<Alt><Enter><Down><Enter>x<wait 10>Ann"
  "bar left with Esc|<wait 10>Jo<Alt><Enter><Esc><Esc>hn"
  "ALT X|<wait 10>Jo<Alt+x>"
)

run() {  # program script dump
  local status=0
  ZEM_HEADLESS=1 ZEM_KEYS=$2 ZEM_SCREEN_OUT=$3 "$1" >/dev/null || status=$?
  echo "status $status" >>"$3"
}

fail=0
for prog in "$@"; do
  for entry in "${scripts[@]}"; do
    name=${entry%%|*}
    keys=${entry#*|}
    run "$cxx" "$keys" "$out/want"
    run "$prog" "$keys" "$out/got"
    if ! cmp -s "$out/want" "$out/got"; then
      echo "$(basename "$prog"): '$name' differs from the C++ example:"
      diff "$out/want" "$out/got" | head -40 || true
      fail=1
    fi
  done
  run "$prog" "<wait 10>" "$out/start"
  if ! diff <(head -n 79 "$out/start") "$golden" >/dev/null; then
    echo "$(basename "$prog"): the start screen is not $golden"
    fail=1
  fi
done
[ $fail -eq 0 ] && echo "same screens: ${#scripts[@]} key scripts, $# programs"
exit $fail
