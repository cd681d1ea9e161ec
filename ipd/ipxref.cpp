// Cross-reference reading and damaged-file recovery. Owns IPXRef (entries in the document's arena;
// the presence bitmap and the decoded object stream held for reading its objects on the heap,
// released by ipXRefFreeImports) and the import maps. Reading follows startxref and the Prev chain
// newest first; an entry is added only when its object number has none yet, so the newest
// definition wins. A free entry keeps the generation its number takes when it is used again, so a
// reused number never revives an old reference to the deleted object; an object made in memory is
// never replaced by a header a rebuild finds. Invariants: entries [0, sorted) are ordered by object
// number then generation and no object number has two entries; the table never holds more than
// IP_XREF_ENTRY_ALLOWANCE entries beyond the file's size (nor more than object numbers can name);
// every offset read from the file is checked before it is followed, and a Prev chain is followed at
// most IP_XREF_MAX_SECTIONS sections and never twice through one offset. Damage that the file's
// object headers can repair (bad offsets, unreadable tables or streams, a broken Prev chain)
// rebuilds the table once; only a file without any usable trailer or catalogue fails to open. One
// thread at a time uses a document.
#include "ipd/ipxref.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"

namespace {

// ---- small helpers ----

int currentCode(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

IPFeed* fileFeed(IPDoc* doc) { return doc && doc->fileStream ? ipStreamGetBaseFeed(doc->fileStream) : nullptr; }

int64_t fileSize(IPDoc* doc) {
  IPFeed* f = fileFeed(doc);
  return f ? f->start + ipFeedGetLength(f) : 0;
}

// Places the file feed at an absolute position, reopening a feed that reached its end.
int seekFile(IPFeed* feed, int64_t offset) {
  if (!feed || offset < 0) return -1;
  if (feed->ended && ipFeedReset(feed) != 0) return -1;
  if (ipFeedSeek(feed, offset, 0) == 0) return 0;
  if (ipFeedReset(feed) != 0) return -1;
  return ipFeedSeek(feed, offset, 0);
}

bool isLineSpace(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool isPdfSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// ipFeedReadLine that also gives the file position of the returned text's first character.
// The text lives in a buffer of the calling thread until its next call.
const char* readLine(IPFeed* feed, int64_t* start) {
  if (!feed || ipFeedEof(feed)) return nullptr;
  thread_local char line[IP_FEED_LINE_SIZE];
  for (;;) {
    int64_t at = ipFeedTell(feed);
    int n = 0;
    int c = -1;
    while (n < IP_FEED_LINE_SIZE - 1) {
      c = ipFeedGetc(feed);
      if (c < 0 || c == 0 || c == '\n' || c == '\r') break;
      line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    int first = 0;
    while (first < n && isLineSpace(static_cast<uint8_t>(line[first]))) first++;
    if (first < n) {
      if (start) *start = at + first;
      return line + first;
    }
    if (c < 0 && n < IP_FEED_LINE_SIZE - 1) {
      line[0] = 0;
      if (start) *start = at;
      return line;
    }
  }
}

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A decimal integer after optional spaces and sign; values beyond 64 bits saturate. False when
// no digit follows.
bool parseInt(const char*& p, int64_t* out) {
  while (isLineSpace(static_cast<uint8_t>(*p))) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(static_cast<uint8_t>(*p))) return false;
  int64_t v = 0;
  while (isDigit(static_cast<uint8_t>(*p))) {
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (*p - '0');
    p++;
  }
  *out = negative ? -v : v;
  return true;
}

// The value of a key as stored (no reference resolved), or null; records nothing.
IPObj* probeDirect(const IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  return e ? &e->value : nullptr;
}

// The value of a key with a reference resolved, or null; records nothing for a missing key.
IPObj* probe(const IPDict* dict, const char* key) {
  IPObj* v = probeDirect(dict, key);
  if (v && v->type == IP_REF) return ipDocGetObj(dict->doc, v->u.ref);
  return v;
}

// ---- entries ----

int64_t entryLimit(IPDoc* doc) {
  int64_t limit = fileSize(doc) + IP_XREF_ENTRY_ALLOWANCE;
  return std::min<int64_t>(limit, static_cast<int64_t>(IP_MAX_OBJNUM) + 1);
}

bool hasEntry(const IPXRef* t, int64_t objNum) {
  if (objNum < 0 || objNum >= t->presentBits) return false;
  return (t->present[objNum >> 3] >> (objNum & 7)) & 1;
}

int markEntry(IPXRef* t, int64_t objNum) {
  if (objNum < 0 || objNum > static_cast<int64_t>(IP_MAX_OBJNUM)) return KVO_ERR_RANGE;
  if (objNum >= t->presentBits) {
    int64_t bits = t->presentBits ? t->presentBits : 4096;
    while (bits <= objNum) bits *= 2;
    size_t oldBytes = static_cast<size_t>(t->presentBits) / 8;
    size_t bytes = static_cast<size_t>(bits) / 8;
    uint8_t* grown = static_cast<uint8_t*>(kvoRealloc(t->present, bytes, "XRef presence"));
    if (!grown) return currentCode(KVO_ERR_MEMORY);
    memset(grown + oldBytes, 0, bytes - oldBytes);
    t->present = grown;
    t->presentBits = static_cast<int32_t>(bits);
  }
  t->present[objNum >> 3] |= static_cast<uint8_t>(1u << (objNum & 7));
  return 0;
}

bool entryLess(const IPXRefEntry& a, const IPXRefEntry& b) {
  uint32_t x = static_cast<uint32_t>(a.objNum);
  uint32_t y = static_cast<uint32_t>(b.objNum);
  if (x != y) return x < y;
  return a.gen < b.gen;
}

// ---- the lookup index: object number to entry position in constant time ----

auto entryKey(const IPXRef* t) {
  return [t](int32_t pos) { return static_cast<uint32_t>(t->entries[pos].objNum); };
}

// Rebuilds the index for the table's entries. On memory failure the index is dropped and
// lookups search the entries instead.
void lookupRebuild(IPXRef* t) { ipPosIndexRebuild(&t->lookup, t->count, entryKey(t)); }

// The entry just appended at count - 1 goes into the index.
void lookupAdd(IPXRef* t) { ipPosIndexAppend(&t->lookup, t->count, entryKey(t)); }

void sortEntries(IPXRef* t) {
  if (t->sorted < t->count) {
    std::sort(t->entries, t->entries + t->count, entryLess);
    t->sorted = t->count;
    t->freeFrom = 0;  // positions moved
    lookupRebuild(t);
  }
  t->sorted = t->count;
}

int growTo(IPDoc* doc, IPXRef* t, int64_t wanted) {
  int64_t limit = entryLimit(doc);
  if (wanted > limit || t->capacity >= limit) {
    IP_ERR(KVO_ERR_LIMIT, "Too many index entries");
    return KVO_ERR_LIMIT;
  }
  int64_t capacity = t->capacity > 0 ? t->capacity : 500;
  while (capacity < wanted) capacity *= 2;
  capacity = std::min(capacity, limit);
  // Entries are cleared one by one as they are added (addEntry): the room after them is left
  // untouched, so a large table costs no memory until it fills.
  IPXRefEntry* fresh = static_cast<IPXRefEntry*>(
      kvoChainAlloc(doc->arena, sizeof(IPXRefEntry) * static_cast<size_t>(capacity)));
  if (!fresh) {
    IP_ERR(KVO_ERR_LIMIT, "Too many index entries");
    return KVO_ERR_LIMIT;
  }
  if (t->count) memcpy(fresh, t->entries, sizeof(IPXRefEntry) * static_cast<size_t>(t->count));
  t->entries = fresh;
  t->capacity = static_cast<int32_t>(capacity);
  return 0;
}

// A new zeroed entry for the object number (which must have none), growing the table when it
// is full; null with the error recorded.
IPXRefEntry* addEntry(IPDoc* doc, IPXRef* t, int64_t objNum) {
  if (objNum < 0 || objNum > static_cast<int64_t>(IP_MAX_OBJNUM)) return nullptr;
  if (t->count >= t->capacity && growTo(doc, t, static_cast<int64_t>(t->count) + 1) != 0) return nullptr;
  if (markEntry(t, objNum) != 0) return nullptr;
  IPXRefEntry* e = &t->entries[t->count];
  memset(e, 0, sizeof *e);
  e->objNum = static_cast<int32_t>(objNum);
  bool inOrder = t->sorted == t->count &&
                 (t->count == 0 || static_cast<uint32_t>(t->entries[t->count - 1].objNum) < static_cast<uint32_t>(objNum));
  t->count++;
  if (inOrder) t->sorted = t->count;
  lookupAdd(t);
  return e;
}

int32_t findObjNum(const IPXRef* t, int64_t objNum) {
  if (!t || !hasEntry(t, objNum)) return -1;
  uint32_t key = static_cast<uint32_t>(objNum);
  if (t->lookup.size) return ipPosIndexFind(&t->lookup, key, entryKey(t));
  int32_t lo = 0;
  int32_t hi = t->sorted;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (static_cast<uint32_t>(t->entries[mid].objNum) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < t->sorted && static_cast<uint32_t>(t->entries[lo].objNum) == key) return lo;
  for (int32_t i = t->sorted; i < t->count; i++)
    if (static_cast<uint32_t>(t->entries[i].objNum) == key) return i;
  return -1;
}

// Entries are the table's bulk (one per object of the file): keep them small.
static_assert(sizeof(IPXRefEntry) == 32, "cross-reference entry grew");

IPXRefEntry* entryOf(IPDoc* doc, uint32_t ref) {
  if (!doc || !doc->xref) return nullptr;
  int32_t at = ipXRefFind(doc->xref, ref);
  return at >= 0 ? &doc->xref->entries[at] : nullptr;
}

void setEntry(IPXRefEntry* e, uint32_t gen, int64_t offset, uint8_t inUse, uint8_t type) {
  e->gen = static_cast<uint16_t>(gen);
  e->ref = ipRefPack(static_cast<uint32_t>(e->objNum), gen);
  e->offset = offset;
  e->inUse = inUse;
  e->type = type;
  e->written = 0;
}

// ---- trailers and sections ----

// Chain bookkeeping kept for one open: offsets already read.
struct Chain {
  int64_t offsets[IP_XREF_MAX_SECTIONS];
  int32_t count;
  bool looped;  // a Prev returned to a section already read
  bool searched;  // the newest section was found by searching the file, not through startxref
};

bool chainHas(const Chain* c, int64_t offset) {
  for (int32_t i = 0; i < c->count; i++)
    if (c->offsets[i] == offset) return true;
  return false;
}

IPXRef* newTable(IPDoc* doc, int64_t capacity) {
  IPXRef* t = static_cast<IPXRef*>(kvoChainCalloc(doc->arena, sizeof(IPXRef)));
  if (!t) return nullptr;
  capacity = std::max<int64_t>(capacity, 500);
  capacity = std::min(capacity, entryLimit(doc));
  // Planned for twice Size; entries are cleared as they are added (addEntry), so the pages of
  // the room a file never uses are never touched.
  t->entries = static_cast<IPXRefEntry*>(kvoChainAlloc(doc->arena, sizeof(IPXRefEntry) * static_cast<size_t>(capacity)));
  if (!t->entries) return nullptr;
  t->capacity = static_cast<int32_t>(capacity);
  t->firstListed = -1;
  t->owner = doc;
  return t;
}

// Interprets the document's file from where its feed stands until a stop. The value left on
// the operand stack, or the object the run defined last (taken out of the object table again),
// goes into *out; null type when neither. A stream in *out has been taken out of the table:
// the caller frees its feeds.
int interpretTrailer(IPDoc* doc, IPObj* out) {
  IPParseContext* ctx = doc->parseContext;
  // A trailer read before may have left the interpreter inside a procedure or with values on
  // its stacks (bad13.pdf: a "{" in the trailer).
  ipParseContextResetStacks(ctx);
  ctx->lastObj = 0;
  int32_t savedOpen = ctx->openObjNum;
  int32_t savedOpenGen = ctx->openObjGen;
  ctx->openObjNum = 0;
  int rc = ipInterpretFeed(ctx, doc->fileStream, 0);
  ctx->openObjNum = savedOpen;
  ctx->openObjGen = savedOpenGen;
  out->type = IP_NULL;
  out->u.pos = 0;
  if (rc == 0) {
    if (ipParseContextCount(ctx) > 0) {
      *out = *ipParseContextPop(ctx);
    } else if (ctx->lastObj) {
      IPObjItem* item = ipDocFindLoadedItem(doc, ctx->lastObj);
      if (item && item->value) *out = *item->value;
      ipDocForgetObj(doc, ctx->lastObj);
      kvoClearError();
    }
  }
  ipParseContextResetStacks(ctx);
  return rc;
}

// True when the line holds "obj" somewhere after its first character that is not the end of
// "endobj".
bool lineHasObj(const char* line) {
  for (const char* p = strstr(line + 1, "obj"); p; p = strstr(p + 1, "obj")) {
    if (p - line >= 3 && strncmp(p - 3, "end", 3) == 0) continue;
    return true;
  }
  return false;
}

// Records an error again with a message taken from the error slot before: the suffix that
// recording adds to read and open errors is not repeated.
void restoreError(int code, const char* message) {
  char text[1024];
  snprintf(text, sizeof text, "%s", message);
  if (char* cwd = strstr(text, " [CWD:")) *cwd = 0;
  kvoSetError(__FILE__, __LINE__, code, "%s", text);
}

int failTrailer() {
  kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "Unable to parse document trailer");
  return KVO_ERR_READ;
}


// ---- rebuild ----

struct HeaderLine {
  int32_t num;
  int32_t gen;
  int64_t pos;
};

// What the scan of a damaged file found besides object headers: places to look for a trailer,
// a cross-reference stream, a catalogue and object streams.
struct ScanFinds {
  HeaderLine* headers = nullptr;
  int64_t headerCount = 0;
  int64_t headerCapacity = 0;
  int64_t* trailers = nullptr;
  int64_t trailerCount = 0;
  int64_t trailerCapacity = 0;
  // indexes into headers of objects whose first lines name /XRef, /Catalog or /ObjStm
  int64_t* marks = nullptr;
  uint8_t* markKinds = nullptr;
  int64_t markCount = 0;
  int64_t markCapacity = 0;
  ~ScanFinds() {
    free(headers);
    free(trailers);
    free(marks);
    free(markKinds);
  }
};

enum : uint8_t { kMarkXRef = 1, kMarkCatalog = 2, kMarkObjStm = 4 };

template <typename T>
bool pushItem(T*& items, int64_t& count, int64_t& capacity, const T& item) {
  if (count >= capacity) {
    int64_t next = capacity ? capacity * 2 : 256;
    T* grown = static_cast<T*>(kvoRealloc(items, sizeof(T) * static_cast<size_t>(next), "ipXRefRebuild"));
    if (!grown) return false;
    items = grown;
    capacity = next;
  }
  items[count++] = item;
  return true;
}

bool pushMark(ScanFinds* f, int64_t header, uint8_t kind) {
  if (f->markCount > 0 && f->marks[f->markCount - 1] == header) {
    f->markKinds[f->markCount - 1] |= kind;
    return true;
  }
  int64_t count = f->markCount;
  int64_t capacity = f->markCapacity;
  if (!pushItem(f->marks, count, capacity, header)) return false;
  int64_t count2 = f->markCount;
  int64_t capacity2 = f->markCapacity;
  if (!pushItem(f->markKinds, count2, capacity2, kind)) return false;
  f->markCount = count;
  f->markCapacity = capacity;
  return true;
}

// Lines after an object header that are still searched for the words that mark it.
constexpr int kMarkLines = 8;

// Reads the whole file line by line (lines as ipFeedReadLine cuts them) and notes object
// headers, trailers and marked objects. 0 or 4.
int scanFile(IPDoc* doc, ScanFinds* finds) {
  IPFeed* feed = fileFeed(doc);
  if (seekFile(feed, 0) != 0) return currentCode(KVO_ERR_READ);
  uint8_t* chunk = static_cast<uint8_t*>(kvoMalloc(IP_XREF_SCAN_CHUNK, "ipXRefRebuild"));
  if (!chunk) return currentCode(KVO_ERR_MEMORY);
  char line[IP_FEED_LINE_SIZE];
  int n = 0;
  int64_t lineStart = 0;
  int64_t pos = 0;
  int64_t markHeader = -1;
  int markLinesLeft = 0;
  int rc = 0;
  auto finishLine = [&]() -> bool {
    line[n] = 0;
    int first = 0;
    while (first < n && isLineSpace(static_cast<uint8_t>(line[first]))) first++;
    const char* text = line + first;
    if (first < n) {
      int32_t num, gen;
      if (ipXRefParseObjLine(text, &num, &gen)) {
        HeaderLine h = {num, gen, lineStart + first};
        if (!pushItem(finds->headers, finds->headerCount, finds->headerCapacity, h)) return false;
        markHeader = finds->headerCount - 1;
        markLinesLeft = kMarkLines;
      } else if (startsWith(text, "trailer")) {
        if (!pushItem(finds->trailers, finds->trailerCount, finds->trailerCapacity, lineStart + first)) return false;
      }
      if (markHeader >= 0 && markLinesLeft > 0) {
        markLinesLeft--;
        if (strstr(text, "/XRef") && !pushMark(finds, markHeader, kMarkXRef)) return false;
        if (strstr(text, "/Catalog") && !pushMark(finds, markHeader, kMarkCatalog)) return false;
        if (strstr(text, "/ObjStm") && !pushMark(finds, markHeader, kMarkObjStm)) return false;
        if (strstr(text, "stream") || strstr(text, "endobj")) markLinesLeft = 0;
      }
    }
    n = 0;
    return true;
  };
  for (;;) {
    int got = ipFeedRead(feed, chunk, IP_XREF_SCAN_CHUNK);
    if (got <= 0) break;
    for (int i = 0; i < got; i++, pos++) {
      uint8_t c = chunk[i];
      if (c == 0 || c == '\n' || c == '\r') {
        if (!finishLine()) {
          rc = KVO_ERR_MEMORY;
          break;
        }
        lineStart = pos + 1;
        continue;
      }
      line[n++] = static_cast<char>(c);
      if (n == IP_FEED_LINE_SIZE - 1) {
        if (!finishLine()) {
          rc = KVO_ERR_MEMORY;
          break;
        }
        lineStart = pos + 1;
      }
    }
    if (rc) break;
  }
  if (rc == 0 && n > 0 && !finishLine()) rc = KVO_ERR_MEMORY;
  free(chunk);
  if (rc) IP_ERR(KVO_ERR_MEMORY, "ipXRefRebuild");
  return rc;
}

// Where the definition an entry points at lies in the file (offsets as entries keep them): the
// object's header, or the header of the object stream that holds it; -1 when unknown.
int64_t definedAt(const IPXRef* t, const IPXRefEntry& e) {
  if (!e.inUse || e.offset == -1) return -1;
  if (e.type == 1) return e.offset;
  if (e.type != 2) return -1;
  int32_t at = findObjNum(t, e.stmNum);
  return at >= 0 && t->entries[at].type == 1 && t->entries[at].inUse ? t->entries[at].offset : -1;
}

// Entries for the objects of an object stream found by the scan (at `stmPos`, offsets as
// entries keep them): numbers without an entry, and numbers whose definition lies before the
// stream (an older revision; with fillOnly only entries the rebuild added).
void addObjStmEntries(IPDoc* doc, IPXRef* t, uint32_t stmRef, int64_t stmPos, bool fillOnly) {
  IPXRefEntry* se = entryOf(doc, stmRef);
  if (!se || se->type != 1 || se->offset != stmPos) return;  // a later header replaced it
  IPObj* v = ipDocGetObj(doc, stmRef);
  if (!v || v->type != IP_STREAM) return;
  IPArray* index = ipXRefReadObjStmIndex(v->u.stream);
  int32_t pairs = ipArrayGetCount(index) / 2 - 1;
  for (int32_t k = 0; k < pairs && k <= UINT16_MAX; k++) {
    IPObj* num = ipArrayGetRaw(index, 2 * k);
    if (!num || num->type != IP_INT || num->u.i <= 0) continue;
    if (static_cast<uint32_t>(num->u.i) == ipRefObjNum(stmRef)) continue;
    IPXRefEntry* e;
    if (hasEntry(t, num->u.i)) {
      int32_t at = findObjNum(t, num->u.i);
      if (at < 0) continue;
      e = &t->entries[at];
      if (fillOnly && !e->rebuiltHere) continue;
      if (ipXRefIsMadeHere(doc, e->ref) || (e->type == 2 && e->stmNum == static_cast<int32_t>(ipRefObjNum(stmRef)))) continue;
      int64_t older = definedAt(t, *e);
      if (older < 0 || older >= stmPos) continue;
      ipDocUnloadObj(doc, e->ref);
    } else {
      e = addEntry(doc, t, num->u.i);
      if (!e) return;
      e->rebuiltHere = 1;
    }
    setEntry(e, 0, 0, 1, 2);
    e->stmNum = static_cast<int32_t>(ipRefObjNum(stmRef));
    e->indexInStm = static_cast<uint16_t>(k);
  }
}

// fillOnly: entries that exist are kept and only object numbers without one are added (a Prev
// chain that loops has left the older sections unread).
int rebuildWith(IPDoc* doc, IPXRef* t, ScanFinds* finds, bool fillOnly = false) {
  if (!t) {
    IP_ERR(KVO_ERR_MEMORY, "XREF Table not created");
    return KVO_ERR_MEMORY;
  }
  t->freeFrom = 0;  // entries already there may change
  if (doc->rebuilt) return 0;
  doc->rebuilt = 1;
  IPFeed* feed = fileFeed(doc);
  ipFeedReset(feed);
  // Offsets found by the scan are file positions; entries that are kept stay relative to the
  // header, so a fill-in keeps the header offset.
  int64_t base = fillOnly ? doc->headerOffset : 0;
  if (!fillOnly) doc->headerOffset = 0;
  if (ProgBar* bar = ipGetProgress()) kvoProgressMessage(bar, 0, "%hs", ipGStrTranslate("Attempting to read damaged file\n"));
  if (int rc = scanFile(doc, finds)) return rc;
  // Entries that the scan gives a place: a later header of an object number replaces an
  // earlier one whatever its generation, as incremental updates do (the newest definition is
  // the last one in the file).
  for (int64_t i = 0; i < finds->headerCount; i++) {
    const HeaderLine& h = finds->headers[i];
    if (h.num < 0 || static_cast<uint32_t>(h.num) > IP_MAX_OBJNUM || h.gen < 0 || h.gen > UINT16_MAX) continue;
    int32_t at = findObjNum(t, h.num);
    IPXRefEntry* e;
    if (at >= 0) {
      e = &t->entries[at];
      if (fillOnly && !e->rebuiltHere) continue;
      if (e->offset == -1) continue;
      // An object made in memory may reuse the number of a deleted object whose old header
      // is still in the file: the header must not replace it.
      if (ipXRefIsMadeHere(doc, e->ref)) continue;
      // A definition in an object stream that lies after this header is the newer one.
      if (e->type == 2 && definedAt(t, *e) > h.pos - base) continue;
      // The object moves: a loaded value read from the old place is read again.
      if ((e->type == 2 || (e->offset != 0 && e->offset != h.pos - base)) && e->inUse) ipDocUnloadObj(doc, e->ref);
    } else {
      e = addEntry(doc, t, h.num);
      if (!e) break;  // the table cannot grow further: the objects found so far are kept
      e->rebuiltHere = 1;
    }
    setEntry(e, static_cast<uint32_t>(h.gen), h.pos - base, 1, 1);
    e->stmNum = 0;
    e->indexInStm = 0;
  }
  sortEntries(t);
  // Objects of object streams that no section listed.
  for (int64_t m = 0; m < finds->markCount; m++) {
    if (!(finds->markKinds[m] & kMarkObjStm)) continue;
    const HeaderLine& h = finds->headers[finds->marks[m]];
    addObjStmEntries(doc, t, ipRefPack(static_cast<uint32_t>(h.num), static_cast<uint32_t>(h.gen)), h.pos - base,
                     fillOnly);
    sortEntries(t);
  }
  sortEntries(t);
  ipFeedReset(feed);
  t->lastPrev = 0;
  kvoClearError();
  ipSetSavePDF14(1);
  IPObj* root = t->root ? ipDocGetObj(doc, t->root) : nullptr;
  if (root && root->type == IP_DICT) doc->catalog = root->u.dict;
  return 0;
}

// After a rebuild of a file whose trailers could not be read: Root (and Info, Encrypt and the
// trailer) from the newest trailer dictionary, else the newest cross-reference stream, else
// the newest catalogue object the scan found. 0, or 12 "/Root missing from Catalogue".
int recoverTrailer(IPDoc* doc, IPXRef* t, ScanFinds* finds) {
  IPFeed* feed = fileFeed(doc);
  for (int64_t i = finds->trailerCount - 1; i >= 0; i--) {
    if (seekFile(feed, finds->trailers[i] + 7) != 0) continue;
    IPObj v;
    int rc = interpretTrailer(doc, &v);
    // A stream comes out of the object table (the object the run defined last): this is its
    // last holder.
    if (v.type == IP_STREAM && v.u.stream) ipStreamFreeFeeds(v.u.stream);
    if (rc != 0 || v.type != IP_DICT) continue;
    IPObj* root = probeDirect(v.u.dict, "Root");
    if (!root || root->type != IP_REF || !ipXRefIsInUse(doc, root->u.ref)) continue;
    t->root = root->u.ref;
    t->trailer = v.u.dict;
    break;
  }
  for (int64_t m = finds->markCount - 1; m >= 0 && !t->root; m--) {
    if (!(finds->markKinds[m] & kMarkXRef)) continue;
    const HeaderLine& h = finds->headers[finds->marks[m]];
    IPObj* v = ipDocGetObj(doc, ipRefPack(static_cast<uint32_t>(h.num), static_cast<uint32_t>(h.gen)));
    if (!v || v->type != IP_STREAM) continue;
    IPDict* d = ipStreamGetDict(v->u.stream);
    IPObj* root = probeDirect(d, "Root");
    if (!root || root->type != IP_REF || !ipXRefIsInUse(doc, root->u.ref)) continue;
    t->root = root->u.ref;
    t->trailer = d;
  }
  for (int64_t m = finds->markCount - 1; m >= 0 && !t->root; m--) {
    if (!(finds->markKinds[m] & kMarkCatalog)) continue;
    const HeaderLine& h = finds->headers[finds->marks[m]];
    uint32_t ref = ipRefPack(static_cast<uint32_t>(h.num), static_cast<uint32_t>(h.gen));
    IPObj* v = ipDocGetObj(doc, ref);
    if (!v || v->type != IP_DICT) continue;
    IPObj* type = probeDirect(v->u.dict, "Type");
    if (!type || type->type != IP_NAME || strcmp(ipNameGetStr(type->u.name), "Catalog") != 0) continue;
    t->root = ref;
  }
  // A catalogue kept in an object stream does not show in the file's lines.
  for (int32_t i = t->count - 1; i >= 0 && !t->root; i--) {
    if (t->entries[i].type != 2 || !t->entries[i].inUse) continue;
    uint32_t ref = t->entries[i].ref;
    IPObj* v = ipDocGetObj(doc, ref);
    if (!v || v->type != IP_DICT) continue;
    IPObj* type = probeDirect(v->u.dict, "Type");
    if (type && type->type == IP_NAME && strcmp(ipNameGetStr(type->u.name), "Catalog") == 0) t->root = ref;
  }
  if (!t->root) {
    IP_ERR(KVO_ERR_SYNTAX, "/Root missing from Catalogue");
    return KVO_ERR_SYNTAX;
  }
  if (!t->trailer) {
    t->trailer = ipDictCreate(doc);
    if (!t->trailer) return currentCode(KVO_ERR_MEMORY);
  }
  if (IPObj* info = probeDirect(t->trailer, "Info")) {
    if (info->type == IP_REF) t->info = info->u.ref;
    if (info->type == IP_DICT) t->directInfo = *info;
  }
  if (IPObj* enc = probeDirect(t->trailer, "Encrypt"); enc && enc->type == IP_REF) t->encrypt = enc->u.ref;
  IPObj* rootObj = ipDocGetObj(doc, t->root);
  if (rootObj && rootObj->type == IP_DICT) doc->catalog = rootObj->u.dict;
  kvoClearError();
  return 0;
}

// ---- object streams ----

// Decoded object streams, kept while their objects are read: the streams most recently used,
// up to IP_OBJSTM_CACHE_BUDGET bytes together (the stream in use always stays), each dropped
// as soon as all its objects have been taken out. Data is
// decoded into one buffer reused for every stream of the document and kept at its exact size,
// so reading a document costs one allocation per object stream and no repeated decoding when
// readers move between streams (a page-tree walk does).
struct ObjStmSlot {
  IPStream* stream;
  int64_t dataOffset;  // the stream's place in the file when it was decoded
  uint8_t* data;
  int64_t length;
  int32_t served;      // objects taken out of the data so far
};

struct ObjStmCache {
  ObjStmSlot* slots;  // most recently used first
  int32_t count;
  int32_t capacity;
  int64_t bytes;      // decoded bytes held by the slots
  uint8_t* scratch;   // decode buffer
  size_t scratchCapacity;
};

void freeCache(IPXRef* t) {
  if (!t || !t->cache) return;
  ObjStmCache* c = static_cast<ObjStmCache*>(t->cache);
  for (int32_t i = 0; i < c->count; i++) free(c->slots[i].data);
  free(c->slots);
  free(c->scratch);
  free(c);
  t->cache = nullptr;
}

// Moves slot i to the front (most recently used).
ObjStmSlot* touchSlot(ObjStmCache* c, int32_t i) {
  if (i > 0) {
    ObjStmSlot slot = c->slots[i];
    memmove(c->slots + 1, c->slots, sizeof(ObjStmSlot) * static_cast<size_t>(i));
    c->slots[0] = slot;
  }
  return &c->slots[0];
}

// Decodes the stream into the scratch buffer; the byte count, or -1 with the error recorded.
int64_t decodeInto(ObjStmCache* c, IPStream* s) {
  if (ipStreamReset(s) != 0) {
    ipStreamCloseFeeds(s);
    return -1;
  }
  int64_t have = 0;
  for (;;) {
    if (static_cast<size_t>(have) + IP_XREF_SCAN_CHUNK > c->scratchCapacity) {
      if (have >= IP_OBJSTM_CACHE_MAX) break;
      size_t next = c->scratchCapacity ? c->scratchCapacity * 2 : 4 * static_cast<size_t>(IP_XREF_SCAN_CHUNK);
      uint8_t* grown = static_cast<uint8_t*>(kvoRealloc(c->scratch, next, "ObjStm cache"));
      if (!grown) {
        ipStreamCloseFeeds(s);
        return -1;
      }
      c->scratch = grown;
      c->scratchCapacity = next;
    }
    int64_t room = std::min<int64_t>(static_cast<int64_t>(c->scratchCapacity) - have, IP_OBJSTM_CACHE_MAX - have);
    if (room <= 0) break;
    int got = ipStreamRead(s, c->scratch + have, static_cast<int>(std::min<int64_t>(room, IP_XREF_SCAN_CHUNK)));
    if (got <= 0) break;
    have += got;
  }
  ipStreamCloseFeeds(s);
  return have;
}

// The decoded data of an object stream (at most IP_OBJSTM_CACHE_MAX bytes). Null with the
// error recorded.
ObjStmSlot* decodedObjStm(IPDoc* doc, IPStream* s) {
  IPXRef* t = doc->xref;
  if (!t) return nullptr;
  ObjStmCache* c = static_cast<ObjStmCache*>(t->cache);
  if (!c) {
    c = static_cast<ObjStmCache*>(kvoCalloc(sizeof(ObjStmCache), "ObjStm cache"));
    if (!c) return nullptr;
    t->cache = c;
  }
  for (int32_t i = 0; i < c->count; i++)
    if (c->slots[i].stream == s && c->slots[i].dataOffset == s->dataOffset) return touchSlot(c, i);
  int64_t have = decodeInto(c, s);
  if (have < 0) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(have > 0 ? have : 1), "ObjStm cache"));
  if (!data) return nullptr;
  memcpy(data, c->scratch, static_cast<size_t>(have));
  // Make room: the least recently used streams go while the budget is exceeded.
  while (c->count > 0 && c->bytes + have > IP_OBJSTM_CACHE_BUDGET) {
    ObjStmSlot& old = c->slots[--c->count];
    c->bytes -= old.length;
    free(old.data);
  }
  if (c->count >= c->capacity) {
    int32_t next = c->capacity ? c->capacity * 2 : 16;
    ObjStmSlot* grown = static_cast<ObjStmSlot*>(kvoRealloc(c->slots, sizeof(ObjStmSlot) * static_cast<size_t>(next), "ObjStm cache"));
    if (!grown) {
      free(data);
      return nullptr;
    }
    c->slots = grown;
    c->capacity = next;
  }
  c->slots[c->count++] = ObjStmSlot{s, s->dataOffset, data, have, 0};
  c->bytes += have;
  return touchSlot(c, c->count - 1);
}

