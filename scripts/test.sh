#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build (g++), the AddressSanitizer and
# UndefinedBehaviorSanitizer build, and a clang 14 build. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh

failed=()
for preset in default asan clang; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" --parallel "$(nproc)" || failed+=("$preset")
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "Tests failed in: ${failed[*]}"
  exit 1
fi
echo "All tests passed (default, asan, clang)."
