#!/usr/bin/env bash
# Runs the loader cycles under valgrind once with 1 cycle and once with 10, and fails when the
# bytes valgrind reports lost (definitely, indirectly or possibly) differ: then every
# load/unload cycle loses memory, and a host that rescans its plug-ins grows without bound.
#
#   loader-leaks.sh LOADER BINARY
set -euo pipefail
loader="$1"
binary="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-loader.XXXXXX")"
trap 'rm -rf "$work"' EXIT

lost() {  # cycles -> "definite indirect possible" bytes
  valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible --num-callers=30 \
    --log-file="$work/valgrind.$1.txt" "$loader" "$binary" "$1" >/dev/null
  local kinds=()
  for kind in "definitely lost" "indirectly lost" "possibly lost"; do
    local n
    n="$(grep -o "$kind: [0-9,]* bytes" "$work/valgrind.$1.txt" | tr -dc '0-9' || true)"
    kinds+=("${n:-0}")
  done
  echo "${kinds[*]}"
}

one="$(lost 1)"
ten="$(lost 10)"
echo "lost bytes (definite indirect possible): 1 cycle: $one; 10 cycles: $ten"
if [ "$one" != "$ten" ]; then
  echo "every load/unload cycle loses memory; valgrind's report of 10 cycles:" >&2
  grep -A30 "lost in loss record" "$work/valgrind.10.txt" | head -n 200 >&2 || true
  exit 1
fi