// Notes that one more object was taken out of the slot's data: once as many were taken as the
// stream holds, every one of them is loaded and the data goes (an object wanted again, after an
// unload, decodes the stream again).
void noteServed(IPDoc* doc, ObjStmSlot* slot, int32_t objects) {
  if (++slot->served < objects) return;
  ObjStmCache* c = static_cast<ObjStmCache*>(doc->xref->cache);
  int32_t i = static_cast<int32_t>(slot - c->slots);
  c->bytes -= slot->length;
  free(slot->data);
  memmove(c->slots + i, c->slots + i + 1, sizeof(ObjStmSlot) * static_cast<size_t>(c->count - i - 1));
  c->count--;
}

// A decimal integer token of the decoded data at *pos (white space and comments skipped).
bool nextInt(const uint8_t* data, int64_t length, int64_t* pos, int64_t* out) {
  int64_t p = *pos;
  for (;;) {
    while (p < length && isPdfSpace(data[p])) p++;
    if (p < length && data[p] == '%') {
      while (p < length && data[p] != '\n' && data[p] != '\r') p++;
      continue;
    }
    break;
  }
  if (p >= length || !isDigit(data[p])) return false;
  int64_t v = 0;
  while (p < length && isDigit(data[p])) {
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (data[p] - '0');
    p++;
  }
  *pos = p;
  *out = v;
  return true;
}

