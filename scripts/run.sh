#!/usr/bin/env bash
# Installs what is needed, builds, and starts Wendrake (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/node-env.sh
bash scripts/build.sh wendrake
source scripts/build-dir.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb has no GPU: the engine's GL is Mesa's software rasterizer, in which its GPU painting
  # threads have crashed the page's process. Painting on the CPU draws the same page, faster there.
  WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build_dir/wendrake"
fi
exec "$build_dir/wendrake"
