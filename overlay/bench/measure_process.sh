#!/usr/bin/env bash
# Runs the overlay on a virtual X display of its own beside the stand-in
# simulator at 60 Hz for 30 s, and samples the overlay process from outside
# (/proc/<pid>/stat and status) every second: CPU share of one core over the
# last second, and resident memory. Prints seconds 5 and 30 and the mean CPU
# share in between.
#
#   bash overlay/bench/measure_process.sh [BUILD_DIR]     (default: build)
#
# SDL picks the renderer; SDL_RENDER_DRIVER=software (or opengl) in the
# environment chooses one, and the script reports which was created.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
overlay="$build/overlay/telemetry-overlay"
sim="$build/standin/standin-sim"
seconds=30

for f in "$overlay" "$sim"; do
  [ -x "$f" ] || { echo "measure_process: $f not built (cmake --build $build)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "measure_process: Xvfb not installed" >&2; exit 1; }

source "$root/scripts/lib/display.sh"
tmp="$(mktemp -d)"
cleanup() {
  stop_started
  rm -rf "$tmp"
}
trap cleanup EXIT
start_xvfb measure_process 400x650x24 -br

"$sim" --quiet --rate 60 &
started $!
cd "$root"
SDL_LOGGING=render=verbose "$overlay" 2>"$tmp/overlay.log" &
ov=$!
started $ov

hz="$(getconf CLK_TCK)"
cpu_ticks() {  # utime + stime; the fields after the command name, which ends at the last ')'
  local rest
  rest="$(sed 's/.*) //' "/proc/$ov/stat")"
  awk '{ print $12 + $13 }' <<<"$rest"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$ov/status"; }
now_ns() { date +%s%N; }

prev_ticks="$(cpu_ticks)"
prev_ns="$(now_ns)"
sum=0
echo "overlay pid $ov on $DISPLAY beside standin-sim at 60 Hz, ${seconds} s"
for s in $(seq "$seconds"); do
  sleep 1
  kill -0 "$ov" 2>/dev/null || { echo "measure_process: the overlay ended" >&2; cat "$tmp/overlay.log" >&2; exit 1; }
  ticks="$(cpu_ticks)"
  ns="$(now_ns)"
  cpu="$(awk -v t=$((ticks - prev_ticks)) -v hz="$hz" -v ns=$((ns - prev_ns)) 'BEGIN { printf "%.1f", t / hz / (ns / 1e9) * 100 }')"
  rss="$(rss_kb)"
  prev_ticks=$ticks
  prev_ns=$ns
  if [ "$s" -ge 6 ]; then sum="$(awk -v a="$sum" -v b="$cpu" 'BEGIN { print a + b }')"; fi
  case $s in 5 | "$seconds") printf 't=%2ds  cpu %5s %% of one core  rss %s kB\n' "$s" "$cpu" "$rss" ;; esac
  [ "$s" -eq 5 ] && rss5=$rss
done
awk -v a="$sum" -v n=$((seconds - 5)) 'BEGIN { printf "mean cpu from 5 to 30 s: %.1f %% of one core\n", a / n }'
echo "rss change from 5 to 30 s: $((rss - rss5)) kB"
# The last renderer made is the overlay's; an earlier one may back the
# window surface of the software renderer.
renderer="$(sed -n 's/.*Created renderer: //p' "$tmp/overlay.log" | tail -n1)"
echo "renderer: ${renderer:-unknown}"
