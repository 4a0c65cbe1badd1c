#!/bin/sh
# Builds the fuzz targets of tests/fuzz (a host build with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer), runs every kept
# regression input once, then each target in turn for a campaign:
#   fuzz.sh [SECONDS] [TARGET...]   each target SECONDS (default 300)
#   fuzz.sh --smoke                 what the test suite runs: 10 s each
# The corpora grow in build/fuzz/corpus/<target>; a finding is written to
# build/fuzz/findings/ and ends the script with 1. Keep it as a regression
# input in tests/fuzz/regressions/<target>/ once it is mended.
set -eu
cd "$(dirname "$0")/.."
seconds=300
if [ "${1:-}" = "--smoke" ]; then
    seconds=10
    shift
elif [ $# -gt 0 ] && [ "$1" -eq "$1" ] 2>/dev/null; then
    seconds=$1
    shift
fi
./scripts/install-deps.sh
# A campaign may run beside the suite's smoke in a tree of its own.
build=${TESSAL_FUZZ_BUILD:-build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S tests/fuzz -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build"
targets=${*:-"fuzz_unzip fuzz_extract fuzz_manifest fuzz_licenseini fuzz_rtf fuzz_progress fuzz_cmdline fuzz_version fuzz_urlpath fuzz_packagelist fuzz_resume"}
rm -rf "$build/seeds"
python3 tests/fuzz/make-seeds.py "$build/seeds"
mkdir -p "$build/findings"
status=0
for target in $targets; do
    # Every input that ever found a fault, once.
    if [ -d "tests/fuzz/regressions/$target" ]; then
        "$build/$target" tests/fuzz/regressions/"$target"/* >"$build/$target.regressions.log" 2>&1 || {
            echo "FAILED: $target on a kept regression input"; tail -n 20 "$build/$target.regressions.log"; status=1
        }
    fi
    mkdir -p "$build/corpus/$target"
    if "$build/$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" "$build/seeds/$target" \
        >"$build/$target.log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$')
        cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$target.log" | tail -n 1)
        echo "$target: $runs runs in ${seconds}s, $cov, no finding"
    else
        echo "FAILED: $target found a fault (input in $build/findings/)"
        grep -E 'ERROR|runtime error|SUMMARY' "$build/$target.log" | head -n 5
        status=1
    fi
done
exit $status
