// Crash guard (see crashReport.h). The report is formatted by the small appenders below into a
// fixed buffer and written with write(2); memory that may be unreadable (the bytes at the
// instruction pointer, the stack) is read with process_vm_readv, which fails with EFAULT
// instead of faulting. The reporter is started with posix_spawn and an argument vector, never
// through a shell. All state is fixed-size and prepared before any signal can arrive.
#include "windows/source/utils/crashReport.h"

#define UNW_LOCAL_ONLY
#include <fcntl.h>
#include <libunwind.h>
#include <setjmp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/appshell.h"
#include "global/file.h"

extern char** environ;

char pendingNewVersion[64];

namespace {

constexpr size_t kNameMax = 256;
constexpr size_t kPathMax = 1024;
constexpr size_t kStackWords = 3072;        // words of the stack dump at most (24 KiB)
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kReportBuffer = 8192;
constexpr size_t kMapsChunk = 4096;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Process-wide crash state: written by crashGuardInstall and the setters on the
// user-interface thread, read by the handler once.
struct CrashState {
  volatile sig_atomic_t armed;
  char program[kNameMax];
  char folder[kPathMax];
  char reportPath[kPathMax];
  char reporter[kPathMax];
  char newVersionArg[80];
  char dumpPath[kPathMax];
  int command;                  // the command being carried out (0: none)
  void (*recovery)(void);       // saves the open documents' recovery copies
  char lastOpened[512];
  char build[128];     // "build.txt" beside the program, at most 127 bytes
  char exePath[kPathMax];
  char user[kNameMax];
  char osName[kNameMax], osRelease[kNameMax], machine[kNameMax];
  long processors;
  long utcOffset;      // seconds east of UTC at install (the handler cannot read the zone)
  uintptr_t stackBase;  // end of the main thread's stack ("[stack]" of /proc/self/maps)
  char buffer[kReportBuffer];
  size_t used;
  int fd;
};

CrashState g_crash;
sigjmp_buf g_recoveryJump;
volatile sig_atomic_t g_inRecovery = 0;
alignas(16) unsigned char g_altStack[kAltStackSize];

// ---- async-signal-safe appenders ----

void flushReport() {
  size_t off = 0;
  while (g_crash.fd >= 0 && off < g_crash.used) {
    ssize_t n = write(g_crash.fd, g_crash.buffer + off, g_crash.used - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  g_crash.used = 0;
}

void put(const char* s) {
  while (*s) {
    if (g_crash.used == kReportBuffer) flushReport();
    g_crash.buffer[g_crash.used++] = *s++;
  }
}

void putHex(uint64_t v, int digits) {
  char tmp[17];
  for (int i = digits - 1; i >= 0; i--) {
    tmp[i] = "0123456789abcdef"[v & 15];
    v >>= 4;
  }
  tmp[digits] = 0;
  put(tmp);
}

void putDec(int64_t v) {
  char tmp[24];
  int n = 0;
  bool neg = v < 0;
  uint64_t u = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) tmp[n++] = '-';
  char out[24];
  for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  out[n] = 0;
  put(out);
}

// Reads bytes of this process without faulting: the count read (0 when unreadable).
size_t safeRead(void* to, uintptr_t from, size_t n) {
  struct iovec local = {to, n};
  struct iovec remote = {reinterpret_cast<void*>(from), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t boundedCopy(char* to, const char* from, size_t size) {
  size_t n = 0;
  if (from)
    while (from[n] && n + 1 < size) {
      to[n] = from[n];
      n++;
    }
  to[n] = 0;
  return n;
}

const char* signalName(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return "an Access Violation";
    case SIGBUS: return code == BUS_ADRALN ? "a Datatype Misalignment" : "an In Page Error";
    case SIGILL: return code == ILL_PRVOPC ? "a Privileged Instruction" : "an Illegal Instruction";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "an Integer Divide by Zero";
        case FPE_INTOVF: return "an Integer Overflow";
        case FPE_FLTDIV: return "a Float Divide by Zero";
        case FPE_FLTOVF: return "a Float Overflow";
        case FPE_FLTUND: return "a Float Underflow";
        case FPE_FLTRES: return "a Float Inexact Result";
        case FPE_FLTINV: return "a Float Invalid Operation";
        default: return "a Float Stack Check";
      }
    case SIGABRT: return "an Abort";
    default: return "an Unknown exception type";
  }
}

void put2(int v) {
  if (v < 10) put("0");
  putDec(v);
}

// "month/day/year hh:mm:ss" of seconds since 1970 in local time (the offset taken at
// install), by calendar arithmetic alone: localtime may lock and read the zone file.
void putTime(int64_t seconds) {
  int64_t local = seconds + g_crash.utcOffset;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secs = local - days * 86400;
  // Civil date of a day number (days from 1970-01-01).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  putDec(month); put("/"); putDec(day); put("/"); putDec(year); put(" ");
  put2(static_cast<int>(secs / 3600)); put(":"); put2(static_cast<int>(secs / 60 % 60)); put(":");
  put2(static_cast<int>(secs % 60));
}

// The summary lines; each ends "\r\n". Only safe calls (time, sysinfo) and what install
// prepared.
void putSystemSummary() {
  put("Error occurred at "); putTime(time(nullptr)); put(".\r\n");
  put(g_crash.exePath[0] ? g_crash.exePath : "Unknown"); put(", run by ");
  put(g_crash.user[0] ? g_crash.user : "Unknown"); put(".\r\n");
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  put("Version:  "); putDec(major); put("."); putDec(minor); put("."); putDec(build); put("\r\n");
  put("Last PDF Opened - "); put(g_crash.lastOpened); put("\r\n");
  if (g_crash.build[0]) { put("Build:  "); put(g_crash.build); put("\r\n"); }
  put("Application title:  Tarvo PDF Editor\r\n");
  if (g_crash.osName[0]) {
    put("Operating system:  "); put(g_crash.osName); put(" ("); put(g_crash.osRelease); put(").\r\n");
  }
  putDec(g_crash.processors); put(" processor(s), type ");
  put(g_crash.machine[0] ? g_crash.machine : "unknown"); put(".\r\n");
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    uint64_t total = si.totalram * unit, freeMem = si.freeram * unit;
    uint64_t swap = si.totalswap * unit, swapFree = si.freeswap * unit;
    putDec(total ? static_cast<int64_t>((total - freeMem) * 100 / total) : 0); put("% memory in use.\r\n");
    putDec(static_cast<int64_t>((total + 0xFFFFF) >> 20)); put(" MBytes physical memory.\r\n");
    putDec(static_cast<int64_t>((freeMem + 0xFFFFF) >> 20)); put(" MBytes physical memory free.\r\n");
    putDec(static_cast<int64_t>((swap + 0xFFFFF) >> 20)); put(" MBytes paging file.\r\n");
    putDec(static_cast<int64_t>((swapFree + 0xFFFFF) >> 20)); put(" MBytes paging file free.\r\n");
  }
}

void putRegisters(const ucontext_t* uc) {
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  struct Reg { const char* name; int index; };
  static const Reg regs[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
                             {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},
                             {"R8 ", REG_R8},  {"R9 ", REG_R9},  {"R10", REG_R10}, {"R11", REG_R11},
                             {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
                             {"RIP", REG_RIP}, {"EFL", REG_EFL}};
  put("\r\nContext:\r\n");
  for (size_t i = 0; i < sizeof regs / sizeof regs[0]; i++) {
    put(regs[i].name); put(": 0x"); putHex(static_cast<uint64_t>(r[regs[i].index]), 16);
    put((i % 3 == 2) ? "\r\n" : "  ");
  }
  put("\r\n");
#else
  (void)uc;
  put("\r\nContext:\r\n(registers of this architecture are not reported)\r\n");
#endif
}

uintptr_t instructionPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  (void)uc;
  return 0;
#endif
}

uintptr_t stackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#else
  (void)uc;
  return 0;
#endif
}

