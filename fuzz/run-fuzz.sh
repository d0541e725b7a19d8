#!/bin/sh
# Builds the bitmap stream fuzzer with clang-14 (libFuzzer, AddressSanitizer,
# UBSan) in a build folder of its own and runs it for a bounded time, seeded
# from the bitmap test suites. Exits non-zero on any crash, leak, timeout or
# undefined behaviour.
#
#   QB_FUZZ_BUILD_DIR  build folder (default: <checkout>/build-fuzz)
#   QB_FUZZ_SECONDS    running time (default: 60)
#   QB_TESTDATA_DIR    third-party test files (default: <checkout>/../shared/testdata)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QB_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${QB_FUZZ_SECONDS:-60}
data=${QB_TESTDATA_DIR:-$root/../shared/testdata}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" --target fuzz_bitmap_stream -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/corpus" "$work/artifacts"
n=0
for f in $(find "$data/bmpsuite" "$data/bmp-extra" -type f -name '*.bmp' | sort); do
    n=$((n + 1))
    cp "$f" "$work/corpus/seed$n.bmp"
done
if [ "$n" -eq 0 ]; then
    echo "run-fuzz.sh: no seed bitmaps under $data" >&2
    exit 2
fi

status=0
"$build/fuzz_bitmap_stream" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" || status=$?

if [ "$status" -ne 0 ]; then
    # keep what made it fail where the build is, outside the sources
    mkdir -p "$build/fuzz-artifacts"
    cp "$work/artifacts/"* "$build/fuzz-artifacts/" 2>/dev/null || true
    echo "run-fuzz.sh: the fuzzer failed (status $status); inputs in $build/fuzz-artifacts" >&2
fi
exit "$status"
