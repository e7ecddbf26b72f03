#!/usr/bin/env bash
# Sets up everything the project needs, builds it twice (optimised, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test of both,
# then fuzzes each libFuzzer target for a minute and builds and tests the
# Windows programs under Wine.
# Usage: bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
prefix="${TELEM_DEPS_PREFIX:-/opt/telemetry-overlay-deps}"
jobs="$(nproc)"

configure_build_test() {  # build dir, extra cmake arguments...
  local dir="$1"; shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DTELEM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: tests"
  bash scripts/with-private-shm.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

configure_build_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_build_test build-asan -DCMAKE_BUILD_TYPE=Debug -DTELEM_SANITIZE=ON -DTELEM_BUILD_BENCH=OFF

# ---------------------------------------------------------------------------
# Fuzzing: each libFuzzer target about a minute from its seed corpus (clang,
# ASan + UBSan, build dir build-fuzz); any crash, leak or time-out fails.
bash fuzz/run.sh "${TELEM_FUZZ_SECONDS:-60}"

# ---------------------------------------------------------------------------
# Windows: the same sources built with mingw-w64 as Windows programs and
# every test run under Wine (build dir build-win64).
bash scripts/test-windows.sh
