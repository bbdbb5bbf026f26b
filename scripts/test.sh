#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: backend, page and end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure -j"$(nproc)") || status=1
exit $status