uint64_t parseHex(const char* s, const char** end) {
  uint64_t v = 0;
  for (;; s++) {
    char c = *s;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  if (end) *end = s;
  return v;
}

// Calls each(start, end, path) for every file mapping of /proc/self/maps (path null for
// anonymous ones), with open/read and a fixed line buffer only.
template <typename Each>
void walkMaps(Each each) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[kMapsChunk];
  char line[kPathMax + 128];
  size_t lineLen = 0;
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      char c = chunk[i];
      if (c != '\n') {
        if (lineLen + 1 < sizeof line) line[lineLen++] = c;
        continue;
      }
      line[lineLen] = 0;
      lineLen = 0;
      // "start-end perms offset dev inode path"
      const char* p;
      uint64_t start = parseHex(line, &p);
      uint64_t end = *p == '-' ? parseHex(p + 1, nullptr) : start;
      each(start, end, strchr(line, '/'));
    }
  }
  close(fd);
}

// Stack words from sp to the stack base, four per line with their characters.
void putStack(uintptr_t sp) {
  put("\r\n\r\nStack:\r\n");
  uintptr_t end = g_crash.stackBase;
  if (!sp || !end || sp >= end) {
    // A thread other than the main one: the end of the mapping that holds its stack pointer
    // (a thread's stack is one mapping), else a fixed window.
    end = 0;
    walkMaps([&](uint64_t start, uint64_t stop, const char*) {
      if (!end && sp >= start && sp < stop) end = static_cast<uintptr_t>(stop);
    });
    if (!end) end = sp + 64 * sizeof(uint64_t);
  }
  size_t words = (end - sp) / sizeof(uint64_t);
  if (words > kStackWords) words = kStackWords;
  for (size_t i = 0; i < words; i += 4) {
    uint64_t line[4];
    size_t count = words - i < 4 ? words - i : 4;
    size_t got = safeRead(line, sp + i * 8, count * 8);
    if (got < count * 8) {
      put("Exception encountered during stack dump.\r\n");
      return;
    }
    put("0x"); putHex(sp + i * 8, 16); put(": ");
    for (size_t k = 0; k < count; k++) { putHex(line[k], 16); put(" "); }
    for (size_t k = count; k < 4; k++) put("                 ");
    char chars[33];
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line);
    for (size_t k = 0; k < count * 8; k++) chars[k] = (bytes[k] < 32 || bytes[k] >= 127) ? '.' : static_cast<char>(bytes[k]);
    chars[count * 8] = 0;
    put(chars); put("\r\n");
  }
  put("\r\n");
}

