"""Compares the PTX that clang makes for the product's kernels with the PTX of the machine's nvcc.

PTX files are paired by name stem.

For each kernel file, the surface loads and stores and the texture fetches must be the same
instructions in both (type, vector width and boundary mode): clang's CUDA headers lack the
surface functions that nvcc builds in, so ours stand in for them. Every square root and float
division form in clang's PTX must also appear in nvcc's: nvcc rounds both correctly by default,
and an approximate form from clang would change pixels. How many times an instruction occurs
differs with each compiler's unrolling and inlining, so counts are reported, not compared;
so are the fused multiply-adds, which with contraction off come from the math library only.

The product's machine code is held against nvcc's too: for every kernel, at each architecture
nvcc compiled for, the per-thread stack frame and the registers that ptxas recorded in clang's
objects and in nvcc's machine code (read with cuobjdump -res-usage). clang's stack frame may be no
larger than nvcc's, and its registers at most REGISTER_MARGIN above nvcc's: a larger frame is
local memory that every thread of every launch reads and writes. nvcc's figures alone go to a
file of their own, for the tests of the built bundle.

Usage: compare_ptx.py REPORT --clang X.ptx... --nvcc X.ptx...
                      --cuobjdump PATH --nvcc-resources OUT
                      --clang-objects X.cu.o... --nvcc-cubins X.sm_NN.cubin...
Writes the report (and nvcc's figures) and exits 1 when a kernel differs.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

PREFIX = r"^\s*(?:@!?%\w+\s+)?"
SURFACE_AND_TEXTURE = re.compile(PREFIX + r"((?:tex|tld4|suld|sust|sured|suq|txq)\.[\w.]+)", re.M)
ROUNDING = re.compile(PREFIX + r"((?:sqrt|rsqrt|div)\.[\w.]*f(?:32|64))\b", re.M)
FMA = re.compile(PREFIX + r"(fma\.[\w.]+)", re.M)

REGISTER_MARGIN = 12
ARCH = re.compile(r"^arch = sm_(\d+)$")
FUNCTION = re.compile(r"^Function (\w+):$")
USAGE = re.compile(r"^REG:(\d+) STACK:(\d+)\b")
CUBIN_ARCH = re.compile(r"\.sm_(\d+)\.cubin$")


def count(pattern, text):
    return collections.Counter(pattern.findall(text))


def by_stem(paths):
    return {os.path.basename(p).split(".")[0]: p for p in paths}


def describe(counts_clang, counts_nvcc):
    forms = sorted(set(counts_clang) | set(counts_nvcc))
    return ", ".join("%s %d/%d" % (f, counts_clang[f], counts_nvcc[f]) for f in forms) or "none"


def resource_usage(cuobjdump, path, arch=None):
    """{(kernel, arch): (registers, stack bytes)} of the machine code in one file. A bare cubin
    names no architecture: `arch` gives it."""
    text = subprocess.run([cuobjdump, "-res-usage", path], check=True, capture_output=True,
                          text=True).stdout
    usage = {}
    function = None
    for line in text.splitlines():
        line = line.strip()
        m = ARCH.match(line)
        if m:
            arch = int(m.group(1))
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
        m = USAGE.match(line)
        if m and function:
            usage[(function, arch)] = (int(m.group(1)), int(m.group(2)))
            function = None
    return usage


def kernel_name(mangled):
    """The plain name of a kernel from its mangled one (_Z<length><name><parameters>)."""
    m = re.match(r"_Z(\d+)", mangled)
    return mangled[m.end():m.end() + int(m.group(1))] if m else mangled


def compare_resources(args, lines, failures):
    clang, nvcc = {}, {}
    for path in args.clang_objects:
        if path.endswith(".cu.o"):
            clang.update(resource_usage(args.cuobjdump, path))
    for path in args.nvcc_cubins:
        nvcc.update(resource_usage(args.cuobjdump, path, int(CUBIN_ARCH.search(path).group(1))))
    lines.append("# kernel at architecture: registers clang/nvcc, stack frame bytes clang/nvcc"
                 " (clang: the product's machine code)")
    figures = ["# mangled kernel name, architecture, registers, stack frame bytes of nvcc's machine code"]
    for function, arch in sorted(nvcc, key=lambda k: (kernel_name(k[0]), k[1])):
        name = kernel_name(function)
        registers_n, stack_n = nvcc[(function, arch)]
        figures.append("%s %d %d %d" % (function, arch, registers_n, stack_n))
        if (function, arch) not in clang:
            failures.append("%s: clang built no machine code at sm_%d" % (name, arch))
            continue
        registers_c, stack_c = clang[(function, arch)]
        lines.append("%s at sm_%d: registers %d/%d, stack frame %d/%d" % (
            name, arch, registers_c, registers_n, stack_c, stack_n))
        if stack_c > stack_n:
            failures.append("%s at sm_%d: clang's stack frame is %d bytes, nvcc's %d" % (
                name, arch, stack_c, stack_n))
        if registers_c > registers_n + REGISTER_MARGIN:
            failures.append("%s at sm_%d: clang uses %d registers, nvcc %d (at most %d more)" % (
                name, arch, registers_c, registers_n, REGISTER_MARGIN))
    missing = sorted({kernel_name(f) for f, _ in clang} - {kernel_name(f) for f, _ in nvcc})
    if missing:
        failures.append("kernels without nvcc machine code to compare with: %s" % missing)
    return "\n".join(figures) + "\n"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--clang", nargs="+", required=True)
    parser.add_argument("--nvcc", nargs="+", required=True)
    parser.add_argument("--cuobjdump", required=True)
    parser.add_argument("--nvcc-resources", required=True)
    parser.add_argument("--clang-objects", nargs="+", required=True)
    parser.add_argument("--nvcc-cubins", nargs="+", required=True)
    args = parser.parse_args(argv)
    clang = by_stem(args.clang)
    nvcc = by_stem(args.nvcc)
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
    nvcc_figures = compare_resources(args, lines, failures)
    lines += ["FAILED: " + f for f in failures]
    text = "\n".join(lines) + "\n"
    if failures:
        sys.stderr.write(text)
        return 1
    with open(args.nvcc_resources, "w") as f:
        f.write(nvcc_figures)
    with open(args.report, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
