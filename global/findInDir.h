// Directory search: hands out, one at a time, the UTF-8 names of a folder's entries that
// match a wildcard pattern without regard to case (and, on request, every sub-folder). The
// handle owns an open directory stream; the caller closes every handle that findInDirFirst
// gave. Symbolic links are never reported as folders, so a walk over the results stays
// inside the folder it started from. Handles are not shared between threads.
#pragma once
#include <dirent.h>

struct FindInDir {
  DIR* dir;               // null when none
  int includeFolders;
  char* folder;           // folder part of the specification ("." when it had none)
  char16_t* namePattern;  // lower-cased name pattern, at most 511 units
  char16_t* current;      // lower-cased current name, at most 511 units
};

// Starts a search for a UTF-8 specification "folder/pattern" ('?', '*', '\\' escapes as in
// istrWildMatch; without a folder the current folder is searched). Skips "." and "..";
// reports a name matching the pattern ignoring case, or any folder when includeFolders is
// set. The first name goes to name (cut to size - 1 bytes; nothing when name is null or
// size <= 0) and *isFolder (may be null) is 1 for a folder when includeFolders is set.
// Null when nothing qualifies or the folder cannot be read (no error recorded); null with
// error 10 "File spec. not given in Find in Dir." for a null specification and error 4
// "No Memory for Find in Dir structure." when memory is exhausted.
FindInDir* findInDirFirst(const char* specification, char* name, int size, int includeFolders,
                          int* isFolder);
// The next reported name by the same rules; false at the end.
bool findInDirNext(FindInDir* search, char* name, int size, int* isFolder);
// Closes the directory stream and frees the search; null is ignored. Returns 0.
int findInDirClose(FindInDir* search);
