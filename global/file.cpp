// File layer (see file.h). Paths are UTF-8 and go to the system as they are; every
// descriptor is opened close-on-exec so that programs the engine starts inherit none.
// Temporary files are made with mkostemp/mkostemps and folders with mkdtemp, so a name
// handed out always belongs to a file or folder that this process created with owner-only
// permissions. kvoRename falls back to copy-sync-rename for a move across file systems
// and removes the original only after the copy stands under the new name; any failure
// before that leaves the original untouched and removes the partial copy. Copies onto the
// source file itself are refused as no-ops, since opening the target would truncate the
// source. No shared state; diagnostic lines go through the diagnostic log.
#include "global/file.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "global/diag.h"
#include "global/findInDir.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"

namespace {

// Piece size of file copies.
constexpr size_t kCopyBlock = 1 << 20;
// Paths from this length on are refused by kvoMkdirs.
constexpr size_t kMaxMkdirsPath = 512;
// Longest fopen mode accepted (the close-on-exec flag is added to it).
constexpr size_t kMaxMode = 12;

FILE* openCloexec(const char* path, const char* mode) {
  if (!path || !mode || strlen(mode) > kMaxMode) {
    errno = EINVAL;
    return nullptr;
  }
  char m[kMaxMode + 2];
  strcpy(m, mode);
  if (!strchr(m, 'e')) strcat(m, "e");
  return fopen(path, m);
}

// The temporary folder without final separators.
void tmpFolder(char* out, size_t size) {
  const char* t = getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  size_t n = strnlen(t, size - 1);
  memcpy(out, t, n);
  out[n] = 0;
  while (n > 1 && out[n - 1] == '/') out[--n] = 0;
}

// Makes "<tmp>/kestu<pid>XXXXXX<suffix>" as a file (folder when makeFolder) and writes its
// name. 0 or 16.
int makeTemp(char* path, size_t size, const char* suffix, bool makeFolder) {
  if (!path || size == 0) {
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Temporary file %s\n"), "");
    return KVO_ERR_CREATE;
  }
  path[0] = 0;
  char folder[PATH_MAX];
  tmpFolder(folder, sizeof folder);
  char name[PATH_MAX + 64];
  int n = snprintf(name, sizeof name, "%s/kestu%ldXXXXXX%s", folder, static_cast<long>(getpid()), suffix ? suffix : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof name || static_cast<size_t>(n) >= size) {
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Temporary file %s\n"), strerror(ENAMETOOLONG));
    return KVO_ERR_CREATE;
  }
  bool ok;
  if (makeFolder) {
    ok = mkdtemp(name) != nullptr;
  } else {
    int suffixLen = suffix ? static_cast<int>(strlen(suffix)) : 0;
    int fd = suffixLen ? mkostemps(name, suffixLen, O_CLOEXEC) : mkostemp(name, O_CLOEXEC);
    ok = fd >= 0;
    if (ok) close(fd);
  }
  if (!ok) {
    char reason[PATH_MAX + 160];
    snprintf(reason, sizeof reason, "%s: %s", name, strerror(errno));
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Temporary file %s\n"), reason);
    return KVO_ERR_CREATE;
  }
  memcpy(path, name, static_cast<size_t>(n) + 1);
  KVO_DIAG("%s", path);
  return 0;
}

// write(2) of the whole block, through interruptions.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies everything left to read from one descriptor to the other in pieces of kCopyBlock.
// True, or false with errno set.
bool copyAll(int in, int out) {
  uint8_t* block = static_cast<uint8_t*>(kvoMalloc(kCopyBlock, "CopyFile"));
  if (!block) {
    errno = ENOMEM;
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t r = read(in, block, kCopyBlock);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (!(ok = writeAll(out, block, static_cast<size_t>(r)))) break;
  }
  int e = errno;
  free(block);
  errno = e;
  return ok;
}

// Moves a regular file to another file system: copy beside the target, sync, rename over the
// target, then remove the original. 0 or -1 with errno set; the original stays on failure.
int moveAcross(const char* newPath, const char* oldPath) {
  struct stat st;
  if (lstat(oldPath, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;  // only plain files can be carried across
    return -1;
  }
  if (strnlen(newPath, PATH_MAX) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const char* slash = strrchr(newPath, '/');
  char tmp[PATH_MAX + 32];
  if (!slash) snprintf(tmp, sizeof tmp, ".kestuXXXXXX");
  else if (slash == newPath) snprintf(tmp, sizeof tmp, "/.kestuXXXXXX");
  else snprintf(tmp, sizeof tmp, "%.*s/.kestuXXXXXX", static_cast<int>(slash - newPath), newPath);
  int in = open(oldPath, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  int out = mkostemp(tmp, O_CLOEXEC);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  bool ok = copyAll(in, out);
  int e = errno;
  if (ok) ok = fchmod(out, st.st_mode & 07777) == 0 && fsync(out) == 0;
  if (!ok) e = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  close(in);
  if (ok && rename(tmp, newPath) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(tmp);
    errno = e;
    return -1;
  }
  // The copy now stands under the new name; only now may the original go.
  if (unlink(oldPath) != 0) KVO_DIAG("(%s) moved, but the original stays: %s", oldPath, strerror(errno));
  return 0;
}

// Progress counts are ints: files of 2 GiB and more are reported in coarser units.
void reportCopy(ProgBar* progress, uint64_t whole, uint64_t part) {
  while (whole > INT_MAX) {
    whole >>= 1;
    part >>= 1;
  }
  if (part > whole) part = whole;
  (void)kvoProgressMessagePercent(progress, 1, ipGStrTranslate("Copying file..."), static_cast<int>(whole),
                                  static_cast<int>(part));
}

// New "folder/name" under the tag; null (error 4) when it cannot be allocated.
char* joinNew(const char* folder, const char* name, const char* tag) {
  size_t size;
  if (!kvoSizeAdd(strlen(folder), strlen(name), &size) || !kvoSizeAdd(size, 2, &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  char* path = static_cast<char*>(kvoMalloc(size, tag));
  if (path) snprintf(path, size, "%s/%s", folder, name);
  return path;
}

int deleteTree(const char* folder) {
  char* spec = joinNew(folder, "*", "kvoDeleteTree");
  if (!spec) return KVO_ERR_MEMORY;
  char name[KVO_PATH_SIZE];
  int isFolder = 0;
  int rc = 0;
  FindInDir* f = findInDirFirst(spec, name, sizeof name, 1, &isFolder);
  free(spec);
  for (bool more = f != nullptr; more; more = findInDirNext(f, name, sizeof name, &isFolder)) {
    char* path = joinNew(folder, name, "kvoDeleteTree");
    if (!path) {
      rc = KVO_ERR_MEMORY;
      break;
    }
    if (isFolder) {
      rc = deleteTree(path);
      if (rc == 0 && rmdir(path) != 0) {
        KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("Cannot delete '%s': %s"), path, strerror(errno));
        rc = KVO_ERR_SYSTEM;
      }
    } else if (unlink(path) != 0) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("Cannot delete '%s': %s"), path, strerror(errno));
      rc = KVO_ERR_SYSTEM;
    }
    free(path);
    if (rc) break;
  }
  findInDirClose(f);
  return rc;
}

int listFiles(KVOBuffer* buffer, const char* folder, const char* pattern, bool recurse) {
  char* spec = joinNew(folder, pattern, "kvoListFiles");
  if (!spec) return -1;
  char name[KVO_PATH_SIZE];
  int isFolder = 0;
  int count = 0;
  FindInDir* f = findInDirFirst(spec, name, sizeof name, 1, &isFolder);
  free(spec);
  for (bool more = f != nullptr; more; more = findInDirNext(f, name, sizeof name, &isFolder)) {
    if (isFolder && !recurse) continue;
    if (!isFolder && name[0] == '.') continue;
    char* path = joinNew(folder, name, "kvoListFiles");
    if (!path) {
      count = -1;
      break;
    }
    if (isFolder) {
      int sub = listFiles(buffer, path, pattern, recurse);
      free(path);
      if (sub < 0) {
        count = -1;
        break;
      }
      count += sub;
      continue;
    }
    int rc = kvoBufferAppend(buffer, path, strlen(path) + 1);
    free(path);
    if (rc) {
      count = -1;
      break;
    }
    count++;
  }
  findInDirClose(f);
  return count;
}

}  // namespace

FILE* kvoFOpen(const char* path, const char* mode) {
  FILE* f = openCloexec(path, mode);
  if (!f) {
    int e = errno;
    const char* p = path ? path : "";
    const char* m = mode ? mode : "";
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("%s: %s"), strerror(e), p);
    KVO_DIAG("(\"%s\", \"%s\") = %s", p, m, strerror(e));
    errno = e;
    return nullptr;
  }
  if (strchr(mode, 'w')) KVO_DIAG("(\"%s\", \"%s\")", path, mode);
  return f;
}

FILE* kvoFOpenQuiet(const char* path, const char* mode) { return openCloexec(path, mode); }

int kvoFClose(FILE* file) { return file ? fclose(file) : 0; }

int kvoOpenFd(const char* path) { return path ? open(path, O_RDONLY | O_CLOEXEC) : -1; }

ssize_t kvoReadFull(int fd, void* buffer, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, p + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int64_t kvoFileSize(const char* path) {
  int fd = kvoOpenFd(path);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    int e = errno;
    if (fd >= 0) close(fd);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Open failed on '%s'; reason '%s'"), path ? path : "", strerror(e));
    return 0;
  }
  close(fd);
  return static_cast<int64_t>(st.st_size);
}

int kvoFileModTime(const char* path, int64_t* time) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return KVO_ERR_OPEN;
  if (time) *time = static_cast<int64_t>(st.st_mtime);
  return 0;
}