void freeHeapString(IPSTRING* s) { free(s); }

}  // namespace

// ==== reading ====

int64_t ipXRefFindStartXRef(IPDoc* doc) {
  IPFeed* feed = fileFeed(doc);
  if (!feed) return 0;
  int64_t size = fileSize(doc);
  int64_t winStart = size < IP_XREF_STARTXREF_WINDOW ? 0 : size - (IP_XREF_STARTXREF_WINDOW + 1);
  int64_t winSize = size < IP_XREF_STARTXREF_WINDOW ? size : IP_XREF_STARTXREF_WINDOW;
  uint8_t window[IP_XREF_STARTXREF_WINDOW];
  for (;;) {
    if (seekFile(feed, winStart) != 0) return 0;
    int want = static_cast<int>(winSize - 1);
    int got = 0;
    while (got < want) {
      int r = ipFeedRead(feed, window + got, want - got);
      if (r <= 0) break;
      got += r;
    }
    if (got < 4) return 0;
    for (int i = got - 9; i >= 1; i--) {
      if (window[i - 1] >= 32 || memcmp(window + i, "startxref", 9) != 0) continue;
      // The number after one character and any white space; read from the file, since it may
      // run past the window.
      char tail[48];
      if (seekFile(feed, winStart + i + 9) != 0) return 0;
      int n = ipFeedRead(feed, tail, sizeof tail - 1);
      if (n <= 1) return 0;
      tail[n] = 0;
      const char* p = tail + 1;
      while (*p && isPdfSpace(static_cast<uint8_t>(*p))) p++;
      int64_t value = 0;
      if (!isDigit(static_cast<uint8_t>(*p)) || !parseInt(p, &value)) return 0;
      return value;
    }
    if (winStart == 0) return 0;
    winStart = winStart > IP_XREF_STARTXREF_STEP ? winStart - IP_XREF_STARTXREF_STEP : 0;
    winSize = std::min<int64_t>(IP_XREF_STARTXREF_WINDOW, size - winStart);
  }
}

