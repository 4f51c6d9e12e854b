#!/usr/bin/env bash
# The whole test suite: every test in each build a packager or a developer
# may make (GCC and clang; Debug, Release, RelWithDebInfo and Debian's own
# flags), again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the fuzz targets briefly and the Debian package with its checks.
#
#   ./scripts/test.sh            every build, as CI runs it
#   ./scripts/test.sh gcc fuzz   the named ones only
#
# End-to-end cases need root (CI) or user namespaces. Warnings are errors.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_packages dpkg-dev

ALL=(gcc gcc-debug gcc-release gcc-debian-flags clang clang-debug clang-release
  clang-debian-flags sanitize fuzz package)
jobs=$(nproc)

# run_variant NAME CXX [CMAKE OPTIONS...]: build in build-test-NAME and run ctest.
run_variant() {
  local name=$1 cxx=$2
  shift 2
  local cc=gcc
  [ "$cxx" = clang++ ] && cc=clang
  CC=$cc CXX=$cxx build "$ROOT/build-test-$name" -DBULK_USERS_WERROR=ON "$@"
  (cd "$ROOT/build-test-$name" && ctest --output-on-failure -j "$jobs")
}

# As a Debian package build has them: dpkg-buildflags exported, with the
# preprocessor flags in the compiler's, as debhelper passes them to CMake.
with_debian_flags() {
  (
    eval "$(dpkg-buildflags --export=sh)"
    export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    "$@"
  )
}

run_build() {
  case $1 in
    gcc) run_variant gcc g++ ;;
    gcc-debug) run_variant gcc-debug g++ -DCMAKE_BUILD_TYPE=Debug ;;
    gcc-release) run_variant gcc-release g++ -DCMAKE_BUILD_TYPE=Release -DBULK_USERS_BENCH=ON ;;
    gcc-debian-flags) with_debian_flags run_variant gcc-debian-flags g++ -DCMAKE_BUILD_TYPE=None ;;
    clang) run_variant clang clang++ ;;
    clang-debug) run_variant clang-debug clang++ -DCMAKE_BUILD_TYPE=Debug ;;
    clang-release) run_variant clang-release clang++ -DCMAKE_BUILD_TYPE=Release ;;
    clang-debian-flags)
      with_debian_flags run_variant clang-debian-flags clang++ -DCMAKE_BUILD_TYPE=None ;;
    sanitize) run_variant sanitize g++ -DBULK_USERS_SANITIZE=ON ;;
    fuzz) "$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}" ;;
    package) "$ROOT/scripts/package.sh" ;;
    *)
      echo "unknown build '$1'; the builds are: ${ALL[*]}" >&2
      return 2
      ;;
  esac
}

builds=("$@")
((${#builds[@]} > 0)) || builds=("${ALL[@]}")
for name in "${builds[@]}"; do
  echo "== $name"
  start=$SECONDS
  run_build "$name"
  echo "== $name took $((SECONDS - start)) s"
done
