#!/usr/bin/env bash
# Builds an optimised bulk_users and runs the benchmarks beside their floors.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"

build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DBULK_USERS_BENCH=ON -DBUILD_TESTING=OFF
"$ROOT/build-bench/bulk_users_bench" "$@"
rm -rf /tmp/bulk_users_bench.*
