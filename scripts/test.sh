#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (native and web) with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd "${QT_BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 600
