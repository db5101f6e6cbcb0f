#!/usr/bin/env bash
# Installs what Klov needs to build, run and test on Debian 12. Safe to run again: it installs only what is
# missing, and refreshes the package lists only when something is.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev nlohmann-json3-dev libasio-dev libfmt-dev libicu-dev
  libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  webkit2gtk-driver xvfb xdotool xclip xauth x11-utils dbus-x11 ripgrep nodejs npm
  fonts-nanum fonts-dejavu-core fonts-liberation2 fonts-roboto-unhinted
  ibus ibus-hangul ibus-gtk3
)
missing=()
for p in "${packages[@]}"; do
  # Some builds of nodejs bring npm with them and conflict with Debian's npm package.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

install_npm() {
  local dir=$1
  [ -f "$dir/package.json" ] || return 0
  # Reinstall only when the lock file changed since the last install.
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
install_npm page
install_npm e2e