void putBacktrace(ucontext_t* uc) {
  put("Backtrace:\r\n");
  unw_cursor_t cursor;
  if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) != 0) {
    put("(not available)\r\n");
    return;
  }
  for (int depth = 0; depth < 64; depth++) {
    unw_word_t ip = 0, offset = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    char name[256];
    put("  0x"); putHex(ip, 16);
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) == 0) {
      put(" "); put(name); put("+0x"); putHex(offset, 4);
    }
    put("\r\n");
    if (unw_step(&cursor) <= 0) break;
  }
}

// The file-name part of the module holding address, or "Unknown".
void putModuleNameAt(uintptr_t address) {
  char found[kPathMax] = "";
  walkMaps([&](uint64_t start, uint64_t end, const char* path) {
    if (!found[0] && path && address >= start && address < end) boundedCopy(found, path, sizeof found);
  });
  const char* slash = strrchr(found, '/');
  put(found[0] ? (slash ? slash + 1 : found) : "Unknown");
}

void putModule(int number, const char* path, uint64_t base, uint64_t size) {
  put("Module "); putDec(number); put("\r\n");
  put(path); put("\r\n");
  put("Image Base: 0x"); putHex(base, 16); put("  Image Size: 0x"); putHex(size, 8); put("\r\n");
  struct stat st;
  bool known = stat(path, &st) == 0;
  put("File Size:  "); putDec(known ? static_cast<int64_t>(st.st_size) : 0); put("  File Time:  ");
  if (known) putTime(st.st_mtime);
  put("\r\n\r\n");
}

// One module per mapped file: from its first mapping to the end of its last adjoining one.
void putModules() {
  put("\r\nModules:\r\n");
  char path[kPathMax] = "";
  uint64_t base = 0, end = 0;
  int number = 0;
  walkMaps([&](uint64_t start, uint64_t stop, const char* file) {
    if (file && path[0] && strcmp(file, path) == 0) {
      end = stop;
      return;
    }
    if (path[0]) putModule(++number, path, base, end - base);
    path[0] = 0;
    if (file) {
      boundedCopy(path, file, sizeof path);
      base = start;
      end = stop;
    }
  });
  if (path[0]) putModule(++number, path, base, end - base);
}

bool startReporter() {
  if (!g_crash.reporter[0]) return false;
  char* argv[4];
  argv[0] = g_crash.reporter;
  argv[1] = g_crash.program;
  argv[2] = pendingNewVersion[0] ? g_crash.newVersionArg : g_crash.folder;
  argv[3] = nullptr;
  pid_t pid;
  return posix_spawn(&pid, g_crash.reporter, nullptr, nullptr, argv, environ) == 0;
}

}  // namespace

