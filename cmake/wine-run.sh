#!/usr/bin/env bash
# wine-run.sh DEFAULT_PREFIX PROGRAM [ARGS...]: runs a Windows program under
# Wine; the cross build's CMAKE_CROSSCOMPILING_EMULATOR, so test discovery and
# ctest go through it. The Wine prefix is $WINEPREFIX, or DEFAULT_PREFIX when
# that is unset; a missing prefix is made once (wineboot -i), also when many
# programs start at the same time. The exit status is the program's.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: wine-run.sh DEFAULT_PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
default_prefix=$1
shift
export WINEPREFIX="${WINEPREFIX:-$default_prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No offer to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1 || { echo "wine-run.sh: wineboot -i failed for $WINEPREFIX" >&2; exit 1; }
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The first program of a Wine session starts Wine's own background programs
# (services, the desktop), and they keep that program's standard output and
# error open for as long as they run: a caller reading those to their end
# (test discovery, ctest) would wait for the session to end. So a program
# whose output goes nowhere comes first; in a running session it only costs
# its start.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
