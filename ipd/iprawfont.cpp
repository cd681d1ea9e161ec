// Raw fonts made from font file bytes: the format is sniffed from the first bytes, a
// collection's face is found through its checked directory, and the program is read by the
// TrueType, CFF or Type 1 reader. The raw font keeps its own copy of the bytes.
#include "ipd/iprawfont.h"

#include "ipd/ipfontpdfa.h"
#include "ipd/ipunifont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontembed.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipstring.h"
#include "ipd/iptype3.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontbytes.h"
#include "ipd/ipfstream.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"

// Each test reads at most the first four bytes, so shorter or null data is unknown before any test
// runs. The sfnt and collection tags are compared as whole words. The bare CFF test is the loosest
// and comes last; it ignores the second byte, so 1, 0, 4, 2 counts as CFF.
IPFontFileFormat ipFontFileFormat(const uint8_t* data, size_t length) {
  if (!data || length < 4) return IP_FONTFILE_UNKNOWN;
  if (!memcmp(data, "ttcf", 4)) return IP_FONTFILE_COLLECTION;
  if (!memcmp(data, "OTTO", 4)) return IP_FONTFILE_OPENTYPE;
  if (!memcmp(data, "\0\1\0\0", 4) || !memcmp(data, "true", 4)) return IP_FONTFILE_TRUETYPE;
  if (data[0] == 0x80 && data[1] == 0x01) return IP_FONTFILE_TYPE1;
  if (data[0] == '%' && data[1] == '!') return IP_FONTFILE_TYPE1;
  // CFF header: major version 1, header size at least 4, offset size 1 to 4.
  if (data[0] == 1 && data[2] >= 4 && data[3] >= 1 && data[3] <= 4) return IP_FONTFILE_CFF;
  return IP_FONTFILE_UNKNOWN;
}

// Data that is no collection, unknown formats included, counts as one face. The answer is an upper
// limit for face indexes and does not say that each face can be read.
int32_t ipFontCollectionFaceCount(const uint8_t* data, size_t length) {
  if (ipFontFileFormat(data, length) != IP_FONTFILE_COLLECTION) return 1;
  IPByteView v{data, length};
  // The count sits at byte 8, after the tag and the version. When the bytes end before it, the
  // view sets its bad flag and the answer is 0.
  uint32_t n = v.u32(8);
  if (v.bad) return 0;
  // The claimed count is cut to the number of 4-byte face offsets that fit after the 12-byte
  // header. With 32 bytes, (32 - 12) / 4 = 5, so a claim of 1000 gives 5. The bad check above has
  // already ruled out a length below 12, which would make the subtraction wrap.
  return static_cast<int32_t>(n > (length - 12) / 4 ? (length - 12) / 4 : n);
}

// Releases what the raw font owns: the tables, the program record, the bytes and the struct. The
// source stream, charProcs and programDict are borrowed and left alone. It does not unlink the
// font from a document's list or a stream's cache; ipDocDropRawFont does that.
void ipRawFontFree(RawFontStruct* raw) {
  if (!raw) return;
  ipRawFontFreeTables(&raw->tt);
  ipFontProgramFree(raw->program);
  free(raw->data);
  free(raw);
}

// The format is sniffed before copying, so unreadable data costs no allocation. The caller keeps
// its own buffer; the copy goes to ipRawFontTakeBytes, which frees it if loading fails.
RawFontStruct* ipRawFontLoadBytes(const uint8_t* data, size_t length, int32_t face, const char* wantedName) {
  if (ipFontFileFormat(data, length) == IP_FONTFILE_UNKNOWN) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  uint8_t* copy = static_cast<uint8_t*>(kvoMalloc(length, "loadFontToBuffer"));
  if (!copy) return nullptr;
  memcpy(copy, data, length);
  return ipRawFontTakeBytes(copy, length, face, wantedName);
}

// The bytes belong to this function from the call on. Until they are stored in raw->data, each
// early return must free them itself; after that ipRawFontFree does it, and freeing them
// separately would release them twice.
RawFontStruct* ipRawFontTakeBytes(uint8_t* data, size_t length, int32_t face, const char* wantedName) {
  IPFontFileFormat format = ipFontFileFormat(data, length);
  if (format == IP_FONTFILE_UNKNOWN) {
    free(data);
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  RawFontStruct* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "truetype rawFont"));
  if (!raw) {
    free(data);
    return nullptr;
  }
  raw->data = data;
  raw->length = length;
  // Programs count as filled by default, since the struct starts zeroed and 0 means stroked.
  raw->filled = 1;
  int rc = 0;
  if (format == IP_FONTFILE_TYPE1) {
    rc = ipType1LoadProgram(raw);
  } else if (format == IP_FONTFILE_CFF) {
    rc = ipType1cLoadRawFont(raw, 0, wantedName);
  } else if ((rc = ipTrueTypeRawFontLoad(raw, face)) == 0) {
    // CFF outlines: the program is the "CFF " table.
    const int64_t off = ipTTCSeekFace(data, length, face);
    IPByteView v{data, length};
    // 0x4F54544F is "OTTO" read as a big-endian number. The tag is read at the chosen face's own
    // directory, not at byte 0, because a collection starts with "ttcf" whichever outlines its
    // faces have.
    if (v.u32(static_cast<size_t>(off)) == 0x4F54544F) rc = ipType1cLoadRawFont(raw, static_cast<size_t>(off), wantedName);
  }
  if (rc) {
    ipRawFontFree(raw);
    return nullptr;
  }
  return raw;
}

