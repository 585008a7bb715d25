#!/usr/bin/env bash
# Makes the Debian packages ondrel, ondrel-cli and ondrel-server from an already built tree,
# with debhelper (no configuring, no compiling: the binaries are installed with
# `cmake --install`). Usage: packaging/build-debs.sh BUILD_DIR [OUT_DIR]
# The packages land in OUT_DIR (default BUILD_DIR/packages); their names are printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build_dir=$(cd "${1:?usage: build-debs.sh BUILD_DIR [OUT_DIR]}" && pwd)
out_dir=${2:-$build_dir/packages}

for binary in ondrel ondrel-cli server/ondrel-server; do
  [ -x "$build_dir/$binary" ] || { echo "build-debs: $build_dir/$binary is not built" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "build-debs: no project version in $build_dir/CMakeCache.txt" >&2; exit 1; }

# The package source: the debian/ folder and a changelog naming this version. The date is the
# last commit's, so two runs on one commit make the same packages.
stage=$build_dir/packaging/deb
rm -rf "$stage"
mkdir -p "$stage/ondrel-$version" "$out_dir"
cp -r "$here/debian" "$stage/ondrel-$version/debian"
date=$(git -C "$source_dir" log -1 --format=%cD 2>/dev/null || date -R)
cat >"$stage/ondrel-$version/debian/changelog" <<CHANGELOG
ondrel ($version) unstable; urgency=medium

  * Release $version.

 -- Ondrel developers <packages@ondrel.app>  $date
CHANGELOG
export SOURCE_DATE_EPOCH=$(date -d "$date" +%s)

export ONDREL_BUILD_DIR=$build_dir ONDREL_SOURCE_DIR=$source_dir
export DEB_RULES_REQUIRES_ROOT=no DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}
cd "$stage/ondrel-$version"
debian/rules binary >"$stage/debhelper.log" 2>&1 || { cat "$stage/debhelper.log" >&2; exit 1; }
rm -f "$out_dir"/ondrel*_"$version"_*.deb
mv "$stage"/*.deb "$out_dir/"
ls "$out_dir"/ondrel*_"$version"_*.deb
