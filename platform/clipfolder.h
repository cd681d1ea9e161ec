// The user's private folder for the object clipboard file, standing in for the system's
// temporary folder the design names: "$XDG_RUNTIME_DIR/tarvo" (without XDG_RUNTIME_DIR,
// "$TMPDIR/tarvo-UID", /tmp without TMPDIR). The folder is made with mode 0700 and must be a
// real folder of the user, open to nobody else. Files in it are opened without following a
// link (O_NOFOLLOW), so a link planted under the clipboard file's name is refused and what it
// points at is never read or written. Nothing here records errors: failures return an errno
// value.
#pragma once
#include <cstddef>

// The folder, made when missing. 0, ENAMETOOLONG (out too small), EPERM (a link, not a folder,
// not the user's, or open to others) or the error of making it.
int platformClipboardFolder(char* out, size_t size);
// Checks a file in the private folder before it is written or read: 0 when it is missing or a
// regular file of the user; ELOOP for a link (opened with O_NOFOLLOW), EPERM for anything else
// (a folder, a device, another user's file), or the error of opening it.
int platformPrivateFileCheck(const char* path);
