// IPParseContext: the state of one interpreter: operand, execution, dictionary, tag and
// group-dictionary stacks, the scanner's scratch area and the bookkeeping that the readers of
// PDF syntax, content streams, Type 1 programs and CMaps share. A document owns one, each page
// owns one, font and CMap readers make their own. Overflow of a stack records 20, underflow
// 21, a peek out of range 19; a failed operation leaves the stack unchanged. A context is
// used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/iplimits.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;
struct IPGState;
struct IPMatrix;
struct KVOChain;

struct IPParseContext {
  uint8_t* scratch;     // token area (IP_SCRATCH_SIZE bytes, grown for long strings)
  size_t scratchSize;
  const char* token;    // text of the token read last
  int32_t compatDepth;  // "BX" nesting: unknown names are skipped while above 0
  KVOChain* arena;      // where the interpreter makes strings, dictionaries and arrays
  IPObj* ops;           // operand stack
  int32_t opsCapacity;
  int32_t opsTop;       // -1 when empty
  IPDict* dictStack[IP_DICTSTACK_SIZE];
  int32_t dictTop;
  IPObj execStack[IP_EXECSTACK_SIZE];
  int32_t execTop;
  IPObj tagStack[IP_TAGSTACK_SIZE];
  int32_t tagTop;
  IPDict* groupStack[IP_GROUPSTACK_SIZE];
  int32_t groupTop;
  int32_t cmapState;    // CMap reader state, -1 when no CMap is read
  void* cmapStack[IP_CMAPSTACK_SIZE];  // CMaps under construction, bottom first (font module)
  int32_t cmapTop;      // -1 when no CMap is under construction
  int32_t counter;      // display-list counter (page-content module)
  int32_t openObjNum;   // object whose "obj" was read (0 when none)
  int32_t openObjGen;
  uint32_t lastObj;     // packed reference of the object "endobj" stored last
  int32_t dictMarkSeq;  // sequence number of the open "<<"
  int32_t arrayMarkNum; // array-mark number of the open "[" or "{"
  IPGState* gstate;     // content reader's graphics state, null when reset
  int32_t gstateLevel;  // -1 when reset
  uint8_t appearanceMode;
  uint8_t stopAtZero;
  int32_t procDepth;    // 0 when no procedure is being collected
  int64_t work;         // work spent in the current run (IP_MAX_RUN_WORK)
  int32_t keepGoing;    // keep-going flag of the innermost running loop (for "for")
  void* page;           // page or display-list owner being read, or null
  IPDoc* doc;
  // One-entry cache of the hidden test of optional content: the owner asked last, whether it
  // hides its objects, and the document's layer-state count the answer was taken at.
  IPDict* ocOwner;
  int32_t ocHidden;
  int32_t ocStateCount;
  IPName* lastFontName;  // the font "definefont" defined last (Type 1 programs), or null
  IPDict* lastFontDict;
  // Page reader: the Resources holder in use and its form-stack entry (-1 the page's own).
  void* currentResource;
  int32_t currentResourceIndex;
  // Private layout met so far (named styles): the galley the following text objects belong to
  // (0 none), the current paragraph style and the current text attributes.
  int32_t galleyId;
  IPDict* paraStyle;
  IPDict* textAttribs;
};

// ---- lifecycle ----
// A new context for the document (null document gives null), with its page (may be null) and
// arena. Null when memory is exhausted (4).
IPParseContext* ipParseContextCreate(IPDoc* doc, void* page, KVOChain* arena);
void ipParseContextReset(IPParseContext* ctx);
void ipParseContextResetStacks(IPParseContext* ctx);
void ipParseContextClearOperands(IPParseContext* ctx);
void ipParseContextResetGState(IPParseContext* ctx);
void ipParseContextFree(IPParseContext* ctx);
// Puts the context back as ipParseContextCreate made it for the document, page and arena,
// keeping its scratch area and operand storage (a page record made again for another page).
void ipParseContextRenew(IPParseContext* ctx, IPDoc* doc, void* page, KVOChain* arena);

