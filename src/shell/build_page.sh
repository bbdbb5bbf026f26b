#!/bin/sh
# Builds the page into a folder of the build tree (so that several build trees never write into
# one web/dist at once), installing its packages first when they are missing; and the shell's
# bridge script, apart from the page, into a folder of its own.
#   build_page.sh <web folder> <output folder> <stamp file> <bridge output folder>
set -eu
web=$1
out=$2
stamp=$3
bridge=$4
cd "$web"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
npm run build --silent -- --outDir "$out" --emptyOutDir
npm run build:bridge --silent -- --outDir "$bridge" --emptyOutDir
touch "$stamp"
