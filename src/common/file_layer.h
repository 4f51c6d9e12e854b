// The one privileged file layer, by concept: fixed paths, descriptor
// reads and writes, the trusted walk and open, trusted globs, the durable
// replace, and the calls that change a file as root. Every call that
// changes a file is made in these files alone; other modules hand them
// descriptors and text.
#pragma once

#include "common/durable_replace.h"
#include "common/fd_io.h"
#include "common/file_changes.h"
#include "common/fixed_paths.h"
#include "common/trusted_glob.h"
#include "common/trusted_open.h"
