#!/bin/sh
# Builds the libFuzzer targets with clang-14 (libFuzzer, AddressSanitizer,
# UBSan) in a build folder of its own and runs each for a bounded time:
# the bitmap stream reader, seeded from the bitmap test suites; the Jet
# reader's reading of a file, seeded from the Jet sample files; the
# editor's reading of the Jet reader's answer, seeded with a few answers
# written here; the Jet writer's reading of a journal, seeded with journal
# heads written here; its reading and changing of an index's pages, seeded
# with the index pages of the Jet 4 sample files; its reading and changing
# of a table, seeded with the Jet 4 sample files; and the count of a SQLite index from its pages' headers,
# seeded with small files made here by sqlite3. Exits non-zero on any
# crash, leak, timeout or undefined behaviour.
#
#   QB_FUZZ_BUILD_DIR    build folder (default: <checkout>/build-fuzz)
#   QB_FUZZ_SECONDS      running time of the bitmap fuzzer (default: 60)
#   QB_FUZZ_JET_SECONDS  running time of each Jet fuzzer and of the index
#                        count's (default: 30)
#   QB_TESTDATA_DIR      third-party test files (default: <checkout>/../shared/testdata)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QB_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${QB_FUZZ_SECONDS:-60}
jetSeconds=${QB_FUZZ_JET_SECONDS:-30}
data=${QB_TESTDATA_DIR:-$root/../shared/testdata}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" --target fuzz_bitmap_stream fuzz_jet_reader fuzz_jet_answer fuzz_index_count fuzz_jet_journal fuzz_jet_index fuzz_jet_table -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# seed NAME FILE...: copies the files into the corpus of NAME.
seed() {
    name=$1
    shift
    mkdir -p "$work/$name"
    n=0
    for f in "$@"; do
        n=$((n + 1))
        cp "$f" "$work/$name/seed$n"
    done
    if [ "$n" -eq 0 ]; then
        echo "run-fuzz.sh: no seeds for $name" >&2
        exit 2
    fi
}

seed bitmap $(find "$data/bmpsuite" "$data/bmp-extra" -type f -name '*.bmp' | sort)
seed jet $(find "$data/mdb" -type f \( -name '*.mdb' -o -name '*.accdb' \) -size -600k | sort)
# The Jet 4 sample files, for the writer's reading and changing of a table.
seed table "$data/mdb/test2V2000.mdb" "$data/mdb/testUnicodeCompV2003.mdb" "$data/mdb/DateTestDatabase_jet4.mdb" \
    "$data/mdb/noRoman_jet4.mdb"
mkdir -p "$work/answer"
# A dump of three columns ("#" long integer, "T" text, "P" OLE) and two rows
# (values; a deferred picture and nulls), a list of tables, a blobs answer.
printf 'QBJR\001C\003\000\000\000\001\000\000\000#\004\000\000\000\004\000\000\000\001\000\000\001\000\000\000T\012\000\000\0002\000\000\000\000\000\000\001\000\000\000P\013\000\000\000\000\000\000\000\000\000\000R\001\004\000\000\000\001\000\000\000\001\003\000\000\000abc\002\020\000\000\000\001\002\000\000\000\000\000\000\020\000\000\000R\000\000\000E\002\000\000\000' >"$work/answer/dump"
printf 'QBJR\001T\002\000\000\000\003\000\000\000abc\001\000\000\000xE\002\000\000\000' >"$work/answer/tables"
printf 'QBJR\001B\000\000\000\000\001\000\000\000\000B\001\000\000\000\001\003\000\000\000xyzE\002\000\000\000' >"$work/answer/blobs"
printf 'QBJR\001X\005\000\000\000oops!' >"$work/answer/error"
# Journals without their checksum (the fuzzer adds it too): no page, and
# one page (number 1) of a file of two pages growing to three.
mkdir -p "$work/journal"
{ printf 'QBJetJnl\001\000\000\000\000\000\000\000\000\020\000\000\000\000\000\000\000\040\000\000\000\000\000\000'
  head -c 64 /dev/zero; } >"$work/journal/empty"
{ printf 'QBJetJnl\001\000\000\000\001\000\000\000\000\040\000\000\000\000\000\000\000\060\000\000\000\000\000\000'
  head -c 64 /dev/zero; printf '\001\000\000\000'; head -c 4096 /dev/zero; } >"$work/journal/one-page"
# Each index page (leaf 0x04, intermediate 0x03) of the Jet 4 sample files,
# after a byte choosing the index's kind and keys.
mkdir -p "$work/jetindex"
n=0
for f in "$data/mdb/test2V2000.mdb" "$data/mdb/testUnicodeCompV2003.mdb" "$data/mdb/DateTestDatabase_jet4.mdb" \
    "$data/mdb/noRoman_jet4.mdb"; do
    pages=$(($(wc -c <"$f") / 4096))
    p=1
    while [ "$p" -lt "$pages" ]; do
        type=$(od -An -tx1 -j $((p * 4096)) -N1 "$f" | tr -d ' ')
        if [ "$type" = 04 ] || [ "$type" = 03 ]; then
            n=$((n + 1))
            { printf '\%03o' $((n % 256)) | xargs -0 printf; dd if="$f" bs=4096 skip="$p" count=1 2>/dev/null; } \
                >"$work/jetindex/page$n"
        fi
        p=$((p + 1))
    done
done
if [ "$n" -eq 0 ]; then
    echo "run-fuzz.sh: no index pages in the Jet 4 samples" >&2
    exit 2
fi
# Three files of 512-byte pages (20, 300 and 600 rows, every third deleted):
# indexes of one leaf and of more levels, text keys long enough to spill
# into overflow pages.
mkdir -p "$work/index"
for rows in 20 300 600; do
    sqlite3 "$work/index/rows$rows" "PRAGMA page_size = 512; CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
        INSERT INTO t SELECT i, printf('%0*d', 1 + i % 300, i) FROM n;
        CREATE INDEX ids ON t (id); CREATE INDEX texts ON t (x); DELETE FROM t WHERE id % 3 = 0;"
done

status=0
# run NAME TARGET SECONDS MAX_LEN
run() {
    mkdir -p "$work/artifacts-$1"
    "$build/$2" \
        -max_total_time="$3" -timeout=20 -rss_limit_mb=3072 -max_len="$4" \
        -print_final_stats=1 -artifact_prefix="$work/artifacts-$1/" \
        "$work/$1" || {
        s=$?
        # keep what made it fail where the build is, outside the sources
        mkdir -p "$build/fuzz-artifacts"
        cp "$work/artifacts-$1/"* "$build/fuzz-artifacts/" 2>/dev/null || true
        echo "run-fuzz.sh: $2 failed (status $s); inputs in $build/fuzz-artifacts" >&2
        status=$s
    }
}

run bitmap fuzz_bitmap_stream "$seconds" 65536
run jet fuzz_jet_reader "$jetSeconds" 655360
run answer fuzz_jet_answer "$jetSeconds" 65536
run index fuzz_index_count "$jetSeconds" 262144
run journal fuzz_jet_journal "$jetSeconds" 16384
run jetindex fuzz_jet_index "$jetSeconds" 32769
run table fuzz_jet_table "$jetSeconds" 655360
exit "$status"
