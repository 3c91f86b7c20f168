#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (in build/fuzz, apart from the main build) and runs each
# for SECONDS seconds, all at once. Fails on any crash, sanitizer report, leak, timeout or
# memory blow-up, and when a committed regression input fails again.
#
#   fuzz/run.sh [SECONDS]      default 60
#
# Seeds: fuzz/corpus/<target>/, the DXF and drawing files under tests/, drawing files made by
# fuzz/drawing_seeds.py, and the shared DXF corpus (../shared/corpus beside the clone). New inputs
# found go to build/fuzz/corpus/<target>/, kept between local runs; a failing input is written to
# build/fuzz/artifacts/.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DUXO_FUZZ_BUILD:-$root/build/fuzz}
compiler=${DUXO_FUZZ_CXX:-clang++-14}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

# Seed directories, rebuilt on every run so that removed fixtures drop out.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/drawing_to_dxf" "$seeds/dxf_to_drawing" "$build/artifacts"
copy_seeds() {  # target, then files
    local target=$1
    shift
    local file
    for file in "$@"; do
        [ -f "$file" ] && cp "$file" "$seeds/$target/$(echo "$file" | md5sum | cut -c1-12)-$(basename "$file")"
    done
    return 0
}
# shared/ lies beside the clone; a git worktree finds it beside its main checkout.
shared=$root/../shared
[ -d "$shared" ] || shared=$(cd "$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || echo "$root/.git")/../.." && pwd)/shared
[ -d "$shared/corpus" ] || echo "fuzz: no shared DXF corpus found beside the clone"
shopt -s nullglob nocaseglob
copy_seeds drawing_to_dxf "$root"/fuzz/corpus/drawing_to_dxf/*
copy_seeds dxf_to_drawing "$root"/fuzz/corpus/dxf_to_drawing/* "$shared"/corpus/*.dxf
while IFS= read -r -d '' file; do copy_seeds drawing_to_dxf "$file"; done \
    < <(find "$root/tests" -type f -iname '*.dwg' -size -1M -print0)
while IFS= read -r -d '' file; do copy_seeds dxf_to_drawing "$file"; done \
    < <(find "$root/tests" -type f -iname '*.dxf' -size -1M -print0)
shopt -u nocaseglob
python3 "$root/fuzz/drawing_seeds.py" "$seeds/drawing_to_dxf"
# Drawing files are drawn as pictures from the same seeds.
ln -sfn "$seeds/drawing_to_dxf" "$seeds/drawing_to_svg"

status=0
# Committed inputs that once failed run first, each once.
for target in drawing_to_dxf dxf_to_drawing drawing_to_svg; do
    inputs=("$root"/fuzz/regressions/"$target"/*)
    if [ ${#inputs[@]} -gt 0 ] && ! "$build/fuzz_$target" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}" \
        >"$build/regressions-$target.log" 2>&1; then
        echo "fuzz: $target fails on a committed regression input:"
        tail -n 40 "$build/regressions-$target.log"
        status=1
    fi
done
[ $status -eq 0 ] || exit $status

declare -A dictionary=([drawing_to_dxf]=drawing.dict [dxf_to_drawing]=dxf.dict [drawing_to_svg]=drawing.dict)
declare -A pids=()
for target in drawing_to_dxf dxf_to_drawing drawing_to_svg; do
    mkdir -p "$build/corpus/$target"
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 -dict="$root/fuzz/${dictionary[$target]}" \
        -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "$seeds/$target" >"$build/$target.log" 2>&1 &
    pids[$target]=$!
done
for target in drawing_to_dxf dxf_to_drawing drawing_to_svg; do
    result=0
    wait "${pids[$target]}" || result=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || true)
    if [ $result -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|FUZZ CHECK FAILED' \
        "$build/$target.log"; then
        echo "fuzz: $target FAILED (exit $result); log $build/$target.log"
        grep -E '^(==|SUMMARY|FUZZ CHECK|artifact_prefix|Test unit written)|runtime error' "$build/$target.log" | head -n 20
        status=1
    else
        echo "fuzz: $target ran ${runs:-?} inputs in ${seconds}s without a finding"
    fi
done
exit $status
