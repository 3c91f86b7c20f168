#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build (g++), the AddressSanitizer and
# UndefinedBehaviorSanitizer build, a clang 14 build, and a ThreadSanitizer build that runs the
# tests converting on several threads (tests/api). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh

failed=()
for preset in default asan clang tsan; do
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
echo "All tests passed (default, asan, clang, tsan)."
