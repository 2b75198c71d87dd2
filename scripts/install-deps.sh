#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvane builds and tests with (see README: Dependencies).
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache
  nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev libblkid-dev libsystemd-dev libkmod-dev
  libcairo2-dev fonts-dejavu-core systemd-journal-remote
  libsdbus-c++-dev dbus-daemon systemd
  smartmontools time
  qt6-base-dev qt6-svg-dev qt6-charts-dev dbus-daemon
  libcurl4-openssl-dev ca-certificates python3 openssl
  clang libclang-rt-14-dev
  clang-format clang-tidy
  libssl-dev
  libarchive-dev xdg-utils
  libcpp-httplib-dev curl python3-prometheus-client
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
