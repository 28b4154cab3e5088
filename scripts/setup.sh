#!/usr/bin/env bash
# Checks the Debian packages kx needs and installs the missing ones.
# Every make target calls this first, so a fresh machine goes from clone to
# green with `make test` alone.
set -euo pipefail

packages=(
  g++ clang cmake ninja-build make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-context-dev libcli11-dev libfmt-dev
  libclang-rt-14-dev lua5.4 tmux
  libpng-dev nlohmann-json3-dev console-data
  libvterm-dev bc dialog
  libx86emu-dev nasm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "kx needs these Debian packages: ${missing[*]}" >&2
  echo "install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq "${missing[@]}" >/dev/null
