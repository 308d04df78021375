#!/usr/bin/env bash
# Builds Orisonary with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test. With clang present, the fuzz targets are also built against
# libFuzzer and each runs for a few seconds.
set -uo pipefail
cd "$(dirname "$0")"
root=$(pwd)
scripts/install-deps.sh || exit 1
jobs=$(nproc)
status=0

if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets (clang, libFuzzer) =="
  if cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DORISONARY_LIBFUZZER=ON -DORISONARY_TESTS=OFF >/dev/null &&
     cmake --build build/fuzz -j "$jobs"; then
    (cd build/fuzz && ctest -L fuzz --output-on-failure -j "$jobs") || status=1
  else
    status=1
  fi
fi

echo "== unit tests (gcc, ASan + UBSan) =="
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
      -DORISONARY_SANITIZE=ON -DORISONARY_TESTS=ON >/dev/null || exit 1
cmake --build build/test -j "$jobs" || exit 1
cd build/test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every test but the end-to-end ones runs on Qt's offscreen platform.
QT_QPA_PLATFORM=offscreen ctest -LE e2e --output-on-failure -j "$jobs" || status=1

echo "== store tests under ThreadSanitizer (gcc, the store and the platform only) =="
# The saves run on threads of their own beside the table's: the store's
# tests run once more with -fsanitize=thread, where a race is a failure.
(
  cd "$root" &&
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
        -DORISONARY_TSAN=ON -DORISONARY_TESTS=ON >/dev/null &&
  cmake --build build/tsan -j "$jobs" &&
  cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L store --output-on-failure -j "$jobs"
) || status=1

echo "== end-to-end tests (the real program on Xvfb + openbox, one X server per test) =="
# Each test starts its own X server and window manager and runs the program
# there on the xcb platform; nothing of the offscreen setting may reach it.
# At most four programs at once, and a journey that fails is run once more:
# a real window manager's timing under a loaded machine is not an offscreen
# test's; a journey that fails twice fails the run.
e2e_jobs=$(( jobs > 4 ? 4 : jobs ))
env -u QT_QPA_PLATFORM -u DISPLAY ctest -L e2e --output-on-failure -j "$e2e_jobs" --repeat until-pass:2 || status=1
exit $status