// Not instrumented by the address checker of test builds: before a call that does not return
// (_exit) it would read the thread's stack bounds through the allocator, whose lock another
// thread may hold at the fault, and the handler would hang there.
__attribute__((no_sanitize("address"))) void crashFilter(int sig, siginfo_t* info, void* context) {
  // A fault while the recovery copies are saved ends that step only.
  if (g_inRecovery) siglongjmp(g_recoveryJump, 1);
  // The first signal of any thread writes the report; any later one ends the process.
  if (!__atomic_exchange_n(&g_crash.armed, 0, __ATOMIC_SEQ_CST)) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  ucontext_t* uc = static_cast<ucontext_t*>(context);
  bool reported = true;
  if (!pendingNewVersion[0]) {
    g_crash.fd = open(g_crash.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (g_crash.fd >= 0) {
      g_crash.used = 0;
      uintptr_t ip = instructionPointer(uc);
      put(g_crash.program); put(" caused "); put(signalName(sig, info ? info->si_code : 0));
      put(" (signal "); putDec(sig); put(") \r\nin module ");
      putModuleNameAt(ip); put(" at 0x"); putHex(ip, 16); put(".\r\n\r\n");
      put("Exception handler called in crash guard.\r\n");
      if (g_crash.command) { put("Command being carried out: "); putDec(g_crash.command); put("\r\n"); }
      putSystemSummary();
      if ((sig == SIGSEGV || sig == SIGBUS) && info) {
#if defined(__x86_64__)
        bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        bool write = false;
#endif
        put(write ? "Write to" : "Read from"); put(" location 0x");
        putHex(reinterpret_cast<uintptr_t>(info->si_addr), 16); put(" caused an access violation.\r\n");
      }
      putRegisters(uc);
      put("\r\nBytes at RIP:\r\n");
      for (int i = 0; i < 16; i++) {
        unsigned char b;
        if (safeRead(&b, ip + i, 1) == 1) { putHex(b, 2); put(" "); } else put("?? ");
      }
      putStack(stackPointer(uc));
      putBacktrace(uc);
      putModules();
      put("\r\n===== [end of ERRORLOG.TXT] =====\r\n");
      flushReport();
      close(g_crash.fd);
      g_crash.fd = -1;
      int dump = open(g_crash.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (dump >= 0) {
        crashWriteMiniDump(dump, info, uc);
        close(dump);
      }
    } else {
      // No report: the reporter has nothing to send, and the system's handling follows.
      static const char failed[] = "Error creating exception report\r\n";
      (void)!write(STDERR_FILENO, failed, sizeof failed - 1);
      reported = false;
    }
  }
  // Past the report nothing needs to be async-signal-safe: the open documents' recovery
  // copies are tried, with the fatal signals open again so that a fault in that step comes
  // back here and ends only the step.
  // The step may not hang either (the fault may have come while a lock was held): after 15 s
  // an alarm ends it the same way.
  if (g_crash.recovery) {
    sigset_t open;
    sigemptyset(&open);
    for (int s : kSignals) sigaddset(&open, s);
    sigaddset(&open, SIGALRM);
    struct sigaction timeout = {};
    timeout.sa_handler = [](int) {
      if (g_inRecovery) siglongjmp(g_recoveryJump, 1);
    };
    sigemptyset(&timeout.sa_mask);
    sigaction(SIGALRM, &timeout, nullptr);
    if (sigsetjmp(g_recoveryJump, 1) == 0) {
      g_inRecovery = 1;
      alarm(15);
      pthread_sigmask(SIG_UNBLOCK, &open, nullptr);
      g_crash.recovery();
    }
    alarm(0);
    g_inRecovery = 0;
  }
  if (reported && startReporter()) _exit(0);
  signal(sig, SIG_DFL);
  raise(sig);
}

namespace {

uintptr_t findStackBase() {
  FILE* f = fopen("/proc/self/maps", "re");
  if (!f) return 0;
  char line[1024];
  uintptr_t base = 0;
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, "[stack]")) {
      unsigned long start = 0, end = 0;
      if (sscanf(line, "%lx-%lx", &start, &end) == 2) base = end;
      break;
    }
  }
  fclose(f);
  return base;
}

}  // namespace