int ipXRefFindTrailerFromStart(IPDoc* doc) {
  IPFeed* feed = fileFeed(doc);
  if (seekFile(feed, 0) != 0) return failTrailer();
  uint8_t* chunk = static_cast<uint8_t*>(kvoMalloc(IP_XREF_SCAN_CHUNK + 8, "ipXRefFindTrailer"));
  if (!chunk) return currentCode(KVO_ERR_MEMORY);
  int64_t at = 0;
  int kept = 0;
  int64_t found = -1;
  for (;;) {
    int got = ipFeedRead(feed, chunk + kept, IP_XREF_SCAN_CHUNK);
    if (got <= 0) break;
    int have = kept + got;
    const void* hit = memmem(chunk, static_cast<size_t>(have), "trailer", 7);
    if (hit) {
      found = at + (static_cast<const uint8_t*>(hit) - chunk);
      break;
    }
    kept = have < 6 ? have : 6;
    memmove(chunk, chunk + have - kept, static_cast<size_t>(kept));
    at += have - kept;
  }
  free(chunk);
  if (found < 0 || seekFile(feed, found) != 0) return failTrailer();
  return 0;
}

int ipXRefFindTrailerNearEnd(IPDoc* doc) {
  IPFeed* feed = fileFeed(doc);
  int64_t size = fileSize(doc);
  int64_t from = size > IP_XREF_TRAILER_TAIL ? size - IP_XREF_TRAILER_TAIL : 0;
  uint8_t tail[IP_XREF_TRAILER_TAIL];
  int got = 0;
  if (seekFile(feed, from) == 0) {
    while (got < IP_XREF_TRAILER_TAIL) {
      int r = ipFeedRead(feed, tail + got, IP_XREF_TRAILER_TAIL - got);
      if (r <= 0) break;
      got += r;
    }
  }
  // The newest trailer of the tail (the last byte is not looked at).
  for (int i = got - 1 - 7; i >= 0; i--) {
    if (memcmp(tail + i, "trailer", 7) == 0) {
      if (seekFile(feed, from + i) == 0) return 0;
      break;
    }
  }
  return ipXRefFindTrailerFromStart(doc);
}

int ipXRefReadTrailerKeys(IPDict* trailer, int32_t* size, uint32_t* root, uint32_t* info, IPObj* directInfo,
                          int64_t* prev) {
  *size = 0;
  *root = 0;
  *info = 0;
  directInfo->type = IP_NULL;
  directInfo->u.pos = 0;
  *prev = 0;
  if (IPObj* r = probeDirect(trailer, "Root"); r && r->type == IP_REF) *root = r->u.ref;
  IPObj* s = probeDirect(trailer, "Size");
  if (!s) {
    ipDictGet(trailer, "Size", IP_INT);  // records the dictionary's missing-key error
    return currentCode(KVO_ERR_MISSING_KEY);
  }
  if (s->type == IP_REF) s = ipDocGetObj(trailer->doc, s->u.ref);
  if (!s || s->type != IP_INT) {
    IP_ERR(KVO_ERR_SYNTAX, "/Size should be integer");
    return KVO_ERR_SYNTAX;
  }
  if (s->u.i <= 0) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_RANGE, "%s", "PDF (trailer) contains no objects");
    return KVO_ERR_RANGE;
  }
  *size = s->u.i;
  if (IPObj* i = probeDirect(trailer, "Info")) {
    if (i->type == IP_REF) {
      *info = i->u.ref;
    } else if (i->type == IP_DICT) {
      *directInfo = *i;
    } else if (i->type != IP_NULL) {
      IP_ERR(KVO_ERR_SYNTAX, "/Info should be indirect reference");
      return KVO_ERR_SYNTAX;
    }
  }
  if (IPObj* p = probeDirect(trailer, "Prev")) {
    if (p->type != IP_INT) {
      IP_ERR(KVO_ERR_SYNTAX, "/Prev should be integer");
      return KVO_ERR_SYNTAX;
    }
    // Offsets are never negative: a number past 2^31 (a file between 2 and 4 GiB) keeps the
    // 32-bit pattern the scanner gives it, read back unsigned.
    *prev = static_cast<uint32_t>(p->u.i);
  }
  return 0;
}

