#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (60 by
# default), starting from the seeds in tests/fuzz/seeds. A broken invariant
# or a sanitizer report stops the script with the fuzzer's exit status.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=${1:-60}
dir="$ROOT/build-fuzz"
CC=clang CXX=clang++ build "$dir" -DBULK_USERS_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
for target in upload_reader settings_loader existing_numbers whole_run asterisk_config \
  config_remove derived_files; do
  mkdir -p "$work/$target"
  echo "== fuzzing $target for ${seconds}s"
  (cd "$work" && "$dir/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 \
    -print_final_stats=0 "$work/$target" "$ROOT/tests/fuzz/seeds/$target" 2>"$work/$target.log") || {
    tail -n 40 "$work/$target.log"
    echo "$passed passed, 1 failed"
    exit 1
  }
  tail -n 1 "$work/$target.log"
  passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
