#!/usr/bin/env bash
# Installs Wendrake for every user of this machine (as root): set-up, a build, the Debian package
# made from the install rules, and apt installing it. Any user then starts Wendrake from the
# desktop's menu; `apt remove wendrake` takes it away again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "Installing Wendrake for every user needs root: run this script as root (for example with sudo)." >&2
  exit 1
fi
bash scripts/install-deps.sh
package=$(bash scripts/package.sh)
# Again when the same version is installed already: the package was just made from this checkout.
DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "$package"
echo "Wendrake $(dpkg-query -W -f='${Version}' wendrake) is installed: start it from the desktop's menu, or with: wendrake"
