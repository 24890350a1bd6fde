#!/usr/bin/env bash
# Installs every Debian package the build and the tests need and the CUDA 12 wheels of the
# product build, and checks that the CUDA toolkit is present. Idempotent: silent when
# everything is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-16 python3-venv
  libpugixml-dev nlohmann-json3-dev libtinyexr-dev zlib1g-dev libopenexr-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  locales
)
# The fuzz targets (clang-16's libFuzzer) and the loader's leak check (valgrind).
packages+=(libclang-rt-16-dev valgrind)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run this script as root)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Tests check that numbers parse the same under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen 2>/dev/null || true
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi

# The product's device code: clang-16 against CUDA 12 pieces from NVIDIA's pip wheels, in one
# virtual environment (cmake/Cuda12.cmake lays them out as a toolkit). Remade only when the
# pinned list changes.
cuda12_venv=/opt/quorvel/cuda12
cuda12_wheels="$(dirname "$0")/cuda12-wheels.txt"
if ! cmp -s "$cuda12_wheels" "$cuda12_venv/cuda12-wheels.txt"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the CUDA 12 wheels are missing from $cuda12_venv (run this script as root)" >&2
    exit 1
  fi
  echo "setup: installing the CUDA 12 wheels into $cuda12_venv"
  rm -rf "$cuda12_venv"
  /usr/bin/python3 -m venv "$cuda12_venv"
  "$cuda12_venv/bin/pip" install -q --disable-pip-version-check --only-binary=:all: --no-deps --require-hashes -r "$cuda12_wheels"
  cp "$cuda12_wheels" "$cuda12_venv/cuda12-wheels.txt"
fi

# nvcc (CUDA 13) compiles the kernels once more at build time, to compare its surface and texture
# instructions with clang's.
nvcc_path="$(command -v nvcc || true)"
[ -n "$nvcc_path" ] || nvcc_path=/usr/local/cuda/bin/nvcc
if [ ! -x "$nvcc_path" ]; then
  echo "setup: nvcc not found (expected the CUDA toolkit under /usr/local/cuda)" >&2
  exit 1
fi
