// Services of the application that the engine calls: the program's folders and its version,
// and a callback table through which engine-side code asks for the active document and view
// (set by the program at start-up; empty in tests and tools, where every answer is "none").
// Folders are computed on each call, hold no state and are UTF-8 paths without a final '/'.
// Installation folder: $TARVO_HOME, else <prefix>/share/tarvo for a program in
// <prefix>/bin (from /proc/self/exe). Local application data: $XDG_DATA_HOME (absolute),
// else $HOME/.local/share; the user's data folder is "tarvo" inside it. The version comes
// from the build's version constant.
#pragma once
#include <cstddef>

// Writes the installation folder into out (size bytes). 0, or 26 when it cannot be found,
// 1 when it does not fit (out then holds "").
int getInstallFolder(char* out, size_t size = 512);
// The same as 16-bit units (size in units).
int getInstallFolderW(char16_t* out, size_t size = 512);
// The user's local application-data folder; "" (and 26) when neither variable gives one.
int getLocalAppDataFolder(char* out, size_t size = 512);
// The user's data folder "<local>/tarvo", created when missing (a failure to create it is
// ignored); 0 or the error of getLocalAppDataFolder.
int getUserDataFolder(char* out, size_t size = 512);
// The program's major, minor and build numbers ("a.b.c" or "a,b,c,d"; non-numeric parts
// give 0). Any out may be null.
void getProductVersion(int* major, int* minor, int* build);

// The program's answers about its active document and view. Documents and views are the
// program's own records; the engine only passes them back. Unset members mean "none".
struct KVOAppShell {
  void* (*getActiveDocument)(void);         // the active document record, or null
  void* (*docGetPDDoc)(void* document);     // its engine document (an IPDoc), or null
  void* (*docGetView)(void* document);      // its view, or null
  int (*viewGetCurrentPage)(void* view);    // the view's current 0-based page, -1 when none
};
// Installs the table (copied; null clears it).
void kvoAppShellSet(const KVOAppShell* table);
// The installed table (all members null when none was set).
const KVOAppShell* kvoAppShellGet(void);
