#!/bin/sh
# Builds the page into a folder of the build tree (so that several build trees never write into
# one web/dist at once), installing its packages first when they are missing.
#   build_page.sh <web folder> <output folder> <stamp file>
set -eu
web=$1
out=$2
stamp=$3
cd "$web"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
npm run build --silent -- --outDir "$out" --emptyOutDir
touch "$stamp"
