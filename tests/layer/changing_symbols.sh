#!/usr/bin/env bash
# Every call that changes a file as root is made by the file layer: lists
# the undefined symbols of each object of the core library (what it calls,
# whatever its source looks like) and fails for a call that creates,
# writes, syncs, cuts, links, renames, removes, marks or changes the rights
# of a file in an object outside the layer's.
#
#   changing_symbols.sh ARCHIVE LAYER-OBJECT...   check the core library
#   changing_symbols.sh --probe OBJECT SYMBOL...  the probe object must be
#                                                 caught for each SYMBOL
set -euo pipefail

# Calls by their C names (the _FORTIFY_SOURCE forms too), and C++ library
# calls by their demangled prefixes.
CALLS='write|pwrite|pwrite64|writev|pwritev|pwritev64|pwritev2|pwritev64v2|ftruncate|ftruncate64'
CALLS+='|truncate|truncate64|rename|renameat|renameat2|link|linkat|unlink|unlinkat|symlink|symlinkat'
CALLS+='|fsetxattr|setxattr|lsetxattr|fremovexattr|removexattr|lremovexattr'
CALLS+='|fchmod|chmod|fchmodat|fchown|chown|lchown|fchownat|mkdir|mkdirat|mknod|mknodat'
CALLS+='|fallocate|fallocate64|posix_fallocate|posix_fallocate64'
CALLS+='|mkstemp|mkstemp64|mkostemp|mkostemp64|mkstemps|mkostemps|creat|creat64|mkdtemp|rmdir'
CALLS+='|mkfifo|mkfifoat|utimensat|futimens|utimes|utime|futimes|lutimes'
CALLS+='|fsync|fdatasync|sync_file_range|syncfs|copy_file_range|sendfile|sendfile64|splice|ioctl'
CALLS+='|remove|fdopen|syscall|open|open64|openat|openat64|__open_2|__open64_2|__openat_2'
CALLS+='|__openat64_2|fopen|fopen64|freopen|freopen64|tmpfile|tmpfile64'
LIBRARY='std::filesystem::|std::basic_ofstream|std::basic_fstream|std::basic_filebuf'

# "OBJECT SYMBOL" for each changing call each object of $1 (an archive or
# an object) leaves undefined.
changing_calls() {
  nm -u -A -C "$1" | sed -E 's/^([^ ]*:)?([^: ]+): +U +/\2 /; s/@.*$//' |
    awk -v calls="^($CALLS)\$" -v library="^($LIBRARY)" \
      '{ object = $1; $1 = ""; sub(/^ /, ""); if ($0 ~ calls || $0 ~ library) print object, $0 }'
}

if [ "${1:-}" = --probe ]; then
  object=$2
  shift 2
  found=$(changing_calls "$object")
  missed=0
  for symbols in "$@"; do  # one of "a|b" will do
    caught=0
    IFS='|' read -ra names <<<"$symbols"
    for name in "${names[@]}"; do
      if awk -v name="$name" '{ $1 = ""; sub(/^ /, "") } index($0, name) == 1 { hit = 1 }
                              END { exit !hit }' <<<"$found"; then
        caught=1
      fi
    done
    if [ "$caught" -eq 0 ]; then
      echo "the check misses $symbols"
      missed=1
    fi
  done
  [ "$missed" -eq 0 ] && echo "every probe is caught: $#"
  exit "$missed"
fi

archive=$1
shift
layer=" $* "
bad=0
while read -r object symbol; do
  [[ $layer == *" $object "* ]] && continue
  echo "$object calls $symbol: only the file layer may change a file"
  bad=1
done < <(changing_calls "$archive")
[ "$bad" -eq 0 ] && echo "only the file layer changes a file"
exit "$bad"
