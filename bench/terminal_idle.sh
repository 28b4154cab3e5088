#!/usr/bin/env bash
# `kx pc` idle at the DOS prompt in a real terminal (tmux): the share of one
# core the process uses over a stretch of wall time, from its user and system
# time in /proc.  Two runs: the bare shell, and the resident stack (IRQBASE
# and XRUNKIT loaded by AUTOEXEC.BAT).  Target: below 0.5 %.
#
#   bench/terminal_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(realpath -m "${1:-build}")
seconds=${2:-20}
kx="$build/kx"
command -v tmux >/dev/null || { echo "terminal_idle: tmux is not installed (scripts/setup.sh installs it)"; exit 1; }
[ -x "$kx" ] || { echo "terminal_idle: no $kx"; exit 1; }

drive=$(mktemp -d)
socket=""
cleanup() {
  [ -z "$socket" ] || tmux -L "$socket" -f /dev/null kill-server 2>/dev/null || true
  rm -rf "$drive"
}
trap cleanup EXIT

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }  # time on a CPU, in nanoseconds

measure() {  # measure LABEL AUTOEXEC-LINES
  socket="kx_bench_idle_$$_$RANDOM"
  printf '%s' "$2" >"$drive/AUTOEXEC.BAT"
  tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 "exec '$kx' pc --drive '$drive'"
  local pid="" i
  for i in $(seq 100); do
    pid=$(tmux -L "$socket" -f /dev/null list-panes -F '#{pane_pid}' 2>/dev/null || true)
    tmux -L "$socket" -f /dev/null capture-pane -p -t 0 2>/dev/null | grep -q 'C:\\>' && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "terminal_idle: kx pc did not start"; exit 1; }
  sleep 2  # start-up over
  local t0 c0 t1 c1
  c0=$(cpu_ns "$pid")
  t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(cpu_ns "$pid")
  t1=$(date +%s%N)
  awk -v c="$((c1 - c0))" -v t="$((t1 - t0))" -v l="$1" \
    'BEGIN { printf "%-30s %6.3f %% of a core (%.1f ms CPU in %.1f s)\n", l, 100 * c / t, c / 1e6, t / 1e9 }'
  tmux -L "$socket" -f /dev/null kill-server 2>/dev/null || true
  socket=""
}

measure "kx pc idle, shell only" ""
measure "kx pc idle, IRQBASE XRUNKIT" $'IRQBASE\r\nXRUNKIT\r\n'
