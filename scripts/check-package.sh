#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it with apt-get on this machine and
# runs the installed command on one image. Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tests}
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

rm -f "$dir"/text-clarity_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(realpath "$dir"/text-clarity_*.deb)
echo "Package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Installed-Size Depends
for data in tesseract-ocr-chi-sim tesseract-ocr-eng; do
  dpkg-deb --field "$deb" Depends | grep -q "$data" || { echo "Depends lacks $data" >&2; exit 1; }
done

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$deb" >/dev/null
cli=$(command -v text-clarity-cli)
[ "$cli" = /usr/bin/text-clarity-cli ] || { echo "installed command not found: $cli" >&2; exit 1; }
"$cli" --version

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/data/palette.png "$work/页面.png"
"$cli" -m opencv -o "$work/out" "$work/页面.png"
test -s "$work/out/页面_enhanced.png"
"$cli" -m document --to pdf-merged -o "$work/pdf" "$work/页面.png"
pdfinfo "$work/pdf/enhanced_页面.pdf" | grep -q "^Pages: *1$" ||
  { echo "the installed command wrote no one-page PDF" >&2; exit 1; }
for f in /usr/share/applications/com.quorvel.TextClarity.desktop \
         /usr/share/metainfo/com.quorvel.TextClarity.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/text-clarity.svg \
         /usr/share/icons/hicolor/48x48/apps/text-clarity.png \
         /usr/share/man/man1/text-clarity-cli.1.gz /usr/bin/text-clarity; do
  test -f "$f" || { echo "not installed: $f" >&2; exit 1; }
done
echo "Package installed and ran one image, to an image and to a searchable PDF."
