#!/usr/bin/env bash
# Installs what is missing, builds, and runs the simulated paging service on a pseudo-terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build"
bash "$top/scripts/build.sh" "$build"
exec "$build/bin/pagesim" --pty "$@"
