#!/usr/bin/env bash
# Peak memory of the editor against the SQLite browser most users would pick
# instead (sqlitebrowser), side by side on the same benchmark banks.
#
#   bench/window/peak-memory.sh [BUILD_DIR] [QUESTIONS...]
#
# BUILD_DIR is a Release build with the benchmarks (default build-rel);
# QUESTIONS default to 1000 100000 1000000. The banks are made (once) in
# $QB_BENCH_DIR, default /tmp/qb-bench-banks. Both programs run on the
# offscreen platform. The editor: `bench_window --open-once BANK` opens the
# window over the bank (login answered), waits until it is painted and its
# snapshot is in memory, and reports its peak (VmHWM). The browser:
# `sqlitebrowser -t TABLE BANK`, its peak read once it has been idle (no CPU
# time used) for two seconds, then it is ended.
#
# sqlitebrowser is installed here, for this script only: nothing in the
# build or the tests needs it.
set -euo pipefail

build=${1:-build-rel}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 100000 1000000)
bench=$build/bench/window/bench_window
[[ -x $bench ]] || { echo "peak-memory: $bench not built (cmake -DQB_BUILD_BENCH=ON)" >&2; exit 2; }

if ! command -v sqlitebrowser >/dev/null 2>&1; then
  sudo=; [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get install -y sqlitebrowser >/dev/null
fi

export QB_BENCH_DIR=${QB_BENCH_DIR:-/tmp/qb-bench-banks}
export QT_QPA_PLATFORM=offscreen
table='Одна відповідь'

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo -1; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

printf '%-10s %14s %14s %8s %16s %16s\n' questions quizbank_MB browser_MB ratio quizbank_paint_ms browser_idle_ms
for n in "${sizes[@]}"; do
  "$bench" --benchmark_filter="BM_BareSqliteRead/$n\$" >/dev/null 2>&1
  bank=$QB_BENCH_DIR/bank-$n.mdb
  [[ -f $bank ]] || { echo "peak-memory: no bank $bank" >&2; exit 1; }
  # Warm page cache for both.
  cat "$bank" >/dev/null

  ours=$("$bench" --open-once "$bank" 2>/dev/null)
  ours_kb=$(awk '/^peak_rss_kb/ {print $2}' <<<"$ours")
  ours_ms=$(awk '/^painted_ms/ {print $2}' <<<"$ours")

  start=$(date +%s%N)
  sqlitebrowser -t "$table" "$bank" >/dev/null 2>&1 &
  pid=$!
  last=-1; still=0; idle_at=$start
  for _ in $(seq 600); do
    sleep 0.1
    now=$(cpu_ticks $pid)
    [[ $now == -1 ]] && break
    if [[ $now == "$last" ]]; then
      still=$((still + 1))
      ((still >= 20)) && break
    else
      still=0; idle_at=$(date +%s%N)
    fi
    last=$now
  done
  theirs_kb=$(peak_kb $pid)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  idle_ms=$(( (idle_at - start) / 1000000 ))
  awk -v n="$n" -v a="$ours_kb" -v b="$theirs_kb" -v p="$ours_ms" -v i="$idle_ms" \
    'BEGIN { printf "%-10s %14.1f %14.1f %8.2f %16s %16s\n", n, a / 1024, b / 1024, (b > 0 ? a / b : 0), p, i }'
done
