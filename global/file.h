// File layer: the one place where the engine's UTF-8 paths meet the operating system. It
// opens, examines, creates, renames and deletes files and folders, copies files with
// progress, deletes folder trees, lists folders and makes temporary files. Folders are
// joined with '/'. Temporary files are created, never only named: kvoTmpName makes the file
// (mode 0600) in $TMPDIR or /tmp with the prefix "kestu" and the process id, so nobody else
// can take the name between naming and opening. A rename across file systems copies to a
// new file beside the target and removes the original only once the copy is in place.
// Descriptors are opened close-on-exec. Failures record a code and message (kvoError.h)
// unless stated; the system's reason is strerror(errno). Reentrant; no shared state.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>

struct KVOBuffer;
struct ProgBar;

// Size of the fixed path buffers that callers pass (511 characters and a terminator).
constexpr size_t KVO_PATH_SIZE = 512;

// Opens a file. On failure: error 5 "%s: %s" (reason, path) and a diagnostic line
// ("path", "mode") = reason. Every open whose mode contains 'w' is logged as ("path", "mode").
FILE* kvoFOpen(const char* path, const char* mode);
// For the diagnostic log's own file: opens without logging and without recording an error.
FILE* kvoFOpenQuiet(const char* path, const char* mode);
// Closes; 0, or EOF when buffered data could not be written. Null gives 0.
int kvoFClose(FILE* file);
// Descriptor for reading, or -1 (nothing recorded).
int kvoOpenFd(const char* path);
// Reads from the descriptor until size bytes are in the buffer or the file ends, through
// interruptions. The bytes read (fewer at the end of the file), or -1 with errno set
// (nothing recorded).
ssize_t kvoReadFull(int fd, void* buffer, size_t size);
// Size in bytes; a file that cannot be opened records error 5 "Open failed on '%s'; reason
// '%s'" and gives 0.
int64_t kvoFileSize(const char* path);
// 0 and the last-modification time (seconds since 1970), or 5 when the file cannot be
// examined (nothing recorded).
int kvoFileModTime(const char* path, int64_t* time);
// stat(2) of the path; 0 on success, -1 otherwise (nothing recorded).
int kvoStat(const char* path, struct stat* status);
// 1 when path is not null and can be examined.
int kvoFileExists(const char* path);
// Nonzero when the path exists and is a folder.
int kvoIsDirectory(const char* path);
// Creates one folder (mode 0777 less the umask); 0 or -1 (nothing recorded).
int kvoMkdir(const char* path);
// Creates every missing folder of the path; 0, or 16 "'%s' already exists" when a prefix is
// a file, 16 "directory '%s' - %s" when a folder cannot be made (also for paths of 512
// characters or more).
int kvoMkdirs(const char* path);
// Removes an empty folder; 0 or -1 (nothing recorded).
int kvoRmdir(const char* path);
// Deletes a file (a symbolic link itself, not its target): 2 when it does not exist
// (nothing recorded), 0, or -1 on failure. Logs "(path)" on success and
// "(path)=-1 (errno=reason)" on failure.
int kvoUnlink(const char* path);
// kvoUnlink of a 16-bit path; -1 when it cannot be converted.
int kvoUnlinkIstr(const char16_t* path);
// Renames oldPath to newPath (the new name first), replacing newPath. Across file systems
// the content is copied to a new file beside newPath, synced and renamed into place; the
// original is removed only after that. 0, or -1 with error 5 "Unable to rename file, %s"
// (reason); the original is then untouched.
int kvoRename(const char* newPath, const char* oldPath);
// Deletes everything inside the folder (the folder itself stays); symbolic links are
// removed, not followed. 0, or 32 "Cannot delete '%s': %s" at the first failure.
int kvoDeleteTree(const char* folder);
// Appends "folder/name" and a terminator to buffer for every file of the folder whose name
// matches the pattern ignoring case and does not start with '.'; with recurse, sub-folders
// are searched the same way. Returns the count of files, or -1 with error 4 when the buffer
// cannot grow. The buffer becomes a string block for makeStringArray.
int kvoListFiles(KVOBuffer* buffer, const char* folder, const char* pattern, int recurse);
// The name alone when it starts with '/' or the folder is empty; else folder and name with
// one '/' between them. Returns destination, or null with error 13 when the result does not
// fit in size bytes (destination then holds "").
char* kvoJoinPath(char* destination, const char* folder, const char* name,
                  size_t size = KVO_PATH_SIZE);
