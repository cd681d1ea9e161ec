// Crash guard of the program: a handler for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) of any thread, running on its own alternate stack. The first fatal signal writes the
// text report "ERRORLOG.TXT" into the report folder (header with the fault and the command being
// carried out, the system summary, the 64-bit registers, the bytes at the instruction pointer,
// "Stack:" with the words from the stack pointer to the stack's base, a backtrace, and the
// loaded modules read from /proc/self/maps) and the core-style dump "CRASH.DMP" beside it; then
// it tries to save the open documents' recovery copies, starts the crash reporter with its
// argument vector (program name, then the report folder, or "NewVersion" and the pending
// version) and ends the process. A second signal, or a signal while the report is written,
// takes the default action at once. Everything the handler needs up to the report's writing is
// prepared by crashGuardInstall; that part calls only async-signal-safe functions and uses no
// heap.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

// Installs the guard. programName is the executable's name without folder; reportFolder the
// folder of "ERRORLOG.TXT" (created when missing); reporter the absolute path of the crash
// reporter program (null or "": none is started, the process then dies by the signal).
// 0, or 24 when an argument does not fit the guard's fixed buffers.
int crashGuardInstall(const char* programName, const char* reportFolder, const char* reporter);
// Removes the handlers (the default actions return).
void crashGuardRemove(void);
// The newest version text found by an update check (empty at start); set through
// crashSetPendingVersion.
extern char pendingNewVersion[64];

// The fatal-signal handler (installed by crashGuardInstall): writes "ERRORLOG.TXT" and
// "CRASH.DMP", tries the recovery copies, starts the reporter (then the process ends with 0)
// or lets the signal end the process.
void crashFilter(int sig, siginfo_t* info, void* context);
// Writes the core-style dump (signal, registers, backtrace, loaded modules) into an open
// file. Without a signal's context it dumps the calling place, so a dump can be made without
// a crash. Async-signal-safe.
void crashWriteMiniDump(int fd, const siginfo_t* info, ucontext_t* context);
// The command being carried out, named in the report (0: none).
void crashSetCommand(int id);
int crashCurrentCommand(void);
// Called by the handler once the report is written, to save the open documents' recovery
// copies; a fault inside it ends only that step.
void crashSetRecovery(void (*save)(void));

// The version record compiled into the program (file and product versions, company, product
// name, description). Open reads it for this program's own path (or an empty path); any
// other module leaves the record empty and gives false.
class FileVersionInfo {
 public:
  bool Open(const char* modulePath);
  void Release();
  void GetFileVersion(uint16_t out[4]) const;     // major, minor, build, revision
  void GetProductVersion(uint16_t out[4]) const;
  // Each clears the caller's buffer (398 bytes) and copies the text into it; 0 for null.
  int GetCompanyName(char* out) const;
  int GetProductName(char* out) const;
  int GetFileDescription(char* out) const;

 private:
  char path_[520] = "";
  uint16_t fileVersion_[4] = {}, productVersion_[4] = {};
  char company_[520] = "", product_[520] = "", description_[520] = "";
  bool opened_ = false;
};

// The newest version text found by an update check; a non-empty text makes the guard skip the
// report and pass "NewVersion<text>" to the reporter. Copied (cut to 63 bytes).
void crashSetPendingVersion(const char* version);
// The text of the last-opened-file line for the report (cut to 511 bytes); kept until the next
// call.
void crashSetLastOpened(const char* text);

// Reads "build.txt" of the folder (at most 127 bytes, taken as one text) for the summary's
// "Build:" line; no file, no line. crashGuardInstall reads the one beside the program.
void crashLoadBuildText(const char* folder);

// The system summary that the report holds (time, program, version, last file, build,
// operating system, processors, memory), as text for the diagnostic log.
size_t crashSystemSummary(char* out, size_t size);
// The same as a new text (freed with free), or null.
char* getSystemInfoText(void);
