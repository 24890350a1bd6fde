#!/usr/bin/env bash
# Builds the fuzz targets with clang-16 as libFuzzer binaries and runs each for a fixed number
# of inputs, starting from its seed corpus in tests/fuzz/seeds/<name>/. AddressSanitizer and
# UBSan are on everywhere, and every library is instrumented for coverage, so the fuzzer is
# guided by our readers' code wherever it lives. New inputs go to a scratch corpus, never into
# the repository. A crash, a sanitizer report, a leak, an input slower than the timeout or an
# allocation past the memory limit fails the run; the input that did it is kept and named.
# The analysis readers run under a tighter limit: an analysis may hold a few tens of megabytes,
# so a reader that lets a small file expand past that bound (a document tree, padding that
# multiplies) breaks it at once, on the seeds already.
#
#   scripts/run-fuzz.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20000}"
jobs="$(nproc)"

CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_GPU=OFF -DQUORVEL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_all

scratch="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-fuzz.XXXXXX")"
for seeds in tests/fuzz/seeds/*/; do
  name="$(basename "$seeds")"
  binary="$(find "$PWD/build-fuzz/tests/fuzz" -type f -name "fuzz_$name" -perm -u+x | head -n 1)"
  if [ -z "$binary" ]; then
    echo "fuzz: seeds for $name but no target fuzz_$name" >&2
    exit 1
  fi
  mkdir -p "$scratch/$name"
  case "$name" in
    audio_*) memory=(-rss_limit_mb=1024 -malloc_limit_mb=256) ;;
    *) memory=(-rss_limit_mb=2048) ;;
  esac
  echo "fuzz_$name: $runs runs"
  if ! "$binary" -runs="$runs" -seed=1 -max_len=65536 -timeout=10 "${memory[@]}" \
       -artifact_prefix="$scratch/$name-" "$scratch/$name" "$seeds" 2>"$scratch/$name.log"; then
    tail -n 40 "$scratch/$name.log" >&2
    echo "fuzz: fuzz_$name failed; its log and the input are in $scratch" >&2
    exit 1
  fi
  tail -n 1 "$scratch/$name.log"
done
rm -rf "$scratch"
