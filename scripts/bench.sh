#!/bin/sh
# Runs every benchmark on this machine against the local download server
# and prints one table (also written to <build>/bench/results.json, the
# tree whose programs ran).
# Arguments go to bench/run-bench.py, e.g. --runs 5 or --tiny.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. ./scripts/wine-env.sh
# Builds one tree with its test server's ports, as test.sh does.
build_tree() {
    ./scripts/build.sh "$1" -DTESSAL_SERVER_ORIGIN="http://127.0.0.1:$(wine_env_http_port "$1")" \
        -DTESSAL_TEST_TLS_PORT="$(wine_env_tls_port "$1")"
}
# The size rows always measure the shipped 32-bit setup, which builds anywhere.
build_tree i686
size_build="$PWD/build/i686"
build="$size_build"
arch=i686
if ! wine_env_runs_32bit; then
    echo "NOTE: this machine cannot start 32-bit programs; the rows that run the setup measure the 64-bit build."
    arch=x86_64
    build_tree x86_64
    build="$PWD/build/x86_64"
fi
port=$(wine_env_http_port "$arch")
wine_env_start_display
wine_env_start_prefix "$build" win64
python3 tests/server/server.py start --port "$port" --root "$build/server" --pidfile "$build/bench-server.pid"
trap 'python3 tests/server/server.py stop --pidfile "$build/bench-server.pid"; wine_env_stop' EXIT INT TERM
python3 bench/run-bench.py --build "$build" --size-build "$size_build" "$@"