int crashGuardInstall(const char* programName, const char* reportFolder, const char* reporter) {
  if (!programName || !reportFolder || strlen(programName) >= kNameMax ||
      strlen(reportFolder) + sizeof "/ERRORLOG.TXT" > kPathMax || (reporter && strlen(reporter) >= kPathMax))
    return 24;
  boundedCopy(g_crash.program, programName, sizeof g_crash.program);
  boundedCopy(g_crash.folder, reportFolder, sizeof g_crash.folder);
  boundedCopy(g_crash.reportPath, reportFolder, sizeof g_crash.reportPath);
  strcat(g_crash.reportPath, "/ERRORLOG.TXT");
  boundedCopy(g_crash.dumpPath, reportFolder, sizeof g_crash.dumpPath);
  strcat(g_crash.dumpPath, "/CRASH.DMP");
  boundedCopy(g_crash.reporter, reporter ? reporter : "", sizeof g_crash.reporter);
  kvoMkdirs(reportFolder);
  g_crash.stackBase = findStackBase();
  g_crash.fd = -1;
  // What the summary needs and the handler may not ask for: the program's path, the user,
  // the system, the zone offset and "build.txt" beside the program.
  ssize_t n = readlink("/proc/self/exe", g_crash.exePath, sizeof g_crash.exePath - 1);
  g_crash.exePath[n > 0 ? n : 0] = 0;
  const char* user = getenv("USER");
  boundedCopy(g_crash.user, user ? user : "", sizeof g_crash.user);
  struct utsname u;
  if (uname(&u) == 0) {
    boundedCopy(g_crash.osName, u.sysname, sizeof g_crash.osName);
    boundedCopy(g_crash.osRelease, u.release, sizeof g_crash.osRelease);
    boundedCopy(g_crash.machine, u.machine, sizeof g_crash.machine);
  }
  g_crash.processors = sysconf(_SC_NPROCESSORS_ONLN);
  time_t now = time(nullptr);
  struct tm t;
  g_crash.utcOffset = localtime_r(&now, &t) ? t.tm_gmtoff : 0;
  if (n > 0) {
    char folder[kPathMax];
    boundedCopy(folder, g_crash.exePath, sizeof folder);
    if (char* slash = strrchr(folder, '/')) *slash = 0;
    crashLoadBuildText(folder);
  }
  // Warm up what the handler calls so that nothing is loaded lazily inside it.
  unw_context_t ctx;
  unw_getcontext(&ctx);
  stack_t ss = {};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_sigaction = crashFilter;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  g_crash.armed = 1;
  return 0;
}

void crashGuardRemove(void) {
  g_crash.armed = 0;
  for (int sig : kSignals) signal(sig, SIG_DFL);
}

void crashSetPendingVersion(const char* version) {
  boundedCopy(pendingNewVersion, version, sizeof pendingNewVersion);
  size_t n = boundedCopy(g_crash.newVersionArg, "NewVersion", sizeof g_crash.newVersionArg);
  boundedCopy(g_crash.newVersionArg + n, pendingNewVersion, sizeof g_crash.newVersionArg - n);
}

void crashSetLastOpened(const char* text) {
  size_t n = boundedCopy(g_crash.lastOpened, text, sizeof g_crash.lastOpened);
  for (size_t i = 0; i < n; i++)
    if (g_crash.lastOpened[i] == '\n' || g_crash.lastOpened[i] == '\r') g_crash.lastOpened[i] = 0;
}

void crashLoadBuildText(const char* folder) {
  g_crash.build[0] = 0;
  if (!folder) return;
  char path[kPathMax + 16];
  if (snprintf(path, sizeof path, "%s/build.txt", folder) >= static_cast<int>(sizeof path)) return;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t got = read(fd, g_crash.build, sizeof g_crash.build - 1);
  close(fd);
  g_crash.build[got > 0 ? got : 0] = 0;
}

