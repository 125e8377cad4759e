#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvia Time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec "${QT_BUILD_DIR:-build}"/quorvia-time "$@"
