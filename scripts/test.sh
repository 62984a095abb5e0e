#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (unit, end-to-end, GUI under
# Xvfb, with openbox for those that need a window manager, fuzz replays).
# JOBS sets the parallel compiles and tests (default: the number of
# processors); KAVREN_WERROR=ON makes every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVREN_SANITIZE=ON -DKAVREN_TESTS=ON -DKAVREN_UNITY_TESTS=ON \
  -DKAVREN_WERROR="${KAVREN_WERROR:-OFF}" >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300
