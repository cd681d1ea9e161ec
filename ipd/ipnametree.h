// Interned PDF names: one IPName record per distinct text per thread, so that names compare
// by identity. The records sit in the thread's name tree (in IPGlobal), ordered by unsigned
// byte comparison of the texts, and are allocated from IPGlobal's arena: they stay valid until
// the thread's last ipdTerminate and must not be used by another thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/rbtree.h"

struct IPName {
  RBNode node;   // link in the thread's name tree
  uint8_t length;
  char text[];   // the name without its slash, terminated; at most 255 characters
};

// The interned name of a text. A text of 256 characters or more records 28 "Name too long"
// and gives null; so does a thread without an engine context (error 3). Failure to allocate
// records 4.
IPName* ipNameFromStr(const char* text);
// The existing name of a text (compared on at most its first 255 characters), or null.
IPName* ipNameFind(const char* text);
// The name's text, or "<NULL>" for a null name.
const char* ipNameGetStr(const IPName* name);
// Makes the calling thread's empty name tree; 0, or 3 without an engine context.
int ipNameTreeCreate(void);
// The hash the name table (and the keyword table) file texts by: FNV-1a of n bytes.
uint32_t ipNameHash(const char* text, size_t n);
