#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test; then runs each fuzz
# target briefly when clang is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build-test"
bash "$top/scripts/build.sh" "$build" -DZEL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest -j "$(nproc)" --output-on-failure --timeout 300)
if command -v clang++ >/dev/null; then
  fuzz="$top/build-fuzz"
  bash "$top/scripts/build.sh" "$fuzz" -DZEL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
  for target in "$fuzz"/bin/fuzz_*; do
    [ -x "$target" ] || continue
    corpus=$(mktemp -d)
    echo "fuzzing $(basename "$target") for 20 s"
    "$target" -max_total_time=20 -max_len=65536 "$corpus" >"$corpus.log" 2>&1 || { tail -50 "$corpus.log"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
  done
fi