// The length is set to 0 first and gets its real value just before a successful return, so a null
// result goes with length 0.
uint8_t* loadFontToBuffer(IPStream* stream, size_t* length) {
  *length = 0;
  if (!stream) return nullptr;
  if (ipStreamReset(stream) != 0) {
    IP_ERR(KVO_ERR_READ, "loadFontToBuffer");
    return nullptr;
  }
  size_t cap = 65536, n = 0;
  uint8_t* buf = static_cast<uint8_t*>(kvoMalloc(cap, "loadFontToBuffer"));
  while (buf) {
    // Keeps room for a full 65536-byte read after the bytes held so far. If the first read gives
    // 100 bytes, 65436 are left, so the block doubles to 131072 before the next read.
    if (cap - n < 65536) {
      size_t grown;
      if (!kvoSizeMul(cap, 2, &grown)) break;
      // The result goes into a separate pointer because a failed realloc leaves the old block
      // allocated. The break then reaches the common exit, which closes the feeds and frees that
      // block.
      uint8_t* more = static_cast<uint8_t*>(kvoRealloc(buf, grown, "loadFontToBuffer"));
      if (!more) break;
      buf = more, cap = grown;
    }
    int got = ipStreamRead(stream, buf + n, 65536);
    if (got <= 0) {
      ipStreamCloseFeeds(stream);
      if (n == 0) break;
      *length = n;
      // The block grew by doubling and keeps a whole read's room: a subset font of 20 kB sat
      // in 128 kB. A document's fonts stay loaded while it is open, so the rest is given back.
      if (cap > n) {
        // If shrinking fails the larger block is still valid and is returned as it is.
        if (auto* fitted = static_cast<uint8_t*>(realloc(buf, n))) buf = fitted;
      }
      return buf;
    }
    // Decode feeds may hand out short pieces before their end: read until nothing comes.
    n += static_cast<size_t>(got);
  }
  ipStreamCloseFeeds(stream);
  free(buf);
  return nullptr;
}

// The first key that holds a stream decides. If that stream cannot be read or its program fails,
// the result is null and the remaining keys are not tried.
RawFontStruct* ipRawFontLoadDescriptor(IPDict* descriptor, const char* wantedName) {
  if (!descriptor) return nullptr;
  static const char* const kKeys[3] = {"FontFile2", "FontFile3", "FontFile"};
  for (const char* key : kKeys) {
    IPObj* v = ipDictGet(descriptor, key, IP_STREAM);
    if (!v || v->type != IP_STREAM) continue;
    // Looking up an absent key may leave an error behind, so it is cleared before the read. An
    // error seen after this call then comes from reading or parsing the program.
    kvoClearError();
    size_t n;
    uint8_t* bytes = loadFontToBuffer(v->u.stream, &n);
    if (!bytes) return nullptr;
    return ipRawFontTakeBytes(bytes, n, 0, wantedName);
  }
  kvoClearError();
  return nullptr;
}

// ---- programs of a document's fonts ----

