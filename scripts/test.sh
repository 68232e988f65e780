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

# Exports CASVENTO_FB_* for the tests that need the database. Without it
# every database test would fail on its own: stop here instead.
if ! exports=$(bash scripts/testdb.sh); then
  echo "test.sh: the test database could not be made (see above); no tests run" >&2
  exit 1
fi
eval "$exports"

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
