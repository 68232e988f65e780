#!/usr/bin/env bash
# Prints the export lines that tell the tests where the Firebird server is.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "export CASVENTO_FB_SERVER=127.0.0.1"
echo "export CASVENTO_FB_PASSWORD='$(bash scripts/firebird.sh password)'"
