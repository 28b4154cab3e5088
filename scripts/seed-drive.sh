#!/usr/bin/env bash
# Seeds the C: drive folder for `make run` from examples/ (existing files are kept).
set -euo pipefail
dest=${1:-build/kxdrive}
mkdir -p "$dest"
if [ -d examples ]; then
  for f in examples/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f" | tr '[:lower:]' '[:upper:]')
    [ -e "$dest/$name" ] || cp "$f" "$dest/$name"
  done
fi
