#!/usr/bin/env bash
# Installs every Debian package and npm module the project needs that is not
# there yet. Idempotent; uses sudo only when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format clang libclang-rt-14-dev
  libboost1.81-dev libboost-url1.81-dev libcurl4-openssl-dev libssl-dev libsodium-dev
  nlohmann-json3-dev libsqlite3-dev libhowardhinnant-date-dev tzdata
  libbrotli-dev uuid-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  sqlite3 chromium python3 util-linux
  libwebkit2gtk-4.1-dev xvfb xdotool x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js comes with npm on these machines; Debian's own packages are the fall-back.
if ! command -v node > /dev/null; then missing+=(nodejs); fi
if ! command -v npm > /dev/null; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm modules of the console, installed when missing or when the lock file changed.
if [ -f console/package.json ]; then
  stamp=console/node_modules/.vornic-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s console/package-lock.json "$stamp"; then
    echo "Installing console modules"
    (cd console && npm ci --no-audit --no-fund --loglevel=error)
    cp console/package-lock.json "$stamp"
  fi
fi
