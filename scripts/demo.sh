#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated paging service on 127.0.0.1 and has the engine
# send a page to it through its object model, printing the confirmation and the delivery events.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build"
bash "$top/scripts/build.sh" "$build"
bin="$build/bin"

ZEL_REGISTRY=$(mktemp)
export ZEL_REGISTRY
coproc SIM { "$bin/pagesim" --tcp --reply "On my way"; }
trap 'rm -f "$ZEL_REGISTRY"' EXIT
read -r port <&"${SIM[0]}"
echo "paging service listening on 127.0.0.1:$port"
status=0
sed -e "s/@HOST@/127.0.0.1/" -e "s/@PORT@/$port/" "$top/scripts/demo.zel" |
  "$bin/zelscript" --register "$bin/kelmin32.so" - || status=$?
eval "exec ${SIM[1]}>&-"
wait "$SIM_PID" 2>/dev/null || true
exit "$status"
