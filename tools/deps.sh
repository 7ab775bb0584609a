#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing needs and that
# are missing (as root, or through sudo).
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  libasio-dev nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libarchive-dev
  libbrotli-dev brotli libicu-dev libpcre2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth openbox x11-utils xdotool xclip dbus-daemon dbus-x11 minisign tar gzip
  policykit-1 hyperfine nodejs util-linux python3 x11-apps
)
if [[ "${1:-}" == "--runtime" ]]; then
  packages=(cmake ninja-build pkg-config g++ libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
    libx11-dev libasio-dev nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libarchive-dev libbrotli-dev
    brotli libicu-dev libpcre2-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev xvfb xauth openbox)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian; it is only needed by one test.
if command -v node >/dev/null; then
  missing=("${missing[@]/nodejs/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | sed '/^$/d'))

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The URL Standard's reference implementation, for one differential test only: an
# npm package kept in the build tree (never in the shell). Without npm, or when the
# registry cannot be reached, that test skips and says why.
if [[ "${1:-}" != "--runtime" ]] && command -v npm >/dev/null; then
  npm_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/npm"
  if [[ ! -f "$npm_dir/node_modules/whatwg-url/package.json" ]]; then
    mkdir -p "$npm_dir"
    npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --loglevel=error whatwg-url@17 \
      || echo "whatwg-url could not be installed; the URL differential test against it will skip"
  fi
fi
