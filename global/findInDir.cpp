// Directory search over opendir/readdir (see findInDir.h). Invariant: a handle returned to
// the caller has an open directory stream and its patterns; names longer than 511 units are
// compared by their first 511. Entry types come from readdir or, when it does not know,
// from lstat, so a symbolic link to a folder is reported as a file.
#include "global/findInDir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

namespace {

// Longest pattern or name kept, in 16-bit units.
constexpr size_t kMaxNameUnits = 511;

void copyName(char* out, int size, const char* name) {
  if (!out || size <= 0) return;
  size_t n = strlen(name);
  if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
  memcpy(out, name, n);
  out[n] = 0;
}

bool entryIsFolder(FindInDir* f, const struct dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dirfd(f->dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Lower-cased copy of a UTF-8 name into f->current (cut to kMaxNameUnits units).
bool lowerInto(char16_t* out, const char* name) {
  char16_t* units = utf8toistrStrictAlloc(name, "Find in Dir name");
  if (!units) return false;
  size_t n = istrlen(units);
  if (n > kMaxNameUnits) n = kMaxNameUnits;
  for (size_t i = 0; i < n; i++) out[i] = itolower(units[i]);
  out[n] = 0;
  free(units);
  return true;
}

// Reads entries until one qualifies; false at the end.
bool nextEntry(FindInDir* f, char* name, int size, int* isFolder) {
  if (!f || !f->dir) return false;
  for (;;) {
    struct dirent* e = readdir(f->dir);
    if (!e) return false;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    bool folder = f->includeFolders && entryIsFolder(f, e);
    if (!folder) {
      if (!lowerInto(f->current, e->d_name)) return false;
      if (!istrWildMatch(f->current, f->namePattern, 0)) continue;
    }
    copyName(name, size, e->d_name);
    if (isFolder) *isFolder = folder ? 1 : 0;
    return true;
  }
}

}  // namespace

FindInDir* findInDirFirst(const char* specification, char* name, int size, int includeFolders, int* isFolder) {
  if (!specification) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "%s", ipGStrTranslate("File spec. not given in Find in Dir."));
    return nullptr;
  }
  if (isFolder) *isFolder = 0;
  FindInDir* f = static_cast<FindInDir*>(kvoCalloc(sizeof(FindInDir), "Find in Dir structure"));
  char16_t* pattern16 = nullptr;
  if (f) {
    f->includeFolders = includeFolders ? 1 : 0;
    f->namePattern = static_cast<char16_t*>(kvoMalloc((kMaxNameUnits + 1) * sizeof(char16_t), "Find in Dir structure"));
    f->current = static_cast<char16_t*>(kvoMalloc((kMaxNameUnits + 1) * sizeof(char16_t), "Find in Dir structure"));
    const char* slash = strrchr(specification, '/');
    const char* pattern = slash ? slash + 1 : specification;
    if (!slash) {
      f->folder = kvoStrdup(".", "Find in Dir structure");
    } else {
      size_t n = slash == specification ? 1 : static_cast<size_t>(slash - specification);
      f->folder = static_cast<char*>(kvoMalloc(n + 1, "Find in Dir structure"));
      if (f->folder) {
        memcpy(f->folder, specification, n);
        f->folder[n] = 0;
      }
    }
    pattern16 = utf8toistrStrictAlloc(pattern, "Find in Dir structure");
  }
  if (!f || !f->namePattern || !f->current || !f->folder || !pattern16) {
    free(pattern16);
    findInDirClose(f);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("No Memory for Find in Dir structure."));
    return nullptr;
  }
  size_t n = istrlen(pattern16);
  if (n > kMaxNameUnits) n = kMaxNameUnits;
  for (size_t i = 0; i < n; i++) f->namePattern[i] = itolower(pattern16[i]);
  f->namePattern[n] = 0;
  free(pattern16);
  f->dir = opendir(f->folder);
  if (!f->dir || !nextEntry(f, name, size, isFolder)) {
    findInDirClose(f);
    return nullptr;
  }
  return f;
}

bool findInDirNext(FindInDir* search, char* name, int size, int* isFolder) {
  if (isFolder) *isFolder = 0;
  return nextEntry(search, name, size, isFolder);
}

int findInDirClose(FindInDir* search) {
  if (!search) return 0;
  if (search->dir) closedir(search->dir);
  free(search->folder);
  free(search->namePattern);
  free(search->current);
  free(search);
  return 0;
}
