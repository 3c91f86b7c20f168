#!/usr/bin/env bash
# Installs the Debian packages named as arguments (by default everything the build and the
# tests need) that are not installed yet. Runs apt-get update first whenever it installs.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  set -- cmake g++ clang-14 libclang-rt-14-dev libgtest-dev python3 python3-ezdxf gdal-bin libdxflib-dev libfast-float-dev \
    emscripten nodejs npm chromium groff libxml2-utils python3-matplotlib python3-pil fonts-dejavu-core
fi

missing=()
for package in "$@"; do
  # A Node.js from another source than Debian's brings its own npm, and Debian's npm package
  # conflicts with it: npm is only installed where the command is missing.
  if [ "$package" = npm ] && command -v npm >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
