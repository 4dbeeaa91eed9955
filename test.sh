#!/bin/sh
# Installs what is missing, builds everything and runs every test.
# Exits non-zero on the first failure.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh

JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"

# Window tests run on Qt's offscreen platform: no display needed.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300

./scripts/run-fuzzers.sh

# The real program in a real X server with a window manager, driven by
# real input.
if [ -x e2e/run.sh ]; then
    ./e2e/run.sh build
fi
