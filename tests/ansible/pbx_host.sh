#!/usr/bin/env bash
# One test PBX, run in a private mount namespace: BOX's etc, www, tmp, run
# and var bound over /etc/asterisk, /www, /tmp, /run and /var/lib, the tool
# BOX/bulk_users in /usr/local/sbin (first in root's PATH over SSH), then
# sshd on its own loopback port, as BOX/sshd_config says. BOX must lie
# outside those directories.
#   pbx_host.sh BOX SOURCE-DIR
set -eu
box=$1 ROOT=$2
mount --make-rprivate /
source "$ROOT/scripts/private_root.sh"
enter_private_root "$box/root" /bin/bash "$0" "$@"
mount --bind "$box/etc" /etc/asterisk
mount --bind "$box/www" /www
mount --bind "$box/run" /run
mount --bind "$box/var" /var/lib
mount --bind "$box/tmp" /tmp
mount -t tmpfs -o mode=0755 tmpfs /usr/local/sbin
cp "$box/bulk_users" /usr/local/sbin/bulk_users
# A stand-in for Asterisk's console, where the box has one: a tmpfs over
# /usr/sbin with links to the host's programs, and the stand-in.
if [ -x "$box/asterisk" ]; then
  mkdir -p "$box/host-sbin"
  mount --rbind /usr/sbin "$box/host-sbin"
  mount -t tmpfs -o mode=0755 tmpfs /usr/sbin
  for entry in "$box"/host-sbin/*; do ln -s "$entry" "/usr/sbin/${entry##*/}"; done
  ln -sf "$box/asterisk" /usr/sbin/asterisk
fi
mkdir -p -m 0755 /run/sshd
exec /usr/sbin/sshd -D -e -f "$box/sshd_config"
