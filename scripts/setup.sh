#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail
packages=(cmake make g++ pkg-config binutils libgtest-dev libgif-dev libpng-dev libcli11-dev libstb-dev
  libexempi-dev libimage-exiftool-perl nlohmann-json3-dev parallel libssl-dev
  openssh-server openssh-client clang-format clang-tidy python3 python3-pytest python3-pil python3-numpy)
. "$(dirname "$0")/install_packages.sh"
mapfile -t missing < <(missing_packages "${packages[@]}")
install_packages setup.sh "${missing[@]}"
