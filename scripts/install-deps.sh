#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|run|test]
set -euo pipefail

purpose=${1:-build}
packages=(g++ clang cmake ninja-build pkg-config libopencv-dev qt6-base-dev libgtest-dev libbenchmark-dev)
case "$purpose" in
  run) packages+=(fonts-noto-cjk qt6-translations-l10n) ;;   # Chinese text in the window and Qt's dialogs
  test) packages+=(qt6-translations-l10n) ;;   # the window tests check Qt's own texts
  build) ;;
  *) echo "unknown purpose: $purpose" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  # A fresh machine may have no package lists yet.
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
