#!/usr/bin/env bash
# Builds and runs every test, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer. End-to-end cases need root (CI) or user namespaces.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

jobs=$(nproc)
for variant in plain sanitize; do
  dir="$ROOT/build-test-$variant"
  options=()
  [ "$variant" = sanitize ] && options=(-DBULK_USERS_SANITIZE=ON)
  echo "== $variant build"
  build "$dir" "${options[@]}"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
echo "== fuzz targets, briefly"
"$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}"
