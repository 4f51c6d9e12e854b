// Calls that change a file, written as a source scan would miss them: the
// symbol check must catch each (changing_symbols.sh --probe). Compiled, never
// linked or run.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace probes {

using namespace std;  // a bare call, as a scan for "::name(" misses it

int bare_unlink(const char* p) { return unlink(p); }
int sync(int fd) { return ::fsync(fd); }
int sync_data(int fd) { return ::fdatasync(fd); }
ssize_t copy_range(int a, int b) { return copy_file_range(a, nullptr, b, nullptr, 1, 0); }
ssize_t send(int a, int b) { return sendfile(a, b, nullptr, 1); }
ssize_t gather(int fd, const iovec* v) { return pwritev(fd, v, 1, 0); }
int set_flags(int fd, int* flags) { return ioctl(fd, FS_IOC_SETFLAGS, flags); }
bool fs_remove(const std::filesystem::path& p) { return std::filesystem::remove(p); }
void fs_rights(const std::filesystem::path& p) {
  std::filesystem::permissions(p, std::filesystem::perms::all);
}
void fs_resize(const std::filesystem::path& p) { std::filesystem::resize_file(p, 0); }
int std_remove(const char* p) { return std::remove(p); }
FILE* writer(int fd) { return fdopen(fd, "w"); }
long raw_call(const char* p) { return syscall(SYS_unlink, p); }
int open_by_flags(const char* p, int flags) { return open(p, flags); }
int after_a_quote() {
  const char* q = "\"";
  return ::truncate(q, 0);
}

}  // namespace probes
