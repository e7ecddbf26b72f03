#!/usr/bin/env bash
# Builds the client, the stand-in simulator, the overlay and every test as
# 64-bit Windows programs with Debian's mingw-w64 (build dir build-win64) and
# runs the tests under Wine, in a fresh Wine prefix and on a virtual X display
# of their own (Wine's windows, the broadcast listeners and the overlay need
# one). Then it photographs the Windows overlay beside the Windows stand-in:
# build-win64/overlay-windows-graphs.png while it publishes,
# build-win64/overlay-windows-off.png after it ended.
#
#   bash scripts/test-windows.sh
#
# Environment: TELEM_WIN_DEPS_PREFIX, where install-deps-windows.sh puts the
# Windows libraries [/opt/telemetry-overlay-deps-win64].
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
t_start=$(date +%s)
took() { echo "$(( $(date +%s) - t_start ))s"; }

bash scripts/install-deps-windows.sh
prefix="${TELEM_WIN_DEPS_PREFIX:-/opt/telemetry-overlay-deps-win64}"
build="$root/build-win64"
jobs="$(nproc)"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No offer to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

source scripts/lib/display.sh
tmp="$(mktemp -d)"
cleanup() {
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  stop_started
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "== build-win64: virtual display and a fresh Wine prefix"
start_xvfb test-windows 1024x768x24
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
mkdir -p "$WINEPREFIX"
wineboot -i >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; exit 1; }
wineserver -w
# Then one session for the whole run, its server and Wine's background
# programs started here (by a program whose output goes nowhere, see
# cmake/wine-run.sh), so that the many program starts reuse them.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
echo "Wine $(wine --version 2>/dev/null) prefix $WINEPREFIX on display $DISPLAY ($(took))"

echo "== build-win64: configure and build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELEM_WERROR=ON \
  -DTELEM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

echo "== build-win64: tests under Wine ($(took))"
# Under Wine each SetEvent is a round trip to the Wine server (~40 us), so
# the torn-copy run takes a quarter of its samples to stay near ten seconds.
TELEM_TORN_SAMPLES="${TELEM_TORN_SAMPLES:-250000}" ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== build-win64: the Windows overlay beside the Windows stand-in ($(took))"
overlay="$build/overlay/telemetry-overlay.exe"
sim="$build/standin/standin-sim.exe"
# window_geometry: "WxH +X+Y" of the overlay's window on the display, or
# nothing while it has none.
window_geometry() {
  # xwininfo: ... "Video": (...)  400x650+X+Y  +ABSX+ABSY
  xwininfo -root -tree | awk '/"Video"/ {
      for (i = 1; i < NF; i++) if ($i ~ /^[0-9]+x[0-9]+[-+]/) { split($i, a, /[-+]/); print a[1], $(i + 1); exit } }'
}

# start_overlay: starts it (it finds its assets from the repository root)
# and waits up to 30 s for its window; fails when it ends first.
start_overlay() {
  wine "$overlay" >"$tmp/overlay.log" 2>&1 &
  overlay_pid=$!
  started "$overlay_pid"
  for _ in $(seq 300); do
    [ -n "$(window_geometry)" ] && return 0
    kill -0 "$overlay_pid" 2>/dev/null || return 1
    sleep 0.1
  done
}

# A program that starts while Wine's desktop is still coming up may find no
# monitor (SDL: "No displays available"); that is Wine, so once more.
if ! start_overlay && grep -q "No displays available" "$tmp/overlay.log"; then
  echo "test-windows: the overlay found no display under Wine; starting it again"
  start_overlay || true
fi
wine "$sim" --quiet --duration 10 >"$tmp/sim.log" 2>&1 &
sim_pid=$!
started "$sim_pid"

# photograph NAME: the overlay window, as the display shows it, into
# build-win64/overlay-windows-NAME.png.
photograph() {
  local size="" origin="" out="$build/overlay-windows-$1.png"
  read -r size origin < <(window_geometry) || true
  if [ -z "$size" ]; then
    echo "test-windows: no overlay window on $DISPLAY" >&2
    cat "$tmp/overlay.log" >&2
    return 1
  fi
  import -window root -crop "$size$origin" +repage "$out"
  echo "$out"
}

# Some seconds of history in the graphs, then the stand-in ends by itself.
sleep 8
photograph graphs
wait "$sim_pid" || { echo "test-windows: the stand-in failed:" >&2; cat "$tmp/sim.log" >&2; exit 1; }
sleep 2
photograph off
wine taskkill /im telemetry-overlay.exe >/dev/null 2>&1 || true
wait "$overlay_pid" || true
echo "test-windows: done in $(took)"
