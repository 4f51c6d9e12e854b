#!/usr/bin/env bash
# Builds the Debian package bulk-users with CPack, then checks it: the
# hardening of the packaged binary and lintian. No licence has been chosen
# yet, so lintian's missing-copyright error is the one it may report.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_packages dpkg-dev lintian devscripts

dir="$ROOT/build-package"
rm -rf "$dir"
build "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/bulk-users_*.deb)
echo "== $deb"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
echo "== hardening-check"
# Debian 12's start files carry no CET note, so no program linked there can
# show control flow protection, whatever its own flags; the check is waived
# for that alone. Its stack clash test knows only the probes of dynamic
# stack allocations and says "unknown" for the tool's fixed-size ones.
hardening-check --nocfprotection "$unpacked/usr/sbin/bulk_users"

echo "== lintian"
lintian --tag-display-limit 0 --display-info "$deb" 2>/dev/null | tee "$dir/lintian.txt" || true
if grep '^E: ' "$dir/lintian.txt" | grep -v -q ' no-copyright-file'; then
  echo "lintian reports errors beyond the missing copyright file" >&2
  exit 1
fi
echo "package checks passed"
