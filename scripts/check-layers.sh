#!/usr/bin/env bash
# Fails when a source file includes a header of a layer beside or above its
# own.  The layers and what each may include are the table of
# ARCHITECTURE.md; tests/, bench/ and fuzz/ may include anything.
set -uo pipefail
root=${1:-.}
declare -A allowed=(
  [keymap]="keymap"
  [image]="image"
  [pc]="pc keymap"
  [common]="common pc image keymap"
  [runtime]="runtime common pc image keymap"
  [compiler]="compiler image keymap"
  [irqbase]="irqbase common pc keymap"
  [loader]="loader common pc keymap"
  [workbench]="workbench common pc compiler image keymap"
  [help]="help common pc keymap"
  [host]="host common pc compiler image keymap"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$root/$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/.*#include "([A-Za-z0-9_]+)\/.*/\1/' <<<"$rest")
    ok=0
    for a in ${allowed[$layer]}; do [ "$target" = "$a" ] && ok=1; done
    if [ $ok = 0 ]; then
      echo "${file#$root/}:$line: $layer/ includes $target/ (allowed: ${allowed[$layer]})"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[A-Za-z0-9_]+/' "$root/$layer" --include='*.h' --include='*.cpp')
  # A relative include reaches past the include paths: it may not leave
  # the folder of its layer.
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    path=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$rest")
    target=$(realpath -m --relative-to="$root" "$(dirname "$file")/$path")
    target=${target%%/*}
    if [ "$target" != "$layer" ]; then
      echo "${file#$root/}:$line: $layer/ includes $path by a relative path that leaves $layer/"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "\.\./' "$root/$layer" --include='*.h' --include='*.cpp')
done
[ $status = 0 ] && echo "every include points down"
exit $status