int kvoStat(const char* path, struct stat* status) {
  if (!path || !status) return -1;
  return stat(path, status);
}

int kvoFileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 ? 1 : 0;
}

int kvoIsDirectory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int kvoMkdir(const char* path) { return path ? mkdir(path, 0777) : -1; }

int kvoMkdirs(const char* path) {
  if (!path || !*path) return 0;
  size_t len = strlen(path);
  if (len >= kMaxMkdirsPath) {
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("directory '%s' - %s"), path, strerror(ENAMETOOLONG));
    return KVO_ERR_CREATE;
  }
  char prefix[kMaxMkdirsPath];
  for (size_t i = 1; i <= len; i++) {
    if (i < len && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;  // "//": nothing new to make
    memcpy(prefix, path, i);
    prefix[i] = 0;
    struct stat st;
    if (stat(prefix, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("'%s' already exists"), prefix);
        return KVO_ERR_CREATE;
      }
      continue;
    }
    if (mkdir(prefix, 0777) != 0 && !(errno == EEXIST && kvoIsDirectory(prefix))) {
      KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("directory '%s' - %s"), prefix, strerror(errno));
      return KVO_ERR_CREATE;
    }
  }
  return 0;
}

int kvoRmdir(const char* path) { return path ? rmdir(path) : -1; }

