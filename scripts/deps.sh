#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: Debian packages that are
# missing, then the web interface's npm packages from the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git file
  libsqlite3-dev sqlite3 nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libx11-xcb-dev libxi-dev libxss-dev libxtst-dev libxrandr-dev libxcb1-dev libxcb-xinput-dev libxcb-screensaver0-dev libxcb-xtest0-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xinerama0-dev
  libsecret-1-dev libidn2-dev libcurl4-openssl-dev libssl-dev openssl libsodium-dev libbrotli-dev brotli libjpeg62-turbo-dev
  xvfb xauth x11-utils dbus dbus-x11 openbox metacity xfwm4 trayer xdotool gnome-keyring libsecret-tools webkit2gtk-driver curl procps
  x11-apps imagemagick xclip
  weston xwayland
  tzdata
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages: reinstall only when the lock file changed since the last install.
if [[ -f web/package-lock.json ]]; then
  stamp=web/node_modules/.lock-stamp
  if [[ ! -f "$stamp" ]] || ! cmp -s web/package-lock.json "$stamp"; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
  fi
fi
