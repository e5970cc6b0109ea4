# Sourced by the scripts that need Debian packages.

# install_packages WHO PACKAGE...: as root, apt-get installs the packages (updating its lists once
# if the first try fails); otherwise prints the one command to run and exits 1. None: nothing.
install_packages() {
  local who=$1
  shift
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: $*" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "$@" >/dev/null \
      || { apt-get update >/dev/null && apt-get install -y --no-install-recommends "$@" >/dev/null; }
  else
    echo "$who needs: sudo apt-get install -y $*" >&2
    exit 1
  fi
}

# missing_packages PACKAGE...: those of them dpkg does not have installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
