// The object clipboard's private folder, and the no-follow check of a file in it.
#include "platform/clipfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A real folder of the user, open to nobody else.
int checkFolder(const char* folder) {
  struct stat st{};
  if (lstat(folder, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return EPERM;
  return 0;
}

}  // namespace

int platformClipboardFolder(char* out, size_t size) {
  if (!out || size == 0) return ENAMETOOLONG;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  int n;
  if (runtime && runtime[0] == '/') {
    n = snprintf(out, size, "%s/tarvo", runtime);
  } else {
    const char* tmp = getenv("TMPDIR");
    n = snprintf(out, size, "%s/tarvo-%u", tmp && tmp[0] == '/' ? tmp : "/tmp", static_cast<unsigned>(geteuid()));
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return ENAMETOOLONG;
  }
  if (mkdir(out, 0700) != 0 && errno != EEXIST) return errno;
  return checkFolder(out);
}

int platformPrivateFileCheck(const char* path) {
  if (!path || !*path) return EINVAL;
  // O_NONBLOCK: a FIFO planted under the name is not waited on.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat st{};
  int rc = fstat(fd, &st) != 0 ? errno : (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) ? EPERM : 0;
  close(fd);
  return rc;
}