namespace {

// Looks a key up without leaving an error: a missing name, a missing entry or a reference that
// cannot be resolved all give null. One reference is followed. For a direct value the result
// points into the dictionary's own entry, so it is borrowed and must not be freed.
IPObj* probeKey(const IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  IPDictEntry* e = name ? ipDictFindEntry(dict, name) : nullptr;
  if (!e) return nullptr;
  IPObj* v = &e->value;
  if (v->type == IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v;
}

// This helper and the two after it treat a value of the wrong type as missing, so callers can
// chain them: a null dictionary gives null all the way down.
const char* nameOf(const IPDict* dict, const char* key) {
  IPObj* v = probeKey(dict, key);
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

IPDict* dictOf(const IPDict* dict, const char* key) {
  IPObj* v = probeKey(dict, key);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

IPStream* streamOf(const IPDict* dict, const char* key) {
  IPObj* v = probeKey(dict, key);
  return v && v->type == IP_STREAM ? v->u.stream : nullptr;
}

// The one descendant of a Type 0 dictionary (DescendantFonts of exactly one element).
IPDict* soleDescendant(const IPDict* fontDict) {
  IPObj* v = probeKey(fontDict, "DescendantFonts");
  if (!v || v->type != IP_ARRAY || ipArrayGetCount(v->u.array) != 1) return nullptr;
  IPObj* d = ipArrayGet(v->u.array, 0);
  if (d && d->type == IP_REF) {
    d = ipDocGetObj(fontDict->doc, d->u.ref);
    if (!d) kvoClearError();
  }
  return d && d->type == IP_DICT ? d->u.dict : nullptr;
}

// Every program of a document hangs in one list kept in a small record of the document.
struct DocPrograms {
  RawFontStruct* first;
  KVOChain* type1Arena;  // the Type 1 runs' dictionaries, arrays and strings
  IPDict* type1Fonts;    // the Type 1 font directory
};

// With make false a document that has no record yet gives null, so plain lookups do not allocate.
// With make true null means no document or no memory.
DocPrograms* docPrograms(IPDoc* doc, bool make) {
  if (!doc) return nullptr;
  if (!doc->rawFonts && make) doc->rawFonts = kvoCalloc(sizeof(DocPrograms), "DocPrograms");
  return static_cast<DocPrograms*>(doc->rawFonts);
}

}  // namespace

namespace {

// The program a cache entry of the stream's dictionary points at, or null.
RawFontStruct* cacheEntry(IPStream* stream, const char* key) {
  IPObj* v = stream ? probeKey(stream->dict, key) : nullptr;
  return v && v->type == IP_OPERATOR ? static_cast<RawFontStruct*>(v->u.ptr) : nullptr;
}

// The entry borrows the program and does not own it. Whoever frees the program must remove the
// entry first, or the stream keeps a dangling pointer.
void putCacheEntry(IPStream* stream, const char* key, RawFontStruct* raw) {
  IPObj name{}, v{};
  if (!ipObjSetName(key, &name)) return;
  v.type = IP_OPERATOR;
  v.u.ptr = raw;
  ipDictPut(stream->dict, ipObjGetName(&name), &v);
}

}  // namespace

RawFontStruct* ipRawFontCacheGet(IPStream* stream, IPDict* fontDict, bool cidUse) {
  if (!stream) return nullptr;
  // A CID-keyed dictionary announces 16 or 8 for programs read as TrueType (5) or CFF (3); a
  // caller without a dictionary takes any kind.
  RawFontStruct* first = cacheEntry(stream, "RawFont");
  // For example, a CIDFontType2 descendant announces 16 while its program was loaded as kind 5;
  // that pair matches, and so does 8 with 3. Without these pairs the first entry would be missed
  // and the same stream read again.
  const int want = fontDict ? ipFontDictGetRawType(fontDict) : 0;
  const bool kindMatches = first && (!fontDict || first->kind == want || (want == IP_RAW_CIDTRUETYPE && first->kind == IP_RAW_TRUETYPE) ||
                                     (want == IP_RAW_CIDCFF && first->kind == IP_RAW_TYPE1C));
  if (kindMatches && (first->cidUse != 0) == cidUse) return first;
  // The second entry is compared by use only, not by kind. It is reached when the first is absent,
  // has another kind or was read for the other use.
  RawFontStruct* second = cacheEntry(stream, "RawFont2");
  return second && (second->cidUse != 0) == cidUse ? second : nullptr;
}

void ipRawFontCacheSet(IPStream* stream, RawFontStruct* raw) {
  if (!stream || !stream->dict || !raw) return;
  // Once /RawFont is taken a further program goes under /RawFont2 and replaces whatever pointer
  // was there. The replaced program is not freed; a program the document adopted stays in its
  // list.
  putCacheEntry(stream, cacheEntry(stream, "RawFont") ? "RawFont2" : "RawFont", raw);
  kvoClearError();
}

void ipRawFontCacheClear(IPStream* stream) {
  if (!stream || !stream->dict) return;
  // Both entries go, whichever program the caller had in mind. A program that stays loaded is then
  // no longer found through the stream, and the next request reads the stream again.
  for (const char* key : {"RawFont", "RawFont2"}) {
    IPObj name{};
    if (ipObjSetName(key, &name)) ipDictRemove(stream->dict, ipObjGetName(&name));
  }
  kvoClearError();
}

void ipDocDropRawFont(IPDoc* doc, RawFontStruct* raw) {
  DocPrograms* list = docPrograms(doc, false);
  if (!raw) return;
  if (list) {
    // Walks the links themselves instead of the nodes, so the first program and a later one are
    // unlinked the same way. A program that is not in the list is still freed below.
    for (RawFontStruct** at = &list->first; *at; at = &(*at)->nextOfDoc) {
      if (*at == raw) {
        *at = raw->nextOfDoc;
        break;
      }
    }
  }
  // The cache entries must go before the program is freed, since they hold its address.
  if (raw->source) ipRawFontCacheClear(raw->source);
  ipRawFontFree(raw);
}

// Callers step from yMax through the following floats, so those fields must stay adjacent and in
// the same order in the TrueType record.
const float* ipRawFontGetBounds(const RawFontStruct* raw) { return raw ? &raw->tt.yMax : nullptr; }

// The arrays inside each glyph slot are freed before the slot array that holds their addresses.
// The record is zeroed at the end, so a second call finds only null pointers and does nothing.
void ipRawFontFreeTables(TrueTypeTables* tt) {
  if (!tt) return;
  for (int32_t s = 0; tt->slots && s < tt->slotCount; s++) {
    TTGlyphSlot* sl = &tt->slots[s];
    free(sl->xs), free(sl->ys), free(sl->onCurve), free(sl->contourEnd), free(sl->components);
  }
  free(tt->tables), free(tt->slots), free(tt->glyphOffsets), free(tt->glyphLengths);
  free(tt->loca), free(tt->locaCopy), free(tt->hMetrics), free(tt->glyphNames);
  free(tt->codeTable), free(tt->endCount), free(tt->idDelta), free(tt->startCount);
  free(tt->rangeAndGlyphs), free(tt->coveredCodes), free(tt->subHeaders), free(tt->glyphIndexArray);
  kvoChainFree(tt->nameStore);
  memset(tt, 0, sizeof *tt);
}


namespace {

// Strips every trailing ".1" of a program name.
void stripDotOne(char* name) {
  size_t n = strlen(name);
  while (n >= 2 && name[n - 2] == '.' && name[n - 1] == '1') name[n -= 2] = 0;
}

}  // namespace

// All three keys of the font's own descriptor are tried before the descendant's. A Type 0 font
// normally has its descriptor on the descendant, so the second round is the one that finds its
// program.
IPStream* ipFontProgramStream(IPDoc* doc, IPDict* fontDict) {
  (void)doc;
  static const char* const kKeys[3] = {"FontFile2", "FontFile3", "FontFile"};
  IPDict* fd = dictOf(fontDict, "FontDescriptor");
  for (const char* key : kKeys)
    if (IPStream* s = streamOf(fd, key)) return s;
  IPDict* desc = soleDescendant(fontDict);
  IPDict* dfd = dictOf(desc, "FontDescriptor");
  for (const char* key : kKeys)
    if (IPStream* s = streamOf(dfd, key)) return s;
  return nullptr;
}

// Works from dictionary entries alone, so the answer can differ from the kind the loaded bytes
// turn out to have. ipRawFontCacheGet compares it with the kinds of cached programs.
int ipFontDictGetRawType(IPDict* fontDict) {
  if (!fontDict) return 0;
  IPDict* fd = dictOf(fontDict, "FontDescriptor");
  const char* own = nameOf(fontDict, "Subtype");
  const char* candidate = own;
  bool hasFile = false;
  IPStream* ff3 = streamOf(fd, "FontFile3");
  const char* ff3Sub = ff3 ? nameOf(ff3->dict, "Subtype") : nullptr;
  // The FontFile3 subtype outranks the font's own, except for a TrueType font. A Type1 font with a
  // Type1C file announces 3, while a TrueType font with the same file still announces 5.
  if (ff3Sub && !(own && strcmp(own, "TrueType") == 0)) candidate = ff3Sub;
  if (!ff3) hasFile = streamOf(fd, "FontFile2") || streamOf(fd, "FontFile");
  // Without a BaseFont only glyph procedures can identify the font, so it is Type 3 or unknown
  // whatever its Subtype says.
  if (!probeKey(fontDict, "BaseFont")) return probeKey(fontDict, "CharProcs") ? IP_RAW_TYPE3 : 0;
  if (!candidate) return 0;
  if (strcmp(candidate, "Type0") == 0) {
    const char* d = nameOf(soleDescendant(fontDict), "Subtype");
    if (d && strcmp(d, "CIDFontType0") == 0) return IP_RAW_CIDCFF;
    if (d && strcmp(d, "CIDFontType2") == 0) return IP_RAW_CIDTRUETYPE;
    return 0;
  }
  if (strcmp(candidate, "CIDFontType2") == 0) return IP_RAW_CIDTRUETYPE;
  if (strcmp(candidate, "Type1") == 0 || strcmp(candidate, "MMType1") == 0) return IP_RAW_TYPE1;
  // An unrecognised subtype with a FontFile2 or FontFile counts as TrueType. This test follows the
  // Type 1 test, so a Type1 font with a FontFile still announces 2.
  if (strcmp(candidate, "TrueType") == 0 || hasFile) return IP_RAW_TRUETYPE;
  if (strcmp(candidate, "Type1C") == 0) return IP_RAW_TYPE1C;
  return 0;
}

// Adding a program twice would corrupt the list: if it were already first, its link would point at
// itself and every walk would run forever. The list is therefore searched before linking.
void ipDocAdoptRawFont(IPDoc* doc, RawFontStruct* raw) {
  DocPrograms* list = docPrograms(doc, true);
  if (!list || !raw) return;
  for (RawFontStruct* r = list->first; r; r = r->nextOfDoc)
    if (r == raw) return;
  raw->nextOfDoc = list->first;
  list->first = raw;
}

// The order matters. The fonts' FreeType faces go first because they are made from the program
// bytes, and the fonts' pointers are cleared with them. The programs follow, and the arena their
// dictionaries live in comes last.
void ipDocFreeRawFonts(IPDoc* doc) {
  if (!doc) return;
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f; f = f->next) {
    if (f->ftFace) ipFTDoneFace(f->ftFace);
    f->ftFace = nullptr;
    f->rawFont = nullptr;
  }
  ipDocFreeBuiltinFonts(doc);
  ipDocFreeOpenTypeFontList(doc);
  ipDocFreeUniFont(doc);
  DocPrograms* list = docPrograms(doc, false);
  if (!list) return;
  for (RawFontStruct* r = list->first; r;) {
    // The link is saved first because the free releases the struct that holds it.
    RawFontStruct* next = r->nextOfDoc;
    ipRawFontFree(r);
    r = next;
  }
  kvoChainFree(list->type1Arena);
  free(list);
  doc->rawFonts = nullptr;
}

// ---- Type 1 programs run by the interpreter ----

namespace {

// Compares addresses only and never reads through raw, so it can be asked about a pointer whose
// program may already be freed.
bool inDocList(const DocPrograms* list, const RawFontStruct* raw) {
  for (const RawFontStruct* r = list ? list->first : nullptr; r; r = r->nextOfDoc)
    if (r == raw) return true;
  return false;
}

IPObj* directoryEntry(const DocPrograms* list, const char* key) {
  if (!list || !list->type1Fonts || !key) return nullptr;
  IPName* name = ipNameFind(key);
  IPDictEntry* e = name ? ipDictFindEntry(list->type1Fonts, name) : nullptr;
  return e ? &e->value : nullptr;
}

const char* typeWord(const IPObj* v) {
  if (!v) return "(missing)";
  switch (v->type) {
    case IP_NULL: return "null";
    case IP_NAME: return "name";
    case IP_STRING: return "string";
    case IP_INT: return "integer";
    case IP_REAL: return "real";
    case IP_ARRAY: return "array";
    case IP_PROC: return "procedure";
    default: return "object";
  }
}

}  // namespace

// The directory and the defined font live in the document's arena, so they outlast the parse
// context, which is freed before returning. The stream reads the caller's bytes in place, so they
// must stay valid and unchanged during the run.
int ipType1RunProgram(IPDoc* doc, const uint8_t* bytes, size_t length, int64_t length2, const char* key) {
  DocPrograms* list = docPrograms(doc, true);
  if (!list || !bytes || !key) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INVALID_ARG;
  if (!list->type1Arena) {
    list->type1Arena = kvoChainCreate(65536);
    if (!list->type1Arena) return KVO_ERR_MEMORY;
    list->type1Fonts = ipDictCreateInPool(doc, list->type1Arena);
    if (!list->type1Fonts) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  size_t skip = 0;
  while (skip < length && bytes[skip] != '%') skip++;
  // Data without any "%" has no program start and is refused. The rest must also fit in 31 bits,
  // because it is handed to the interpreter as one string.
  if (skip == length || length - skip > 0x7FFFFFFFu) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return KVO_ERR_PARSE;
  }
  IPParseContext* ctx = ipParseContextCreate(doc, nullptr, list->type1Arena);
  IPSTRING text{0, static_cast<uint32_t>(length - skip), const_cast<uint8_t*>(bytes + skip)};
  IPStream* stream = ctx ? ipStreamOverString(&text) : nullptr;
  IPDict* streamDict = stream ? ipDictCreateInPool(doc, list->type1Arena) : nullptr;
  int rc = streamDict ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  if (!rc) {
    IPObj v;
    v.type = IP_INT;
    // The 64-bit length is clamped to what an integer object holds: -5 becomes 0 and anything
    // above 0x7FFFFFFF becomes 0x7FFFFFFF.
    v.u.i = static_cast<int32_t>(length2 < 0 ? 0 : (length2 > 0x7FFFFFFF ? 0x7FFFFFFF : length2));
    rc = ipDictPut(streamDict, ipNameFromStr("Length2"), &v);
  }
  if (!rc) {
    stream->dict = streamDict;
    rc = ipParseContextDictPush(ctx, list->type1Fonts);
  }
  if (!rc) {
    // Both fields are cleared before the run, so a dictionary found afterwards can only come from
    // this program.
    ctx->lastFontName = nullptr;
    ctx->lastFontDict = nullptr;
    rc = ipInterpretFeed(ctx, stream, 0);
  }
  if (!rc && !ctx->lastFontDict) {
    IP_ERRF(KVO_ERR_TYPE_CHECK, "No font defined by '%s'", key);
    rc = KVO_ERR_TYPE_CHECK;
  }
  if (!rc) {
    IPObj v;
    IPName* name = ipNameFromStr(key);
    // The font is filed under the caller's key, not only under the name the program gave it. Two
    // embedded files that define the same font name therefore stay apart.
    rc = name ? ipDictPut(list->type1Fonts, name, ipObjSetDict(ctx->lastFontDict, &v))
              : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_LIMIT);
  }
  if (stream) ipStreamFreeOverString(stream);
  ipParseContextFree(ctx);
  return rc;
}

// Needs an earlier ipType1RunProgram for the same key. The new raw font belongs to the document's
// list, so the caller must not free it directly.
RawFontStruct* ipType1FontFromProgram(IPDoc* doc, const char* key) {
  DocPrograms* list = docPrograms(doc, false);
  IPObj* v = directoryEntry(list, key);
  if (!v || v->type != IP_DICT || !v->u.dict) {
    IP_ERRF(KVO_ERR_TYPE_CHECK, "Expected Dictionary for /'%s' %s", key ? key : "", typeWord(v));
    return nullptr;
  }
  IPDict* fontDict = v->u.dict;
  IPName* slot = ipNameFromStr("RawFontStruct");
  if (IPDictEntry* made = slot ? ipDictFindEntry(fontDict, slot) : nullptr) {
    auto* raw = static_cast<RawFontStruct*>(made->value.u.ptr);
    // The dictionary may still hold the address of a program that was dropped since. It is reused
    // only if it is still in the document's list; otherwise a new one is built and the entry
    // overwritten.
    if (made->value.type == IP_NULL && inDocList(list, raw)) return raw;
  }
  auto* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "Raw font"));
  if (!raw) return nullptr;
  raw->filled = 1;
  raw->uniqueID = -1;
  if (IPDictEntry* id = ipNameFind("UniqueID") ? ipDictFindEntry(fontDict, ipNameFind("UniqueID")) : nullptr)
    if (id->value.type == IP_INT) raw->uniqueID = id->value.u.i;
  if (ipType1ProgramFromDict(raw, fontDict) != 0) {
    ipRawFontFree(raw);
    return nullptr;
  }
  raw->programDict = fontDict;
  IPObj mark;
  // The pointer is stored in an object typed null, and the check above accepts it back only with
  // that type.
  mark.type = IP_NULL;
  mark.u.ptr = raw;
  if (!slot || ipDictPut(fontDict, slot, &mark) != 0) {
    ipRawFontFree(raw);
    return nullptr;
  }
  // Adoption comes last, after the steps that can fail. Before this point an error path may free
  // the raw font directly; afterwards the list holds it too.
  ipDocAdoptRawFont(doc, raw);
  return raw;
}

