// File nozzle (see kvoFileNozzle.h). The record owns its FILE unless it is the standard
// output, which is flushed but never closed. put-string failures record error 22 "File
// nozzle: %s" with the failing write's message and return -1; a failed final flush or close
// is reported by kvoNozzleClose rather than lost. Paths are UTF-8 and opened through the file
// layer, close-on-exec (the stored copy is cut to 511 bytes; it only names the file).
#include "global/kvoFileNozzle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

int filePut(nozzle* n, const ichar* text) {
  if (!text || !*text) return 0;
  int rc = istrfputs(text, n->data.file.file);
  // istrfputs gives -1 for a failed write, or 0 on its converter path.
  if (rc <= 0) {
    char reason[sizeof(ErrorSlot::message)];
    snprintf(reason, sizeof(reason), "%s", kvoErrorMessage());
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("File nozzle: %s"), reason);
    return -1;
  }
  n->total += rc;
  return rc;
}

int filePutC(nozzle* n, ichar c) {
  if (istrfputc(c, n->data.file.file) < 0) return -1;
  n->charCount++;
  return 1;
}

int fileDestroy(nozzle* n) {
  FILE* f = n->data.file.file;
  int rc = 0;
  if (f) {
    bool failed = fflush(f) != 0;
    if (f != stdout && kvoFClose(f) != 0) failed = true;
    if (failed) {
      KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("File nozzle: %s"), strerror(errno));
      rc = KVO_ERR_WRITE;
    }
  }
  free(n);
  return rc;
}

}  // namespace

nozzle* kvoFileNozzleCreate(const char* path) {
  nozzle* n = static_cast<nozzle*>(kvoCalloc(sizeof(nozzle), "File Nozzle"));
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("No Memory for File Nozzle"));
    return nullptr;
  }
  if (path) {
    FILE* f = kvoFOpen(path, "wb");
    if (!f) {
      KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Failed to open file '%s' for output :%s\n"), path,
                    strerror(errno));
      free(n);
      return nullptr;
    }
    snprintf(n->data.file.path, sizeof(n->data.file.path), "%s", path);
    n->data.file.file = f;
  } else {
    n->data.file.file = stdout;
  }
  kvoNozzleInit(n, KVO_NOZZLE_FILE, filePut, filePutC, fileDestroy);
  return n;
}

void kvoFileNozzleSetType(nozzle* n, int32_t type) {
  if (!n || n->kind != KVO_NOZZLE_FILE) return;
  n->data.file.fileType = type;
  memcpy(n->data.file.creator, "KVOI", 4);
}