int kvoUnlink(const char* path) {
  if (!path) return -1;
  struct stat st;
  if (lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return 2;
  if (unlink(path) != 0) {
    int e = errno;
    if (e == ENOENT) return 2;  // went in the meantime
    KVO_DIAG("(%s)=%d (errno=%s)", path, -1, strerror(e));
    errno = e;
    return -1;
  }
  KVO_DIAG("(%s)", path);
  return 0;
}

int kvoUnlinkIstr(const char16_t* path) {
  char* narrow = istrtoUTF8StrictAlloc(path, "kvoUnlinkIstr");
  if (!narrow) return -1;
  int rc = kvoUnlink(narrow);
  free(narrow);
  return rc;
}

int kvoRename(const char* newPath, const char* oldPath) {
  if (!newPath || !oldPath) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Unable to rename file, %s"), strerror(EINVAL));
    return -1;
  }
  if (rename(oldPath, newPath) == 0) return 0;
  if (errno == EXDEV && moveAcross(newPath, oldPath) == 0) return 0;
  KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Unable to rename file, %s"), strerror(errno));
  return -1;
}

int kvoDeleteTree(const char* folder) {
  if (!folder) return 0;
  return deleteTree(folder);
}

int kvoListFiles(KVOBuffer* buffer, const char* folder, const char* pattern, int recurse) {
  if (!buffer || !folder || !pattern) return 0;
  return listFiles(buffer, folder, pattern, recurse != 0);
}

char* kvoJoinPath(char* destination, const char* folder, const char* name, size_t size) {
  if (!destination || size == 0) return nullptr;
  destination[0] = 0;
  if (!name) name = "";
  if (!folder) folder = "";
  int n;
  if (name[0] == '/' || !folder[0]) n = snprintf(destination, size, "%s", name);
  else
    n = snprintf(destination, size, "%s%s%s", folder, folder[strlen(folder) - 1] == '/' ? "" : "/", name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    destination[0] = 0;
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s/%s", folder, name);
    return nullptr;
  }
  return destination;
}

