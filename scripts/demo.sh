#!/usr/bin/env bash
# Runs bulk_users on sample requests inside a throwaway sandbox: a private
# mount namespace with its own /etc/asterisk, /www, /tmp, /run (the run
# lock) and /var/lib (the journal). Shows what each
# run printed and logged (a check first, an export last), then the sections
# appended. The host gets no new directory.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build "$ROOT/build"
box=$(mktemp -d)
trap 'rm -rf "$box"' EXIT
mkdir -p "$box/etc" "$box/www" "$box/tmp" "$box/run" "$box/var" "$box/root"
chmod 1777 "$box/tmp"
cp "$ROOT/demo/users_general.ini" "$ROOT/demo/users_extension.conf" "$box/etc/"
cp "$ROOT/demo/users.csv" "$box/tmp/"

if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --mount)
else
  namespace=(unshare --map-root-user --mount)
fi

cat >"$box/inside.sh" <<'INSIDE'
set -u
box=$1 tool=$2 ROOT=$3
# Where the host has no /etc/asterisk or /www, they are made in this
# namespace alone: a new root on a tmpfs holds the host root's entries, bound
# in (and those of /etc, when /etc/asterisk is missing), beside them.
source "$ROOT/scripts/private_root.sh"
enter_private_root "$box/root" /bin/bash "$box/inside.sh" "$box" "$tool" "$ROOT"
exec 9<"$tool" && tool=/proc/self/fd/9
mount --bind "$box/etc" /etc/asterisk
mount --bind "$box/www" /www
mount --bind "$box/run" /run
mount --bind "$box/var" /var/lib
mount --bind "$box/tmp" /tmp
cd /
request() {
  echo "== bulk_users $*"
  "$tool" "$@"
  echo "-- exit status: $?"
  case $1 in
    --*) ;;  # options write no run log
    *) echo "-- run log /www/log/bulk_users.log:"; cat /www/log/bulk_users.log ;;
  esac
  echo
}
request --check users.csv
request users.csv
request 1001 3 local
request --export
INSIDE
"${namespace[@]}" -- bash -c 'mount --make-rprivate / && exec bash "$@"' demo "$box/inside.sh" "$box" \
  "$ROOT/build/bulk_users" "$ROOT"

echo "== sections appended to /etc/asterisk/users_extension.conf:"
cmp -s "$ROOT/demo/users_extension.conf" "$box/etc/users_extension.conf" ||
  tail -c +"$(($(wc -c <"$ROOT/demo/users_extension.conf") + 1))" "$box/etc/users_extension.conf"
