// KVOGlobal: the utility library's process-wide record, reached by every thread through a
// thread-specific key: error slots, message table, the "global" lock, number format,
// interface language, and scratch buffers that utility functions return texts in (valid
// until the next call on any thread: copy them at once). Worker threads attach the record
// made by the user-interface thread; only that thread creates and terminates it.
#pragma once
#include <cstdint>

#include "global/kvoError.h"
#include "global/kvoThreads.h"

struct GStrTable;

// Per-thread text-output state (escape style, UTF-8 mode, encoding converter); hung on the
// thread's record in the "global" lock. A new state has mode 2.
struct KVOLocal {
  int32_t mode;
  char escPrefix[20];
  char escSuffix[20];
  void* converter;          // encoding converter (UConverter*) or null
  char16_t* converterBuf;   // 64 Ki units, allocated when a converter is first opened
};

struct KVOGlobal {
  ErrorSlot* errorSlots;
  int32_t xmlDepth;  // nesting depth of the XML writer, -1 at first
  // navigation history
  void* historyFirst;
  void* historyCurrent;
  int32_t historyCount;
  // hyphenation dictionary cache
  void* hyphDict;
  char* hyphPath;
  int32_t hyphUses;
  char16_t* titleCaseStart;
  char snippet[2000];
  char charName[100];
  void* colour;  // colour profiles and transforms, owned by the colour module
  int32_t lastPercent;
  char numberWords[512];
  char narrowResult[1024];
  char pdfDate[64];
  char romanNumeral[32];  // kvoRomanNumeralText's result
  char floatRing[100][50];
  int32_t floatIndex;  // -1 at first
  // TIFF palette-to-RGB conversion settings
  int32_t tiffCompression;
  int32_t tiffPredictor;
  int32_t tiffJpegQuality;
  int32_t tiffJpegColour;
  const char* numberFormat;  // stored as given, not copied
  GStrTable* messages;
  const char* language;  // stored as given, not copied; read as "EN" while null
  KVOLock* lock;         // the "global" lock
};

int kvoGlobalKeysCreate(void);
void kvoGlobalKeysDelete(void);
// Adds one to the thread's use count; at 1 makes the record (null on failure).
KVOGlobal* kvoGlobalInit(void);
// Gives the calling thread an existing record (use count 1).
void kvoGlobalAttach(KVOGlobal* record);
// The calling thread's record or null.
KVOGlobal* kvoGlobalGet(void);
// The calling thread's text-output state, made on first use; null without a record.
KVOLocal* kvoGlobalGetLocal(void);
const char* kvoGlobalGetNumberFormat(void);
void kvoGlobalSetNumberFormat(const char* format);
const char* kvoGlobalGetLanguage(void);
void kvoGlobalSetLanguage(const char* code);
// Frees the message table and the calling thread's local record (user-interface thread, at end).
void kvoGlobalThreadEnd(void);
// Takes one from the use count; at 0 frees the record and everything it owns.
void kvoGlobalTerm(void);
// Worker-thread end: gives back the thread's records in the "global" lock and its error slot.
void kvoGlobalThreadDetach(void);

// Set by the text-conversion module: closes a thread's encoding converter when its local
// record is freed.
extern void (*kvoLocalCloseHook)(KVOLocal*);
