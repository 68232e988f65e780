#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers and runs every
# test through CTest. Stops again whatever it started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

started_fb=$(bash scripts/firebird.sh start)
cleanup() {
  if [ "$started_fb" = started ]; then bash scripts/firebird.sh stop || true; fi
}
trap cleanup EXIT

# Exports CASVENTO_FB_* for the tests that need the database.
eval "$(bash scripts/testdb.sh)"

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
