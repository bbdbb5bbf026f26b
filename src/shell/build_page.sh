#!/bin/sh
# Builds the page into a folder of the build tree (so that several build trees never write into
# one web/dist at once), installing its packages first when they are missing; and the shell's
# bridge script, apart from the page, into a folder of its own. The map files, generated into the
# build tree, join the page's own public files under /maps/.
#   build_page.sh <web folder> <output folder> <stamp file> <bridge output folder> <maps folder>
set -eu
web=$1
out=$2
stamp=$3
bridge=$4
maps=$5
cd "$web"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
# Vite bundles its TypeScript configuration into node_modules/.vite-temp before loading it; a user
# who builds in a folder of their own from a checkout whose packages root installed cannot write
# there, and has the configuration loaded without that file instead.
loader=
if [ ! -w node_modules ]; then loader="--configLoader runner"; fi
npm run build --silent -- $loader --outDir "$out" --emptyOutDir
mkdir -p "$out/maps"
cp "$maps"/countries.geojson "$maps"/admin1.geojson "$maps"/world.svg "$out/maps/"
npm run build:bridge --silent -- $loader --outDir "$bridge" --emptyOutDir
touch "$stamp"
