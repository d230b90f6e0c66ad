#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with.
# Idempotent: only packages that are missing are installed. Every package the
# project uses is listed here and nowhere else.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  # libraries
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libtelnet-dev libadplug-dev libao-dev libtomlplusplus-dev
  libcivetweb-dev libnotify-dev libmosquitto-dev libssl-dev
  # end-to-end tests and benchmarks
  python3 python3-pexpect python3-pyte adplay telnet picocom socat groff-base
  chromium chromium-driver python3-selenium mosquitto mosquitto-clients openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