int ipXRefReadTable(int64_t offset, IPDoc* doc, IPXRef* table) {
  IPFeed* feed = fileFeed(doc);
  if (offset < 0) offset = 0;
  if (seekFile(feed, offset + doc->headerOffset) != 0) return 0;
  int64_t start = 0;
  const char* line;
  for (;;) {
    line = readLine(feed, &start);
    if (!line || !*line) return 0;
    if (startsWith(line, "xref")) break;
  }
  if (line[4] && seekFile(feed, start + 4) != 0) return 0;
  for (;;) {
    line = readLine(feed, &start);
    if (!line || !*line) return 0;
    if (startsWith(line, "trailer")) return 0;
    const char* p = line;
    int64_t fields[4];
    int nf = 0;
    const char* third = nullptr;
    while (nf < 4) {
      while (isLineSpace(static_cast<uint8_t>(*p))) p++;
      if (nf == 2) third = p;
      if (!parseInt(p, &fields[nf])) break;
      nf++;
    }
    bool five = false;
    if (nf == 4) {
      while (isLineSpace(static_cast<uint8_t>(*p))) p++;
      five = *p != 0;
    }
    if (nf < 2 || fields[0] < 0 || fields[1] < 0) {
      // An unreadable subsection header: the file's own object headers are the better guide.
      return ipXRefRebuild(doc, table);
    }
    if (five && seekFile(feed, start + (third - line)) != 0) return 0;
    int64_t first = fields[0];
    int64_t count = fields[1];
    for (int64_t i = 0; i < count; i++) {
      line = readLine(feed, &start);
      if (!line || !*line) {
        IP_ERR(KVO_ERR_READ, "EOF reached in xref");
        return KVO_ERR_READ;
      }
      const char* q = line;
      int64_t off = 0, gen = 0;
      bool ok = parseInt(q, &off) && parseInt(q, &gen);
      if (ok) {
        while (isLineSpace(static_cast<uint8_t>(*q))) q++;
        ok = *q != 0;
      }
      if (!ok) {
        if (startsWith(line, "trailer")) return 0;
        IP_ERR(KVO_ERR_SYNTAX, "Bad format for xref table entry");
        return KVO_ERR_SYNTAX;
      }
      char kind = *q;
      int64_t objNum = first + i;
      if (objNum > static_cast<int64_t>(IP_MAX_OBJNUM)) break;
      if (table->firstListed < 0) table->firstListed = objNum;
      if (hasEntry(table, objNum)) continue;
      // A free entry keeps the generation its number takes when it is used again; one out of
      // range retires the number.
      if (gen < 0 || gen > UINT16_MAX) gen = kind == 'f' ? UINT16_MAX : 0;
      IPXRefEntry* e = addEntry(doc, table, objNum);
      if (!e) {
        kvoClearError();
        continue;  // the table is full: the line is skipped
      }
      setEntry(e, static_cast<uint32_t>(gen), off, kind == 'n' ? 1 : 0, 1);
    }
  }
}

uint64_t ipXRefBigEndian(int32_t n, const uint8_t* bytes) {
  uint64_t v = 0;
  int32_t from = n > 8 ? n - 8 : 0;
  for (int32_t i = from; i < n; i++) v = (v << 8) | bytes[i];
  return v;
}

int ipXRefReadStreamEntries(IPXRef* table, IPFeed* feed, int64_t first, int64_t count, const int32_t* widths,
                            int32_t widthCount) {
  int32_t entryBytes = 0;
  for (int32_t j = 0; j < widthCount; j++) entryBytes += widths[j];
  if (entryBytes <= 0 || entryBytes > IP_XREF_MAX_ENTRY_BYTES) {
    IP_ERR(KVO_ERR_SYNTAX, "Bad /W in xref stream");
    return KVO_ERR_SYNTAX;
  }
  IPDoc* doc = table->owner;
  uint8_t entry[IP_XREF_MAX_ENTRY_BYTES];
  for (int64_t i = 0; i < count; i++) {
    int got = 0;
    while (got < entryBytes) {
      int r = ipFeedRead(feed, entry + got, entryBytes - got);
      if (r <= 0) break;
      got += r;
    }
    if (got < entryBytes) return 0;  // the end of the data ends the pair
    uint64_t field[3] = {0, 0, 0};
    const uint8_t* p = entry;
    for (int32_t j = 0; j < widthCount; j++) {
      uint64_t v = ipXRefBigEndian(widths[j], p);
      p += widths[j];
      if (j < 3) field[j] = v;
    }
    int64_t objNum = first + i;
    if (objNum > static_cast<int64_t>(IP_MAX_OBJNUM)) return 0;
    if (table->firstListed < 0) table->firstListed = objNum;
    if (hasEntry(table, objNum)) continue;
    uint64_t type = widthCount > 0 && widths[0] > 0 ? field[0] : 1;
    if (type > 2) continue;
    IPXRefEntry* e = addEntry(doc, table, objNum);
    if (!e) return currentCode(KVO_ERR_LIMIT);
    if (type == 0) {
      // A free entry keeps the generation its number takes when it is used again.
      uint32_t next = field[2] > UINT16_MAX ? UINT16_MAX : static_cast<uint32_t>(field[2]);
      setEntry(e, next, static_cast<int64_t>(field[1] & INT64_MAX), 0, 0);
    } else if (type == 1) {
      uint32_t gen = field[2] > UINT16_MAX ? 0 : static_cast<uint32_t>(field[2]);
      setEntry(e, gen, static_cast<int64_t>(field[1] & INT64_MAX), 1, 1);
    } else {
      setEntry(e, 0, 0, 1, 2);
      e->stmNum = field[1] > IP_MAX_OBJNUM ? 0 : static_cast<int32_t>(field[1]);
      e->indexInStm = field[2] > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(field[2]);
    }
  }
  return 0;
}

int ipXRefReadStream(IPDoc* doc, IPXRef* table, IPStream* stream) {
  if (int rc = ipStreamReset(stream)) return rc;
  IPDict* dict = ipStreamGetDict(stream);
  int32_t widths[IP_XREF_MAX_WIDTHS] = {1, 3, 1};
  int32_t widthCount = 3;
  if (IPObj* w = probe(dict, "W"); w && w->type == IP_ARRAY) {
    widthCount = std::min<int32_t>(ipArrayGetCount(w->u.array), IP_XREF_MAX_WIDTHS);
    for (int32_t j = 0; j < widthCount; j++) {
      IPObj* item = ipArrayGet(w->u.array, j);
      if (!item || item->type != IP_INT || item->u.i < 0 || item->u.i > IP_XREF_MAX_ENTRY_BYTES) {
        IP_ERR(KVO_ERR_SYNTAX, "Bad /W in xref stream");
        return KVO_ERR_SYNTAX;
      }
      widths[j] = item->u.i;
    }
  }
  IPObj* index = probe(dict, "Index");
  if (!index || index->type != IP_ARRAY) {
    IPArray* pair = ipArrayCreateInPool(doc, 2, doc->arena);
    if (!pair) return currentCode(KVO_ERR_MEMORY);
    IPObj v;
    ipArrayPut(pair, 0, ipObjSetInt(0, &v));
    ipArrayPut(pair, 1, ipObjSetInt(table->capacity, &v));
    IPName* key = ipNameFromStr("Index");
    if (key) ipDictPut(dict, key, ipObjSetArray(pair, &v));
    return ipXRefReadStreamEntries(table, ipStreamGetFeed(stream), 0, table->capacity, widths, widthCount);
  }
  IPArray* a = index->u.array;
  int32_t n = ipArrayGetCount(a);
  for (int32_t k = 0; k + 1 < n; k += 2) {
    IPObj* first = ipArrayGet(a, k);
    IPObj* count = ipArrayGet(a, k + 1);
    if (!first || !count || first->type != IP_INT || count->type != IP_INT || first->u.i < 0 || count->u.i < 0) {
      IP_ERR(KVO_ERR_SYNTAX, "Bad /Index in xref stream");
      return KVO_ERR_SYNTAX;
    }
    if (int rc = ipXRefReadStreamEntries(table, ipStreamGetFeed(stream), first->u.i, count->u.i, widths, widthCount))
      return rc;
  }
  return 0;
}

