#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated paging service on 127.0.0.1 and runs tolvar3
# against it with a profile of its own in build/run/. Without a display the same windows are walked through
# offscreen, a picture of the window is saved in build/run/ after each step, and the store is printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build"
bash "$top/scripts/build.sh" "$build"
bin="$build/bin"
run="$build/run"
mkdir -p "$run"
chmod 700 "$run"

pin=5551234
code=1234
coproc SIM { "$bin/pagesim" --tcp --subscriber "$pin:$code" --reply "On my way"; }
read -r port <&"${SIM[0]}"
echo "paging service listening on 127.0.0.1:$port"
stop_sim() {
  eval "exec ${SIM[1]}>&-"
  wait "$SIM_PID" 2>/dev/null || true
}
trap stop_sim EXIT

# The program's profile: the service's host, port, PIN and code, and the store it left last time.
export ZEL_REGISTRY="$run/registry.reg"
store="$run/$pin Messages.pag"
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_CURRENT_USER\Software\Vorlan\Tolvar 3.0\Subscriber]'
  echo "\"Pin\"=\"$pin\""
  echo "\"SecurityCode\"=\"$code\""
  echo
  echo '[HKEY_CURRENT_USER\Software\Vorlan\Tolvar 3.0\Communication]'
  echo '"Type"=dword:00000004'
  echo '"IP Host"="127.0.0.1"'
  printf '"IP Port"=dword:%08x\n' "$port"
  echo
  echo '[HKEY_CURRENT_USER\Software\Vorlan\Tolvar 3.0\Address Book]'
  echo "\"FileName\"=\"$run/Address Book\""
  if [ -f "$store" ]; then
    echo
    echo '[HKEY_CURRENT_USER\Software\Vorlan\Tolvar 3.0\Recent File List]'
    echo "\"File1\"=\"$store\""
  fi
} >"$ZEL_REGISTRY"
chmod 600 "$ZEL_REGISTRY"

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  (cd "$run" && "$bin/tolvar3") || status=$?
else
  "$bin/walkthrough" "$run" || status=$?
  echo "the store the walk left:"
  "$bin/pagdump" "$store" || status=$?
  echo "pictures of each step: $run/*.png"
  echo "no display here (DISPLAY and WAYLAND_DISPLAY are unset): to use the windows yourself, run"
  echo "  bash scripts/run.sh"
  echo "in a desktop session."
fi
exit "$status"
