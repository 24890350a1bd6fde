#!/usr/bin/env bash
# Builds the fuzz targets with clang as libFuzzer binaries (sanitizers on) and runs each for a
# fixed number of inputs, starting from its seed corpus in tests/fuzz/seeds/<name>/. New inputs
# go to a scratch corpus, never into the repository. Usage: scripts/run-fuzz.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20000}"
jobs="$(nproc)"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DQUORVEL_BUILD_GPU=OFF -DQUORVEL_BUILD_BENCH=OFF > /dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for seeds in tests/fuzz/seeds/*/; do
  name="$(basename "$seeds")"
  cmake --build build-fuzz -j"$jobs" --target "fuzz_$name"
  binary="$(find build-fuzz/tests/fuzz -type f -name "fuzz_$name" -perm -u+x | head -n 1)"
  mkdir -p "$scratch/$name"
  echo "fuzz_$name: $runs runs"
  "$binary" -runs="$runs" -max_len=65536 "$scratch/$name" "$seeds"
done
