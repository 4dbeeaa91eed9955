#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# on its seed corpus. Skipped when clang is missing.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzz targets skipped"
    exit 0
fi
SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_C_FLAGS="$SAN" \
    -DIMAGEPOS_BUILD_BOARD=OFF -DIMAGEPOS_BUILD_TESTS=OFF -DIMAGEPOS_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)"

# Qt's font libraries keep caches to the end; only our own leaks count.
export LSAN_OPTIONS="suppressions=$(pwd)/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Seeds the writers make: EMF+ pictures and the newer plain records.
seeds=build-fuzz/corpus/written
mkdir -p "$seeds/emf" "$seeds/emfplus"
[ -x build-fuzz/bin/metafileseeds ] && build-fuzz/bin/metafileseeds "$seeds/emf" "$seeds/emfplus"
for target in posfile_fuzz metafile_fuzz picture_raster_fuzz picture_metafile_fuzz metafilerender_fuzz emfplus_fuzz; do
    bin=build-fuzz/bin/$target
    [ -x "$bin" ] || continue
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
    # Rendering starts from the metafile checks' seeds.
    [ "$target" = metafilerender_fuzz ] && cp fuzz/corpus/metafile_fuzz/* "$seeds"/emf/* "$corpus"/ 2>/dev/null
    [ "$target" = emfplus_fuzz ] && cp "$seeds"/emfplus/* "$corpus"/ 2>/dev/null
    # Fontconfig keeps its caches to the end of the process: not a leak.
    leaks=1
    [ "$target" = metafilerender_fuzz ] || [ "$target" = emfplus_fuzz ] && leaks=0
    log=build-fuzz/$target.log
    echo "fuzzing $target for ${SECONDS_PER_TARGET}s (log: $log)"
    # The fuzzer reports every new input; keep that in the log and show the
    # summary, or the whole end of the log when it found something.
    if ! ASAN_OPTIONS=detect_leaks=$leaks "$bin" -artifact_prefix=build-fuzz/ -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -detect_leaks="$leaks" "$corpus" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "$target: the fuzzer found a problem" >&2
        exit 1
    fi
    grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$log" || tail -n 5 "$log"
done
