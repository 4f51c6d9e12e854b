/* The floor of an append run: a minimal program that opens the file once,
 * writes each precomputed section with one write() and fsyncs once.
 * Usage: floor_append SECTIONS TARGET, where SECTIONS holds each section
 * behind its length as a 4-byte unsigned integer. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  char* all = malloc((size_t)st.st_size);
  if (all == NULL || read(in, all, (size_t)st.st_size) != st.st_size) return 1;
  int out = open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (out < 0) return 1;
  for (off_t at = 0; at < st.st_size;) {
    uint32_t size;
    memcpy(&size, all + at, sizeof size);
    if (write(out, all + at + sizeof size, size) != (ssize_t)size) return 1;
    at += (off_t)(sizeof size + size);
  }
  return fsync(out) == 0 && close(out) == 0 ? 0 : 1;
}
