// Diagnostic log: a plain text file in the user's data folder that records notable events of
// one run (file opens for writing, deletions, temporary names, faults in the message file).
// It is named "tarvo_<number>.txt" (the application passes its process id), created on the
// first line written and deleted by kvoDiagClose at a normal end, so a log survives only a
// run that ended abnormally. Process-wide state (one log per process) guarded by one mutex;
// every line goes out with one write and a flush. The log never reports errors: a file that
// cannot be opened or a path that is too long leaves logging silently without output.
#pragma once

// Builds the path "<folder>/tarvo_<number>.txt"; when it is shorter than 510 characters it is
// stored and logging enabled, else the path is emptied (and logging stays off).
void kvoDiagSetPath(const char* folder, unsigned number);
// The log path, or "" while logging is off. Borrowed; changes with kvoDiagSetPath.
const char* kvoDiagGetPath(void);
// Formats the message printf-style and, when logging is enabled, writes the line
// "MM:SS [file:line:function] message" (UTC minutes and seconds, the file name without its
// folders).
void kvoDiagPrintf(const char* sourceFile, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// When enabled, writes the text and a line feed.
void kvoDiagWrite(const char* text);
// When enabled, writes a header line naming the start-up function, then the text exactly as
// given.
void kvoDiagWriteRaw(const char* text);
// When enabled and the file is open: turns logging off, closes the file and deletes it.
void kvoDiagClose(void);

#define KVO_DIAG(...) kvoDiagPrintf(__FILE__, __LINE__, __func__, __VA_ARGS__)