namespace {

int readSectionIn(IPDoc* doc, IPXRef** table, int64_t offset, int32_t index, Chain* chain) {
  IPFeed* feed = fileFeed(doc);
  if (!feed || !doc->parseContext) return failTrailer();
  bool triedEnd = false;
  bool triedStart = false;
  bool reinterpreted = false;
  int rc = 0;
  // Whether this section is read from where startxref or Prev says.
  auto searching = [&]() {
    if (chain && index == 0) chain->searched = true;
  };
  if (offset == 0) {
    searching();
    rc = ipXRefFindTrailerNearEnd(doc);
    triedEnd = true;
  } else if (offset == -1) {
    searching();
    rc = ipXRefFindTrailerFromStart(doc);
    triedStart = true;
  } else if (offset < 0 || offset + doc->headerOffset >= fileSize(doc) || seekFile(feed, offset + doc->headerOffset) != 0) {
    rc = failTrailer();
  }
  if (rc) return rc;

  IPObj value;
  for (;;) {
    // A line that starts a trailer or a cross-reference stream object.
    int64_t start = 0;
    for (;;) {
      const char* line = readLine(feed, &start);
      if (!line || !*line) {
        if (triedEnd) return failTrailer();
        triedEnd = true;
        searching();
        if (int r = ipXRefFindTrailerNearEnd(doc)) return r;
        continue;
      }
      if (startsWith(line, "trailer")) {
        start += 7;
        break;
      }
      if (lineHasObj(line)) break;
    }
    if (seekFile(feed, start) != 0) return failTrailer();
    rc = interpretTrailer(doc, &value);
    if (rc) {
      if (reinterpreted) return rc;
      reinterpreted = true;
      triedEnd = true;
      searching();
      if (int r = ipXRefFindTrailerNearEnd(doc)) return r;
      continue;
    }
    if (value.type == IP_STREAM || value.type == IP_DICT) break;
    if (triedStart) {
      IP_ERR(KVO_ERR_SYNTAX, "Trailer must be dictionary");
      return KVO_ERR_SYNTAX;
    }
    triedStart = true;
    searching();
    if (int r = ipXRefFindTrailerFromStart(doc)) return r;
  }

  IPStream* xrefStream = value.type == IP_STREAM ? value.u.stream : nullptr;
  IPDict* trailer = xrefStream ? ipStreamGetDict(xrefStream) : value.u.dict;
  auto release = [&]() {
    if (xrefStream) ipStreamFreeFeeds(xrefStream);
  };
  if (!trailer) {
    release();
    IP_ERR(KVO_ERR_SYNTAX, "Trailer must be dictionary");
    return KVO_ERR_SYNTAX;
  }
  int32_t size = 0;
  uint32_t root = 0, info = 0;
  IPObj directInfo;
  int64_t prev = 0;
  if ((rc = ipXRefReadTrailerKeys(trailer, &size, &root, &info, &directInfo, &prev)) != 0) {
    release();
    return rc;
  }
  IPXRef* t = *table;
  if (!t) {
    t = newTable(doc, 2 * static_cast<int64_t>(size));
    if (!t) {
      release();
      return currentCode(KVO_ERR_MEMORY);
    }
    t->root = root;
    t->info = info;
    t->directInfo = directInfo;
    t->trailer = trailer;
    *table = t;
    // Lengths of later sections' streams and the rebuild resolve through the table so far.
    doc->xref = t;
  } else if (IPObj* xs = probeDirect(trailer, "XRefStm"); xs && t->trailer && t->trailer != trailer) {
    if (IPName* key = ipNameFromStr("XRefStm")) ipDictPut(t->trailer, key, xs);
  }
  if (chain && chain->count < IP_XREF_MAX_SECTIONS) chain->offsets[chain->count++] = offset;
  // A Prev that returns to a section already read (issue-149.pdf: two sections naming each
  // other): every section has been read once, so the chain ends here.
  if (prev != 0 && chain && chainHas(chain, prev)) {
    prev = 0;
    chain->looped = true;
  }
  t->lastPrev = prev;
  if (index == 0 && !hasEntry(t, 0)) {
    IPXRefEntry* e = addEntry(doc, t, 0);
    if (e) setEntry(e, 0, 0, 0, 1);
  }
  if (xrefStream) {
    rc = ipXRefReadStream(doc, t, xrefStream);
    release();
    if (rc) {
      sortEntries(t);
      rc = ipXRefRebuild(doc, t);
      if (rc) return rc;
    }
  } else {
    if ((rc = ipXRefReadTable(offset, doc, t)) != 0) return rc;
  }
  sortEntries(t);
  if (!t->encrypt) {
    if (IPObj* enc = probeDirect(trailer, "Encrypt"); enc && enc->type == IP_REF) t->encrypt = enc->u.ref;
  }
  return 0;
}

// Reads the Prev chain and the hybrid streams of the table. 0 or the error of the first
// section; a later section that cannot be read ends the chain (after a rebuild).
int readChain(IPDoc* doc, IPXRef** table, int64_t startOffset, Chain* chain) {
  int rc = readSectionIn(doc, table, startOffset, 0, chain);
  if (rc) {
    if (rc == KVO_ERR_MEMORY || rc == KVO_ERR_CANCEL) return rc;
    chain->count = 0;
    rc = readSectionIn(doc, table, -1, 0, chain);
    if (rc) return rc;
  }
  IPXRef* t = *table;
  if (t->firstListed >= 0) {
    int32_t at = findObjNum(t, t->firstListed);
    t->firstObj = at >= 0 ? t->entries[at].ref : ipRefPack(static_cast<uint32_t>(t->firstListed), 0);
  }
  for (int32_t i = 0;; i++) {
    if (IPObj* xs = probeDirect(t->trailer, "XRefStm"); xs && xs->type == IP_INT) {
      int64_t keep = t->lastPrev;
      int64_t at = static_cast<uint32_t>(xs->u.i);
      if (IPName* key = ipNameFind("XRefStm")) ipDictRemove(t->trailer, key);
      if (!chainHas(chain, at)) {
        int r = readSectionIn(doc, table, at, i + 1, chain);
        if (r == KVO_ERR_MEMORY || r == KVO_ERR_CANCEL) return r;
        if (r) kvoClearError();
      }
      t->lastPrev = keep;
    }
    sortEntries(t);
    if (t->lastPrev == 0) break;
    if (chain->count >= IP_XREF_MAX_SECTIONS) break;
    int r = readSectionIn(doc, table, t->lastPrev, i + 1, chain);
    if (r) {
      if (r == KVO_ERR_MEMORY || r == KVO_ERR_CANCEL) return r;
      // A section further down the chain is lost (its offset is wrong): the objects the
      // file holds are found by their headers instead.
      sortEntries(t);
      int b = ipXRefRebuild(doc, t);
      if (b) return b;
      break;
    }
  }
  if (chain->searched && !doc->rebuilt) {
    // The table startxref names could not be read: the section found instead need not be the
    // newest (a search from the start finds the oldest), so the object headers decide.
    return ipXRefRebuild(doc, t);
  }
  if (chain->looped && !doc->rebuilt) {
    // The sections before the loop were never reached: objects only they listed are taken
    // from their headers, and the sections that were read keep their say.
    ScanFinds finds;
    if (int b = rebuildWith(doc, t, &finds, true)) return b;
  }
  return 0;
}

}  // namespace

int ipXRefReadSection(IPDoc* doc, IPXRef** table, int64_t offset, int32_t index) {
  if (!doc || !table) return 0;
  return readSectionIn(doc, table, offset, index, nullptr);
}

int ipXRefOpen(IPDoc* doc) {
  if (!doc) return 0;
  int64_t startXRef = ipXRefFindStartXRef(doc);
  doc->startXRef = startXRef;
  Chain* chain = static_cast<Chain*>(kvoCalloc(sizeof(Chain), "ipXRefOpen"));
  if (!chain) return currentCode(KVO_ERR_MEMORY);
  IPXRef* table = nullptr;
  int rc = readChain(doc, &table, startXRef, chain);
  free(chain);
  if (table) {
    table->owner = doc;
    doc->xref = table;
  }
  if (rc == 0 && table && table->root == 0) {
    IP_ERR(KVO_ERR_SYNTAX, "/Root missing from Catalogue");
    rc = KVO_ERR_SYNTAX;
  }
  if (rc != 0) {
    if (rc == KVO_ERR_MEMORY || rc == KVO_ERR_CANCEL) return rc;
    // No trailer could be read: rebuild the whole table from the file's object headers and
    // take Root from whatever trailer, cross-reference stream or catalogue the file still has.
    int original = rc;
    char message[1024];
    snprintf(message, sizeof message, "%s", kvoErrorMessage());
    if (!table) {
      table = newTable(doc, 0);
      if (!table) return currentCode(KVO_ERR_MEMORY);
      table->owner = doc;
      IPXRefEntry* e = addEntry(doc, table, 0);
      if (e) setEntry(e, 0, 0, 0, 1);
      doc->xref = table;
    }
    ScanFinds finds;
    doc->rebuilt = 0;
    if (rebuildWith(doc, table, &finds) != 0 || recoverTrailer(doc, table, &finds) != 0) {
      restoreError(original, message);
      return original;
    }
  }
  ipFeedReset(fileFeed(doc));
  kvoClearError();

  IPDict* encrypt = nullptr;
  IPObj* enc = probeDirect(table->trailer, "Encrypt");
  if (enc && enc->type == IP_REF) {
    IPObj* v = ipDocGetObj(doc, enc->u.ref);
    if (!v) return currentCode(KVO_ERR_NOT_EXIST);
    if (v->type == IP_DICT) encrypt = v->u.dict;
    table->encrypt = enc->u.ref;
  } else if (enc && enc->type == IP_DICT) {
    encrypt = enc->u.dict;
    table->encrypt = 0;
  } else {
    table->encrypt = 0;
  }
  if (!encrypt) return 0;
  doc->encrypted = 1;
  doc->fileSecurity.encrypted = 1;
  rc = ipSecurityOpen(doc, table->trailer, encrypt);
  if (rc == 0) {
    // Objects read while the table was read (lengths, the encryption dictionary) were read
    // without decryption: they are read again when next needed.
    for (int32_t i = 0; i < ipObjArrayCount(doc->objects); i++) {
      IPObjItem* item = ipObjArrayItem(doc->objects, i);
      if (item && item->value && item->ref != table->encrypt) ipDocUnloadObj(doc, item->ref);
    }
  }
  return rc;
}

int ipXRefRebuild(IPDoc* doc, IPXRef* table) {
  if (!doc) return 0;
  // What a rebuild reads (trailers, the catalogue) lives as long as the document, also when
  // the rebuild runs inside a load into a short-lived arena (the writer's).
  IPParseContext* ctx = doc->parseContext;
  KVOChain* saved = ctx ? ipParseContextSetPool(ctx, doc->arena) : nullptr;
  ScanFinds finds;
  int rc = rebuildWith(doc, table, &finds);
  if (ctx) ipParseContextSetPool(ctx, saved);
  return rc;
}

int ipXRefParseObjLine(const char* line, int32_t* number, int32_t* generation) {
  const char* p = line;
  if (!isDigit(static_cast<uint8_t>(*p))) return 0;
  int64_t n = 0, g = 0;
  while (isDigit(static_cast<uint8_t>(*p))) {
    if (n <= INT32_MAX) n = n * 10 + (*p - '0');
    p++;
  }
  if (!isPdfSpace(static_cast<uint8_t>(*p)) || !*p) return 0;
  while (*p && isPdfSpace(static_cast<uint8_t>(*p))) p++;
  if (!isDigit(static_cast<uint8_t>(*p))) return 0;
  while (isDigit(static_cast<uint8_t>(*p))) {
    if (g <= INT32_MAX) g = g * 10 + (*p - '0');
    p++;
  }
  if (!isPdfSpace(static_cast<uint8_t>(*p)) || !*p) return 0;
  while (*p && isPdfSpace(static_cast<uint8_t>(*p))) p++;
  if (strncmp(p, "obj", 3) != 0) return 0;
  if (n > INT32_MAX || g > INT32_MAX) return 0;
  *number = static_cast<int32_t>(n);
  *generation = static_cast<int32_t>(g);
  return 1;
}

