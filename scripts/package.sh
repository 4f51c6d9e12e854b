#!/usr/bin/env bash
# Builds the Debian package bulk-users from debian/ with dpkg-buildpackage,
# twice: once with its tests, in one directory, and once with nocheck, in
# another and later; the two .deb files must be byte for byte the same.
# Then checks the package: the hardening of the packaged binary, its shared
# C++ runtime, and lintian. No licence has been chosen yet, so lintian's
# missing-copyright error is the one it may report.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_packages dpkg-dev debhelper fakeroot lintian devscripts

out="$ROOT/build-package"
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build_in DIR [nocheck]: the tree as it stands, without builds; nocheck as
# both the option and the build profile, so GoogleTest is not even needed.
build_in() {
  local dir=$1/bulk-users
  mkdir -p "$dir"
  tar -C "$ROOT" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$dir" -xf -
  local profile=()
  [ -n "${2:-}" ] && profile=(-P"$2")
  (cd "$dir" && DEB_BUILD_OPTIONS="${2:-}" dpkg-buildpackage "${profile[@]}" -b -us -uc \
    >"$1/build.log" 2>&1) || {
    tail -n 60 "$1/build.log"
    return 1
  }
}

echo "== dpkg-buildpackage, with the tests"
build_in "$work/first"
sleep 2  # a later build, whose file times would differ were they not fixed
echo "== dpkg-buildpackage, nocheck, in another directory"
build_in "$work/second/elsewhere" nocheck
deb=$(ls "$work"/first/bulk-users_*.deb)
again=$(ls "$work"/second/elsewhere/bulk-users_*.deb)
if ! cmp "$deb" "$again"; then
  echo "the two builds differ" >&2
  exit 1
fi
echo "the two builds are byte for byte the same"
cp "$deb" "$out/"
deb="$out/$(basename "$deb")"

echo "== $deb"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
echo "== the C++ runtime is shared"
ldd "$unpacked/usr/sbin/bulk_users" | grep libstdc++
echo "== hardening-check"
# Debian 12's start files carry no CET note, so no program linked there can
# show control flow protection, whatever its own flags; the check is waived
# for that alone. Its stack clash test knows only the probe loops of
# variable-size stack allocations, which the tool has none of, and says
# "unknown"; the fixed-size probes -fstack-clash-protection puts in front
# of every frame over a page are looked for here instead.
hardening-check --nocfprotection "$unpacked/usr/sbin/bulk_users"
echo "== stack clash probes"
disassembly=$(objdump -d --no-show-raw-insn -M intel "$unpacked/usr/sbin/bulk_users")
probe='or +QWORD PTR \[rsp(\+0x[0-9a-f]+)?\],0x0'
if ! grep -q -E "$probe" <<<"$disassembly"; then
  echo "no stack clash probe in the packaged binary" >&2
  exit 1
fi
grep -E -m 1 "$probe" <<<"$disassembly"

echo "== autopkgtest: debian/tests, on the unpacked package"
(cd "$ROOT" && bulk_users() { "$unpacked/usr/sbin/bulk_users" "$@"; } &&
  bulk_users --help >/dev/null && bulk_users --version)
# Read whole first: grep -q stopping early would fail the pipe.
module_doc=$(ANSIBLE_LIBRARY="$unpacked/usr/share/ansible/plugins/modules" ansible-doc --json bulk_users)
grep -q 'Add, replace or remove the SIP extensions' <<<"$module_doc"
if [ "$(id -u)" -eq 0 ]; then
  PREFIX="$unpacked" sh "$ROOT/debian/tests/import"
else
  echo "debian/tests/import skipped: it needs root"
fi

echo "== lintian"
lintian --tag-display-limit 0 --display-info "$deb" 2>/dev/null | tee "$out/lintian.txt" || true
if grep -v ' no-copyright-file' "$out/lintian.txt" | grep -q .; then
  echo "lintian reports more than the missing copyright file" >&2
  exit 1
fi
echo "package checks passed"