RawFontStruct* ipType1LoadFontFile(IPDoc* doc, IPDict* descriptor) {
  IPName* ff = descriptor ? ipNameFind("FontFile") : nullptr;
  IPDictEntry* e = ff ? ipDictFindEntry(descriptor, ff) : nullptr;
  IPStream* stream = streamOf(descriptor, "FontFile");
  if (!e || !stream) return nullptr;
  char key[64];
  // The key comes from the reference itself, so object 12 of generation 0 gives "12 0 R". Fonts
  // whose descriptors name the same stream therefore share one run.
  if (e->value.type == IP_REF)
    snprintf(key, sizeof key, "%u %u R", e->value.u.ref >> IP_GEN_BITS, e->value.u.ref & IP_GEN_MASK);
  else
    snprintf(key, sizeof key, "%p", static_cast<void*>(stream));  // a direct stream: keyed by its record
  DocPrograms* list = docPrograms(doc, false);
  if (IPObj* known = directoryEntry(list, key)) {
    (void)known;
    // The program has already been run, so neither the stream is read nor the interpreter started
    // again. An entry that is no dictionary gives null with the type error.
    return ipType1FontFromProgram(doc, key);
  }
  size_t n = 0;
  uint8_t* bytes = loadFontToBuffer(stream, &n);
  if (!bytes) return nullptr;
  IPObj* length2 = probeKey(stream->dict, "Length2");
  const int64_t cipher = length2 && length2->type == IP_INT ? length2->u.i : -1;
  RawFontStruct* raw = nullptr;
  // The interpreter needs the length of the encrypted section. Without a positive Length2 nothing
  // is run and the missing key is reported; a failed run keeps its own error.
  if (cipher > 0 && ipType1RunProgram(doc, bytes, n, cipher, key) == 0) raw = ipType1FontFromProgram(doc, key);
  else if (cipher <= 0) IP_ERR(KVO_ERR_MISSING_KEY, "Length2 missing for 'eexec'");
  if (!raw) {
    free(bytes);
    return nullptr;
  }
  // The bytes get exactly one owner: the raw font takes them if it has none, otherwise they are
  // freed here.
  if (!raw->data) {
    raw->data = bytes;
    raw->length = n;
  } else {
    free(bytes);
  }
  raw->source = stream;
  return raw;
}