// New text (caller frees) with the next line of a text file, line feed included; at the
// end of the file an empty text and length 0. Null with error 4 or 11 (read failure).
char* kvoReadLine(FILE* file, size_t* length);
// Copies a file; 0, 5 (source), 16 (target), 11 (read), 22 (write) or 4. A copy onto the
// source itself changes nothing and gives 0. A copy that fails part-way removes the part of a
// regular target file it wrote.
int kvoCopyFile(const char* source, const char* target, ProgBar* progress);
// Copies a file's content into an open FILE in pieces of 1 MiB, reporting "Copying file..."
// with the bytes copied after each piece (kvoProgressMessagePercent, kind 1; progress may be
// null); 0, 5, 11, 22 or 4. A cancel request does not stop the copy.
int kvoCopyToFile(FILE* file, const char* sourcePath, ProgBar* progress);
// Creates a new empty temporary file "<tmp>/kestu<pid>XXXXXX" and writes its name (at most
// size - 1 bytes) with a diagnostic line. 0, or 16 "Temporary file %s\n".
int kvoTmpName(char* path, size_t size);
// The same with the extension (e.g. ".pdf") at the end of the created file's name.
int kvoTmpNameExt(char* path, size_t size, const char* extension);
// The same as 16-bit units in a buffer of 512 units.
int kvoTmpNameW(char16_t* path);
// Creates a new private temporary folder "<tmp>/kestu<pid>XXXXXX" (mode 0700); 0 or 16.
int kvoTmpDirCreate(char* path, size_t size);
// The temporary folder ($TMPDIR or /tmp, without a final '/'); 0 or 1 when it does not fit.
int kvoTmpFolder(char* path, size_t size = KVO_PATH_SIZE);
// The name for the next part of a split document: "<folder>/<base>-NN.pdf" where base is the
// name without extension and without a final "-digits", and NN that number plus one (1
// without one), in at least two digits. 0, or 13 when it does not fit.
int kvoNextSplitName(char* out, const char* path, size_t size = KVO_PATH_SIZE);
// Appends ".pdf" unless the first occurrence of ".pdf", ignoring case, is at the end. 0, or
// 13 when it does not fit in size bytes (path unchanged).
int kvoEnsurePdfExt(char* path, size_t size = KVO_PATH_SIZE);

// ---- saving onto a file ----
// Every writer that replaces a file (document saves, settings, archives, image files, copies)
// goes through these three calls, so a save lands the same way everywhere:
// - the name given is followed through symbolic links (at most 40) to the file it names; that
//   file is the target, and the links stay as they were (a dangling link's file is created);
// - an existing target that is not a regular file (folder, device, FIFO, socket) and a link
//   loop are refused before anything is written, and nothing is created or replaced;
// - the bytes go to a new temporary file "<target>.XXXXXX" beside the target, which gets the
//   target's mode bits, owner and group (owner and group only where the process may set them;
//   a new file gets 0666 less the umask);
// - on commit the temporary file is flushed and synced, then renamed over the target; a target
//   with other hard links keeps its identity instead: the bytes are copied over it in place
//   and the temporary file is removed, so every name shows the new content;
// - on any failure or abandon the temporary file is removed and the target is untouched.
// An intermediate file of the program's own (one it reads back and deletes in the same run, such
// as the partial results of a long join) is marked scratch after kvoSaveOpen: its commit skips
// the sync, since a crash takes nothing a user kept with it. Every other save keeps the sync.
struct KVOSaveTarget {
  char path[PATH_MAX];  // the file the save replaces or creates (links followed)
  char temp[PATH_MAX];  // the temporary file beside it while the save runs ("" otherwise)
  FILE* file;           // the temporary file, open for writing; null once closed
  char* buffer;         // the file's stdio buffer (KVO_SAVE_BUFFER bytes) or null; freed with it
  int existed;          // the target existed when the save began
  int inPlace;          // it has other hard links: commit copies the bytes over it in place
  int scratch;          // an intermediate file of the program's own: commit does not sync it
  struct stat status;   // the target's status when the save began (when it existed)
  off_t writeBehind;    // bytes of the file whose writing out has been started
  off_t baseLength;     // temp is a base file this long, written on at its end
                        // (kvoSaveStartFrom); 0 when it is a new file
};
// Stdio buffer of a save's temporary file: a save writes in blocks of this size, not in the
// file system's 4 KiB blocks (a write system call each).
constexpr size_t KVO_SAVE_BUFFER = 64 * 1024;
// Begins a save onto path (makeFolders: missing folders of the target are created). 0, or
// with nothing created: 5 "'%s', reason: %s" (the name given; the system's reason, or why the
// target cannot be replaced), 16 when the temporary file cannot be made there.
int kvoSaveOpen(KVOSaveTarget* save, const char* path, int makeFolders);
// Bytes a save lets pile up before it starts writing them out (kvoSaveWriteBehind).
constexpr off_t KVO_SAVE_WRITE_BEHIND = 2 * 1024 * 1024;
// Tells the save that the first `written` bytes of its file have been handed to it: once enough
// have piled up, the system starts writing them to the disk without waiting for them, so the
// sync at commit finds most of the file already out instead of writing it all then. Nothing for
// a scratch file, which is never synced.
void kvoSaveWriteBehind(KVOSaveTarget* save, off_t written);
// Lets a scratch save go on from base instead of writing a whole new file: base (an
// intermediate file of the program's own on the temporary file's file system, which nothing
// else writes) takes the place of the empty temporary file, what is written goes on after
// its end, and the commit gives it the target's name. A reader of base keeps reading its old
// bytes meanwhile. Abandoning the save, or a failed commit, cuts base back to its length and
// leaves it under its name. 0 with *length = base's length, or -1 with the save as it was
// (it then writes a whole file as before). Only before anything is written.
int kvoSaveStartFrom(KVOSaveTarget* save, const char* base, off_t* length);
// Completes the save: flush, sync (not for a scratch file), close, then rename or copy in place. 0, or 22 "Write failed
// on '%s': %s" / 5 "Unable to rename file, %s" with the target as it was. An in-place copy
// reserves the target's new size before it overwrites anything, so only a device failing
// part-way through can leave it holding part of the new bytes (reported with 22).
int kvoSaveCommit(KVOSaveTarget* save);
// Abandons the save: the temporary file is closed and removed (a base the save went on from is
// cut back to its length instead); the target is untouched.
void kvoSaveAbandon(KVOSaveTarget* save);
