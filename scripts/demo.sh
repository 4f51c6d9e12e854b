#!/usr/bin/env bash
# Runs bulk_users on sample requests inside a throwaway sandbox: a private
# mount namespace with its own /etc/asterisk, /www and /tmp. Shows what each
# run printed and logged (a check first, an export last), then the sections
# appended.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build "$ROOT/build"
box=$(mktemp -d)
trap 'rm -rf "$box"' EXIT
mkdir -p "$box/etc" "$box/www" "$box/tmp"
chmod 1777 "$box/tmp"
cp "$ROOT/demo/users_general.ini" "$ROOT/demo/users_extension.conf" "$box/etc/"
cp "$ROOT/demo/users.csv" "$box/tmp/"

if [ "$(id -u)" -eq 0 ]; then
  mkdir -p /etc/asterisk /www
  namespace=(unshare --mount)
else
  namespace=(unshare --map-root-user --mount)
fi

"${namespace[@]}" -- bash -c '
  set -u
  box=$1 tool=$2
  mount --make-rprivate /
  mount --bind "$box/etc" /etc/asterisk
  mount --bind "$box/www" /www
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
' demo "$box" "$ROOT/build/bulk_users"

echo "== sections appended to /etc/asterisk/users_extension.conf:"
cmp -s "$ROOT/demo/users_extension.conf" "$box/etc/users_extension.conf" ||
  tail -c +"$(($(wc -c <"$ROOT/demo/users_extension.conf") + 1))" "$box/etc/users_extension.conf"