// A null font gives -1 here but 0 from ipRawFontGetUniqueID, where -1 already means a program
// without an ID.
int32_t ipRawFontGetKind(const RawFontStruct* raw) { return raw ? raw->kind : -1; }
int32_t ipRawFontGetUniqueID(const RawFontStruct* raw) { return raw ? raw->uniqueID : 0; }
int ipRawFontIsBuiltIn(const RawFontStruct* raw) { return raw ? raw->builtIn : 0; }
int ipRawFontIsSubstitute(const RawFontStruct* raw) { return raw ? raw->substitute : 0; }

// A matching cached program is returned before the stream is touched. A new one is owned by the
// document's list, while the stream's cache only points at it, so callers must not free either.
// The bytes need no cleanup here, since ipRawFontTakeBytes frees them on failure.
RawFontStruct* ipDocLoadProgram(IPDoc* doc, IPStream* stream, IPDict* fontDict, const char* name, bool cidUse) {
  if (RawFontStruct* shared = ipRawFontCacheGet(stream, fontDict, cidUse)) return shared;
  size_t n = 0;
  uint8_t* bytes = loadFontToBuffer(stream, &n);
  if (!bytes) return nullptr;
  RawFontStruct* raw = ipRawFontTakeBytes(bytes, n, 0, name);
  if (!raw) return nullptr;
  raw->source = stream;
  raw->uniqueID = -1;
  // Set before the program is cached, because lookups compare it to keep CID-keyed and simple
  // readings apart.
  raw->cidUse = cidUse ? 1 : 0;
  ipDocAdoptRawFont(doc, raw);
  ipRawFontCacheSet(stream, raw);
  return raw;
}

