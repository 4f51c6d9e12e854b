# Sourced inside a private mount namespace: enter_private_root NEW COMMAND...
# runs COMMAND chrooted in NEW, a tmpfs that shows the whole file tree
# (every entry bound in), with /etc/asterisk and /www made where the machine
# has none, so that they can be bound over; the machine gets no new
# directory. Where both exist it returns, and the caller goes on in place
# (as COMMAND, run again in NEW, does).

# mirror FROM TO [EXCEPT]: binds each entry of FROM into TO.
mirror() {
  local entry name
  for entry in "$1"/* "$1"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=$2/${entry##*/}
    [ "${entry##*/}" = "${3:-}" ] && continue
    if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "$name"
    elif [ -d "$entry" ]; then mkdir "$name" && mount --rbind "$entry" "$name"
    else : >"$name" && mount --bind "$entry" "$name"; fi
  done
}

enter_private_root() {
  local new=$1
  shift
  if [ -d /etc/asterisk ] && [ -d /www ]; then return 0; fi
  mkdir -p "$new"
  mount -t tmpfs -o mode=0755 tmpfs "$new"
  if [ -d /etc/asterisk ]; then
    mirror "" "$new"
  else
    mirror "" "$new" etc
    mkdir "$new/etc" && mirror /etc "$new/etc" && mkdir "$new/etc/asterisk"
  fi
  [ -d /www ] || mkdir "$new/www"
  exec chroot "$new" "$@"
}
