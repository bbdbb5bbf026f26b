#!/usr/bin/env bash
# Builds the core and its tests with the address and undefined-behaviour sanitizers into
# build-asan/ and runs them; any report fails the run. The tests read the gazetteer and map files
# of the ordinary build in build/ (WENDRAKE_DATA_FROM), which are made first when they are missing.
#   test-sanitizers.sh [ctest arguments, such as -R pattern]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
if [ ! -f build/resources/gazetteer.sqlite ] || [ ! -f build/maps/world.svg ]; then
  bash scripts/build.sh wendrake_data
fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
generator=()
if [ ! -f build-asan/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDRAKE_TESTS_ONLY=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"${JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
ctest --output-on-failure -j"${JOBS:-$(nproc)}" "$@"
