# Sourced by the scripts that run programs on a virtual X display of their
# own: they remember what they start, and stop it all on the way out.
#
#   started PID                 remember a started process
#   stop_started                stop them, newest first, so the display goes last
#   start_xvfb WHO SCREEN [ARG...]
#                               Xvfb on a free display number, exported as DISPLAY;
#                               on failure WHO reports Xvfb's output and exits

started_pids=()
started() { started_pids=("$1" "${started_pids[@]}"); }

stop_started() {
  local p
  for p in "${started_pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}

start_xvfb() {
  local who="$1" screen="$2" dir
  shift 2
  dir="$(mktemp -d)"
  # Xvfb chooses a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$dir/display" 2>"$dir/xvfb.log" &
  started $!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  if [ ! -s "$dir/display" ]; then
    echo "$who: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
  rm -rf "$dir"
}
