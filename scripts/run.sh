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

source scripts/lib/display.sh
trap stop_started EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$sim" &
  started $!
  echo "run: overlay on $DISPLAY; close its window to stop"
  "$overlay"
  exit 0
fi

echo "run: no usable display: running on a virtual one for $seconds s"
start_xvfb run 400x650x24 -br

"$sim" --quiet &
started $!
"$overlay" &
ov=$!
started $ov
sleep "$seconds"
kill -0 "$ov" 2>/dev/null || { echo "run: the overlay ended early" >&2; exit 1; }
/usr/bin/import -window root "$shot"
echo "run: screenshot: $shot"