char* kvoReadLine(FILE* file, size_t* length) {
  if (length) *length = 0;
  if (!file) return nullptr;
  size_t cap = 256, n = 0;
  char* line = static_cast<char*>(kvoMalloc(cap, "kvoReadLine"));
  if (!line) return nullptr;
  flockfile(file);
  int c;
  while ((c = getc_unlocked(file)) != EOF) {
    if (n + 2 > cap) {
      size_t bigger;
      char* grown = kvoSizeMul(cap, 2, &bigger) ? static_cast<char*>(kvoRealloc(line, bigger, "kvoReadLine")) : nullptr;
      if (!grown) {
        funlockfile(file);
        free(line);
        return nullptr;
      }
      line = grown;
      cap = bigger;
    }
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  bool failed = ferror(file) != 0;
  funlockfile(file);
  if (failed) {
    free(line);
    KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("Read failed; reason '%s'"), strerror(errno));
    return nullptr;
  }
  line[n] = 0;
  if (length) *length = n;
  return line;
}

int kvoCopyToFile(FILE* file, const char* sourcePath, ProgBar* progress) {
  if (!file || !sourcePath) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoCopyToFile");
    return KVO_ERR_MISSING_ARGS;
  }
  int in = kvoOpenFd(sourcePath);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) {
    int e = errno;
    if (in >= 0) close(in);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Open failed on '%s'; reason '%s'"), sourcePath, strerror(e));
    return KVO_ERR_OPEN;
  }
  uint8_t* block = static_cast<uint8_t*>(kvoMalloc(kCopyBlock, "CopyFile"));
  if (!block) {
    close(in);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "File copy");
    return KVO_ERR_MEMORY;
  }
  uint64_t whole = static_cast<uint64_t>(st.st_size), copied = 0;
  int rc = 0;
  for (;;) {
    ssize_t r = read(in, block, kCopyBlock);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("Read failed on '%s'; reason '%s'"), sourcePath, strerror(errno));
      rc = KVO_ERR_READ;
      break;
    }
    if (r == 0) break;
    if (fwrite(block, 1, static_cast<size_t>(r), file) != static_cast<size_t>(r)) {
      KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Write failed while copying '%s'; reason '%s'"), sourcePath,
                    strerror(errno));
      rc = KVO_ERR_WRITE;
      break;
    }
    copied += static_cast<uint64_t>(r);
    if (progress) reportCopy(progress, whole, copied);
  }
  free(block);
  close(in);
  if (rc == 0 && fflush(file) != 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Write failed while copying '%s'; reason '%s'"), sourcePath,
                  strerror(errno));
    rc = KVO_ERR_WRITE;
  }
  return rc;
}

int kvoCopyFile(const char* source, const char* target, ProgBar* progress) {
  if (!source || !target) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoCopyFile");
    return KVO_ERR_MISSING_ARGS;
  }
  int in = kvoOpenFd(source);
  struct stat ss, ts;
  if (in < 0 || fstat(in, &ss) != 0) {
    int e = errno;
    if (in >= 0) close(in);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Open failed on '%s'; reason '%s'"), source, strerror(e));
    return KVO_ERR_OPEN;
  }
  close(in);
  // Opening the target for writing would empty a source that is the same file.
  if (stat(target, &ts) == 0 && ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) return 0;
  FILE* out = kvoFOpen(target, "wb");
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Cannot create file '%s': %s"), target, strerror(errno));
    return KVO_ERR_CREATE;
  }
  int rc = kvoCopyToFile(out, source, progress);
  struct stat os;
  bool regular = fstat(fileno(out), &os) == 0 && S_ISREG(os.st_mode);
  if (fclose(out) != 0 && rc == 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Write failed while copying '%s'; reason '%s'"), source,
                  strerror(errno));
    rc = KVO_ERR_WRITE;
  }
  // A copy cut short (a full disk) is no copy: the part written goes, never a device.
  if (rc != 0 && regular) unlink(target);
  return rc;
}

int kvoTmpName(char* path, size_t size) { return makeTemp(path, size, nullptr, false); }

int kvoTmpNameExt(char* path, size_t size, const char* extension) {
  return makeTemp(path, size, extension, false);
}

int kvoTmpDirCreate(char* path, size_t size) { return makeTemp(path, size, nullptr, true); }

