#!/usr/bin/env bash
# Regenerates samples/standin-lap.telem: two minutes of the stand-in
# simulator's synthetic lap at 60 Hz, all in its first session. It runs in
# real time and publishes to the shared memory meanwhile, as the stand-in
# always does. The file depends only on the lap model, not on timing.
# Usage: bash scripts/make-sample-recording.sh [standin-sim, default build/standin/standin-sim]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sim="${1:-$root/build/standin/standin-sim}"
mkdir -p "$root/samples"
"$sim" --record "$root/samples/standin-lap.telem" --rate 60 --duration 120 --session-period 600
