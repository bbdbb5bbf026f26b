#!/usr/bin/env bash
# Installs a folder's npm packages exactly as its lock file says, unless the packages installed
# there already came from this very lock file: `npm ci` deletes and rewrites node_modules, and the
# rebuilt page and data files that follow cost minutes on every start.
#   npm-install.sh <folder with package.json>
# NODE and NPM name the programs to use (by default those on PATH).
set -euo pipefail
node=${NODE:-node}
npm=${NPM:-npm}
cd "$1"
[ -f package.json ] || exit 0
stamp=node_modules/.wendrake-installed
if [ ! -f package-lock.json ]; then
  "$npm" install --no-audit --no-fund
  exit 0
fi
# The Node.js major version is part of it: a package may install other parts for another runtime.
wanted="$(cat package.json package-lock.json | sha256sum | cut -d' ' -f1) node $("$node" --version | cut -d. -f1)"
if [ -d node_modules ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
if [ ! -w . ] || { [ -d node_modules ] && [ ! -w node_modules ]; }; then
  echo "The npm packages of $PWD are missing or out of date, and $(id -un) cannot write there." >&2
  echo "Run scripts/install-deps.sh as $(stat -c %U .) (set-up installs them), then try again." >&2
  exit 1
fi
"$npm" ci --no-audit --no-fund
printf '%s\n' "$wanted" > "$stamp"
