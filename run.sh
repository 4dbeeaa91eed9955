#!/bin/sh
# Installs what is missing, builds the program with everything that
# `cmake --install` puts beside it, and starts it.
#
#   ./run.sh [-B BUILD_DIR] [BACKGROUND [POSITIONS]]
#
# BUILD_DIR is the repository's `build` unless named (relative to the
# current folder, as for cmake -B); the names go to the program and mean
# what they mean in the current folder.
set -eu
HERE=$(pwd)
ROOT=$(cd "$(dirname "$0")" && pwd)
BUILD=$ROOT/build
if [ "${1:-}" = -B ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [-B BUILD_DIR] [BACKGROUND [POSITIONS]]" >&2; exit 2; }
    case $2 in
    /*) BUILD=$2 ;;
    *) BUILD=$HERE/$2 ;;
    esac
    shift 2
fi

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program with its helper and samples, and what only the install
# needs (icons, manual page, changelog): packaging/CMakeLists.txt keeps the
# list beside the install rules. Tests and benchmarks are left out.
cmake --build "$BUILD" -j "$(nproc)" --target installable
exec "$BUILD/app/imagepos" "$@"
