/* The floor of one extension added to a full PBX with its derived files:
 * a minimal program that reads the configuration whole, appends one
 * precomputed section with one write and fdatasync, then replaces each
 * derived file with its precomputed text (a new file beside it written,
 * fsynced and renamed over it) and fsyncs the directory.
 * Usage: floor_full CONFIG SECTION DIR [TEXT TARGET]..., where DIR holds
 * the targets. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static char* read_whole(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return NULL;
  char* all = malloc((size_t)st.st_size + 1);
  if (all == NULL || read(fd, all, (size_t)st.st_size) != st.st_size) return NULL;
  close(fd);
  *size = (size_t)st.st_size;
  return all;
}

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 4) % 2 != 0) return 2;
  size_t config_size, section_size;
  char* config = read_whole(argv[1], &config_size);
  char* section = read_whole(argv[2], &section_size);
  if (config == NULL || section == NULL) return 1;
  int out = open(argv[1], O_WRONLY | O_APPEND);
  if (out < 0 || write(out, section, section_size) != (ssize_t)section_size ||
      fdatasync(out) != 0 || close(out) != 0) {
    return 1;
  }
  for (int i = 4; i < argc; i += 2) {
    size_t size;
    char* text = read_whole(argv[i], &size);
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.new", argv[i + 1]);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (text == NULL || fd < 0 || write(fd, text, size) != (ssize_t)size || fsync(fd) != 0 ||
        close(fd) != 0 || rename(temporary, argv[i + 1]) != 0) {
      return 1;
    }
    free(text);
  }
  int dir = open(argv[3], O_RDONLY | O_DIRECTORY);
  return dir >= 0 && fsync(dir) == 0 && close(dir) == 0 ? 0 : 1;
}
