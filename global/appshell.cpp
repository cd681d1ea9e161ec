// The application's folders and version for the engine (see appshell.h). Pure functions of
// the environment and /proc/self/exe; nothing is cached. A value that does not fit the
// caller's buffer is reported (error 1) rather than cut, since a cut path names another file.
#include "global/appshell.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/utils.h"

#ifndef TARVO_VERSION
#define TARVO_VERSION "0.0.0"
#endif

namespace {

// Cuts the last component (and its separator) off an absolute path in place.
void dropLastComponent(char* path) {
  char* slash = strrchr(path, '/');
  if (!slash) return;
  if (slash == path) slash[1] = 0;
  else *slash = 0;
}

}  // namespace

int getInstallFolder(char* out, size_t size) {
  const char* home = getenv("TARVO_HOME");
  if (home && *home) return kvoStrcpyWhole(out, size, home);
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    if (out && size) out[0] = 0;
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "getInstallFolder");
    return KVO_ERR_NOT_AVAILABLE;
  }
  exe[n] = 0;
  dropLastComponent(exe);  // the program's folder, <prefix>/bin
  dropLastComponent(exe);  // <prefix>
  char folder[PATH_MAX + 16];
  snprintf(folder, sizeof folder, "%s%sshare/tarvo", exe, strcmp(exe, "/") == 0 ? "" : "/");
  return kvoStrcpyWhole(out, size, folder);
}

int getInstallFolderW(char16_t* out, size_t size) {
  if (!out || size == 0) return KVO_ERR_INVALID_ARG;
  out[0] = 0;
  char folder[PATH_MAX + 16];
  if (int rc = getInstallFolder(folder, sizeof folder)) return rc;
  char16_t* units = utf8toistrStrictAlloc(folder, "getInstallFolderW");
  if (!units) return KVO_ERR_MEMORY;
  size_t n = istrlen(units);
  int rc = 0;
  if (n >= size) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", folder);
    rc = KVO_ERR_BUFFER_TOO_SMALL;
  } else {
    memcpy(out, units, (n + 1) * sizeof(char16_t));
  }
  free(units);
  return rc;
}

int getLocalAppDataFolder(char* out, size_t size) {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return kvoStrcpyWhole(out, size, xdg);  // relative values are to be ignored
  const char* home = getenv("HOME");
  if (home && home[0] == '/') {
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s/.local/share", strcmp(home, "/") == 0 ? "" : home);
    return kvoStrcpyWhole(out, size, folder);
  }
  if (out && size) out[0] = 0;
  KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "getLocalAppDataFolder");
  return KVO_ERR_NOT_AVAILABLE;
}

int getUserDataFolder(char* out, size_t size) {
  char local[PATH_MAX];
  if (int rc = getLocalAppDataFolder(local, sizeof local)) {
    if (out && size) out[0] = 0;
    return rc;
  }
  char folder[PATH_MAX + 8];
  snprintf(folder, sizeof folder, "%s/tarvo", local);
  if (int rc = kvoStrcpyWhole(out, size, folder)) return rc;
  (void)kvoMkdirs(folder);  // a folder that cannot be made shows when it is used
  return 0;
}

void getProductVersion(int* major, int* minor, int* build) {
  // "a.b.c" or "a,b,c,d": commas when the part before the first comma is not empty.
  const char* text = TARVO_VERSION;
  char sep = (strchr(text, ',') && text[0] != ',') ? ',' : '.';
  int parts[3] = {0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 3 && p; i++) {
    long v = 0;
    bool numeric = true;
    const char* end = strchr(p, sep);
    for (const char* q = p; q != end && *q; q++) {
      if (*q < '0' || *q > '9' || v > 100000000) {
        numeric = false;
        break;
      }
      v = v * 10 + (*q - '0');
    }
    parts[i] = numeric ? static_cast<int>(v) : 0;
    p = end ? end + 1 : nullptr;
  }
  if (major) *major = parts[0];
  if (minor) *minor = parts[1];
  if (build) *build = parts[2];
}

namespace {
KVOAppShell gShell{};
}  // namespace

void kvoAppShellSet(const KVOAppShell* table) { gShell = table ? *table : KVOAppShell{}; }

const KVOAppShell* kvoAppShellGet(void) { return &gShell; }
