#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: backend, page and end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
# How long each step took, for whoever reads a slow run's log.
step_start=$SECONDS
took() {
  echo "== $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
bash scripts/install-deps.sh
took install
source scripts/node-env.sh
bash scripts/build.sh
took build
source scripts/build-dir.sh
status=0
bash scripts/check-format.sh || status=1
# The desktop entry and the software listing that the install rules and the package carry.
desktop-file-validate "$build_dir/desktop/org.wendrake.Wendrake.desktop" || status=1
appstreamcli validate --no-net "$build_dir/desktop/org.wendrake.Wendrake.metainfo.xml" || status=1
(cd "$build_dir" && ctest --output-on-failure -j"${JOBS:-$(nproc)}") || status=1
took "checks and backend tests"
# The page's own logic (Vitest), then the real program in its window and as the package installs it
# (see e2e/README.md).
if [ -f web/package.json ]; then
  (cd web && npm run lint) || status=1
  (cd web && npm run format:check) || status=1
  (cd web && npm test) || status=1
fi
took "page lint, format and tests"
WENDRAKE_BINARY="$(realpath "$build_dir/wendrake")" node --test --test-concurrency=2 --test-timeout=1200000 'e2e/*.test.mjs' || status=1
took "end-to-end tests"
exit $status