namespace {

// Whether the font engine opens the program (a face can be made from it). Programs it does not
// draw from (Type 3, the own Unicode font) pass.
bool programOpens(IPFont* font, RawFontStruct* raw) {
  if (raw->kind == IP_RAW_TYPE3 || raw->kind == IP_RAW_UNIFONT || !raw->data) return true;
  RawFontStruct* before = font->rawFont;
  // The engine makes a face from the program the font currently has, so the candidate is put in
  // place for the test and the former one restored whatever the result. Errors from the attempt
  // are cleared; the return value alone tells the outcome.
  font->rawFont = raw;
  const bool opens = ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font) != nullptr;
  font->rawFont = before;
  kvoClearError();
  return opens;
}

// The embedded program of a descriptor, read once per stream and kept by the document.
RawFontStruct* loadEmbedded(IPDoc* doc, IPDict* fontDict, IPDict* descriptor, const char* name) {
  if (!descriptor) return nullptr;
  IPStream* stream = nullptr;
  static const char* const kKeys[3] = {"FontFile2", "FontFile3", "FontFile"};
  for (const char* key : kKeys)
    if ((stream = streamOf(descriptor, key))) break;
  if (!stream) return nullptr;
  kvoClearError();
  return ipDocLoadProgram(doc, stream, fontDict, name, false);
}

}  // namespace

