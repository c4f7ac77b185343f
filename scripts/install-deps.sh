#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine.
# Runs as root (CI) or through sudo when available.
set -euo pipefail

packages=(
  cmake make g++ googletest
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  wine wine64
  python3
  clang libclang-rt-14-dev   # the fuzz targets: libFuzzer, ASan and UBSan
  zip unzip
  procps                     # pgrep: the soak run looks for programs left running
  groovy                     # runs the example Jenkinsfile's test (brings a headless Java runtime)
  buildbot buildbot-worker   # runs the example Buildbot batch (tests/examples)
  chromium                   # opens the Buildbot batch's report page headless (tests/examples)
  openssl                    # makes the certificate of the Buildbot test's TLS
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is already installed"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
