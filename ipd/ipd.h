// The engine context of a thread (IPGlobal) and the keyword interpreter. ipdInit builds the
// calling thread's context (reference-counted: nested calls only raise a level) with its
// keyword table, name tree, PDFDocEncoding table, settings and FreeType handle; ipdTerminate
// takes it down at the last level. The interpreter runs an execution stack of a parse
// context: it reads values from the stream on top through the scanner, executes operators
// found in the keyword table and runs procedures. Contexts are never shared between threads;
// code that shares engine state between threads takes the "ipglobal" lock.
#pragma once
#include <cstdint>

#include "global/kvoThreads.h"
#include "global/rbtree.h"
#include "ipd/iplimits.h"
#include "ipd/ipfobject.h"
#include "ipd/ipsettings.h"

struct KVOChain;
struct ProgBar;

struct IPKeyword {
  const char* text;
  IPOperator handler;
};

// The thread-local record kept in the "ipglobal" lock's per-thread block.
struct IPTLocal {
  int32_t value;
  ProgBar* progress;
};

struct IPPage;
struct IPVis;
struct IPMatrix;
// A transform hook: applies the matrix to the object in place of the built-in transform and
// returns 0 or an error code.
typedef int (*IPTransformHook)(IPPage* page, IPVis* object, const IPMatrix* m, float lineScale);

struct IPGlobal {
  IPKeyword keywords[IP_KEYWORD_COUNT];
  int32_t keywordCount;
  // Keyword position + 1 by hash of its text (0: empty), made for keywordSlotsFor keywords.
  uint8_t keywordSlots[IP_KEYWORD_SLOTS];
  int32_t keywordSlotsFor;
  KVOChain* arena;  // interned names and the name tree
  RBTree nameTree;
  int32_t nameTreeMade;
  // The interned names again by hash of their text, for lookups (open addressing, a power of
  // two slots, at most half full; heap). Null: lookups go through the tree.
  IPName** nameSlots;
  uint32_t nameSlotCount;
  uint32_t nameCount;
  char16_t* pdfDocTable[256];
  KVOLock* lock;  // "ipglobal"
  void* freeType;
  IPSettings settings;
  // Per-thread values that functions hand out for immediate use.
  IPObj nullObj;
  IPObj streamObj;
  char debugStr[IP_DEBUG_STR_SIZE];
  // Display lists: serials handed to new objects and the generation of list links.
  uint32_t serialCounter;
  int32_t listGeneration;
  // Object transforms: when set, these replace the transform of text galleys, images and paths.
  IPTransformHook galleyTransformHook;
  IPTransformHook imageTransformHook;
  IPTransformHook pathTransformHook;
  // Fonts: programs are not loaded while set; glyph procedures running inside one another.
  uint8_t noFontPrograms;
  int32_t type3Depth;
};

// ---- lifecycle ----
// Creates the two process-wide thread keys (level and context) once. 0 or 32.
int ipdCreateKeys(void);
// Deletes the keys at program end.
void ipdDeleteKeys(void);
// Builds or re-enters the calling thread's context. 0, or the failing step's error code (the
// context is then left partly built; ipdTerminate takes it down).
int ipdInit(void);
// Leaves one level; at the last one frees the context and everything it owns.
void ipdTerminate(void);
// The calling thread's context, or null before ipdInit.
IPGlobal* ipGetGlobal(void);
int ipdGetLevel(void);
void ipdSetLevel(int level);
void ipdSetGlobal(IPGlobal* global);
// The thread-local record (made zeroed on first use; null without a context or memory).
IPTLocal* ipGetTLocal(void);
ProgBar* ipSetProgress(ProgBar* progress);
ProgBar* ipSetProgressAndValue(ProgBar* progress, int32_t value);
ProgBar* ipGetProgress(void);

// ---- keyword table ----
// Stores the pair in the next slot (only ipdInit calls it; extra pairs are dropped).
void ipAddKeyword(const char* text, IPOperator handler);
// Unsigned byte comparison of two IPKeyword slots' texts (for the shell sort).
int ipKeywordCompare(const void* a, const void* b);
// The handler of a token: an exact match, or a keyword the token begins with when the next
// character is a decimal digit ("Q2" gives "Q"). Null otherwise.
IPOperator ipLookupKeyword(const char* token);
// The first keyword (in table order) bound to the handler, or null.
const char* ipKeywordForHandler(IPOperator handler);
// ipObjToDebugStr into the context's buffer (valid until the next call in the thread).
char* ipObjToDebugStrStatic(const IPObj* value);

// ---- interpretation ----
// Runs the stream on the context until its data ends, a stop is met (keepGoing 0) or an error
// ends the run. Returns 0 or the error code. A null context or stream gives 0.
int ipInterpretFeed(IPParseContext* ctx, IPStream* stream, int keepGoing);
// The loop over the execution stack; returns when it is empty, at a stop (keepGoing 0), or on
// an error that ends the run.
int ipInterpretLoop(IPParseContext* ctx, int keepGoing);
// Resolution of an executable token: keyword operator, value defined in the dictionary stack
// (a procedure's cursor reset), or an unknown name (type 144) with a copy of the text in the
// context's arena. 0, or the error code when the name cannot be made.
int ipResolveExecName(IPParseContext* ctx, const char* token, IPObj* out);
// The "cm" operator.
int ipOpConcatMatrix(IPParseContext* ctx);
// Runs the execution stack until its top index is back at stopDepth (used by "for").
int ipInterpretToDepth(IPParseContext* ctx, int32_t stopDepth, int keepGoing);
// Counts work against the run's budget (IP_MAX_RUN_WORK): 0, or 28 once it is spent.
int ipParseContextAddWork(IPParseContext* ctx, int64_t units);
