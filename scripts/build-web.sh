#!/usr/bin/env bash
# Builds the web page: DUXO as WebAssembly with Debian's emscripten, staged with the page's files
# in build/wasm/web (index.html beside duxo.wasm), ready for any static file server:
#   python3 -m http.server -d build/wasm/web 8000
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake emscripten nodejs
# emcc runs its JavaScript tools under the system node with Debian's node modules.
export NODE_PATH=/usr/share/nodejs
cmake --preset wasm
cmake --build --preset wasm
echo "The page is in build/wasm/web"
