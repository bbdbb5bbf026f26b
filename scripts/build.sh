#!/usr/bin/env bash
# Configures and builds everything into build/ (the program lands at build/wendrake).
#   build.sh [target...]   only these targets (such as wendrake), by default all
# JOBS, when set, is how many compilers run at once (by default one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
# The Node.js and npm on PATH are the ones the build uses, also in a build tree configured before.
# A build tree already configured with them is left to the build itself, which configures again
# when a CMakeLists.txt or a globbed folder changes.
node=$(command -v node)
npm=$(command -v npm)
if [ ! -f build/CMakeCache.txt ] || ! grep -qxF "NODE_EXECUTABLE:FILEPATH=$node" build/CMakeCache.txt ||
   ! grep -qxF "NPM_EXECUTABLE:FILEPATH=$npm" build/CMakeCache.txt; then
  # A new build tree uses Ninja, whose check that nothing changed takes a fraction of a second
  # (make's takes several on a busy machine, and every start waits for it); one made before keeps
  # its generator.
  generator=()
  if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNODE_EXECUTABLE="$node" -DNPM_EXECUTABLE="$npm" >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"${JOBS:-$(nproc)}" "${targets[@]}"
