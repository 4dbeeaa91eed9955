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

# Benchmarks once, small, as a smoke run: they print figures and have no
# thresholds, so a slow machine never fails here.
./build/bin/board_bench --small 1000 > build/board_bench.txt
./build/bin/posfile_bench --benchmark_min_time=0.01 > build/posfile_bench.txt

# The Debian package: built from this build, its control data, file list
# and lintian checked; nothing is installed into this machine. The
# end-to-end run below starts it unpacked into a read-only folder.
rm -rf build/package
cpack --config build/CPackConfig.cmake -G DEB -B build/package
./packaging/checkpackage.sh build > build/package/checkpackage.txt ||
    { cat build/package/checkpackage.txt; exit 1; }
tail -n 1 build/package/checkpackage.txt

# The real program in a real X server with a window manager, driven by
# real input.
if [ -x e2e/run.sh ]; then
    ./e2e/run.sh build
fi
