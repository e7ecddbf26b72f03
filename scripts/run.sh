#!/usr/bin/env bash
# Builds the overlay and the stand-in simulator, then runs them together
# from the repository root (the overlay finds its assets there).
#
#   bash scripts/run.sh
#
# With a usable X display the overlay window opens there; closing it stops
# the stand-in as well. Without one ($DISPLAY unset or not answering) both
# run on a virtual display for a few seconds, a screenshot of it is written
# to build/overlay-screenshot.png and its path printed.
#
# Environment: TELEM_DEPS_PREFIX, where install-deps.sh put SDL3 & co.
# [/opt/telemetry-overlay-deps]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
prefix="${TELEM_DEPS_PREFIX:-/opt/telemetry-overlay-deps}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build -j "$(nproc)" --target telemetry-overlay standin-sim

overlay="$root/build/overlay/telemetry-overlay"
sim="$root/build/standin/standin-sim"
seconds=8
shot="$root/build/overlay-screenshot.png"

# Started processes, newest first: they are stopped in that order, so the
# display goes last.
pids=()
started() { pids=("$1" "${pids[@]}"); }
stop_all() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${tmp:-}" ]; then rm -rf "$tmp"; fi
}
trap stop_all EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$sim" &
  started $!
  echo "run: overlay on $DISPLAY; close its window to stop"
  "$overlay"
  exit 0
fi

echo "run: no usable display: running on a virtual one for $seconds s"
tmp="$(mktemp -d)"
# Xvfb chooses a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 400x650x24 -br -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
started $!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
  echo "run: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

"$sim" --quiet &
started $!
"$overlay" &
ov=$!
started $ov
sleep "$seconds"
kill -0 "$ov" 2>/dev/null || { echo "run: the overlay ended early" >&2; exit 1; }
/usr/bin/import -window root "$shot"
echo "run: screenshot: $shot"
