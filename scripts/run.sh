#!/usr/bin/env bash
# Installs what is missing, builds a Release cuemark and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCUEMARK_TESTS=OFF >/dev/null
cmake --build build/release --target cuemark
exec build/release/src/app/cuemark "$@"
