// JBIG2 decoder feed. Owns IPJBIG2Feed: the decoder program's name, the borrowed globals
// feed, and the decoded PBM file (its path and open handle). The first reset writes the data
// and the globals to temporary files, runs the program with an argument vector (never a
// shell) with its standard streams on /dev/null, waits for it with a time-out and deletes
// the inputs; every reset then opens the output and skips its two header lines. Invariants:
// temporary files are made with mkstemp under an absolute folder, so no argument can read as
// an option; the output file exists only while `decoded` is set and is deleted at free.
// Failures: 26 when the program is missing, 5 for a failed decoding, 60 for a time-out, 16 and
// 22 for the temporary files; a feed that could not decode delivers nothing. One thread per
// feed; the decoding blocks the calling thread.
#include "ipd/ipjbig2.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

extern char** environ;

namespace {

constexpr int kDumpChunk = 64 * 1024;
constexpr int kPathSize = 512;
constexpr int kHeaderLine = 100;  // a PBM header line holds at most 99 characters

struct IPJBIG2Feed : IPFeed {
  IPFeed* globals;
  char* program;
  int32_t timeoutMs;
  uint8_t decoded;  // the output file exists
  char path[kPathSize];
  FILE* file;
};

// Writes everything feed delivers to fd. 0 or error 22.
int dumpToFd(IPFeed* feed, int fd, const char* path) {
  uint8_t* buffer = static_cast<uint8_t*>(kvoMalloc(kDumpChunk, "dumpDataFeed"));
  if (!buffer) return KVO_ERR_MEMORY;
  int rc = 0;
  for (;;) {
    int got = ipFeedRead(feed, buffer, kDumpChunk);
    if (got <= 0) break;
    int at = 0;
    while (at < got) {
      ssize_t put = write(fd, buffer + at, static_cast<size_t>(got - at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        char text[128];
        KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("'%s', '%s'"), path,
                      ipFeedErrorText(put < 0 ? errno : ENOSPC, text, sizeof text));
        rc = KVO_ERR_WRITE;
        break;
      }
      at += static_cast<int>(put);
    }
    if (rc) break;
  }
  free(buffer);
  return rc;
}

// The program's full path in out: a name with a slash is taken as it is, any other is looked
// up on PATH. False when no executable file is found.
bool findProgram(const char* program, char* out, size_t size) {
  if (!program || !*program) return false;
  if (strchr(program, '/')) {
    if (snprintf(out, size, "%s", program) >= static_cast<int>(size)) return false;
    return access(out, X_OK) == 0;
  }
  const char* path = getenv("PATH");
  if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
  while (*path) {
    const char* end = strchr(path, ':');
    size_t len = end ? static_cast<size_t>(end - path) : strlen(path);
    // Only absolute folders: an empty or relative PATH entry would run a file of the
    // working folder.
    if (len > 0 && path[0] == '/') {
      int n = snprintf(out, size, "%.*s/%s", static_cast<int>(len), path, program);
      struct stat st;
      if (n > 0 && static_cast<size_t>(n) < size && stat(out, &st) == 0 && S_ISREG(st.st_mode) &&
          access(out, X_OK) == 0)
        return true;
    }
    path += len;
    if (*path == ':') path++;
  }
  return false;
}

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs the decoder and waits for it. 0, or the error recorded.
int runDecoder(const char* program, const char* out, const char* globals, const char* data, int timeoutMs) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>("-t"), const_cast<char*>("pbm"),
                  const_cast<char*>("-o"),   const_cast<char*>(out),  const_cast<char*>(globals),
                  const_cast<char*>(data),   nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, ipGStrTranslate("JBIG2 decoder program '%s' cannot run: %s"), program,
                  ipFeedErrorText(rc, text, sizeof text));
    return KVO_ERR_NOT_AVAILABLE;
  }
  long long deadline = nowMs() + timeoutMs;
  long sleepUs = 500;
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      char text[128];
      KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("JBIG2 decoder program '%s' cannot run: %s"), program,
                    ipFeedErrorText(errno, text, sizeof text));
      return KVO_ERR_SYSTEM;
    }
    if (nowMs() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      KVO_SET_ERROR(KVO_ERR_TIMEOUT, ipGStrTranslate("JBIG2 decoder program '%s' did not finish in %d ms"), program,
                    timeoutMs);
      return KVO_ERR_TIMEOUT;
    }
    struct timespec ts = {0, sleepUs * 1000};
    nanosleep(&ts, nullptr);
    if (sleepUs < 20000) sleepUs *= 2;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  if (code != 0) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Error (0x%x) decoding JBIG2 image"), static_cast<unsigned>(code));
    return KVO_ERR_OPEN;
  }
  return 0;
}

// A temporary file holding feed's data (empty for a null feed); its path in path.
int dumpTemp(IPFeed* feed, char* path) {
  int fd = ipFeedTempFile(path, kPathSize);
  if (fd < 0) return KVO_ERR_CREATE;
  int rc = feed ? dumpToFd(feed, fd, path) : 0;
  if (close(fd) != 0 && rc == 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("'%s', '%s'"), path, ipFeedErrorText(errno, text, sizeof text));
    rc = KVO_ERR_WRITE;
  }
  return rc;
}

