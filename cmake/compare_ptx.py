"""Compares the PTX that clang makes for the product's kernels with the PTX of the machine's nvcc.

Usage: compare_ptx.py REPORT --clang X.ptx... --nvcc X.ptx...   (files paired by name stem)

For each kernel file, the surface loads and stores and the texture fetches must be the same
instructions in both (type, vector width and boundary mode): clang's CUDA headers lack the
surface functions that nvcc builds in, so ours stand in for them. Every square root and float
division form in clang's PTX must also appear in nvcc's: nvcc rounds both correctly by default,
and an approximate form from clang would change pixels. How many times an instruction occurs
differs with each compiler's unrolling and inlining, so counts are reported, not compared;
so are the fused multiply-adds, which with contraction off come from the math library only.
Writes the report and exits 1 when a kernel differs.
"""
import collections
import os
import re
import sys

PREFIX = r"^\s*(?:@!?%\w+\s+)?"
SURFACE_AND_TEXTURE = re.compile(PREFIX + r"((?:tex|tld4|suld|sust|sured|suq|txq)\.[\w.]+)", re.M)
ROUNDING = re.compile(PREFIX + r"((?:sqrt|rsqrt|div)\.[\w.]*f(?:32|64))\b", re.M)
FMA = re.compile(PREFIX + r"(fma\.[\w.]+)", re.M)


def count(pattern, text):
    return collections.Counter(pattern.findall(text))


def by_stem(paths):
    return {os.path.basename(p).split(".")[0]: p for p in paths}


def describe(counts_clang, counts_nvcc):
    forms = sorted(set(counts_clang) | set(counts_nvcc))
    return ", ".join("%s %d/%d" % (f, counts_clang[f], counts_nvcc[f]) for f in forms) or "none"


def main(argv):
    report_path = argv[0]
    split = argv.index("--nvcc")
    clang = by_stem(argv[argv.index("--clang") + 1:split])
    nvcc = by_stem(argv[split + 1:])
    lines = ["# kernel file: instruction clang/nvcc counts (clang compute_52, nvcc sm_75)"]
    failures = []
    if set(clang) != set(nvcc):
        failures.append("kernel files differ: clang %s, nvcc %s" % (sorted(clang), sorted(nvcc)))
    for stem in sorted(set(clang) & set(nvcc)):
        with open(clang[stem]) as f:
            c = f.read()
        with open(nvcc[stem]) as f:
            n = f.read()
        memory_c, memory_n = count(SURFACE_AND_TEXTURE, c), count(SURFACE_AND_TEXTURE, n)
        rounding_c, rounding_n = count(ROUNDING, c), count(ROUNDING, n)
        fma_c, fma_n = sum(count(FMA, c).values()), sum(count(FMA, n).values())
        lines.append("%s: surface/texture: %s; sqrt/div: %s; fma %d/%d" % (
            stem, describe(memory_c, memory_n), describe(rounding_c, rounding_n), fma_c, fma_n))
        if set(memory_c) != set(memory_n):
            failures.append("%s: surface and texture instructions differ: clang %s, nvcc %s" % (
                stem, sorted(memory_c), sorted(memory_n)))
        extra = sorted(set(rounding_c) - set(rounding_n))
        if extra:
            failures.append("%s: clang rounds differently from nvcc: %s" % (stem, extra))
    lines += ["FAILED: " + f for f in failures]
    text = "\n".join(lines) + "\n"
    if failures:
        sys.stderr.write(text)
        return 1
    with open(report_path, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