// Tries the stream's cache first, then picks a loader by subtype, and finally caches a program
// that came from the font's own stream. The result is also stored in font->rawFont and is owned
// elsewhere, so callers must not free it.
RawFontStruct* ipFontLoadRawFont(IPFont* font, const char* resourceFolder) {
  if (!font || !font->fontDict || (font->kind & IP_FONT_UNICODE)) return nullptr;
  IPDict* dict = font->fontDict;
  IPDoc* doc = dict->doc;
  if (RawFontStruct* cached = ipRawFontCacheGet(ipFontProgramStream(doc, dict), dict, (font->kind & IP_FONT_CID_MASK) != 0)) {
    // A cached program is opened again for this font before use. If that fails the code goes on to
    // the normal path, which marks this font as damaged too and looks for a substitute.
    if (cached->substitute || programOpens(font, cached)) {
      font->rawFont = cached;
      return cached;
    }
    // Damaged (below): another font of the same program found it so.
  }
  IPDict* fd = dictOf(dict, "FontDescriptor");
  const char* own = nameOf(dict, "Subtype");
  const char* subtype = own;
  IPStream* ff3 = streamOf(fd, "FontFile3");
  const char* ff3Sub = ff3 ? nameOf(ff3->dict, "Subtype") : nullptr;
  // A TrueType font keeps its own subtype whatever FontFile3 says, the same preference as in
  // ipFontDictGetRawType.
  if (ff3Sub) subtype = own && strcmp(own, "TrueType") == 0 ? "TrueType" : ff3Sub;
  if (!subtype) return nullptr;
  // "OpenType" names a container that can hold either kind of outline, so the font's own subtype
  // chooses the path.
  if (strcmp(subtype, "OpenType") == 0) subtype = own ? own : "TrueType";
  // A BaseFont written as a string becomes a name.
  IPObj* base = probeKey(dict, "BaseFont");
  if (base && base->type == IP_STRING) {
    char* text = ipString2char(base->u.string);
    if (text) {
      IPObj v;
      ipObjSetName(text, &v);
      ipDictPut(dict, ipObjGetName(&v), &v);
      free(text);
      base = probeKey(dict, "BaseFont");
    }
  }
  char name[256] = "";
  RawFontStruct* raw = nullptr;
  if (base && base->type == IP_NAME) {
    snprintf(name, sizeof name, "%s", ipNameGetStr(base->u.name));
  } else if (probeKey(dict, "CharProcs")) {
    // A font without a usable BaseFont but with glyph procedures is treated as Type 3 whatever its
    // Subtype says. If that fails, its Name entry serves as the name for the later search.
    raw = ipType3CreateRawFont(doc, font, dictOf(dict, "CharProcs"));
    if (raw) {
      font->rawFont = raw;
      return raw;
    }
    const char* n = nameOf(dict, "Name");
    if (!n) return nullptr;
    snprintf(name, sizeof name, "%s", n);
  } else {
    return nullptr;
  }
  // Done before any loader sees the name, because the name both selects a font inside a multi-font
  // CFF and drives the search for a substitute.
  stripDotOne(name);
  const bool hasFF2 = streamOf(fd, "FontFile2") != nullptr;
  if (strcmp(subtype, "Type0") == 0 || strcmp(subtype, "CIDFontType0C") == 0 ||
      strcmp(subtype, "CIDFontType0") == 0) {
    raw = ipType0FontLoadRawFont(doc, font, name, resourceFolder);
  } else if (strcmp(subtype, "CIDFontType2") == 0) {
    raw = ipType0FontLoadRawFont(doc, font, name, resourceFolder);
  } else if (strcmp(subtype, "Type3") == 0) {
    raw = ipType3CreateRawFont(doc, font, dictOf(dict, "CharProcs"));
  } else {
    // Type 1 (and MMType1), Type1C, TrueType and anything else with a program: the embedded
    // program whatever its format, else a substitute from the machine. A Type 1 FontFile is
    // run by the interpreter; when that fails the engine's own Type 1 reader reads it.
    const bool type1 = strcmp(subtype, "Type1") == 0 || strcmp(subtype, "MMType1") == 0;
    if (type1 && !hasFF2 && !ff3 && streamOf(fd, "FontFile")) {
      raw = ipType1LoadFontFile(doc, fd);
      // The failed run's error is dropped because loadEmbedded gets a second try at the same
      // stream with another reader.
      if (!raw) kvoClearError();
    }
    if (!raw) raw = loadEmbedded(doc, dict, fd, name);
    if (raw && !programOpens(font, raw)) {
      // A damaged program (its tables or header unreadable) draws nothing: the font is drawn
      // as one without a program, and marked so that the damage can be reported.
      font->damagedProgram = 1;
      IP_TRACE("damaged font program of %s: drawn with a substitute", name);
      // Only the local pointer is dropped. An embedded program stays owned by the document, so it
      // must not be freed here.
      raw = nullptr;
    }
    // An embedded program that could not be read at all is damaged too.
    if (!raw && (hasFF2 || ff3 || streamOf(fd, "FontFile"))) font->damagedProgram = 1;
    if (!raw) {
      kvoClearError();
      // The descriptor is passed for Type 1 fonts always and for TrueType fonts only without a
      // FontFile2. Other subtypes are substituted by name alone.
      const bool passDescriptor = strcmp(subtype, "TrueType") == 0 ? !hasFF2 : strcmp(subtype, "Type1") == 0 ||
                                                                                  strcmp(subtype, "MMType1") == 0;
      raw = ipFontLoadSubstitute(doc, font, name, passDescriptor ? fd : nullptr, resourceFolder);
    }
  }
  font->rawFont = raw;
  // A program read from the font's own stream is kept on that stream for the fonts sharing it.
  if (raw && raw->source && raw->source == ipFontProgramStream(doc, dict)) {
    const bool cid = (font->kind & IP_FONT_CID_MASK) != 0;
    if (ipRawFontCacheGet(raw->source, dict, cid) != raw) ipRawFontCacheSet(raw->source, raw);
  }
  return raw;
}

