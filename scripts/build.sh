#!/usr/bin/env bash
# Configures and builds everything into build/ (the program lands at build/wendrake), or into a
# folder of the user's own where build/ is another user's (scripts/build-dir.sh).
#   build.sh [target...]   only these targets (such as wendrake), by default all
# JOBS, when set, is how many compilers run at once (by default one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
source scripts/build-dir.sh
# The Node.js and npm on PATH are the ones the build uses, also in a build tree configured before.
# A build tree already configured with them is left to the build itself, which configures again
# when a CMakeLists.txt or a globbed folder changes.
node=$(command -v node)
npm=$(command -v npm)
if [ ! -f "$build_dir/CMakeCache.txt" ] || ! grep -qxF "NODE_EXECUTABLE:FILEPATH=$node" "$build_dir/CMakeCache.txt" ||
   ! grep -qxF "NPM_EXECUTABLE:FILEPATH=$npm" "$build_dir/CMakeCache.txt"; then
  # A new build tree uses Ninja, whose check that nothing changed takes a fraction of a second
  # (make's takes several on a busy machine, and every start waits for it); one made before keeps
  # its generator.
  generator=()
  if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNODE_EXECUTABLE="$node" -DNPM_EXECUTABLE="$npm" >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" "${targets[@]}"
