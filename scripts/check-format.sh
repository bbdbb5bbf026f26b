#!/usr/bin/env bash
# Fails, naming each file, when a C++ source is not laid out as .clang-format says.
# `clang-format -i FILE` (version 14, as Debian 12 ships it) lays a file out.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
