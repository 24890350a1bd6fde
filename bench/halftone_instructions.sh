#!/usr/bin/env bash
# Instructions per pixel of the halftone pass on the CPU build, counted by callgrind over the
# pass benchmark (BM_HalftonePass, 1920 x 1080, two passes): everything the kernel executes
# ("kernel", with its once-per-launch set-up), and the part of it spent in the CPU stand-in's
# texture fetches and surface writes ("stand-in"), which a GPU does in hardware. Run by hand,
# never by the test suite:
#   bench/halftone_instructions.sh [build-dir]    (needs valgrind)
set -euo pipefail
build="${1:-build}"
bench="$build/bench/quorvel_bench"
pixels=$((1920 * 1080 * 2))
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for mode in 0 1; do
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$mode" --toggle-collect='quorvelKernel*' --toggle-collect='quorvelSetupKernel*' \
    "$bench" --benchmark_filter="BM_HalftonePass/cmyk:$mode" >/dev/null 2>"$out/log.$mode"
  callgrind_annotate --inclusive=yes "$out/cg.$mode" >"$out/annotated.$mode" 2>/dev/null
  total=$(grep -m1 'PROGRAM TOTALS' "$out/annotated.$mode" | awk '{gsub(",", "", $1); print $1}')
  # The functions' whole entries, those naming their object file: the entries of their lines
  # inlined from other files are parts of these, and the source annotation below is not read.
  standin=$(grep -E '^ *[0-9,]+ \( *[0-9.]+%\)  [^ ]*:cudacpu::device::(fetchTexture2D|writeSurface2D)\(.*\[[^]]*libcudacpu' \
    "$out/annotated.$mode" | awk '{gsub(",", "", $1); s += $1} END {print s + 0}')
  name=$([ "$mode" = 0 ] && echo RGB || echo CMYK)
  awk -v n="$name" -v t="$total" -v s="$standin" -v p="$pixels" \
    'BEGIN {printf "%-4s kernel %.1f instr/px, stand-in %.1f, own arithmetic %.1f\n", n, t / p, s / p, (t - s) / p}'
done
