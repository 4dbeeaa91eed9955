#!/bin/sh
# Installs what is missing, builds the program with everything that
# `cmake --install build` puts beside it, and starts it.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program brings its helper and samples; the icons are the install's.
cmake --build build -j "$(nproc)" --target imagepos icons
exec ./build/app/imagepos