void ipSetNoFontPrograms(int on) {
  // Without a global record the setting is dropped, and ipGetNoFontPrograms then reports 0. Any
  // nonzero value is stored as 1.
  if (IPGlobal* g = ipGetGlobal()) g->noFontPrograms = on ? 1 : 0;
}

int ipGetNoFontPrograms(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? g->noFontPrograms : 0;
}

IPStream* ipDocStreamFromBytes(IPDoc* doc, const void* data, size_t length, const char* caller) {
  if (!doc) return nullptr;
  char path[1024];
  if (kvoTmpName(path, sizeof path) != 0) return nullptr;
  FILE* f = fopen(path, "wb");
  if (!f) {
    IP_ERRF(5, "'%s'", path);
    return nullptr;
  }
  // A zero length skips the write, so data may be null then and the file is simply empty.
  const bool ok = length == 0 || fwrite(data, 1, length, f) == length;
  // fclose stands first so that the file is closed even after a short write. Its result counts as
  // well, because buffered bytes may reach the disk only at this point and a full disk would show
  // up here.
  if (fclose(f) != 0 || !ok) {
    kvoUnlink(path);
    IP_ERRF(11, "'%s'", path);
    return nullptr;
  }
  IPStream* s = _compressFile(doc, path, nullptr, caller);
  if (!s) {
    kvoUnlink(path);
    return nullptr;
  }
  // The new stream holds only its encoded data: put its decoder on top so that the engine can
  // read it back (a font embedded now is drawn now, before any save).
  IPFeed* head = ipStreamGetFeed(s);
  // A head feed that already has a base is left alone, since adding the decoder to it again would
  // decode the data twice.
  if (head && !head->base) {
    if (IPObj* filter = ipStreamGetFilter(doc, s))
      if (int rc = ipStreamApplyFilters(s, filter)) {
        ipStreamFreeFeedsTo(s, head);
        IP_ERR(rc, "ipDocStreamFromBytes");
        return nullptr;
      }
  }
  return s;
}
