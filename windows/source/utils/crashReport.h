// Crash guard of the program: a handler for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) running on its own alternate stack. The first fatal signal writes the text report
// "ERRORLOG.TXT" into the report folder (header with the fault, the system summary, the
// 64-bit registers, the bytes at the instruction pointer, "Stack:" with the words from the
// stack pointer to the stack's base, a backtrace, and the loaded modules read from
// /proc/self/maps), starts the crash reporter with its argument vector (program name, then
// the report folder, or "NewVersion" and the pending version) and ends the process. A second
// signal, or a signal while the report is written, takes the default action at once.
// Everything the handler needs is prepared by crashGuardInstall; the handler itself calls only
// async-signal-safe functions and uses no heap.
#pragma once
#include <cstddef>

// Installs the guard. programName is the executable's name without folder; reportFolder the
// folder of "ERRORLOG.TXT" (created when missing); reporter the absolute path of the crash
// reporter program (null or "": none is started, the process then dies by the signal).
// 0, or 24 when an argument does not fit the guard's fixed buffers.
int crashGuardInstall(const char* programName, const char* reportFolder, const char* reporter);
// Removes the handlers (the default actions return).
void crashGuardRemove(void);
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
