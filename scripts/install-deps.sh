#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent:
# apt-get runs only when a package is missing.
set -euo pipefail

packages=(
    g++ make cmake binutils pkg-config
    libgtest-dev libgmock-dev
    mpich libmpich-dev
    liblzma-dev libcurl4-openssl-dev libssl-dev openssl
    nlohmann-json3-dev  # the browser engine's protocol
    nodejs node-acorn
    clang-format  # scripts/check-format.sh
    chromium fonts-wqy-zenhei  # the page engine, and a font with Chinese, Japanese and Korean glyphs
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
