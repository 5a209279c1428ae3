#!/usr/bin/env bash
# The library's includes run one way: programs -> entry -> options -> keys
# -> screen -> the core's helpers -> console. Start-up (zem/core/startup.cpp)
# is the core's: the layers above give their starting state through the
# hooks they set (core_start_hooks). Only the exit path reaches back: the key reader's ALT X ends through the options
# (zem/options/exit.h), and the terminal's zem_leave_console() is declared
# by zem/zem.h. zem/zem.h itself needs nothing of the back ends' seam.
# Usage: include_arrows.sh SOURCE_DIR CXX
set -euo pipefail
src=$1
cxx=$2
cd "$src"

rank() {
  case $1 in
    zem/entry/*) echo 5 ;;
    zem/options/*) echo 4 ;;
    zem/keys/*) echo 3 ;;
    zem/screen/console.h | zem/screen/headless.h) echo 0 ;;  # lead to zem/console/
    zem/screen/*) echo 2 ;;
    zem/core/*) echo 1 ;;
    zem/console/*) echo 0 ;;
    *) echo "" ;;  # the public headers zem/*.h: every layer's declarations
  esac
}
exit_path() {
  case "$1 $2" in
    "zem/keys/reader.cpp zem/options/exit.h") return 0 ;;
    "zem/console/terminal/terminal.cpp zem/zem.h") return 0 ;;
  esac
  return 1
}

bad=0
while IFS= read -r f; do
  from=$(rank "$f")
  [ -n "$from" ] || continue
  while IFS= read -r inc; do
    to=$(rank "$inc")
    # The console below everything includes no public header but zem/keys.h.
    if [ -z "$to" ] && [ "$from" = 0 ] && [ "$inc" != zem/keys.h ]; then to=9; fi
    [ -n "$to" ] || continue
    if [ "$to" -gt "$from" ] && ! exit_path "$f" "$inc"; then
      echo "zem: $f includes $inc, a layer above it"
      bad=1
    fi
  done < <(sed -nE 's/^#include "(zem\/[^"]+)".*/\1/p' "$f")
done < <(find zem -name '*.cpp' -o -name '*.h' | sort)

# What zem/zem.h brings into a C++ application: nothing of the seam.
seam=$(echo '#include "zem/zem.h"' | "$cxx" -std=c++20 -I. -x c++ -MM - |
       grep -oE 'zem/console/(transport|pc|keyboard)\.h' || true)
if [ -n "$seam" ]; then
  echo "zem: zem/zem.h includes the seam:" $seam
  bad=1
fi
exit $bad
