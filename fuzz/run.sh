#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) into build-fuzz and runs each for the given time from its seed
# corpus, the three at once. Fails on any crash, leak, time-out or memory
# blow-up; the input that caused it is left under build-fuzz/fuzz-work/.
# Usage: bash fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
targets=(fuzz_yaml fuzz_diskclient fuzz_live)

echo "== fuzz: configure and build ($build)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELEM_BUILD_FUZZ=ON \
  -DTELEM_BUILD_TESTS=OFF -DTELEM_BUILD_BENCH=OFF -DTELEM_BUILD_OVERLAY=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work="$build/fuzz-work"
pids=()
for t in "${targets[@]}"; do
  rm -rf "$work/$t/artifacts"
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cmd=("$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
       -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" "$root/fuzz/corpus/$t")
  # fuzz_live publishes under the real shared-memory names.
  [ "$t" = fuzz_live ] && cmd=(bash "$root/scripts/with-private-shm.sh" "${cmd[@]}")
  echo "== fuzz: $t for ${seconds}s"
  "${cmd[@]}" >"$work/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(awk '/stat::number_of_executed_units/ { print $NF }' "$work/$t/log")
  time=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$work/$t/log" | tail -n 1 || true)
  artifacts=$(find "$work/$t/artifacts" -type f | wc -l)
  echo "fuzz: $t: exit $rc, ${runs:-?} executions, ${artifacts} crash/leak/timeout inputs (${time:-no summary})"
  if [ "$rc" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
    failed=1
    tail -n 40 "$work/$t/log"
  fi
done
[ "$failed" -eq 0 ] && echo "fuzz: all targets clean" || { echo "fuzz: FAILED"; exit 1; }
