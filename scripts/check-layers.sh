#!/usr/bin/env bash
# Checks that every include of the product's own headers runs downwards. The folders, bottom
# up: ofx, core and effects; cuda; overlays, presets and audio (side by side, never including
# one another); effect; plugin. bench, demo and tests may use anything; product code never
# includes tests. Prints each include that breaks the order and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each product folder may include besides itself.
declare -A allowed=(
  [ofx]=""
  [effects]=""
  [core]="effects"
  [cuda]="ofx core effects"
  [overlays]="cuda ofx core effects"
  [presets]="cuda ofx core effects"
  [audio]="cuda ofx core effects"
  [effect]="overlays presets audio cuda ofx core effects"
  [plugin]="effect overlays presets audio cuda ofx core effects"
)
known=" ofx effects core cuda overlays presets audio effect plugin tests bench demo "

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    target="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)\/.*/\1/p' <<<"${rest#*:}")"
    [ -n "$target" ] || continue
    [ "$target" = "$folder" ] && continue
    case "$known" in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *)
        echo "layer violation: $file:$line: $folder/ includes $target/ (${rest#*:})"
        status=1
        ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cu' --include='*.cuh' --include='*.c' || true)
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include runs downwards"
fi
exit "$status"
