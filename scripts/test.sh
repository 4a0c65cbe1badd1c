#!/bin/sh
# Installs what is missing, builds both architectures and runs the whole
# suite under Wine: the 32-bit setup on 64-bit and on 32-bit Windows, the
# 64-bit build on 64-bit Windows.
#   test.sh [--stress]   --stress runs the full fault and hostile-input sets
# After the Wine sets it runs the fuzz targets' smoke (scripts/fuzz.sh --smoke).
#
# The two build trees are tested side by side: each has its own virtual
# display, prefixes and test server ports, and most of a test's time is
# spent waiting for Wine and the server, not computing.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--stress" ]; then
    export TESSAL_STRESS=1
fi
./scripts/install-deps.sh
. ./scripts/wine-env.sh
# The test builds talk to a local server on loopback ports of their own.
for arch in i686 x86_64; do
    ./scripts/build.sh "$arch" -DTESSAL_SERVER_ORIGIN="http://127.0.0.1:$(wine_env_http_port "$arch")" \
        -DTESSAL_TEST_TLS_PORT="$(wine_env_tls_port "$arch")"
done

# One build tree's sets, on a display of its own.
test_tree() {
    tree=build/$1
    is32=$1
    WINE_ENV_XVFB_PID=""
    WINE_ENV_PREFIXES=""
    trap wine_env_stop EXIT INT TERM
    wine_env_start_display
    # wine_env_start_prefix sets build and arch of its own.
    wine_env_start_prefix "$tree" win64
    if [ "$is32" != i686 ]; then
        (cd "$tree" && ctest --output-on-failure --timeout 600 -j2)
        return
    fi
    # On 32-bit Windows the suite runs the unit and licence sets; the
    # end-to-end sets there are left to --stress, which keeps a run within
    # its time on a 2-core machine (the 64-bit Windows runs cover them).
    skip='^$'
    if [ -z "${TESSAL_STRESS:-}" ]; then
        echo "NOTE: the run and install sets on 32-bit Windows (win32 prefix) run with --stress only."
        skip='^(run|install|install-variants)\.win32$'
    fi
    wine_env_start_prefix "$tree" win32
    # The two prefixes are two Wine sessions on one display: run one after
    # the other, so that neither takes the other's keyboard focus.
    result=0
    (cd "$tree" && ctest --output-on-failure --timeout 600 -j2 -E '\.win32$') || result=1
    (cd "$tree" && ctest --output-on-failure --timeout 600 -j2 -R '\.win32$' -E "$skip") || result=1
    return $result
}

status=0
trees="i686 x86_64"
if ! wine_env_runs_32bit; then
    echo "NOTE: this machine cannot start 32-bit programs (its kernel has no IA-32 emulation)."
    echo "NOTE: the 32-bit setup is built and its import table checked; its Wine tests cannot run here."
    (cd build/i686 && ctest --output-on-failure -R '^(imports|size)$') || status=1
    # The longer end-to-end sets then run for the 64-bit build.
    export TESSAL_MAIN_CONFIG=1
    trees="x86_64"
fi
# Each tree's lines carry its name; its result is kept in a file, since a
# pipeline's status is its last command's.
for arch in $trees; do
    rm -f "build/$arch/test-status"
    (
        (if test_tree "$arch"; then echo "tessal-tree-status 0"; else echo "tessal-tree-status 1"; fi) 2>&1 |
            while IFS= read -r line; do
                case $line in
                "tessal-tree-status "*) echo "${line#tessal-tree-status }" >"build/$arch/test-status" ;;
                *) printf '[%s] %s\n' "$arch" "$line" ;;
                esac
            done
    ) &
done
wait
for arch in $trees; do
    if [ "$(cat "build/$arch/test-status" 2>/dev/null)" != 0 ]; then
        echo "FAILED: the $arch tree's tests"
        status=1
    fi
done
# The parsers of hostile input under the fuzzers for a short while each,
# every kept regression input among them (longer campaigns: fuzz.sh SECONDS).
./scripts/fuzz.sh --smoke || { echo "FAILED: the fuzz smoke"; status=1; }
exit $status
