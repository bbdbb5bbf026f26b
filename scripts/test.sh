#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: backend, page and end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/node-env.sh
bash scripts/build.sh
status=0
bash scripts/check-format.sh || status=1
(cd build && ctest --output-on-failure -j"${JOBS:-$(nproc)}") || status=1
# The page's own logic (Vitest), then the real program in its window (see e2e/README.md).
if [ -f web/package.json ]; then
  (cd web && npm run lint) || status=1
  (cd web && npm test) || status=1
fi
WENDRAKE_BINARY="$PWD/build/wendrake" node --test --test-concurrency=2 --test-timeout=1200000 'e2e/*.test.mjs' || status=1
exit $status