int jbig2Decode(IPJBIG2Feed* f) {
  char program[4096];
  const char* name = f->program ? f->program : IP_JBIG2_PROGRAM;
  if (!findProgram(name, program, sizeof program)) {
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, ipGStrTranslate("JBIG2 decoder program '%s' not found"), name);
    return KVO_ERR_NOT_AVAILABLE;
  }
  char data[kPathSize] = "", globals[kPathSize] = "", out[kPathSize] = "";
  int rc = dumpTemp(f->base, data);
  if (rc == 0 && f->globals) rc = ipFeedReset(f->globals);
  if (rc == 0) rc = dumpTemp(f->globals, globals);
  if (rc == 0) rc = dumpTemp(nullptr, out);
  if (rc == 0) rc = runDecoder(program, out, globals, data, f->timeoutMs > 0 ? f->timeoutMs : IP_JBIG2_TIMEOUT_MS);
  if (data[0]) unlink(data);
  if (globals[0]) unlink(globals);
  if (rc != 0) {
    if (out[0]) unlink(out);
    return rc;
  }
  snprintf(f->path, sizeof f->path, "%s", out);
  f->decoded = 1;
  return 0;
}

void jbig2CloseFile(IPJBIG2Feed* f) {
  if (f->file) fclose(f->file);
  f->file = nullptr;
}

int jbig2Reset(IPFeed* feed) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  jbig2CloseFile(f);
  if (!f->decoded) {
    int rc = jbig2Decode(f);
    if (rc != 0) {
      f->ended = 1;
      return rc;
    }
  }
  f->file = fopen(f->path, "rbe");
  if (!f->file) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("'%s' : %s"), f->path, ipFeedErrorText(errno, text, sizeof text));
    f->ended = 1;
    return KVO_ERR_OPEN;
  }
  // The PBM header: the format line and the size line.
  char line[kHeaderLine];
  for (int k = 0; k < 2; k++)
    if (!fgets(line, sizeof line, f->file)) break;
  return 0;
}

int jbig2Read(IPFeed* feed, uint8_t* buffer, int n) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  if (n <= 0) return 0;
  if (!f->file) {
    f->ended = 1;
    return -1;
  }
  size_t got = fread(buffer, 1, static_cast<size_t>(n), f->file);
  for (size_t k = 0; k < got; k++) buffer[k] = static_cast<uint8_t>(~buffer[k]);
  f->position += static_cast<int64_t>(got);
  if (got == 0) {
    f->ended = 1;
    return -1;
  }
  return static_cast<int>(got);
}

int jbig2Getc(IPFeed* feed) {
  uint8_t b;
  return jbig2Read(feed, &b, 1) == 1 ? b : -1;
}

int jbig2Eof(IPFeed* feed) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  if (!f->file) return 1;
  int c = getc(f->file);
  if (c == EOF) return 1;
  ungetc(c, f->file);
  return 0;
}

int64_t jbig2Tell(IPFeed* feed) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  return f->file ? static_cast<int64_t>(ftello(f->file)) : 0;
}

int jbig2Seek(IPFeed* feed, int64_t offset, int whence) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (!f->file || how < 0) return -1;
  return fseeko(f->file, static_cast<off_t>(offset), how) == 0 ? 0 : -1;
}

void jbig2Close(IPFeed* feed) { jbig2CloseFile(static_cast<IPJBIG2Feed*>(feed)); }

void jbig2Free(IPFeed* feed) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  jbig2CloseFile(f);
  if (f->decoded) unlink(f->path);
  free(f->program);
  free(f);
}

IPFeed* jbig2Duplicate(IPFeed* feed) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(feed);
  IPFeed* base = ipFeedDuplicate(f->base);
  if (!base) return nullptr;
  IPJBIG2Parms parms{f->globals, f->program, f->timeoutMs};
  IPFeed* d = ipJBIG2Feed(base, f->length, &parms);
  if (!d) ipFeedFreeChain(base);
  return d;
}

}  // namespace

IPFeed* ipJBIG2Feed(IPFeed* base, int64_t length, const IPJBIG2Parms* parms) {
  IPJBIG2Feed* f = static_cast<IPJBIG2Feed*>(kvoCalloc(sizeof(IPJBIG2Feed), "JBig2 Feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_JBIG2, base, length);
  if (parms) {
    f->globals = parms->globals;
    f->timeoutMs = parms->timeoutMs;
    if (parms->program) {
      f->program = kvoStrdup(parms->program, "JBig2 Feed");
      if (!f->program) {
        free(f);
        return nullptr;
      }
    }
  }
  f->free = jbig2Free;
  f->duplicate = jbig2Duplicate;
  f->eof = jbig2Eof;
  f->getc = jbig2Getc;
  f->read = jbig2Read;
  f->seek = jbig2Seek;
  f->tell = jbig2Tell;
  f->reset = jbig2Reset;
  f->close = jbig2Close;
  return f;
}

int dumpDataFeed(IPFeed* feed, const char* path) {
  if (!path) return KVO_ERR_INVALID_ARG;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("'%s' : %s"), path, ipFeedErrorText(errno, text, sizeof text));
    return KVO_ERR_CREATE;
  }
  int rc = dumpToFd(feed, fd, path);
  if (close(fd) != 0 && rc == 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("'%s', '%s'"), path, ipFeedErrorText(errno, text, sizeof text));
    rc = KVO_ERR_WRITE;
  }
  return rc;
}