int kvoTmpNameW(char16_t* path) {
  if (!path) return KVO_ERR_CREATE;
  path[0] = 0;
  char narrow[KVO_PATH_SIZE];
  if (int rc = kvoTmpName(narrow, sizeof narrow)) return rc;
  char16_t* units = utf8toistrStrictAlloc(narrow, "kvoTmpNameW");
  size_t n = istrlen(units);
  if (!units || n >= KVO_PATH_SIZE) {
    free(units);
    unlink(narrow);
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Temporary file %s\n"), narrow);
    return KVO_ERR_CREATE;
  }
  memcpy(path, units, (n + 1) * sizeof(char16_t));
  free(units);
  return 0;
}

int kvoTmpFolder(char* path, size_t size) {
  if (!path || size == 0) return KVO_ERR_BUFFER_TOO_SMALL;
  char folder[PATH_MAX];
  tmpFolder(folder, sizeof folder);
  return kvoStrcpyWhole(path, size, folder);
}

int kvoNextSplitName(char* out, const char* path, size_t size) {
  if (!out || size == 0 || !path) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoNextSplitName");
    return KVO_ERR_MISSING_ARGS;
  }
  size_t len = strlen(path);
  char* folder = static_cast<char*>(kvoMalloc(len + 1, "kvoNextSplitName"));
  char* name = static_cast<char*>(kvoMalloc(len + 1, "kvoNextSplitName"));
  if (!folder || !name) {
    free(folder);
    free(name);
    return KVO_ERR_MEMORY;
  }
  kvoSplitPath(folder, name, path);
  kvoSplitExtension(name, nullptr, name);
  long number = 0;
  size_t n = strlen(name), digits = 0;
  while (digits < n && name[n - 1 - digits] >= '0' && name[n - 1 - digits] <= '9') digits++;
  // At most nine digits count as a part number; a longer run is part of the name.
  if (digits > 0 && digits <= 9 && digits < n && name[n - 1 - digits] == '-') {
    for (size_t i = n - digits; i < n; i++) number = number * 10 + (name[i] - '0');
    name[n - 1 - digits] = 0;
  }
  int w = folder[0] ? snprintf(out, size, "%s/%s-%02ld.pdf", folder, name, number + 1)
                    : snprintf(out, size, "%s-%02ld.pdf", name, number + 1);
  free(folder);
  free(name);
  if (w < 0 || static_cast<size_t>(w) >= size) {
    out[0] = 0;
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s", path);
    return KVO_ERR_NAME_TOO_LONG;
  }
  return 0;
}

int kvoEnsurePdfExt(char* path, size_t size) {
  if (!path) return 0;
  size_t n = strlen(path);
  long at = kvoStrFindNoCase(".pdf", path);
  if (at >= 0 && static_cast<size_t>(at) + 4 == n) return 0;
  if (n + 5 > size) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s", path);
    return KVO_ERR_NAME_TOO_LONG;
  }
  memcpy(path + n, ".pdf", 5);
  return 0;
}

// ---- saving onto a file ----

