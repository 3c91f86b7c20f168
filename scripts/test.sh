#!/usr/bin/env bash
# Builds and runs the whole test suite: the web page (scripts/build-web.sh), the default build
# (g++, with the page's tests), the AddressSanitizer and UndefinedBehaviorSanitizer build, a
# clang 14 build, and a ThreadSanitizer build that runs the tests converting on several threads
# (tests/api). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh

# The web page first: the default build's tests compare it with the executable, in a browser too.
echo "=== web page: build"
scripts/build-web.sh
npm ci --prefix tests/web --no-audit --no-fund

failed=()
for preset in default asan clang tsan; do
  echo "=== ${preset}: configure and build"
  if [ "$preset" = default ]; then
    cmake --preset "$preset" -DDUXO_WEB_DIR="$PWD/build/wasm/web"
  else
    cmake --preset "$preset"
  fi
  cmake --build --preset "$preset"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" --parallel "$(nproc)" || failed+=("$preset")
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "Tests failed in: ${failed[*]}"
  exit 1
fi
echo "All tests passed (default, asan, clang, tsan)."