char* getSystemInfoText(void) {
  char text[4096];
  size_t n = crashSystemSummary(text, sizeof text);
  char* copy = static_cast<char*>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

size_t crashSystemSummary(char* out, size_t size) {
  if (!out || size == 0) return 0;
  // Formats into the report buffer (not in use outside a crash) and copies the text out.
  int savedFd = g_crash.fd;
  g_crash.fd = -1;
  g_crash.used = 0;
  putSystemSummary();
  size_t n = g_crash.used < size - 1 ? g_crash.used : size - 1;
  memcpy(out, g_crash.buffer, n);
  out[n] = 0;
  g_crash.used = 0;
  g_crash.fd = savedFd;
  return n;
}

void crashWriteMiniDump(int fd, const siginfo_t* info, ucontext_t* context) {
  // Without a fault the dump is of this place: the current context stands for the fault's.
  ucontext_t here;
  if (!context) {
    static const char raising[] = "raising exception\r\n";
    (void)!write(STDERR_FILENO, raising, sizeof raising - 1);
    getcontext(&here);
    context = &here;
  }
  static const char writing[] = "writing minidump\r\n";
  (void)!write(STDERR_FILENO, writing, sizeof writing - 1);
  int savedFd = g_crash.fd;
  size_t savedUsed = g_crash.used;
  g_crash.fd = fd;
  g_crash.used = 0;
  put("TARVO CRASH DUMP 1\r\n");
  put("Program: "); put(g_crash.program[0] ? g_crash.program : "Unknown"); put("\r\n");
  put("Process: "); putDec(getpid()); put("\r\n");
  int sig = info ? info->si_signo : 0;
  put("Signal: "); putDec(sig); put(" ("); put(info ? signalName(sig, info->si_code) : "a Breakpoint"); put(")\r\n");
  if (info) { put("Fault address: 0x"); putHex(reinterpret_cast<uintptr_t>(info->si_addr), 16); put("\r\n"); }
  if (g_crash.command) { put("Command being carried out: "); putDec(g_crash.command); put("\r\n"); }
  putRegisters(context);
  putBacktrace(context);
  putModules();
  put("\r\n===== [end of CRASH.DMP] =====\r\n");
  flushReport();
  g_crash.fd = savedFd;
  g_crash.used = savedUsed;
}

void crashSetCommand(int id) { g_crash.command = id; }

int crashCurrentCommand(void) { return g_crash.command; }

void crashSetRecovery(void (*save)(void)) { g_crash.recovery = save; }

// ---- the program's version record ----

namespace {
// The version record compiled into the program.
struct VersionRecord {
  const char* company;
  const char* product;
  const char* description;
};
constexpr VersionRecord kOwnVersion = {"Corvan Software", "Tarvo PDF Editor", "Tarvo PDF Editor"};

void copyField(char* out, const char* text) {
  memset(out, 0, 398);
  boundedCopy(out, text, 398);
}
}  // namespace

bool FileVersionInfo::Open(const char* modulePath) {
  Release();
  boundedCopy(path_, modulePath ? modulePath : "", sizeof path_);
  // Only this program carries a version record: any other module leaves the record empty.
  char exe[kPathMax];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  if (modulePath && modulePath[0] && strcmp(modulePath, exe) != 0) return false;
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  uint16_t parts[4] = {static_cast<uint16_t>(major), static_cast<uint16_t>(minor), static_cast<uint16_t>(build), 0};
  memcpy(fileVersion_, parts, sizeof parts);
  memcpy(productVersion_, parts, sizeof parts);
  boundedCopy(company_, kOwnVersion.company, sizeof company_);
  boundedCopy(product_, kOwnVersion.product, sizeof product_);
  boundedCopy(description_, kOwnVersion.description, sizeof description_);
  opened_ = true;
  return true;
}

void FileVersionInfo::Release() {
  memset(fileVersion_, 0, sizeof fileVersion_);
  memset(productVersion_, 0, sizeof productVersion_);
  company_[0] = product_[0] = description_[0] = 0;
  opened_ = false;
}

void FileVersionInfo::GetFileVersion(uint16_t out[4]) const { memcpy(out, fileVersion_, sizeof fileVersion_); }
void FileVersionInfo::GetProductVersion(uint16_t out[4]) const { memcpy(out, productVersion_, sizeof productVersion_); }

int FileVersionInfo::GetCompanyName(char* out) const {
  if (!out) return 0;
  copyField(out, company_);
  return 1;
}
int FileVersionInfo::GetProductName(char* out) const {
  if (!out) return 0;
  copyField(out, product_);
  return 1;
}
int FileVersionInfo::GetFileDescription(char* out) const {
  if (!out) return 0;
  copyField(out, description_);
  return 1;
}