namespace {

// Symbolic links followed from the name given to the file a save replaces.
constexpr int kMaxSaveLinks = 40;

// The permission bits a new file gets: 0666 less the process's umask (read from the process
// status rather than set and restored, which would race with other threads).
mode_t newFileMode() {
  mode_t mask = 022;
  FILE* f = fopen("/proc/self/status", "re");
  if (f) {
    char line[256];
    while (fgets(line, sizeof(line), f)) {
      if (strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<mode_t>(strtoul(line + 6, nullptr, 8) & 0777);
        break;
      }
    }
    fclose(f);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// Why an existing file of this kind cannot be replaced by a save; null for a regular file.
const char* notReplaceable(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

// Follows path through symbolic links to the file a save lands on: save->path, existed and
// status. 0, or an errno value (ELOOP for a loop or too long a chain).
int resolveSaveTarget(KVOSaveTarget* save, const char* path) {
  char current[PATH_MAX];
  if (strnlen(path, PATH_MAX) >= PATH_MAX) return ENAMETOOLONG;
  strcpy(current, path);
  for (int hops = 0;; hops++) {
    if (lstat(current, &save->status) != 0) {
      if (errno != ENOENT) return errno;
      save->existed = 0;  // a new file (a dangling link's file is made under the link's name for it)
      break;
    }
    if (!S_ISLNK(save->status.st_mode)) {
      save->existed = 1;
      break;
    }
    if (hops == kMaxSaveLinks) return ELOOP;
    char link[PATH_MAX];
    ssize_t n = readlink(current, link, sizeof link);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    link[n] = 0;
    // A relative link is read from the folder that holds it.
    const char* slash = link[0] == '/' ? nullptr : strrchr(current, '/');
    char next[PATH_MAX];
    int len = slash ? snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - current), current, link)
                    : snprintf(next, sizeof next, "%s", link);
    if (len < 0 || static_cast<size_t>(len) >= sizeof next) return ENAMETOOLONG;
    strcpy(current, next);
  }
  strcpy(save->path, current);
  return 0;
}

// Makes the temporary file beside the target with the target's mode, owner and group. 0, or
// -1 with errno set.
int openSaveTemp(KVOSaveTarget* save) {
  int n = snprintf(save->temp, sizeof save->temp, "%s.XXXXXX", save->path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof save->temp) {
    save->temp[0] = 0;
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = mkostemp(save->temp, O_CLOEXEC);
  if (fd < 0) {
    save->temp[0] = 0;
    return -1;
  }
  if (save->existed) {
    // Owner first: changing it may clear the set-id bits that the mode then restores.
    if (fchown(fd, save->status.st_uid, save->status.st_gid) != 0) { /* not ours to give away */ }
    fchmod(fd, save->status.st_mode & 07777);
  } else {
    fchmod(fd, newFileMode());
  }
  save->file = fdopen(fd, "wb");
  if (!save->file) {
    int e = errno;
    close(fd);
    unlink(save->temp);
    save->temp[0] = 0;
    errno = e;
    return -1;
  }
  // Without memory for it the file keeps stdio's own buffer: slower, never wrong.
  save->buffer = static_cast<char*>(malloc(KVO_SAVE_BUFFER));
  if (save->buffer) setvbuf(save->file, save->buffer, _IOFBF, KVO_SAVE_BUFFER);
  return 0;
}

// Copies the finished temporary file over the target in place (it keeps its inode and so
// every hard link). 0, or -1 with errno set.
int copyOverInPlace(const KVOSaveTarget* save) {
  int in = open(save->temp, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  int out = open(save->path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat now, size;
  bool ok = out >= 0 && fstat(out, &now) == 0 && fstat(in, &size) == 0;
  // The name must still lead to the file that was examined when the save began.
  if (ok && (now.st_dev != save->status.st_dev || now.st_ino != save->status.st_ino || !S_ISREG(now.st_mode))) {
    errno = ESTALE;
    ok = false;
  }
  // Space for the new length first, so a full disk fails before a byte is overwritten.
  if (ok && size.st_size > now.st_size) {
    int e = posix_fallocate(out, 0, size.st_size);
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      errno = e;
      ok = false;
    }
  }
  if (ok) ok = copyAll(in, out);
  if (ok) ok = ftruncate(out, size.st_size) == 0 && fsync(out) == 0;
  int e = errno;
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  close(in);
  errno = e;
  return ok ? 0 : -1;
}

// Puts a scratch file's temporary file in place: the old file is removed first and the new one
// takes the free name, never replacing a file put there meanwhile. Renaming over an existing
// file would make the file system write the new file's data out at once (what it does to make a
// replaced file's content durable), which a scratch file never needs. 0, or -1 with errno set.
int takeScratchName(const KVOSaveTarget* save) {
  if (save->existed && unlink(save->path) != 0 && errno != ENOENT) return -1;
  if (renameat2(AT_FDCWD, save->temp, AT_FDCWD, save->path, RENAME_NOREPLACE) == 0) return 0;
  // A file system without the no-replace rename: an ordinary one.
  if (errno == EINVAL || errno == ENOSYS) return rename(save->temp, save->path);
  return -1;
}

// Removes the save's temporary file; a base file the save went on from keeps its name and is
// cut back to its own length.
void dropTemp(KVOSaveTarget* save) {
  if (save->baseLength > 0) {
    if (truncate(save->temp, save->baseLength) != 0) { /* its reader sees the old bytes still */ }
  } else {
    unlink(save->temp);
  }
  save->temp[0] = 0;
}

}  // namespace

int kvoSaveOpen(KVOSaveTarget* save, const char* path, int makeFolders) {
  if (!save) return KVO_ERR_MISSING_ARGS;
  memset(save, 0, sizeof *save);
  if (!path || !*path) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "'%s', reason: %s", path ? path : "", strerror(EINVAL));
    return KVO_ERR_OPEN;
  }
  if (int e = resolveSaveTarget(save, path)) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "'%s', reason: %s", path, strerror(e));
    return KVO_ERR_OPEN;
  }
  if (save->existed) {
    if (const char* why = notReplaceable(save->status.st_mode)) {
      KVO_SET_ERROR(KVO_ERR_OPEN, "'%s', reason: %s", path, why);
      return KVO_ERR_OPEN;
    }
    save->inPlace = save->status.st_nlink > 1;
  }
  if (openSaveTemp(save) == 0) return 0;
  int e = errno;
  if (makeFolders && (e == ENOENT || e == ENOTDIR)) {
    char folder[PATH_MAX];
    strcpy(folder, save->path);
    char* slash = strrchr(folder, '/');
    if (slash && slash != folder) {
      *slash = 0;
      if (!kvoIsDirectory(folder) && kvoMkdirs(folder) == 0 && openSaveTemp(save) == 0) return 0;
      e = errno;
    }
  }
  KVO_SET_ERROR(KVO_ERR_OPEN, "'%s', reason: %s", path, strerror(e));
  return KVO_ERR_OPEN;
}

