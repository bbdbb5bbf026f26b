#!/usr/bin/env bash
# Builds the program and makes its Debian package from the install rules (CPack, see
# packaging/install.cmake); prints the package's path. scripts/install-package.sh installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
bash scripts/build.sh wendrake wendrake_data >&2
source scripts/build-dir.sh
out=$(realpath -m "$build_dir/package")
rm -rf "$out"
(cd "$build_dir" && cpack -G DEB -B "$out" >&2)
ls "$out"/wendrake_*.deb
