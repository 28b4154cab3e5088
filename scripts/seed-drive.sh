#!/usr/bin/env bash
# Seeds the C: drive folder for `make run`: the example procedures from
# examples/, the help file (help/KXHELP.TXT), and an AUTOEXEC.BAT that loads
# the resident modules this build has (IRQBASE, XRUNKIT, KXHELP, XTUTRIX, in
# that order).  Files already on the drive are kept, so a user's changes
# survive; AUTOEXEC.BAT is rewritten only while it is still the one this
# script wrote (it grows as modules arrive).
#
#   scripts/seed-drive.sh [DRIVE_DIR] [KX]
#
# A module counts as present when the kx binary's program catalogue has it
# (`kx programs`).  KX_MODULES="IRQBASE XRUNKIT" overrides the list.
set -euo pipefail
if [ -n "${1:-}" ]; then dest=$(realpath -m "$1"); fi
if [ -n "${2:-}" ]; then kx=$(realpath -m "$2"); fi
cd "$(dirname "$0")/.."
dest=${dest:-build/kxdrive}
mkdir -p "$dest"

copy_new() {  # copy_new FILE: into the drive under its upper-case name, unless there
  local name
  name=$(basename "$1" | tr '[:lower:]' '[:upper:]')
  [ -e "$dest/$name" ] || cp "$1" "$dest/$name"
}

if [ -d examples ]; then
  for f in examples/*; do
    [ -f "$f" ] && copy_new "$f"
  done
fi
# Compiled images of the example procedures, so `INKIT LEDGER` works at the
# prompt without a visit to the workbench.
kx=${kx:-build/kx}
for f in "$dest"/*.KXL; do
  [ -f "$f" ] || continue
  out="${f%.KXL}.KXC"
  [ -e "$out" ] || "$kx" compile "$f" -o "$out" >/dev/null 2>&1 || echo "seed-drive: $(basename "$f") does not compile" >&2
done

for f in help/KXHELP.TXT help/kxhelp.txt; do
  [ -f "$f" ] && copy_new "$f" && break
done

if [ -n "${KX_MODULES:-}" ]; then
  modules=$KX_MODULES
else
  modules=""
  programs=$("$kx" programs 2>/dev/null || true)
  for m in IRQBASE XRUNKIT KXHELP XTUTRIX; do
    grep -qx "$m.EXE" <<<"$programs" && modules="$modules $m"
  done
fi

autoexec=""
for m in $modules; do autoexec+="$m"$'\r\n'; done

# The marker beside the drive (never on it) holds what was written last.
marker="$dest.autoexec"
if [ ! -e "$dest/AUTOEXEC.BAT" ] || { [ -f "$marker" ] && cmp -s "$marker" "$dest/AUTOEXEC.BAT"; }; then
  printf '%s' "$autoexec" > "$dest/AUTOEXEC.BAT"
  cp "$dest/AUTOEXEC.BAT" "$marker"
fi