void kvoSaveWriteBehind(KVOSaveTarget* save, off_t written) {
  if (!save || !save->file || save->scratch || written - save->writeBehind < KVO_SAVE_WRITE_BEHIND) return;
  // What the stdio buffer still holds is not in the file yet.
  off_t from = save->writeBehind, to = written - static_cast<off_t>(KVO_SAVE_BUFFER);
  if (to <= from) return;
  // Only a hint: where it fails the commit's sync writes everything as before.
  sync_file_range(fileno(save->file), from, to - from, SYNC_FILE_RANGE_WRITE);
  save->writeBehind = to;
}

int kvoSaveStartFrom(KVOSaveTarget* save, const char* base, off_t* length) {
  if (!save || !save->file || !save->scratch || save->inPlace || save->baseLength > 0 || !base ||
      !save->temp[0] || strlen(base) >= sizeof save->temp)
    return -1;
  // Nothing may have been written yet.
  if (fflush(save->file) != 0 || ftello(save->file) != 0) return -1;
  struct stat temp, st;
  if (fstat(fileno(save->file), &temp) != 0) return -1;
  // Every write goes to the end, whatever the stdio record thinks its position is.
  int fd = open(base, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != temp.st_dev || st.st_size <= 0 ||
      dup2(fd, fileno(save->file)) < 0) {
    close(fd);
    return -1;
  }
  close(fd);
  // The stdio record (and its buffer) now writes base; the empty file's name goes.
  unlink(save->temp);
  strcpy(save->temp, base);
  save->baseLength = st.st_size;
  save->writeBehind = st.st_size;
  if (length) *length = st.st_size;
  return 0;
}

int kvoSaveCommit(KVOSaveTarget* save) {
  if (!save || !save->file) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed on '%s': %s", save ? save->path : "", strerror(EBADF));
    return KVO_ERR_WRITE;
  }
  FILE* f = save->file;
  save->file = nullptr;
  bool ok = fflush(f) == 0 && (save->scratch || fsync(fileno(f)) == 0);
  int e = errno;
  if (fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  free(save->buffer);
  save->buffer = nullptr;
  if (ok && save->inPlace) {
    ok = copyOverInPlace(save) == 0;
    e = errno;
  } else if (ok) {
    if (save->scratch ? takeScratchName(save) != 0 : rename(save->temp, save->path) != 0) {
      e = errno;
      dropTemp(save);
      KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Unable to rename file, %s"), strerror(e));
      return KVO_ERR_OPEN;
    }
    save->temp[0] = 0;
    return 0;
  }
  dropTemp(save);
  if (!ok) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed on '%s': %s", save->path, strerror(e));
    return KVO_ERR_WRITE;
  }
  return 0;
}

void kvoSaveAbandon(KVOSaveTarget* save) {
  if (!save) return;
  // What is still buffered is dropped, not written after a base file's end.
  if (save->file && save->baseLength > 0) __fpurge(save->file);
  if (save->file) fclose(save->file);
  save->file = nullptr;
  free(save->buffer);
  save->buffer = nullptr;
  if (save->temp[0]) dropTemp(save);
  save->temp[0] = 0;
}
