#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and packaging Quillmere need, when any is
# missing. When another program holds the package manager (a fresh machine's automatic updates do
# at boot), waits for it, at most QUILLMERE_APT_LOCK_WAIT seconds (600 unless set).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libsimdjson-dev libcpp-httplib-dev libcli11-dev
  libboost1.81-dev
  zlib1g-dev libcairo2-dev
  libsodium-dev libqrencode-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils xvfb xauth fonts-liberation time
  librsvg2-bin appstream desktop-file-utils lintian dpkg-dev file
  clang-tidy
  python3-jsonschema python3-aiosmtpd openssl
  libsecret-1-dev gnome-keyring dbus-daemon
  clang-14 libclang-rt-14-dev
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The locks apt-get and dpkg take; another process holding one makes them fail at once.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
           /var/cache/apt/archives/lock)
held_lock() {
  local held
  held="$(lslocks --noheadings --output PATH 2>/dev/null || true)"
  for lock in "${apt_locks[@]}"; do
    if grep -qxF "$lock" <<<"$held"; then
      echo "$lock"
      return 0
    fi
  done
  return 1
}

wait_limit="${QUILLMERE_APT_LOCK_WAIT:-600}"
waited=0
if lock="$(held_lock)"; then
  echo "Another program is using the package manager (it holds $lock);" \
       "waiting up to ${wait_limit} s for it to finish..." >&2
  while lock="$(held_lock)"; do
    if [ "$waited" -ge "$wait_limit" ]; then
      echo "The package manager is still busy after ${waited} s ($lock is held)." \
           "Try again once the other installation has finished." >&2
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
  echo "The package manager is free after ${waited} s." >&2
fi
# apt-get waits too for whatever time is left, should another install start meanwhile.
remaining=$((wait_limit > waited ? wait_limit - waited : 0))
apt_options=(-o "DPkg::Lock::Timeout=${remaining}")

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
