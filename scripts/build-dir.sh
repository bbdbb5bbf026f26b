# Sourced by the scripts (from the project folder): sets build_dir, the build folder they use.
# It is build/, unless that folder belongs to someone else who made it (root, running set-up as the
# README says) and this user cannot write there: the build then goes to a folder of this user's own,
# and the user is told so, instead of failing on the first file the build writes.
if [ -w build ] && { [ ! -e build/.ninja_log ] || [ -w build/.ninja_log ]; } ||
   { [ ! -e build ] && [ -w . ]; }; then
  build_dir=build
else
  build_dir="${XDG_CACHE_HOME:-$HOME/.cache}/wendrake/build-$(printf '%s' "$PWD" | sha256sum | cut -c1-12)"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    echo "build/ belongs to $(stat -c %U build 2>/dev/null || stat -c %U .), and $(id -un) cannot write there:" >&2
    echo "building into $build_dir instead (the first build takes several minutes)." >&2
  fi
fi