int ipfStop(IPParseContext* ctx) {
  IPObj stop;
  stop.type = IP_STOP;
  stop.u.pos = 0;
  return ipParseContextExecPush(ctx, &stop);
}

// ==== objects ====

int32_t ipXRefFind(IPXRef* table, uint32_t ref) { return findObjNum(table, ipRefObjNum(ref)); }

int64_t ipXRefGetOffset(IPDoc* doc, uint32_t ref) {
  IPXRefEntry* e = entryOf(doc, ref);
  if (!e || e->type == 2 || !e->inUse || e->gen != ipRefGen(ref)) return 0;
  if (e->offset == -1) return -1;
  if (e->offset <= 0) return 0;
  return e->offset + doc->headerOffset;
}

int ipXRefIsMadeHere(IPDoc* doc, uint32_t ref) {
  IPXRefEntry* e = entryOf(doc, ref);
  if (!e || !e->inUse || e->type != 1 || e->offset != 1) return 0;
  return ipDocFindLoadedItem(doc, e->ref) ? 1 : 0;
}

int ipXRefInObjStm(IPDoc* doc, uint32_t ref) {
  IPXRefEntry* e = entryOf(doc, ref);
  return e && e->type == 2 ? 1 : 0;
}

int ipXRefIsInUse(IPDoc* doc, uint32_t ref) {
  if (ipRefObjNum(ref) == 0) return 0;
  IPXRefEntry* e = entryOf(doc, ref);
  return e && e->inUse ? 1 : 0;
}

void ipXRefSetInUse(IPDoc* doc, uint32_t ref, int inUse) {
  if (IPXRefEntry* e = entryOf(doc, ref)) {
    e->inUse = inUse ? 1 : 0;
    if (!inUse) doc->xref->freeFrom = std::min(doc->xref->freeFrom, static_cast<int32_t>(e - doc->xref->entries));
  }
}

int32_t ipXRefGetCount(IPDoc* doc) { return doc && doc->xref ? doc->xref->count : 0; }

uint32_t ipXRefGetRefAt(IPDoc* doc, int32_t n) {
  if (!doc || !doc->xref || n < 0 || n >= doc->xref->count) return 0;
  const IPXRefEntry& e = doc->xref->entries[n];
  if (!e.inUse || (e.offset == 0 && e.type != 2)) return 0;
  return e.ref;
}

IPArray* ipXRefReadObjStmIndex(IPStream* objStm) {
  if (!objStm || !objStm->owner) return nullptr;
  IPDoc* doc = objStm->owner;
  IPDict* dict = ipStreamGetDict(objStm);
  if (IPObj* cached = probeDirect(dict, "IndexArray"); cached && cached->type == IP_ARRAY) return cached->u.array;
  IPObj* nv = probe(dict, "N");
  if (!nv || nv->type != IP_INT || nv->u.i < 0) {
    IP_ERR(KVO_ERR_SYNTAX, "Bad object stream: /N");
    return nullptr;
  }
  IPObj* fv = probe(dict, "First");
  int64_t first = fv && fv->type == IP_INT && fv->u.i > 0 ? fv->u.i : 0;
  ObjStmSlot* c = decodedObjStm(doc, objStm);
  if (!c) return nullptr;
  // At most one pair per two bytes of data: a hostile N allocates no more than the data holds.
  int64_t n = std::min<int64_t>(nv->u.i, c->length / 2 + 1);
  // Room for the pairs the header can hold (each takes at least four bytes before First) and
  // the closing 0 0, so that the list is built without copies; a damaged header grows it.
  int64_t room = 2 * (first > 0 ? std::min<int64_t>(n, first / 4 + 1) : std::min<int64_t>(n, 4096)) + 2;
  IPArray* a = ipArrayCreateInPool(doc, static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)), doc->arena);
  if (!a) return nullptr;
  a->count = 0;
  int64_t pos = 0;
  IPObj v;
  for (int64_t k = 0; k < n; k++) {
    int64_t num = 0, off = 0;
    if (!nextInt(c->data, c->length, &pos, &num) || !nextInt(c->data, c->length, &pos, &off)) break;
    if (num > INT32_MAX || off + first > INT32_MAX) break;
    if (ipArrayAppend(a, ipObjSetInt(static_cast<int32_t>(num), &v)) != 0 ||
        ipArrayAppend(a, ipObjSetInt(static_cast<int32_t>(off + first), &v)) != 0)
      return nullptr;
  }
  if (ipArrayAppend(a, ipObjSetInt(0, &v)) != 0 || ipArrayAppend(a, ipObjSetInt(0, &v)) != 0) return nullptr;
  if (IPName* key = ipNameFromStr("IndexArray")) ipDictPut(dict, key, ipObjSetArray(a, &v));
  IPObj* stored = probeDirect(dict, "IndexArray");
  return stored && stored->type == IP_ARRAY ? stored->u.array : a;
}

namespace {

// Offset of object n and its length: to the nearest offset after it, or (last) to the end.
bool locate(IPArray* a, int32_t n, int64_t* offset, int64_t* length, bool* last) {
  int32_t pairs = ipArrayGetCount(a) / 2 - 1;
  if (n < 0 || n >= pairs) return false;
  int32_t at = ipArrayGetRaw(a, 2 * n + 1)->u.i;
  int64_t next = -1;
  if (n + 1 < pairs && ipArrayGetRaw(a, 2 * n + 3)->u.i > at) {
    next = ipArrayGetRaw(a, 2 * n + 3)->u.i;
  } else {
    // Offsets out of order (damaged index): the object runs to the nearest offset after it.
    for (int32_t k = 0; k < pairs; k++) {
      int32_t o = ipArrayGetRaw(a, 2 * k + 1)->u.i;
      if (o > at && (next < 0 || o < next)) next = o;
    }
  }
  *offset = at;
  *last = next < 0;
  *length = next < 0 ? IP_OBJSTM_LAST_LENGTH : next - at;
  return true;
}

}  // namespace

int64_t ipXRefObjStmLocate(IPStream* objStm, int32_t n, int32_t* length) {
  if (length) *length = 0;
  int64_t offset = 0, len = 0;
  bool last = false;
  if (!locate(ipXRefReadObjStmIndex(objStm), n, &offset, &len, &last)) return -1;
  if (length) *length = static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX));
  return offset;
}

IPFeed* ipXRefGetStreamObj(IPDoc* doc, uint32_t ref, int32_t* length) {
  if (length) *length = 0;
  IPXRefEntry* e = entryOf(doc, ref);
  if (!e || e->type != 2) return nullptr;
  uint32_t objNum = static_cast<uint32_t>(e->objNum);
  uint32_t stmRef = ipRefPack(static_cast<uint32_t>(e->stmNum), 0);
  IPXRefEntry* se = entryOf(doc, stmRef);
  if (!se || se->type == 2 || static_cast<uint32_t>(e->stmNum) == objNum) return nullptr;
  int32_t n = e->indexInStm;
  IPObj* v = ipDocGetObj(doc, stmRef);
  if (!v || v->type != IP_STREAM) return nullptr;
  IPStream* s = v->u.stream;
  IPArray* index = ipXRefReadObjStmIndex(s);
  if (!index) return nullptr;
  int32_t pairs = ipArrayGetCount(index) / 2 - 1;
  IPObj* at = n < pairs ? ipArrayGetRaw(index, 2 * n) : nullptr;
  if (!at || at->type != IP_INT || static_cast<uint32_t>(at->u.i) != objNum) {
    // The entry's index disagrees with the stream's own list: take the object by its number.
    n = -1;
    for (int32_t k = 0; k < pairs; k++) {
      IPObj* num = ipArrayGetRaw(index, 2 * k);
      if (num && num->type == IP_INT && static_cast<uint32_t>(num->u.i) == objNum) {
        n = k;
        break;
      }
    }
    if (n < 0) return nullptr;
  }
  int64_t offset = 0, len = 0;
  bool last = false;
  if (!locate(index, n, &offset, &len, &last) || len <= 0) return nullptr;
  ObjStmSlot* c = decodedObjStm(doc, s);
  if (!c || offset >= c->length) return nullptr;
  // The last object runs to the end of the data.
  int64_t take = last ? c->length - offset : std::min<int64_t>(len, c->length - offset);
  IPSTRING* text = ipStringCreate(nullptr, c->data + offset, static_cast<uint32_t>(take));
  if (!text) return nullptr;
  noteServed(doc, c, pairs);
  IPFeed* feed = ipStringFeedCreate(text, freeHeapString);
  if (!feed) {
    free(text);
    return nullptr;
  }
  ipFeedReset(feed);
  IPParseContext* ctx = doc->parseContext;
  int32_t savedOpen = ctx->openObjNum;
  int32_t savedOpenGen = ctx->openObjGen;
  IPObj num;
  int rc = ipParseContextPush(ctx, ipObjSetInt(static_cast<int32_t>(objNum), &num));
  if (rc == 0) rc = ipParseContextPush(ctx, ipObjSetInt(0, &num));
  if (rc == 0) rc = ipOpObj(ctx);
  ctx->openObjNum = savedOpen;
  ctx->openObjGen = savedOpenGen;
  if (rc) {
    ipFeedFree(feed);
    return nullptr;
  }
  e->written = 0;
  if (length) *length = static_cast<int32_t>(take);
  return feed;
}

uint32_t ipXRefNewObjNum(IPDoc* doc) {
  if (!doc || !doc->xref) return 0;
  IPXRef* t = doc->xref;
  // Entries below freeFrom were looked at before and none has been freed since: each new
  // object looks at the rest only, not at the whole table again.
  for (int32_t i = std::max(t->freeFrom, 0); i < t->count; i++) {
    IPXRefEntry& e = t->entries[i];
    t->freeFrom = i + 1;
    if (e.objNum == 0 || e.inUse || e.offset == -1) continue;
    // A free number is taken again with the generation its entry holds, so references to the
    // deleted object stay dangling; a generation a reference cannot hold (65535 marks a
    // number never to be used again) leaves the number free.
    if (e.gen > IP_GEN_MASK) continue;
    if (e.ref != ipRefPack(static_cast<uint32_t>(e.objNum), e.gen)) continue;
    e.inUse = 1;
    e.written = 0;
    e.offset = 1;
    e.type = 1;
    return e.ref;
  }
  sortEntries(t);
  t->freeFrom = t->count;  // sorting moved no free number into reach: there was none
  int64_t next = t->count ? static_cast<int64_t>(static_cast<uint32_t>(t->entries[t->count - 1].objNum)) + 1 : 1;
  if (next > static_cast<int64_t>(IP_MAX_OBJNUM)) {
    IP_ERR(KVO_ERR_LIMIT, "Too many index entries");
    return 0;
  }
  IPXRefEntry* e = addEntry(doc, t, next);
  if (!e) return 0;
  setEntry(e, 0, 1, 1, 1);
  return e->ref;
}

