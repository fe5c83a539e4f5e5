#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|run|test|legibility]
set -euo pipefail

purpose=${1:-build}
# Tesseract's language data comes with the build: the OCR outputs need it to run at all.
packages=(g++ clang cmake ninja-build pkg-config libopencv-dev qt6-base-dev libgtest-dev
          libjpeg62-turbo-dev libpng-dev libwebp-dev libtiff-dev zlib1g-dev libheif-dev
          libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng)
# Intel ISA-L's igzip deflates our PNG data on x86-64; other builds use zlib for it.
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(libisal-dev)
fi
case "$purpose" in
  run) packages+=(fonts-noto-cjk qt6-translations-l10n) ;;   # Chinese text in the window and Qt's dialogs
  legibility) packages+=(fonts-noto-cjk tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng) ;;
  # clang-format for the formatting check; GNU parallel for the batch-farm test; the
  # packaging checkers; dpkg-shlibdeps and file for the package's computed dependencies;
  # Qt's own Chinese texts for the window tests; libFuzzer for clang (the fuzz targets); the
  # CJK font the OCR tests draw their pages in, and the PDF tools they check the results with.
  test) packages+=(clang-format parallel appstream desktop-file-utils dpkg-dev file qt6-translations-l10n
                   libclang-rt-14-dev fonts-noto-cjk qpdf poppler-utils) ;;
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
