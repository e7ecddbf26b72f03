#!/usr/bin/env bash
# Runs a command with a /dev/shm of its own, where the machine allows it.
# The simulator's shared memory and event have one name per machine, so
# tests and fuzzing that publish under them would otherwise disturb, and be
# disturbed by, a simulator, stand-in or overlay running beside them.
#
#   bash scripts/with-private-shm.sh COMMAND [ARGUMENT...]
set -euo pipefail
if unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm' 2>/dev/null; then
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
fi
echo "with-private-shm: no private /dev/shm here; $(basename "$1") uses the machine's (stop any simulator first)" >&2
exec "$@"
