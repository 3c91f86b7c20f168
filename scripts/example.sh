#!/usr/bin/env bash
# Builds DUXO and converts the bundled example drawing, examples/plan.dwg, to DXF; prints the
# head of the result (build/example/run/plan.dxf). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake g++ libfast-float-dev
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DDUXO_TESTS=OFF
cmake --build build/example --target duxo --parallel

mkdir -p build/example/run
cd build/example/run
../src/duxo ../../../examples/plan.dwg -cA
echo "=== head of build/example/run/plan.dxf"
head -n 40 plan.dxf
