#!/usr/bin/env bash
# Builds an optimised bulk_users and runs the benchmarks beside their floors.
# With --static-runtime first, the executable links the C++ runtime in, as
# an appliance image may build it.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"

dir="$ROOT/build-bench"
runtime=-DBULK_USERS_STATIC_RUNTIME=OFF
if [ "${1:-}" = --static-runtime ]; then
  dir="$ROOT/build-bench-static"
  runtime=-DBULK_USERS_STATIC_RUNTIME=ON
  shift
fi
build "$dir" -DCMAKE_BUILD_TYPE=Release -DBULK_USERS_BENCH=ON -DBUILD_TESTING=OFF "$runtime"
"$dir/bulk_users_bench" "$@"
rm -rf /tmp/bulk_users_bench.*
