// Machine identity sources: the system's machine-id file, and the machine GUID kept in the
// user's data folder. The GUID file is made by writing a temporary file in the same folder and
// linking it to its final name, so a GUID, once stored, is never overwritten and two processes
// that race agree on the first one stored. Reads are bounded (one line, at most the caller's
// buffer). Failures return -1 or 0 and record nothing.
#include "platform/machineid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kGuidFile = "MachineGuid";
constexpr size_t kPathMax = 4096;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads at most size - 1 bytes of a file, terminated. The count, or -1.
ssize_t readSmall(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got + 1 < size) {
    ssize_t n = read(fd, buf + got, size - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  buf[got] = 0;
  return static_cast<ssize_t>(got);
}

// Makes every missing folder of path with mode 0700.
int makeFolders(const char* path) {
  char p[kPathMax];
  size_t n = strlen(path);
  if (n == 0 || n >= sizeof p) return -1;
  memcpy(p, path, n + 1);
  for (size_t i = 1; i <= n; i++) {
    if (p[i] != '/' && p[i] != 0) continue;
    char keep = p[i];
    p[i] = 0;
    if (mkdir(p, 0700) != 0 && errno != EEXIST) return -1;
    p[i] = keep;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int guidPath(char* out, size_t size) {
  char dir[kPathMax];
  if (platformUserDataDir(dir, sizeof dir) != 0) return -1;
  int n = snprintf(out, size, "%s/%s", dir, kGuidFile);
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

}  // namespace

int platformMachineIdRead(const char* path, uint8_t id[16]) {
  if (!path) return -1;
  char buf[64];
  ssize_t n = readSmall(path, buf, sizeof buf);
  if (n < 32) return -1;
  // Exactly 32 digits, then the end of the file or of the line.
  if (n > 32 && buf[32] != '\n') return -1;
  for (int i = 0; i < 16; i++) {
    int hi = hexValue(buf[2 * i]), lo = hexValue(buf[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    id[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return 0;
}

int platformUserDataDir(char* out, size_t size) {
  const char* xdg = getenv("XDG_DATA_HOME");
  int n;
  // A relative XDG_DATA_HOME is not valid and is ignored.
  if (xdg && xdg[0] == '/') {
    n = snprintf(out, size, "%s/tarvo", xdg);
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return -1;
    n = snprintf(out, size, "%s/.local/share/tarvo", home);
  }
  if (n <= 0 || static_cast<size_t>(n) >= size) return -1;
  return makeFolders(out);
}

int platformMachineGuidGet(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[kPathMax];
  if (guidPath(path, sizeof path) != 0) return 0;
  ssize_t n = readSmall(path, out, size);
  if (n <= 0) {
    out[0] = 0;
    return 0;
  }
  size_t len = strcspn(out, "\r\n");
  out[len] = 0;
  return static_cast<int>(len);
}

int platformMachineGuidSet(const char* text) {
  if (!text || !*text) return -1;
  char path[kPathMax], tmp[kPathMax];
  if (guidPath(path, sizeof path) != 0) return -1;
  int n = snprintf(tmp, sizeof tmp, "%s.XXXXXX", path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp) return -1;
  int fd = mkstemp(tmp);
  if (fd < 0) return -1;
  size_t len = strlen(text);
  bool ok = write(fd, text, len) == static_cast<ssize_t>(len) && write(fd, "\n", 1) == 1 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  int rc = -1;
  if (ok) {
    if (link(tmp, path) == 0) rc = 0;
    else if (errno == EEXIST) rc = 1;
  }
  unlink(tmp);
  return rc;
}

int platformMachineGuidNew(uint8_t guid[16]) {
  size_t got = 0;
  while (got < 16) {
    ssize_t n = getrandom(guid + got, 16 - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}
