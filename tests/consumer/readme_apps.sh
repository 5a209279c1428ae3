#!/usr/bin/env bash
# Builds the README's applications from the README's own code blocks
# against an installed zem: the C++ application and its GoogleTest test
# (run with ctest), with the window module beside it when it is installed,
# and the C example by the README's pkg-config line and its GoogleTest test;
# the README's CMake lines for C must be example-c/CMakeLists.txt.
# Usage: readme_apps.sh PREFIX OUT (run from the repository's top)
set -euo pipefail
prefix=$1
out=$2
block() {  # name file
  cmake -DREADME=README.md -DNAME="$1" -DOUT="$2" -P cmake/ZemReadmeBlock.cmake
}
rm -rf "$out"
mkdir -p "$out/app" "$out/c"

# The C++ application and its test.
block app-setup "$out/app/setup.cpp"
block app-main "$out/app/main.cpp"
block app-test "$out/app/hello_test.cpp"
block app-cmake "$out/app/CMakeLists.txt"
block app-test-cmake "$out/app/test.cmake"
cat "$out/app/test.cmake" >>"$out/app/CMakeLists.txt"
# With the window module installed, its lines put it beside the program.
window=0
if [ -f "$prefix/lib/cmake/zem/zemWindowTargets.cmake" ]; then
  window=1
  block app-window-cmake "$out/app/window.cmake"
  cat "$out/app/window.cmake" >>"$out/app/CMakeLists.txt"
fi
cmake -S "$out/app" -B "$out/app/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$out/app/build" >/dev/null
ctest --test-dir "$out/app/build" --output-on-failure | grep "tests passed"
ZEM_HEADLESS=1 ZEM_KEYS='<wait 10>' ZEM_SCREEN_OUT="$out/app/screen.txt" "$out/app/build/hello"
grep -q "Hello" "$out/app/screen.txt" || { echo "README app: no Hello on its screen"; exit 1; }
[ $window -eq 0 ] || [ -f "$out/app/build/libzem_window.so" ] ||
  { echo "README app: the window module is not beside the program"; exit 1; }

# The C example: the README's CMake lines and its pkg-config line.
block c-cmake "$out/c/CMakeLists.txt"
if ! diff <(grep -v '^#' example-c/CMakeLists.txt) "$out/c/CMakeLists.txt"; then
  echo "README: the CMake lines for C are not example-c/CMakeLists.txt"
  exit 1
fi
block c-pkgconfig "$out/c/build.sh"
cp example-c/*.c example-c/*.h "$out/c/"
(cd "$out/c" && PKG_CONFIG_PATH=$prefix/lib/pkgconfig bash -euo pipefail build.sh)

# The C example's GoogleTest test.
mkdir -p "$out/c-test"
block c-test "$out/c-test/example_test.cpp"
block c-test-cmake "$out/c-test/CMakeLists.txt"
cp example-c/example.c example-c/example.h "$out/c-test/"
cmake -S "$out/c-test" -B "$out/c-test/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$out/c-test/build" >/dev/null
ctest --test-dir "$out/c-test/build" --output-on-failure | grep "tests passed"
echo "README applications: built and tested"
