#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orisonary
# need, when they are missing. Called by run.sh and test.sh; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  # the window benchmarks on their own X server press keys and buttons there
  libxcb-xtest0-dev
  # engines and platform layer
  zlib1g-dev libicu-dev libssl-dev
  # Qt side
  qt6-base-dev qt6-base-private-dev libhunspell-dev hunspell-en-us libfluidsynth-dev
  timgm6mb-soundfont libxlsxwriter-dev libxcb1-dev libxcb-xkb-dev
  # independent readers used as test oracles (black boxes on files)
  python3 python3-dbf python3-dbfread unrtf lhasa poppler-utils
  # end-to-end tests: an X server and window manager per test, input through
  # XTEST, the window manager's readiness (xprop); xwud shows the screen
  # dumps a failed test leaves; a compositing manager started and stopped
  # while the program runs (xcompmgr)
  xvfb openbox xdotool x11-utils x11-apps xcompmgr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo_cmd=(sudo); else
    echo "These Debian packages are needed and I cannot install them (not root, no sudo):" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo_cmd[@]}" apt-get update -q && "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
  echo "apt-get could not install these Debian packages; install them and run again:" >&2
  echo "  ${missing[*]}" >&2
  exit 1
fi
