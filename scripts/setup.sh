#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail
packages=(cmake make g++ pkg-config binutils libgtest-dev libgif-dev libpng-dev libcli11-dev libstb-dev
  libexempi-dev libimage-exiftool-perl nlohmann-json3-dev parallel libssl-dev
  openssh-server openssh-client clang-format clang-tidy python3 python3-pytest python3-pil python3-numpy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null \
    || { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
else
  echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
