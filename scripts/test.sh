#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test; then runs each fuzz
# target briefly when clang is there. The last line sums up the tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build-test"
bash "$top/scripts/build.sh" "$build" -DZEL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$build/ctest.log"
status=0
(cd "$build" && ctest -j "$(nproc)" --output-on-failure --timeout 300) 2>&1 | tee "$log" || status=1

fuzz_failed=0
if command -v clang++ >/dev/null; then
  fuzz="$top/build-fuzz"
  { cmake -S "$top" -B "$fuzz" -G Ninja -DZEL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
      -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" &&
    cmake --build "$fuzz" -j "$(nproc)" --target fuzzers; } >"$fuzz.log" 2>&1 \
    || { tail -40 "$fuzz.log"; exit 1; }
  # Seed tools write well-formed inputs into seeds/TARGET for the targets that need them.
  seeds="$fuzz/seeds"
  rm -rf "$seeds"
  for tool in "$fuzz"/bin/seed_*; do
    [ -x "$tool" ] || continue
    "$tool" "$seeds" || { echo "seed $(basename "$tool"): FAILED"; fuzz_failed=1; }
  done
  for target in "$fuzz"/bin/fuzz_*; do
    [ -x "$target" ] || continue
    corpus=$(mktemp -d)
    start=()
    [ -d "$seeds/$(basename "$target")" ] && start=("$seeds/$(basename "$target")")
    if "$target" -max_total_time=15 -max_len=65536 "$corpus" "${start[@]}" >"$corpus.log" 2>&1; then
      echo "fuzz $(basename "$target"): clean for 15 s"
    else
      echo "fuzz $(basename "$target"): FAILED"; tail -40 "$corpus.log"; fuzz_failed=1
    fi
    rm -rf "$corpus" "$corpus.log"
  done
fi

summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
if [ -n "$summary" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  echo "tests: $((total - failed)) passed, $failed failed"
fi
[ "$status" -eq 0 ] && [ "$fuzz_failed" -eq 0 ]
