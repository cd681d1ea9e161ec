// Diagnostic log (see diag.h). Process-wide state: the enabled flag, the path and the open
// FILE, all behind one mutex, so a line, the first open and the closing never interleave.
// Invariant: the file is open only while logging is enabled. The log's own file is opened
// with kvoFOpenQuiet, so opening it is neither logged nor reported as an error.
#include "global/diag.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "global/file.h"

namespace {

// Room for the log path: folder, separator and name must stay below 510 characters.
constexpr size_t kMaxLogPath = 510;
// Longest message of one line; longer ones are cut.
constexpr size_t kMaxMessage = 4096;

struct DiagState {
  std::mutex mutex;
  bool enabled = false;
  char path[kMaxLogPath] = "";
  FILE* file = nullptr;
};

// The one log of the process.
DiagState gDiag;

const char* baseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Opens the log on first use; the caller holds the mutex.
FILE* logFile() {
  if (!gDiag.enabled || !gDiag.path[0]) return nullptr;
  if (!gDiag.file) gDiag.file = kvoFOpenQuiet(gDiag.path, "w");
  return gDiag.file;
}

void prefix(char* out, size_t size, const char* sourceFile, int line, const char* function) {
  time_t now = time(nullptr);
  struct tm utc;
  char stamp[16] = "00:00";
  if (gmtime_r(&now, &utc)) strftime(stamp, sizeof stamp, "%M:%S", &utc);
  snprintf(out, size, "%s [%s:%d:%s] ", stamp, baseName(sourceFile), line, function ? function : "");
}

}  // namespace

void kvoDiagSetPath(const char* folder, unsigned number) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  char name[64];
  snprintf(name, sizeof name, "%s_%u", "tarvo", number);
  if (gDiag.file) {
    fclose(gDiag.file);
    gDiag.file = nullptr;
  }
  char path[1024];
  int n = folder ? snprintf(path, sizeof path, "%s%c%s.txt", folder, '/', name) : -1;
  if (n > 0 && static_cast<size_t>(n) < kMaxLogPath) {
    memcpy(gDiag.path, path, static_cast<size_t>(n) + 1);
    gDiag.enabled = true;
  } else {
    gDiag.path[0] = 0;
    gDiag.enabled = false;
  }
}

const char* kvoDiagGetPath(void) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  return gDiag.enabled ? gDiag.path : "";
}

void kvoDiagPrintf(const char* sourceFile, int line, const char* function, const char* format, ...) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  if (!gDiag.enabled || !format) return;
  char message[kMaxMessage];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  FILE* f = logFile();
  if (!f) return;
  char head[256];
  prefix(head, sizeof head, sourceFile, line, function);
  fprintf(f, "%s%s\n", head, message);
  fflush(f);
}

void kvoDiagWrite(const char* text) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  FILE* f = logFile();
  if (!f) return;
  fprintf(f, "%s\n", text ? text : "");
  fflush(f);
}

void kvoDiagWriteRaw(const char* text) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  FILE* f = logFile();
  if (!f) return;
  char head[256];
  prefix(head, sizeof head, __FILE__, __LINE__, "OnInit");
  fprintf(f, "%s\n%s", head, text ? text : "");
  fflush(f);
}

void kvoDiagClose(void) {
  std::lock_guard<std::mutex> guard(gDiag.mutex);
  if (!gDiag.enabled || !gDiag.file) return;
  gDiag.enabled = false;
  fclose(gDiag.file);
  gDiag.file = nullptr;
  unlink(gDiag.path);
  gDiag.path[0] = 0;
}
