#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Quillmere need, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libsimdjson-dev libcpp-httplib-dev libcli11-dev
  qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils xvfb xauth fonts-liberation
  clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi
