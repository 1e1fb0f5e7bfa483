#!/usr/bin/env bash
# Installs whatever Velquin needs from Debian's packages (and, once the web
# client exists, its npm packages). Idempotent: quiet when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang clang-format
  libboost-dev libtbb-dev libssl-dev libsodium-dev libleveldb-dev libsnappy-dev
  libspdlog-dev libfmt-dev libicu-dev libcurl4-openssl-dev libmagic-dev libjemalloc-dev
  libgtest-dev libgmock-dev libbenchmark-dev ripgrep wrk
  minisign openssl curl
  chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb dbus-x11 libglib2.0-bin xdotool x11-utils openbox x11-apps imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js: keep the machine's own when it has one; Debian's otherwise.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -f "$here/web/package-lock.json" ]; then
  if [ ! -d "$here/web/node_modules" ] || [ "$here/web/package-lock.json" -nt "$here/web/node_modules/.package-lock.json" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