int ipXRefDeleteObj(IPDoc* doc, uint32_t ref) {
  IPXRef* t = doc ? doc->xref : nullptr;
  int32_t at = t ? ipXRefFind(t, ref) : -1;
  if (at < 0) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Cannot delete object %d %d", static_cast<int>(ipRefObjNum(ref)),
            static_cast<int>(ipRefGen(ref)));
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  IPXRefEntry& e = t->entries[at];
  e.inUse = 0;
  e.offset = 0;
  t->freeFrom = std::min(t->freeFrom, at);
  for (int32_t k = at - 1; k >= 0; k--) {
    IPXRefEntry& f = t->entries[k];
    if (f.inUse) continue;
    e.offset = f.offset;
    f.offset = at;
    t->freeFrom = std::min(t->freeFrom, k);
    break;
  }
  uint32_t gen = static_cast<uint32_t>(e.gen) + 1;
  e.gen = static_cast<uint16_t>(gen);
  e.ref = ipRefPack(static_cast<uint32_t>(e.objNum), gen);
  return 0;
}

void ipXRefSetWritten(IPDoc* doc, uint32_t ref, uint8_t mark) {
  if (IPXRefEntry* e = entryOf(doc, ref)) e->written = mark;
}

int ipXRefGetWritten(IPDoc* doc, uint32_t ref) {
  IPXRefEntry* e = entryOf(doc, ref);
  if (!e) return 0;
  return e->inUse ? e->written : 1;
}

void ipXRefClearWritten(IPDoc* doc) {
  if (!doc || !doc->xref) return;
  for (int32_t i = 0; i < doc->xref->count; i++) doc->xref->entries[i].written = 0;
}

int ipXRefSetUid(IPDoc* doc, uint32_t ref, const char* text) {
  IPXRefEntry* e = entryOf(doc, ref);
  if (!e) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Object %d %d not in xref table",
                static_cast<int>(ipRefObjNum(ref)), static_cast<int>(ipRefGen(ref)));
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPXRef* t = doc->xref;
  if (!e->uidSlot) {
    if (t->uidCount == t->uidCapacity) {
      int32_t capacity = t->uidCapacity ? 2 * t->uidCapacity : 16;
      auto* grown = static_cast<IPXRefUid*>(kvoChainAlloc(doc->arena, sizeof(IPXRefUid) * static_cast<size_t>(capacity)));
      if (!grown) return currentCode(KVO_ERR_MEMORY);
      if (t->uidCount) memcpy(grown, t->uids, sizeof(IPXRefUid) * static_cast<size_t>(t->uidCount));
      t->uids = grown;
      t->uidCapacity = capacity;
    }
    e->uidSlot = ++t->uidCount;
  }
  IPXRefUid& uid = t->uids[e->uidSlot - 1];
  snprintf(uid.text, sizeof uid.text, "%.19s", text ? text : "");
  return 0;
}

uint32_t ipXRefFindUid(IPDoc* doc, const char* text) {
  if (!doc || !doc->xref || !text || !*text) return 0;
  for (int32_t i = 0; i < doc->xref->count; i++) {
    const IPXRefEntry& e = doc->xref->entries[i];
    const char* uid = e.uidSlot ? doc->xref->uids[e.uidSlot - 1].text : "";
    if (uid[0] && strncmp(uid, text, IP_XREF_UID_LENGTH) == 0) return e.ref;
  }
  return 0;
}

uint32_t ipXRefGetRoot(IPDoc* doc) { return doc && doc->xref ? doc->xref->root : 0; }
IPDict* ipXRefGetTrailer(IPDoc* doc) { return doc && doc->xref ? doc->xref->trailer : nullptr; }

IPDict* ipXRefMakeTrailer(IPDoc* doc) {
  if (!doc || !doc->xref) return nullptr;
  if (!doc->xref->trailer) doc->xref->trailer = ipDictCreate(doc);
  return doc->xref->trailer;
}
uint32_t ipXRefGetFirstObj(IPDoc* doc) { return doc && doc->xref ? doc->xref->firstObj : 0; }

void ipXRefSetEncryptRef(IPDoc* doc, uint32_t ref) {
  if (doc && doc->xref) doc->xref->encrypt = ref;
}

uint32_t ipXRefGetEncryptRef(IPDoc* doc) { return doc && doc->xref ? doc->xref->encrypt : 0; }

uint32_t ipXRefGetInfoRef(IPDoc* doc) {
  if (!doc || !doc->xref) return 0;
  IPXRef* t = doc->xref;
  if (!t->info && t->directInfo.type == IP_DICT && t->directInfo.u.dict && t->directInfo.u.dict->doc == doc) {
    IPDict* d = ipDocAddDictObj(doc, t->directInfo.u.dict);
    if (d) t->info = ipDictGetRef(d);
  }
  return t->info;
}

uint32_t ipXRefNewInfo(IPDoc* doc) {
  if (!doc || !doc->xref) return 0;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d) return 0;
  doc->xref->info = ipDictGetRef(d);
  return doc->xref->info;
}

int ipXRefCreate(IPDoc* doc) {
  if (!doc) return 0;
  IPXRef* t = newTable(doc, 500);
  if (!t) return currentCode(KVO_ERR_MEMORY);
  t->owner = doc;
  doc->xref = t;
  return 0;
}

void ipXRefSetRootInfo(IPDoc* doc, uint32_t root, uint32_t info) {
  if (!doc || !doc->xref) return;
  doc->xref->root = root;
  doc->xref->info = info;
}

int ipXRefGrow(IPDoc* doc, IPXRef* table) {
  if (!doc || !table) return 0;
  return growTo(doc, table, static_cast<int64_t>(table->capacity) * 2);
}

// ==== imports ====

IPXRefImport* ipXRefImportMap(IPDoc* doc, const char* docId) {
  if (!doc || !doc->xref || !docId) return nullptr;
  for (IPXRefImport* m = doc->xref->imports; m; m = m->next)
    if (strncmp(m->docId, docId, IP_XREF_UID_LENGTH) == 0) return m;
  return nullptr;
}

namespace {

// The source reference (at 0) or the new one (at 4) of a map's pair.
uint32_t importField(const IPXRefImport* map, int32_t pos, int at) {
  uint32_t v;
  memcpy(&v, map->pairs->data + 8 * static_cast<size_t>(pos) + at, 4);
  return v;
}

auto importKey(const IPXRefImport* map) {
  return [map](int32_t pos) { return importField(map, pos, 0); };
}

}  // namespace

uint32_t ipXRefImportLookup(const IPXRefImport* map, uint32_t sourceRef) {
  if (!map || !map->pairs) return 0;
  uint32_t bytes = kvoBufferGetLength(map->pairs);
  if (bytes != static_cast<uint32_t>(map->count) * 8) return 0;
  if (map->index.size) {
    int32_t at = ipPosIndexFind(&map->index, sourceRef, importKey(map));
    return at >= 0 ? importField(map, at, 4) : 0;
  }
  for (int32_t i = 0; i < map->count; i++)
    if (importField(map, i, 0) == sourceRef) return importField(map, i, 4);
  return 0;
}

int ipXRefAddImport(IPDoc* doc, uint32_t newRef, IPDoc* source, uint32_t sourceRef) {
  // A pair to reference 0 would read as no pair and shadow a later real one.
  if (!doc || !doc->xref || !source || !newRef) return 0;
  IPXRefImport* m = ipXRefImportMap(doc, source->randomId);
  if (!m) {
    m = static_cast<IPXRefImport*>(kvoCalloc(sizeof(IPXRefImport), "XRefImports"));
    if (!m) return currentCode(KVO_ERR_MEMORY);
    m->pairs = kvoBufferCreateX();
    if (!m->pairs) {
      free(m);
      return currentCode(KVO_ERR_MEMORY);
    }
    snprintf(m->docId, sizeof m->docId, "%.19s", source->randomId);
    m->next = doc->xref->imports;
    doc->xref->imports = m;
  }
  if (ipXRefImportLookup(m, sourceRef)) return 0;
  uint8_t pair[8];
  memcpy(pair, &sourceRef, 4);
  memcpy(pair + 4, &newRef, 4);
  if (int rc = kvoBufferAppend(m->pairs, pair, sizeof pair)) return rc;
  m->count++;
  ipPosIndexAppend(&m->index, m->count, importKey(m));  // without memory: the pairs are searched
  return 0;
}

uint32_t ipXRefMapImport(IPDoc* doc, IPDoc* source, uint32_t sourceRef) {
  if (!doc || !source) return 0;
  if (doc == source) return sourceRef;
  if (uint32_t r = ipXRefImportLookup(ipXRefImportMap(doc, source->randomId), sourceRef)) return r;
  IPObj* v = ipDocGetObj(source, sourceRef);
  IPDict* d = nullptr;
  if (v && v->type == IP_DICT) d = v->u.dict;
  if (v && v->type == IP_STREAM) d = ipStreamGetDict(v->u.stream);
  char uid[64];
  if (!d || !ipDictGetUID(uid, sizeof uid, d)) return 0;
  uint32_t found = ipXRefFindUid(doc, uid);
  if (!found) return 0;
  if (ipXRefAddImport(doc, found, source, sourceRef) != 0) return 0;
  return found;
}

void ipXRefFreeImports(IPDoc* doc) {
  if (!doc || !doc->xref) return;
  IPXRef* t = doc->xref;
  IPXRefImport* m = t->imports;
  while (m) {
    IPXRefImport* next = m->next;
    kvoBufferFree(m->pairs);
    ipPosIndexFree(&m->index);
    free(m);
    m = next;
  }
  t->imports = nullptr;
  freeCache(t);
  free(t->present);
  t->present = nullptr;
  t->presentBits = 0;
  ipPosIndexFree(&t->lookup);
}