// ---- operand stack ----
// Copies the value on. Null context or value: 0 without effect. 20 "Operand Stack" past
// index 131,071; 4 when the storage cannot double.
int ipParseContextPush(IPParseContext* ctx, const IPObj* value);
// The top, removed (valid until the next push); null with 21 "Operand stack" when empty.
IPObj* ipParseContextPop(IPParseContext* ctx);
// The item depth places below the top; null silently when empty, 19 "Stack peek" outside.
IPObj* ipParseContextPeek(IPParseContext* ctx, int32_t depth);
int32_t ipParseContextCount(const IPParseContext* ctx);

// ---- execution stack ----
int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value);  // 20 "Exec Stack"
IPObj* ipParseContextExecPop(IPParseContext* ctx);                    // 21 "Exec stack"
// The innermost stream on the execution stack, or null.
IPStream* ipParseContextCurrentStream(IPParseContext* ctx);

// ---- dictionary stack ----
int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict);  // 20 "Dict Stack"
IPDict* ipParseContextDictPop(IPParseContext* ctx);             // 21 "Dict stack"
IPDict* ipParseContextDictTop(IPParseContext* ctx);             // 19 "Dict Stack peek"
// The value of the name in the topmost dictionary that has it (as stored), or null.
IPObj* ipParseContextLookupName(IPParseContext* ctx, const IPName* name);

// ---- tag stack ----
// Pushes a marked-content tag (20 "Tag Stack" when full) and notes its name in the document's
// used-tag dictionary when it keeps one.
int ipParseContextTagPush(IPParseContext* ctx, const IPObj* tag);
IPObj* ipParseContextTagPop(IPParseContext* ctx);  // 21 "Tag stack"
// Walks the tags from the top: KestuLock sets *locked, Redact sets *redacted (may be null);
// the first other tag is the result (the shared null value when none, or when it is an
// optional-content dictionary marked "Is_OCG").
IPObj* ipParseContextGetTagState(IPParseContext* ctx, int* locked, int* redacted);

// ---- group-dictionary stack ----
int ipParseContextGroupPush(IPParseContext* ctx, IPDict* dict);  // 20 "Group Stack"
IPDict* ipParseContextGroupPop(IPParseContext* ctx);             // null when empty
// 1 when the dictionary is on the stack (by identity), else 0.
int ipParseContextHasGroupDict(const IPParseContext* ctx, const IPDict* dict);
IPDict* ipParseContextGetCurDict(IPParseContext* ctx);

// ---- other accessors ----
KVOChain* ipParseContextGetPool(IPParseContext* ctx);
KVOChain* ipParseContextSetPool(IPParseContext* ctx, KVOChain* arena);  // returns previous
void ipParseContextSetAppearanceMode(IPParseContext* ctx, int on);
int ipParseContextGetAppearanceMode(const IPParseContext* ctx);
IPGState* ipParseContextGetGState(IPParseContext* ctx, int32_t* level);
void ipParseContextSetGState(IPParseContext* ctx, IPGState* gstate, int32_t level);
void ipParseContextClearCounter(IPParseContext* ctx);
void* ipParseContextGetPage(IPParseContext* ctx);
void ipParseContextSetStopAtZero(IPParseContext* ctx, int on);

// ---- numeric helpers for operators ----
// Fills out[0..count-1] (count cut to capacity) from one array operand or from count number
// operands (the top one last). 0 or the first error (10, 21, 35, 3).
int getRealArgArray(IPParseContext* ctx, float* out, int32_t capacity, int32_t count);
// Pops six numbers into a matrix (the top one is f). 0 or the first error.
int ipParseContextPopMatrix(IPParseContext* ctx, IPMatrix* m);
// Pops n operands: 0, or 21 when fewer are on the stack (nothing is popped then).
int ipParseContextPopN(IPParseContext* ctx, int32_t n);
