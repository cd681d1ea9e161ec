// Annotations (see ipannot.h).
#include "ipd/ipannot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipgstate.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ipxref.h"

namespace {

// A scale nearer to zero than this counts as unset and is replaced by 1, opacities nearer to each
// other than this count as equal, and a hit test allows this much slack around an object's box.
constexpr float kEps = 0.0005f;
// Most characters a title is written with.
constexpr size_t kTitleMax = 511;

// Records the error and hands back the same code, so a caller can refuse bad arguments in one
// return statement.
int notAnnot(const char* what) {
  IP_ERR(KVO_ERR_TYPE_CHECK, what);
  return KVO_ERR_TYPE_CHECK;
}

IPDoc* docOf(IPDict* d) { return d ? d->doc : nullptr; }

// A text string value as new 16-bit text: FE FF big-endian, FF FE little-endian, else a byte
// a unit (the whole string, zero bytes included as far as they go).
char16_t* textOfValue(const IPObj* v, const char* tag) {
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  const IPSTRING* s = v->u.string;
  const uint8_t* b = s->bytes;
  uint32_t n = s->length;
  std::u16string out;
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    // The bound i + 1 < n drops an odd last byte: FE FF 00 41 00 gives the single unit 0041.
    for (uint32_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(b[i] << 8 | b[i + 1]));
  } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    for (uint32_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(b[i + 1] << 8 | b[i]));
  } else {
    for (uint32_t i = 0; i < n; i++) out.push_back(b[i]);
  }
  // One unit more than the text holds, for the closing zero. Zero units inside the text are copied
  // too, so a reader that stops at the first zero sees a shorter text.
  auto* r = static_cast<char16_t*>(kvoMalloc((out.size() + 1) * sizeof(char16_t), tag));
  if (!r) return nullptr;
  memcpy(r, out.data(), out.size() * sizeof(char16_t));
  r[out.size()] = 0;
  return r;
}

// A missing key and a value that is not a string both give null with the error cleared, so an
// absent entry does not look like a failure to the caller. The text returned is a new block that
// the caller frees.
char16_t* textEntry(IPDict* annot, const char* key, const char* tag = "parseTextAnnot") {
  IPObj* v = annot ? ipdm::probeQuiet(annot, key) : nullptr;
  char16_t* out = textOfValue(v, tag);
  if (!out) kvoClearError();
  return out;
}

// A string value's bytes as a new C text (caller frees), or null.
char* bytesOf(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  return ipString2char(v->u.string);
}

std::string utf8Of(const char16_t* t) {
  if (!t) return std::string();
  char* u = istrtoUTF8Alloc(t);
  std::string s = u ? u : "";
  free(u);
  return s;
}

IPDict* actionOf(IPDict* annot) { return annot ? ipdm::probeQuietDict(annot, "A") : nullptr; }

int putRectArray(IPDoc* doc, IPDict* d, const char* key, const KVORect& r) {
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return ipdm::errOr(4);
  IPObj v;
  // PDF order: the lower left corner, then the upper right one. The numbers are named one by one
  // here, so the order of the fields in KVORect does not matter.
  for (float f : {r.left, r.bottom, r.right, r.top})
    if (int rc = ipArrayAppend(a, ipObjSetReal(f, &v))) return rc;
  // The array is stored under the key only once it is complete; a failed append returns earlier
  // and leaves the old entry of the dictionary as it was.
  return ipdm::putArray(d, key, a);
}

int putRealArray(IPDoc* doc, IPDict* d, const char* key, const float* values, int n) {
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return ipdm::errOr(4);
  IPObj v;
  for (int i = 0; i < n; i++)
    if (int rc = ipArrayAppend(a, ipObjSetReal(values[i], &v))) return rc;
  return ipdm::putArray(d, key, a);
}

void freeText(char16_t*& t) {
  free(t);
  t = nullptr;
}

char16_t* dupText(const char16_t* t) { return t ? istrdup(t) : nullptr; }

// "T" as 8-bit text of at most 511 bytes, cut at a whole character: the title as a text
// string (one byte a character when all are below 128, else UTF-16BE), so nothing is
// half-written.
int writeTitle(IPDoc* doc, IPDict* d, const char16_t* title) {
  // A null title removes the entry, while an empty one is written as an empty string.
  if (!title) {
    ipdm::remove(d, "T");
    return 0;
  }
  std::u16string t(title);
  bool ascii = true;
  for (char16_t c : t) ascii = ascii && c < 128;
  // Wide text costs two bytes of byte order mark and two bytes a unit, so (511 - 2) / 2 = 254
  // units fit, taking 510 bytes. Text with all units below 128 may use the full 511 characters.
  size_t maxUnits = ascii ? kTitleMax : (kTitleMax - 2) / 2;
  if (t.size() > maxUnits) {
    // When the last unit kept is the first half of a pair, its partner lies just past the cut, so
    // the half is dropped as well: 254 units become 253.
    size_t cut = maxUnits;
    // A surrogate pair is never split.
    if (cut > 0 && t[cut - 1] >= 0xD800 && t[cut - 1] < 0xDC00) cut--;
    t.resize(cut);
  }
  return ipAnnotSetString(doc, d, nullptr, t.c_str(), "T");
}

// A page with one use, or null (error recorded by the fetch).
struct PageUse {
  IPPage* page = nullptr;
  // Fetches the page and so takes the use that the destructor gives back. Held as a local, it
  // releases the page on whichever return the caller leaves by; a failed fetch leaves null and
  // nothing to release.
  PageUse(IPDoc* doc, int32_t index) { page = ipDocGetPage(doc, index); }
  ~PageUse() {
    if (page) ipPageRelease(page);
  }
};

}  // namespace

// ======================= kinds =======================

namespace {
struct KindName {
  AnnotKind kind;
  const char* name;
};
// Both directions of the lookup scan this table, so a new kind needs just one row here. Each kind
// and each name appears once, which makes the order of the rows unimportant.
constexpr KindName kKinds[] = {{ANNOT_TEXT, "Text"},           {ANNOT_LINK, "Link"},         {ANNOT_FREETEXT, "FreeText"},
                               {ANNOT_SQUARE, "Square"},       {ANNOT_INK, "Ink"},           {ANNOT_CIRCLE, "Circle"},
                               {ANNOT_LINE, "Line"},           {ANNOT_POLYGON, "Polygon"},   {ANNOT_POPUP, "Popup"},
                               {ANNOT_WIDGET, "Widget"},       {ANNOT_HIGHLIGHT, "Highlight"}, {ANNOT_STAMP, "Stamp"},
                               {ANNOT_STRIKEOUT, "StrikeOut"}, {ANNOT_UNDERLINE, "Underline"}, {ANNOT_CARET, "Caret"},
                               {ANNOT_SQUIGGLY, "Squiggly"}};
}  // namespace

// Compares interned names by pointer instead of comparing text. A null, unknown or unlisted name
// gives ANNOT_OTHER, which ipPageReadAnnots skips.
AnnotKind ipAnnotKindFromName(const char* name) {
  if (!name) return ANNOT_OTHER;
  // Names are interned: the same text is the same name.
  IPName* n = ipNameFind(name);
  // The test also keeps the loop below right: with a null here, a table name that is not found
  // either would compare equal and give a wrong kind.
  if (!n) return ANNOT_OTHER;
  for (const KindName& k : kKinds)
    if (ipNameFind(k.name) == n) return k.kind;
  return ANNOT_OTHER;
}

const char* ipAnnotKindName(AnnotKind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  // A kind without a row is written as a text annotation, so ipAnnotCreateDict still gets a usable
  // Subtype. Such a kind does not survive a round trip: it reads back as ANNOT_TEXT.
  return "Text";
}

AnnotKind ipAnnotGetKind(IPDict* dict) { return dict ? ipAnnotKindFromName(ipAnnotGetSubtype(dict)) : ANNOT_OTHER; }

// This is a range test over the enum, so the order in which AnnotKind declares its values matters:
// whatever stands from ANNOT_SQUARE to ANNOT_POLYGON counts as a shape. Shapes get their C and IC
// entries from ipAnnotItemWriteDict and are not given the yellow default there.
bool ipAnnotKindIsShape(AnnotKind kind) { return kind >= ANNOT_SQUARE && kind <= ANNOT_POLYGON; }

bool ipAnnotKindIsMarkup(AnnotKind kind) {
  return kind == ANNOT_HIGHLIGHT || kind == ANNOT_STRIKEOUT || kind == ANNOT_UNDERLINE || kind == ANNOT_SQUIGGLY;
}

// ======================= the page's Annots array =======================

namespace {
// Gives null for a page without the array as well as for a page whose dictionary belongs to
// another document, so the functions below treat both as a page without annotations.
IPArray* annotsOf(IPPage* page) {
  if (!page || !page->dict || page->dict->doc != page->doc) return nullptr;
  return ipdm::probeQuietArray(page->dict, "Annots");
}
}  // namespace

int32_t ipPageGetNumAnnots(IPPage* page) {
  IPArray* a = annotsOf(page);
  return a ? ipArrayGetCount(a) : 0;
}

// An index out of range records an error. A page without annotations, or an entry that does not
// resolve to a dictionary, gives null without a range error.
IPDict* ipPageGetAnnot(IPPage* page, int32_t index) {
  IPArray* a = annotsOf(page);
  if (!a) return nullptr;
  if (index < 0 || index >= ipArrayGetCount(a)) {
    IP_ERR(KVO_ERR_RANGE, "Array index out of bounds");
    return nullptr;
  }
  IPObj* v = ipArrayGet(a, index);
  if (!v) kvoClearError();
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

// Stores a reference, not the dictionary itself, so the dictionary must already be a numbered
// object of the document, as those from ipDocNewDictObj are. The Annots array is made on first
// use. No check is made for an entry that is already there, so adding twice lists it twice.
int ipPageAddAnnot(IPPage* page, IPDict* dict) {
  if (!page || !dict) return notAnnot("ipPageAddAnnot: no page or annot");
  IPArray* a = annotsOf(page);
  if (!a) {
    a = ipArrayCreate(page->doc, 0);
    if (!a) return ipdm::errOr(4);
    if (int rc = ipdm::putArray(page->dict, "Annots", a)) return rc;
  }
  IPObj v;
  int rc = ipArrayAppend(a, ipObjSetRef(ipDictGetRef(dict), &v));
  if (!rc) ipPageSetModified(page);
  return rc;
}

// Takes the entry out of Annots and, unless keep is set, deletes the object behind it too. With
// keep the object stays in the document and can be listed again. A page without Annots counts as
// success.
int ipPageDeleteAnnot(IPPage* page, int32_t index, int keep) {
  IPArray* a = annotsOf(page);
  if (!a) return 0;
  if (index < 0 || index >= ipArrayGetCount(a)) {
    IP_ERR(KVO_ERR_RANGE, "Index for ipPageDeleteAnnot");
    return KVO_ERR_RANGE;
  }
  // The raw entry is read before the deletion, since the object number is gone with the slot. A
  // dictionary stored directly in the array has no number, so ref stays 0 and there is no object
  // to delete.
  IPObj* raw = ipArrayGetRaw(a, index);
  uint32_t ref = raw && raw->type == IP_REF ? raw->u.ref : 0;
  if (int rc = ipArrayDelete(a, index)) return rc;
  if (ref && !keep) {
    ipDocForgetObj(page->doc, ref);
    ipXRefDeleteObj(page->doc, ref);
    // The entry has already left the array at this point, so trouble in dropping the object is not
    // reported as a failed deletion.
    kvoClearError();
  }
  ipPageSetModified(page);
  return 0;
}

void ipPageDeleteAllAnnots(IPPage* page) {
  // Entries go from the end, so none has to move up. The loop stops at the first failure: the
  // count would not fall any more and the loop would not end.
  IPArray* a = annotsOf(page);
  while (a && ipArrayGetCount(a) > 0)
    if (ipPageDeleteAnnot(page, ipArrayGetCount(a) - 1, 0)) break;
}

// An indirect entry is matched by object number and a direct one by pointer. Raw entries are
// compared, so the annotations need not be loaded. A dictionary without a number can match a
// direct entry only.
int32_t ipPageFindAnnotIndex(IPPage* page, IPDict* dict) {
  IPArray* a = annotsOf(page);
  if (!a || !dict) return -1;
  uint32_t ref = ipDictGetRef(dict);
  for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
    IPObj* raw = ipArrayGetRaw(a, i);
    if (!raw) continue;
    if (raw->type == IP_REF ? (ref && raw->u.ref == ref) : (raw->type == IP_DICT && raw->u.dict == dict)) return i;
  }
  return -1;
}

// Picks the link that covers more than half of the given rectangle, and among several the one with
// the largest overlap; on a tie the earlier one stays. The share is taken of the wanted area, not
// of the link's: for a 100 by 20 rectangle, a link covering 60 by 20 of it has 1200 of 2000, or 60
// percent, and qualifies.
IPDict* ipPageFindLinkForRect(IPPage* page, const KVORect* rect) {
  IPArray* a = annotsOf(page);
  if (!a || !rect) return nullptr;
  KVORect want = ipRectNormalised(*rect);
  double area = double(want.right - want.left) * (want.top - want.bottom);
  if (area <= 0) return nullptr;
  IPDict* best = nullptr;
  double bestArea = 0;
  for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
    IPObj* v = ipArrayGet(a, i);
    if (!v || v->type != IP_DICT) {
      kvoClearError();
      break;
    }
    if (!ipAnnotIsHyperlink(v->u.dict)) {
      // ipAnnotIsHyperlink records an error for an annotation that is no link, which is an
      // ordinary answer here.
      kvoClearError();
      continue;
    }
    KVORect r{};
    if (ipAnnotGetRect(v->u.dict, &r)) continue;
    double w = std::fmin(r.right, want.right) - std::fmax(r.left, want.left);
    double h = std::fmin(r.top, want.top) - std::fmax(r.bottom, want.bottom);
    if (w <= 0 || h <= 0) continue;
    double inter = w * h;
    if (inter * 100 / area > 50 && inter > bestArea) {
      best = v->u.dict;
      bestArea = inter;
    }
  }
  return best;
}

// ======================= one annotation dictionary =======================

const char* ipAnnotGetSubtype(IPDict* annot) {
  const char* name = annot ? ipdm::probeName(annot, "Subtype") : nullptr;
  kvoClearError();
  return name;
}

// Looks for the key R first and for Rect after it. The corners may be stored in either order; the
// result is normalised. On failure the code is returned without a recorded error and *out is left
// alone, so callers that ignore the code set the rectangle beforehand, as parseTextAnnot does.
int ipAnnotGetRect(IPDict* annot, KVORect* out) {
  IPArray* rect = annot ? ipdm::probeQuietArray(annot, "R") : nullptr;
  if (!rect && annot) rect = ipdm::probeQuietArray(annot, "Rect");
  KVORect r{};
  bool ok = rect && out && ipdm::rectFromArray(rect, &r);
  kvoClearError();
  if (!ok) return KVO_ERR_FORMAT;
  *out = ipRectNormalised(r);
  return 0;
}

// Writes into the array that ipAnnotGetRect would read, trying the keys in the same order, so that
// a full array found there takes the new numbers in place. When there is no array of four entries,
// a new Rect is made.
int ipAnnotSetRect(IPDict* annot, const KVORect* rect) {
  if (!annot || !rect) return notAnnot("ipAnnotSetRect: Not an annot");
  IPArray* a = ipdm::probeQuietArray(annot, "R");
  if (!a) a = ipdm::probeQuietArray(annot, "Rect");
  if (!a || ipArrayGetCount(a) < 4) return putRectArray(annot->doc, annot, "Rect", *rect);
  IPObj v;
  const float vals[4] = {rect->left, rect->bottom, rect->right, rect->top};
  for (int i = 0; i < 4; i++)
    if (int rc = ipArrayPut(a, i, ipObjSetReal(vals[i], &v))) return rc;
  return 0;
}

int ipAnnotPutRect(IPDoc* doc, IPDict* annot, const KVORect* rect) {
  if (!annot || !rect) return notAnnot("ipAnnotPutRect: Not an annot");
  return putRectArray(doc ? doc : annot->doc, annot, "Rect", *rect);
}

// Without a Border entry both results are 0. A real width is cut to a whole number, so 1.9 gives
// 1, and a third entry that is missing or no number gives 1. Exactly four entries mean that a dash
// pattern follows the width: [0 0 2 [3]] gives width 2 and dashed 1.
void ipAnnotGetBorderWidth(IPDict* annot, int* width, int* dashed) {
  int w = 0, d = 0;
  IPArray* b = annot ? ipdm::probeQuietArray(annot, "Border") : nullptr;
  if (b) {
    IPObj* v = ipArrayGet(b, 2);
    kvoClearError();
    if (v && v->type == IP_INT) w = v->u.i;
    else if (v && v->type == IP_REAL) w = static_cast<int>(v->u.r);
    else w = 1;
    d = ipArrayGetCount(b) == 4;
  }
  if (width) *width = w;
  if (dashed) *dashed = d;
}

// The border becomes solid: entries past the third, the dash pattern among them, are removed, and
// ipAnnotGetBorderWidth then reports dashed as 0. An array with fewer than three entries is
// replaced by [0 0 width].
void ipAnnotSetBorderWidth(IPDict* annot, int width) {
  if (!annot) {
    notAnnot("ipAnnotSetBorderWidth: Not an annot");
    return;
  }
  IPArray* b = ipdm::probeQuietArray(annot, "Border");
  IPObj v;
  if (!b || ipArrayGetCount(b) < 3) {
    b = ipArrayCreate(annot->doc, 0);
    if (!b) return;
    ipArrayAppend(b, ipObjSetInt(0, &v));
    ipArrayAppend(b, ipObjSetInt(0, &v));
    ipArrayAppend(b, ipObjSetInt(width, &v));
    ipdm::putArray(annot, "Border", b);
    return;
  }
  ipArrayPut(b, 2, ipObjSetInt(width, &v));
  while (ipArrayGetCount(b) > 3) ipArrayDelete(b, ipArrayGetCount(b) - 1);
}

int ipAnnotSetColour(IPDict* annot, int which, float r, float g, float b) {
  if (!annot) return notAnnot("ipAnnotSetColour: Not an annot");
  // The value 1 selects C, the main colour; other values select IC, the interior colour.
  const char* key = which == 1 ? "C" : "IC";
  IPArray* a = ipdm::probeQuietArray(annot, key);
  const float c[3] = {r, g, b};
  // In PDF the number of entries decides the colour space, so a four-entry CMYK array must be cut
  // to three before RGB values go in. With the fourth entry left, the new numbers would be read as
  // cyan, magenta and yellow.
  if (!a || ipArrayGetCount(a) < 3) return putRealArray(annot->doc, annot, key, c, 3);
  while (ipArrayGetCount(a) > 3) ipArrayDelete(a, ipArrayGetCount(a) - 1);
  IPObj v;
  for (int i = 0; i < 3; i++)
    if (int rc = ipArrayPut(a, i, ipObjSetReal(c[i], &v))) return rc;
  return 0;
}

// No C entry gives black and success. An array with fewer than three entries, such as a single
// grey value, is an error, and the outputs are then not written.
int ipAnnotGetColour(IPDict* annot, float* r, float* g, float* b) {
  if (!annot) return notAnnot("ipAnnotGetColour: Not an annot");
  float c[3] = {0, 0, 0};
  IPArray* a = ipdm::probeQuietArray(annot, "C");
  if (a) {
    if (ipArrayGetCount(a) < 3) {
      IP_ERR(KVO_ERR_SYNTAX, "Array too short for annot colour");
      return KVO_ERR_SYNTAX;
    }
    for (int i = 0; i < 3; i++) ipdm::number(ipArrayGet(a, i), &c[i]);
    kvoClearError();
  }
  if (r) *r = c[0];
  if (g) *g = c[1];
  if (b) *b = c[2];
  return 0;
}

// Takes the 8-bit text when both texts are given, and removes the key when both are null; an empty
// text is stored as an empty string. The string is made in the document's object arena, so nobody
// frees it, and the caller keeps the text it passed in.
int ipAnnotSetString(IPDoc* doc, IPDict* annot, const char* text, const char16_t* itext, const char* key) {
  if (!annot || !key) return notAnnot("ipAnnotSetString: Not an annot");
  if (!doc) doc = annot->doc;
  IPSTRING* s = nullptr;
  if (text) s = ipStringCreate(ipDocGetObjArena(doc), text, static_cast<uint32_t>(strlen(text)));
  else if (itext) s = ipStringCreateFromText(ipDocGetObjArena(doc), itext, static_cast<uint32_t>(istrlen(itext)));
  else {
    ipdm::remove(annot, key);
    return 0;
  }
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(annot, key, ipObjSetString(s, &v));
}

int ipDictRemoveKey(IPDict* dict, const char* key) {
  ipdm::remove(dict, key);
  return 0;
}

int ipAnnotSetName(IPDoc* doc, IPDict* annot, const char* name) {
  (void)doc;
  if (!annot) return notAnnot("ipAnnotSetName: Not an annot");
  if (!name) {
    ipdm::remove(annot, "Name");
    return 0;
  }
  if (int rc = ipdm::putName(annot, "Name", name)) return rc;
  // NM goes only after Name has been written, so a failure leaves both entries as they were.
  ipdm::remove(annot, "NM");
  return 0;
}

int ipAnnotSetOpen(IPDict* annot, int flag) {
  if (!annot) return notAnnot("ipAnnotSetOpen: Not an annot");
  return ipdm::putBool(annot, "Open", flag ? 1 : 0);
}

char16_t* ipAnnotGetContents(IPDict* annot) { return textEntry(annot, "Contents", "ipAnnotGetContents"); }

// Gives the stored bytes without decoding them; ipAnnotGetTitleText is the one that understands
// 16-bit titles. The caller frees the result.
char* ipAnnotGetTitle(IPDict* annot) {
  char* t = annot ? bytesOf(ipdm::probeQuiet(annot, "T")) : nullptr;
  kvoClearError();
  return t;
}

char16_t* ipAnnotGetTitleText(IPDict* annot) { return textEntry(annot, "T", "ipAnnotGetTitleText"); }

int ipAnnotIsProgramStamp(IPDict* annot) {
  if (!annot) return 0;
  IPObj* v = ipdm::probeQuiet(annot, "KestuStamp");
  if (v && v->type == IP_INT) return 1;
  char key[32];
  // The second key tried is the first with a 7 appended. Under either key only an integer value
  // counts.
  snprintf(key, sizeof key, "%s%d", "KestuStamp", 7);
  v = ipdm::probeQuiet(annot, key);
  return v && v->type == IP_INT ? 1 : 0;
}

// Builds one line for a list: an optional prefix, then the target for a link or the contents for
// other kinds. For a stamp, stampName puts the stamp's name in front and wins over withSubtype. A
// square with the contents "a", CR, "b" and withSubtype set gives "Square: ab". The caller frees
// the result.
char16_t* ipAnnotGetDisplayText(IPDict* annot, int withSubtype, int stampName) {
  const char* subtype = ipAnnotGetSubtype(annot);
  if (!subtype) return nullptr;
  std::string text;
  if (stampName && !strcmp(subtype, "Stamp")) {
    const char* name = ipdm::probeName(annot, "Name");
    kvoClearError();
    text = std::string(name ? name : "") + ": ";
  } else if (withSubtype) {
    text = std::string(subtype) + ": ";
  }
  if (!strcmp(subtype, "Link")) {
    char* t = ipAnnotGetTarget(annot);
    if (t) text += t;
    free(t);
  } else {
    char16_t* c = ipAnnotGetContents(annot);
    text += utf8Of(c);
    free(c);
  }
  char16_t* out = utf8toistrAlloc(text.c_str());
  if (!out) return nullptr;
  // Control characters are squeezed out in place. The write index k never passes the read index i,
  // so no unit is overwritten before it has been read.
  size_t k = 0;
  for (size_t i = 0; out[i]; i++)
    if (out[i] >= 32) out[k++] = out[i];
  out[k] = 0;
  return out;
}

void ipAnnotSetImageSettings(IPDict* annot, int format, int depth, int rez, int transparent) {
  if (!annot) return;
  ipdm::putInt(annot, "Format", format);
  ipdm::putInt(annot, "Depth", depth);
  ipdm::putInt(annot, "Rez", rez);
  ipdm::putInt(annot, "Transparent", transparent);
}

// Outputs whose key is missing or not an integer are left alone, so the caller presets its
// defaults. The same goes for found: it is set to 1 by the first key that is present and not reset
// to 0 here.
void ipAnnotGetImageSettings(IPDict* annot, int* format, int* depth, int* rez, int* transparent, int* found) {
  if (!annot) return;
  const char* keys[4] = {"Format", "Depth", "Rez", "Transparent"};
  int* outs[4] = {format, depth, rez, transparent};
  for (int i = 0; i < 4; i++) {
    IPObj* v = ipdm::probeQuiet(annot, keys[i]);
    if (v && v->type == IP_INT) {
      if (outs[i]) *outs[i] = v->u.i;
      if (found) *found = 1;
    }
  }
}

bool ipAnnotGetFlags(IPDict* annot, float* out) {
  bool ok = annot && ipdm::number(ipdm::probeQuiet(annot, "F"), out);
  kvoClearError();
  return ok;
}

// ======================= link actions =======================

IPDict* ipAnnotAddAction(IPDict* annot, const char* type) {
  if (!annot) {
    notAnnot("ipAnnotAddAction: Not an annot");
    return nullptr;
  }
  IPDict* a = ipDocNewDictObj(annot->doc);
  if (!a || ipdm::putName(a, "S", type ? type : "GoTo") || ipdm::putRef(annot, "A", ipDictGetRef(a))) return nullptr;
  return a;
}

// When Type is present it must be Annot; without it, Subtype must be Link. The type is then the
// action's S entry, or GoTo for an annotation that has a Dest and no action. The text belongs to
// the name table or the program, so the caller must not free it.
const char* ipAnnotGetActionType(IPDict* annot) {
  if (!annot) {
    notAnnot("Not an annotation");
    return nullptr;
  }
  if (ipdm::probeRaw(annot, "Type")) {
    const char* t = ipdm::probeName(annot, "Type");
    if (!t || strcmp(t, "Annot") != 0) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Not an annotation");
      return nullptr;
    }
  } else {
    const char* s = ipdm::probeName(annot, "Subtype");
    if (!s || strcmp(s, "Link") != 0) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Not a link annotation");
      return nullptr;
    }
  }
  if (IPDict* a = actionOf(annot)) {
    const char* s = ipdm::probeName(a, "S");
    kvoClearError();
    return s;
  }
  if (ipdm::probeRaw(annot, "Dest")) return "GoTo";
  IP_ERR(KVO_ERR_SYNTAX, "Not a valid annot (no dest or action)");
  return nullptr;
}

// True for an action type from the list below. A false answer can leave an error recorded by
// ipAnnotGetActionType, so a caller that is just asking clears it.
bool ipAnnotIsHyperlink(IPDict* annot) {
  const char* t = ipAnnotGetActionType(annot);
  if (!t) return false;
  static const char* const kTypes[] = {"GoTo",           "GoToR",           "URI",             "Launch",
                                       "Kestu Image Box", "Kestu Table Box", "Kestu Crop Box",  "Kestu Area Box",
                                       "Kestu Zone Box",  "Kestu Order Box"};
  for (const char* k : kTypes)
    if (!strcmp(t, k)) return true;
  return false;
}

int ipAnnotSetURL(IPDict* annot, const char* text) {
  IPDict* a = actionOf(annot);
  // There must be an action already; this function does not create one. Otherwise nothing is
  // written and the result is the error recorded so far.
  if (!a || !text) return kvoErrorCode();
  std::string url = text;
  if (!strstr(text, "://") && !strstr(text, "mailto:")) {
    // The prefix is 7 characters and the closing zero 1, so 10 more than the text is enough. Text
    // that already has a scheme or a mailto: part is stored as given.
    size_t n = strlen(text) + 10;
    char* buf = static_cast<char*>(kvoMalloc(n, "ipAnnotSetURL"));
    if (!buf) return 4;
    snprintf(buf, n, "http://%s", text);
    url = buf;
    free(buf);
  }
  if (int rc = ipAnnotSetString(annot->doc, a, url.c_str(), nullptr, "URI")) return rc;
  ipDocSetModified(annot->doc);
  return 0;
}

char* ipAnnotGetURL(IPDict* annot) {
  IPDict* a = actionOf(annot);
  char* t = a ? bytesOf(ipdm::probeQuiet(a, "URI")) : nullptr;
  kvoClearError();
  return t;
}

int ipAnnotHasURI(IPDict* annot) {
  IPDict* a = actionOf(annot);
  IPObj* v = a ? ipdm::probeQuiet(a, "URI") : nullptr;
  return v && v->type == IP_STRING ? 1 : 0;
}

// Stores the path with forward slashes, the separator of PDF file specifications. When the action
// already has a file specification dictionary, both F and UF are updated, since
// ipAnnotGetLaunchFile prefers UF and would otherwise return the old path. Without one, F is a
// plain string on the action.
int ipAnnotSetLaunchFile(IPDict* annot, const char* path) {
  IPDict* a = actionOf(annot);
  if (!a || !path) return kvoErrorCode();
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (IPDict* spec = ipdm::probeQuietDict(a, "F")) {
    if (int rc = ipAnnotSetString(annot->doc, spec, p.c_str(), nullptr, "F")) return rc;
    if (int rc = ipAnnotSetString(annot->doc, spec, p.c_str(), nullptr, "UF")) return rc;
  } else if (int rc = ipAnnotSetString(annot->doc, a, p.c_str(), nullptr, "F")) {
    return rc;
  }
  ipDocSetModified(annot->doc);
  return 0;
}

char* ipAnnotGetLaunchFile(IPDict* annot) {
  IPDict* a = actionOf(annot);
  if (!a) return nullptr;
  IPObj* f = ipdm::probeQuiet(a, "F");
  char* out = nullptr;
  if (f && f->type == IP_STRING) out = bytesOf(f);
  else if (f && f->type == IP_DICT) {
    // In a file specification dictionary the UF entry is preferred, and F is read only when UF
    // gives no text.
    out = bytesOf(ipdm::probeQuiet(f->u.dict, "UF"));
    if (!out) out = bytesOf(ipdm::probeQuiet(f->u.dict, "F"));
  }
  kvoClearError();
  return out;
}

int ipAnnotHasLaunchFile(IPDict* annot) {
  IPDict* a = actionOf(annot);
  return a && ipdm::probeRaw(a, "F") ? 1 : 0;
}

// A web address wins over a file to launch. The result is new text that the caller frees, or null
// when the action has neither.
char* ipAnnotGetTarget(IPDict* annot) {
  char* t = ipAnnotGetURL(annot);
  return t ? t : ipAnnotGetLaunchFile(annot);
}

int ipAnnotSetIID(IPDict* annot, const char* text) {
  if (!annot) return notAnnot("ipAnnotSetIID: Not an annot");
  if (!text || !text[0]) {
    ipdm::remove(annot, "IID");
    return 0;
  }
  return ipAnnotSetString(annot->doc, annot, text, nullptr, "IID");
}

char* ipAnnotGetIID(IPDict* annot) {
  if (!annot) {
    notAnnot("Not an annot");
    return nullptr;
  }
  char* t = bytesOf(ipdm::probeQuiet(annot, "IID"));
  kvoClearError();
  return t;
}

// Three answers: 0 when the entry is absent and the viewer decides, 1 for true and 2 for false.
// ipActionSetNewWindow takes the same numbers, so a value read here can be written back unchanged.
int ipActionGetNewWindow(IPDict* action) {
  IPObj* v = action ? ipdm::probeQuiet(action, "NewWindow") : nullptr;
  if (!v || v->type != IP_BOOL) return 0;
  return v->u.i ? 1 : 2;
}

void ipActionSetNewWindow(int mode, IPDict* action) {
  if (!action) return;
  if (mode == 0) ipdm::remove(action, "NewWindow");
  else ipdm::putBool(action, "NewWindow", mode == 1);
}

namespace {
// D = [page NAME numbers...] on the link's action, when the page is loaded and there is one.
int setDest(IPDoc* doc, IPDict* annot, int32_t page, const char* fit, const float* numbers, int n) {
  // The link needs an action, and the target page must be loaded at this moment, since its
  // dictionary gives the reference. If either is missing, nothing is written.
  IPDict* a = actionOf(annot);
  IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!a || !p) return kvoErrorCode();
  IPArray* d = ipArrayCreate(doc, 0);
  if (!d) return ipdm::errOr(4);
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  if (int rc = ipArrayAppend(d, ipObjSetRef(ipDictGetRef(p->dict), &v))) return rc;
  ipObjSetName(fit, &v);
  if (int rc = ipArrayAppend(d, &v)) return rc;
  for (int i = 0; i < n; i++)
    if (int rc = ipArrayAppend(d, ipObjSetReal(numbers[i], &v))) return rc;
  // D is set last, when the page, the fit name and the numbers are all in the array; an append
  // that fails leaves the old destination in place.
  return ipdm::putArray(a, "D", d);
}
}  // namespace

int ipAnnotSetGoToFit(IPDoc* doc, IPDict* annot, int32_t page) { return setDest(doc, annot, page, "Fit", nullptr, 0); }

int ipAnnotSetGoToXYZ(IPDoc* doc, IPDict* annot, int32_t page, const KVOPoint* point, float zoom) {
  if (!point) return kvoErrorCode();
  const float n[3] = {point->x, point->y, zoom};
  return setDest(doc, annot, page, "XYZ", n, 3);
}

int ipAnnotSetGoToFitR(IPDoc* doc, IPDict* annot, int32_t page, const KVOPoint* first, const KVOPoint* second) {
  if (!first || !second) return kvoErrorCode();
  // FitR wants left, bottom, right, top, so the first point is the upper left corner and the
  // second the lower right: (10, 200) and (110, 50) become 10 50 110 200.
  const float n[4] = {first->x, second->y, second->x, first->y};
  return setDest(doc, annot, page, "FitR", n, 4);
}

namespace {
// The guard shared by the flag and range functions below: it gives the action of a link and null
// for other kinds of annotation, with an error recorded for them.
IPDict* linkAction(IPDict* annot) {
  const char* s = ipAnnotGetSubtype(annot);
  if (!s || strcmp(s, "Link") != 0) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Invalid annotation type, not a link");
    return nullptr;
  }
  return actionOf(annot);
}
}  // namespace

void ipLinkSetActionFlags(IPDict* annot, int32_t value) {
  if (IPDict* a = linkAction(annot)) ipdm::putInt(a, "Flags", value);
}

void ipLinkGetActionFlags(IPDict* annot, int32_t* value) {
  // Cleared first, so an annotation that is no link, or an action without flags, reads as 0.
  if (value) *value = 0;
  IPDict* a = linkAction(annot);
  IPObj* v = a ? ipdm::probeQuiet(a, "Flags") : nullptr;
  if (v && v->type == IP_INT && value) *value = v->u.i;
}

void ipLinkSetActionEnd(IPDict* annot, const int32_t* range) {
  IPDict* a = linkAction(annot);
  // Both ends of the range count and their order does not matter: 3 to 7 and 7 to 3 both store 5.
  if (a && range) ipdm::putInt(a, "End", std::abs(range[1] - range[0]) + 1);
}

// Writes the dictionary as PDF text, parses it and registers the result as a numbered object. The
// link has no action yet and is on no page: the caller adds them with ipAnnotAddAction and
// ipPageAddAnnot.
IPDict* ipNewLinkAnnot(IPDoc* doc, const KVORect* rect) {
  if (!doc || !rect) return nullptr;
  // A float printed with %f takes at most 47 characters, so four of them and the fixed text need
  // fewer than 240 and fit.
  char text[256];
  snprintf(text, sizeof text, "<</Type /Annot /C [0 0 0] /H /I /Rect [%f %f %f %f]>>", rect->left, rect->bottom,
           rect->right, rect->top);
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  if (ipDocParseText(doc, doc->parseContext, &v, text, IP_DICT) || v.type != IP_DICT) return nullptr;
  IPDict* d = ipDocAddDictObj(doc, v.u.dict);
  if (!d) return nullptr;
  ipAnnotSetBorderWidth(d, 1);
  if (ipdm::putName(d, "Subtype", "Link")) return nullptr;
  return d;
}

// ======================= records =======================

AnnotItem* ipAnnotItemAlloc(void) {
  auto* item = static_cast<AnnotItem*>(calloc(1, sizeof(AnnotItem)));
  if (!item) {
    IP_ERR(KVO_ERR_MEMORY, "No room for annots");
    return nullptr;
  }
  item->scaleX = item->scaleY = 1.0f;
  return item;
}

// Frees what the record owns: the three texts and the two arenas. The appearance lists are not
// freed separately, and the down list may be the same as the normal one. The dictionaries belong
// to the document and stay. The record must be out of the page's list first, or the list would
// keep a dangling pointer.
void ipAnnotItemFree(AnnotItem* item) {
  if (!item) return;
  free(item->title);
  free(item->contents);
  free(item->subject);
  kvoChainFree(item->normal.arena);
  kvoChainFree(item->down.arena);
  free(item);
}

void ipAnnotListFree(AnnotItem* first) {
  while (first) {
    AnnotItem* next = first->next;
    ipAnnotItemFree(first);
    first = next;
  }
}

// The texts, like the date, are handed out as pointers into the record, not as copies. The caller
// must not free them, and they are good only until the record is updated or freed.
void ipAnnotItemGetInfo(AnnotItem* item, KVORect* rect, char16_t** title, char16_t** subject, char16_t** contents,
                        char** date, int* open, KVORect* popupRect) {
  if (!item) return;
  if (rect) *rect = item->rect;
  if (title) *title = item->title;
  if (subject) *subject = item->subject;
  if (contents) *contents = item->contents;
  if (date) *date = item->date;
  if (open) *open = item->open;
  if (popupRect) *popupRect = item->popupRect;
}

IPDict* ipAnnotItemGetDict(const AnnotItem* item) { return item ? item->dict : nullptr; }
const char* ipAnnotItemGetIconName(const AnnotItem* item) { return item ? item->iconName : ""; }
AnnotItem* ipAnnotItemGetNext(const AnnotItem* item) { return item ? item->next : nullptr; }
int ipAnnotItemHasPopup(const AnnotItem* item) { return item && item->popup ? 1 : 0; }
AnnotAppearance* ipAnnotItemGetNormalAppearance(AnnotItem* item) { return item ? &item->normal : nullptr; }
AnnotAppearance* ipAnnotItemGetDownAppearance(AnnotItem* item) { return item ? &item->down : nullptr; }
float* ipAnnotItemGetColour(AnnotItem* item) { return item ? item->colour : nullptr; }
float ipAnnotItemGetOpacity(const AnnotItem* item) { return item ? item->opacity : 1.0f; }

void ipAnnotItemGetScale(const AnnotItem* item, float* horizontal, float* vertical) {
  if (!item) return;
  if (horizontal) *horizontal = item->scaleX;
  if (vertical) *vertical = item->scaleY;
}

int ipAnnotItemGetRect(const AnnotItem* item, KVORect* out) {
  if (!item || !out) return 0;
  *out = item->rect;
  return 1;
}

IPVis* ipAnnotItemGetVisList(const AnnotItem* item) { return item ? item->normal.list : nullptr; }

// Replaces just the pointer. The box and the changed flag keep their old values until
// ipAnnotItemUpdateBBox is called, and the down list is not touched.
void ipAnnotItemSetVisList(AnnotItem* item, IPVis* list) {
  if (item) item->normal.list = list;
}

int ipAnnotItemHasRotate(const AnnotItem* item) {
  if (!item || !item->dict) return 0;
  for (const char* key : {"Rotate", "Rotation"}) {
    IPObj* v = ipdm::probeQuiet(item->dict, key);
    if (v && v->type == IP_INT && v->u.i != 0) return 1;
  }
  return 0;
}

// The scales are applied when the appearance is written, not here; the flag makes
// ipPageWriteAnnotAppearances do that.
void ipAnnotItemSetScale(AnnotItem* item, float horizontal, float vertical) {
  if (!item) return;
  item->scaleX = horizontal;
  item->scaleY = vertical;
  item->appearanceChanged = 1;
}

void ipAnnotItemUpdateBBox(AnnotItem* item) {
  if (!item) return;
  KVORect box{};
  ipVisListGetPaintedBBox(&box, item->normal.list);
  item->normal.box = box;
  item->appearanceChanged = 1;
}

// Tests the point, in page space, against the quad of each object in the list, after scaling the
// quad and moving it to the record's rectangle. One hit is enough. An item without a list cannot
// be hit.
int ipAnnotItemHitTest(IPPage* page, AnnotItem* item, const KVOPoint* point) {
  if (!item || !item->normal.list || !point) return 0;
  float sx = std::fabs(item->scaleX) < kEps ? 1.0f : item->scaleX;
  float sy = std::fabs(item->scaleY) < kEps ? 1.0f : item->scaleY;
  // A highlight's list is built from its quads, always local to its rectangle: it is always
  // moved there (the appearance stream's Matrix does not describe that list).
  (void)page;
  bool offset = true;
  for (IPVis* v = item->normal.list; v; v = ipVisNextInOrder(v)) {
    KVOQuad q = v->quad;
    for (KVOPoint& p : q.p) {
      p.x *= sx;
      p.y *= sy;
      if (offset) {
        p.x += item->rect.left;
        p.y += item->rect.bottom;
      }
    }
    KVORect box;
    kvoQuadBBox(&box, &q);
    // Skips only a quad without both width and height. A flat one, such as a horizontal line, goes
    // on to the tests below.
    if (box.right - box.left <= 0 && box.top - box.bottom <= 0) continue;
    // Inside the quad: the point lies on the same side of all four edges.
    int sign = 0;
    bool inside = true;
    for (int i = 0; i < 4 && inside; i++) {
      const KVOPoint& a = q.p[i];
      const KVOPoint& b = q.p[(i + 1) % 4];
      // The sign tells on which side of the edge the point lies. In the square (0,0) (10,0)
      // (10,10) (0,10) the point (5,5) gives +50 for each edge; (12,5) gives +50 for the first and
      // -20 for the second, so it is outside. Comparing signs with each other makes the direction
      // of the corners unimportant, but they must follow the outline.
      double cross = double(b.x - a.x) * (point->y - a.y) - double(b.y - a.y) * (point->x - a.x);
      int s = cross > 1e-9 ? 1 : cross < -1e-9 ? -1 : 0;
      if (s == 0) continue;
      if (sign == 0) sign = s;
      else if (s != sign) inside = false;
    }
    // The box test is needed besides the edges: for a flat quad, a point far out on the same line
    // gives zero for every edge and would count as inside.
    if (inside && point->x >= box.left - kEps && point->x <= box.right + kEps && point->y >= box.bottom - kEps &&
        point->y <= box.top + kEps)
      return 1;
  }
  return 0;
}

// ======================= the list of a page =======================

AnnotItem* ipPageGetAnnotList(IPPage* page) {
  // Reads the annotations on first use. The list belongs to the page; a page without usable
  // annotations keeps a null list and is read again on the next call.
  if (!page) return nullptr;
  if (!page->annots) ipPageReadAnnots(page);
  return static_cast<AnnotItem*>(page->annots);
}

int ipPageReadAnnots(IPPage* page) {
  if (!page || page->annots) return 0;
  // Looks built from an annotation's geometry live in the page's object arena: the content is
  // read first, so that reading it later cannot reset them away.
  int code = 0;
  ipPageGetFirstVisObject(page, &code);
  ProgBar* bar = ipGetProgress();
  kvoProgressMessage(bar, 0, ipGStrTranslate("Reading page %d..."), page->index + 1);
  kvoProgressSetPercent(bar, static_cast<float>(page->index), static_cast<float>(ipDocGetPageCount(page->doc)));
  kvoClearError();
  AnnotItem* head = nullptr;
  // Goes backwards because parseTextAnnot puts each new record in front of the list; the finished
  // list is then in the order of the Annots array.
  for (int32_t i = ipPageGetNumAnnots(page) - 1; i >= 0; i--) {
    IPDict* d = ipPageGetAnnot(page, i);
    kvoClearError();
    if (!d) continue;
    AnnotKind kind = ipAnnotGetKind(d);
    // These kinds get no record. A pop-up is reached through the Popup entry of its annotation,
    // and widgets are handled by way of the page's acroForms list.
    if (kind == ANNOT_OTHER || kind == ANNOT_LINK || kind == ANNOT_POPUP || kind == ANNOT_WIDGET) continue;
    AnnotItem* item = parseTextAnnot(page, d, head, kind);
    if (item) head = item;
    kvoClearError();
  }
  page->annots = head;
  return 0;
}

// Builds one record from a dictionary and links it in front of first. The values are read into
// locals, then both appearances are loaded, and the texts are handed over only at the end. It
// returns null when memory runs out or when no normal appearance can be had for a kind other than
// free text; the caller then keeps its old list head.
AnnotItem* parseTextAnnot(IPPage* page, IPDict* dict, AnnotItem* first, AnnotKind kind) {
  if (!page || !dict) return nullptr;
  IPObj* fv = ipdm::probeQuiet(dict, "Flags");
  int32_t flags = fv && fv->type == IP_INT ? fv->u.i : 0;
  KVORect rect{};
  ipAnnotGetRect(dict, &rect);
  IPObj* ov = ipdm::probeQuiet(dict, "Open");
  uint8_t open = ov && ov->type == IP_BOOL && ov->u.i ? 1 : 0;
  KVORect popupRect{};
  IPDict* popup = ipdm::probeQuietDict(dict, "Popup");
  if (popup) {
    IPObj* po = ipdm::probeQuiet(popup, "Open");
    // An Open entry on the pop-up wins over the one on the annotation itself.
    if (po && po->type == IP_BOOL) open = po->u.i ? 1 : 0;
    ipAnnotGetRect(popup, &popupRect);
    popupRect.bottom = std::fabs(popupRect.bottom);
    popupRect.right = std::fabs(popupRect.right);
  }
  kvoClearError();
  char16_t* title = textEntry(dict, "T");
  char16_t* subject = textEntry(dict, "Subj");
  char16_t* contents = textEntry(dict, "Contents");
  if (contents) {
    size_t k = 0;
    for (size_t i = 0; contents[i]; i++) {
      // Line ends are brought to a single CR. Of a CR LF pair the CR is skipped and the LF then
      // becomes CR, so "a", CR, LF, "b" ends as "a", CR, "b". Looking one unit ahead stays within
      // the text because of the closing zero.
      if (contents[i] == u'\r' && contents[i + 1] == u'\n') continue;  // CR LF -> CR
      contents[k++] = contents[i] == u'\n' ? u'\r' : contents[i];
    }
    contents[k] = 0;
    // An annotation with contents gets a pop-up rectangle worked out from its own, 150 wide and
    // 200 high, in place of the stored one. With right 300 and bottom 500 it runs from 310 to 460
    // across and from 310 to 510 upwards.
    popupRect.left = rect.right + 10;
    popupRect.right = rect.right + 160;
    popupRect.top = rect.bottom + 10;
    popupRect.bottom = rect.bottom - 190;
  }
  char date[100] = "";
  if (char* m = bytesOf(ipdm::probeQuiet(dict, "M"))) {
    snprintf(date, sizeof date, "%s", m);
    free(m);
  }
  float colour[3] = {0, 0, 0};
  bool hasColour = false;
  if (IPArray* c = ipdm::probeQuietArray(dict, "C")) {
    hasColour = true;
    for (int i = 0; i < 3 && ipArrayGetCount(c) > 0; i++) {
      IPObj* v = i < ipArrayGetCount(c) ? ipArrayGet(c, i) : nullptr;
      if (!ipdm::number(v, &colour[i])) {
        colour[i] = 0;
        IP_ERR(KVO_ERR_TYPE_CHECK, "Not a real");
      }
    }
  }
  float opacity = 1.0f;
  // FillOpacity is tried first and CA only when that gives no number; with neither, the annotation
  // is opaque.
  if (!ipdm::number(ipdm::probeQuiet(dict, "FillOpacity"), &opacity) && !ipdm::number(ipdm::probeQuiet(dict, "CA"), &opacity))
    opacity = 1.0f;
  AnnotItem* item = ipAnnotItemAlloc();
  if (item) {
    // Each state has its own arena, which is passed to the loader with the request below and freed
    // along with the record.
    item->normal.arena = kvoChainCreate(0x4000);
    item->down.arena = kvoChainCreate(0x4000);
  }
  if (!item || !item->normal.arena || !item->down.arena) {
    ipAnnotItemFree(item);
    // The texts are not yet in the record, so ipAnnotItemFree does not reach them and they are
    // freed here.
    free(title);
    free(subject);
    free(contents);
    return nullptr;
  }
  item->kind = kind;
  item->rect = rect;
  item->dict = dict;
  memcpy(item->colour, colour, sizeof colour);
  const char* name = ipdm::probeName(dict, "Name");
  kvoClearError();
  if (name) {
    // A leading SB or SH is dropped, so SBDraft becomes Draft. The shortened name is also the one
    // used for the icon size further down.
    if (!strncmp(name, "SB", 2) || !strncmp(name, "SH", 2)) name += 2;
    snprintf(item->iconName, sizeof item->iconName, "%s", name);
  } else {
    snprintf(item->iconName, sizeof item->iconName, "%s", "Note");
  }
  AppearanceRequest req{};
  req.page = page;
  req.item = item;
  req.dict = dict;
  req.normal = 1;
  req.arena = item->normal.arena;
  req.rect = rect;
  req.boxOut = &item->normal.box;
  req.userStamp = -1;
  req.hasColour = hasColour;
  req.opacity = opacity;
  item->normal.list = ipAnnotLoadAppearance(&req);
  // A free text is kept even without a drawn list; other kinds have nothing to show and are
  // dropped.
  if (!item->normal.list && kind != ANNOT_FREETEXT) {
    ipAnnotItemFree(item);
    free(title);
    free(subject);
    free(contents);
    return nullptr;
  }
  // The same request serves the down state; only the state, the arena and the place for the box
  // change.
  req.normal = 0;
  req.arena = item->down.arena;
  req.boxOut = &item->down.box;
  item->down.list = ipAnnotLoadAppearance(&req);
  kvoClearError();
  if (!item->down.list) {
    // Without a look of its own the down state shares the normal list. Code that changes both
    // states must compare the two pointers, as ipAnnotItemRecolour does.
    item->down.list = item->normal.list;
    item->down.box = item->normal.box;
  }
  // A standard icon has a fixed size, so the box is the icon's width and height measured from the
  // lower left corner of the rectangle, whatever size the rectangle itself has.
  if (kind == ANNOT_TEXT && ipAnnotHasStandardIcon(dict)) {
    float w, h;
    ipIconSize(ipIconIndexFromName(name), &w, &h);
    KVORect box{};
    box.left = rect.left;
    box.bottom = rect.bottom;
    box.right = box.left + w;
    box.top = box.bottom + h;
    item->normal.box = item->down.box = box;
  }
  item->flags = flags;
  item->rectAsRead = rect;
  item->open = open;
  item->title = title;
  item->contents = contents;
  item->subject = subject;
  memcpy(item->date, date, sizeof date);
  item->popupRect = popupRect;
  item->popup = popup;
  // The colour the list is drawn in at present. ipAnnotWriteIconAppearance compares it with the
  // wanted colour to decide whether objects must be recoloured.
  memcpy(item->drawnColour, colour, sizeof colour);
  item->page = page->index;
  // Both opacities start equal, so writing the appearance adds no transparency group until one of
  // them is changed.
  item->baseOpacity = item->opacity = opacity;
  item->next = first;
  return item;
}

// Searches only records that have already been read; it does not make the page read its
// annotations.
AnnotItem* ipPageFindAnnotItem(IPPage* page, IPDict* dict) {
  for (AnnotItem* i = page ? static_cast<AnnotItem*>(page->annots) : nullptr; i; i = i->next)
    if (i->dict == dict) return i;
  return nullptr;
}

int ipPageAppendAnnotItem(IPPage* page, AnnotItem* item) {
  if (!page || !item) return 0;
  // The link is cut before the record goes to the end, so it must not be in a list at this time,
  // or the records behind it would be lost.
  item->next = nullptr;
  auto* head = static_cast<AnnotItem*>(page->annots);
  if (!head) {
    page->annots = item;
    return 0;
  }
  while (head->next) head = head->next;
  head->next = item;
  return 0;
}

// Takes the record out of the page's list and frees it only if it was found and freeIt is exactly
// 1. The dictionary and the page's Annots array are not touched; ipPageDeleteItemAnnot deals with
// those.
int ipPageUnlinkAnnotItem(IPPage* page, AnnotItem* item, int freeIt) {
  if (!page || !item || !page->annots) return 0;
  auto* head = static_cast<AnnotItem*>(page->annots);
  bool found = false;
  if (head == item) {
    page->annots = item->next;
    found = true;
  } else {
    for (AnnotItem* p = head; p->next; p = p->next)
      if (p->next == item) {
        p->next = item->next;
        found = true;
        break;
      }
  }
  if (!found) return 0;
  item->next = nullptr;
  if (freeIt == 1) ipAnnotItemFree(item);
  return 0;
}

// The array is new and the caller frees it, but the records in it still belong to the list. An
// empty list gives null and leaves count unset, so the caller should preset it.
AnnotItem** ipAnnotListGetArray(AnnotItem* first, int32_t* count) {
  int32_t n = 0;
  for (AnnotItem* i = first; i; i = i->next) n++;
  if (!n) return nullptr;
  auto** a = static_cast<AnnotItem**>(kvoMalloc(sizeof(AnnotItem*) * n, "ipAnnotListGetArray"));
  if (!a) return nullptr;
  n = 0;
  for (AnnotItem* i = first; i; i = i->next) a[n++] = i;
  if (count) *count = n;
  return a;
}

// Gives the index of the page whose Annots hold this very dictionary, or -1. Entries are resolved
// and compared by pointer, so a copy with the same content does not match.
int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot) {
  if (!doc || !annot) return -1;
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++) {
    // Only the page dictionary is read: its content is not needed for its Annots.
    IPDict* page = ipDocGetPageDict(doc, i);
    IPArray* annots = page ? ipdm::probeQuietArray(page, "Annots") : nullptr;
    for (int32_t k = 0; annots && k < ipArrayGetCount(annots); k++) {
      IPObj* a = ipArrayGet(annots, k);
      if (a && a->type == IP_DICT && a->u.dict == annot) {
        kvoClearError();
        return i;
      }
    }
  }
  kvoClearError();
  return -1;
}

// ======================= creating, editing and deleting =======================

namespace {

void colourOf(IPColour* out, const float* c) {
  memset(out, 0, sizeof *out);
  ipColourSetRGB(out, c[0], c[1], c[2]);
}

// A colour that does not convert to three components gives false and leaves out as it was.
bool rgbOf(const IPColour* c, float out[3]) {
  IPColour rgb{};
  ipColourToRGB(&rgb, c);
  if (rgb.count < 3) return false;
  out[0] = rgb.c[0];
  out[1] = rgb.c[1];
  out[2] = rgb.c[2];
  return true;
}

bool isSkippedGroup(const IPVis* v) {
  return v->type == IP_VIS_GROUP &&
         (v->groupKind == IP_GROUP_SHADE || v->groupKind == IP_GROUP_INTERACTIVE || v->groupKind == 8);
}

// Every object of the list in drawing order, entering groups other than shade, interactive-form
// and arrows groups.
template <typename F>
void walk(IPVis* first, F&& f) {
  for (IPVis* v = first; v;) {
    if (!f(v)) return;
    if (v->type == IP_VIS_GROUP && v->child && !isSkippedGroup(v)) {
      v = v->child;
      continue;
    }
    while (v && !v->next) v = v->parent;
    // At the end of a child list the loop above climbs to the nearest parent that has a next
    // object. At the end of the top level it reaches null, and the walk is over.
    if (v) v = v->next;
  }
}

constexpr uint8_t kPaintFillStroke = 3, kPaintFill = 6, kPaintStroke = 15;

}  // namespace

// Makes a record and writes its dictionary at once. On success the record owns title, contents and
// subject, so they must come from the same allocator that free serves. The record is not put in
// the page's list here; that is up to the caller, through ipPageAppendAnnotItem.
AnnotItem* ipAnnotItemCreate(IPDoc* doc, int32_t page, KVORect* rect, const char* name, char16_t* title,
                             char16_t* contents, char16_t* subject, const KVORect* popupRect, int open,
                             const float* colour, float highlightWidth, float opacity, AnnotKind kind) {
  if (!doc || !ipDocGetLoadedPage(doc, page)) return nullptr;
  AnnotItem* item = ipAnnotItemAlloc();
  if (!item) return nullptr;
  item->kind = kind;
  if (colour) {
    memcpy(item->colour, colour, sizeof item->colour);
    memcpy(item->drawnColour, colour, sizeof item->drawnColour);
  }
  item->page = page;
  if (kind == ANNOT_TEXT) {
    snprintf(item->iconName, sizeof item->iconName, "%s", name ? name : "Note");
    if (rect) {
      float w, h;
      ipIconSize(ipIconIndexFromName(item->iconName), &w, &h);
      // The caller's rectangle is changed too: its upper left corner stays and the size becomes
      // the icon's. With a 20 by 18 icon, left 100 and top 700 give right 120 and bottom 682.
      rect->bottom = rect->top - h;
      rect->right = rect->left + w;
      item->rect = *rect;
      item->normal.box = item->down.box = *rect;
    }
  } else if (kind == ANNOT_STAMP) {
    snprintf(item->iconName, sizeof item->iconName, "%s", name ? name : "");
  } else if (kind == ANNOT_HIGHLIGHT && rect) {
    item->rect = *rect;
  }
  item->title = title;
  item->contents = contents;
  item->subject = subject;
  item->open = open ? 1 : 0;
  if (popupRect) item->popupRect = *popupRect;
  // An opacity of 0 is taken as not given and becomes 1, so a fully transparent annotation cannot
  // be made here.
  item->opacity = opacity == 0.0f ? 1.0f : opacity;
  // The new drawing carries no opacity of its own, so a lower value of opacity later puts it in a
  // transparency group when the appearance is written.
  item->baseOpacity = 1.0f;
  // Forces the icon to be written the first time: its colour and drawn colour are equal, which
  // alone would mean that there is nothing to do.
  item->iconChanged = 1;
  // A shape gets no interior colour at creation, so no IC entry is written; its colour goes to C.
  const float* interior = ipAnnotKindIsShape(kind) ? nullptr : colour;
  if (ipAnnotItemWriteDict(doc, item, kind, interior, highlightWidth)) {
    ipAnnotItemFree(item);
    return nullptr;
  }
  return item;
}

// Brings the dictionary in line with the record, or creates it when the record has none. The
// rectangles come in as seen on the rotated page and are turned to page space in the record
// itself, so a caller must not assume that they still hold the values it set.
int ipAnnotItemWriteDict(IPDoc* doc, AnnotItem* item, AnnotKind kind, const float* interior, float highlightWidth) {
  if (!doc || !item) return notAnnot("ipAnnotItemWriteDict: no annot");
  static const float kYellow[3] = {1, 1, 0};
  if (!interior && !ipAnnotKindIsShape(kind)) interior = kYellow;
  // A page past the last is refused (nothing is written for it).
  if (item->page + 1 > ipDocGetPageCount(doc) || item->page < 0) {
    IP_ERRF(KVO_ERR_RANGE, "Annotation page %d is not in the document", item->page + 1);
    return KVO_ERR_RANGE;
  }
  PageUse use(doc, item->page);
  IPPage* page = use.page;
  if (!page) return ipdm::errOr(3);
  kvoRectUnrotate(page->quadSpace, &item->rect);
  // An empty pop-up rectangle means no pop-up. The same test further down decides whether one is
  // created.
  if (item->popupRect.right != item->popupRect.left || item->popupRect.top != item->popupRect.bottom)
    kvoRectUnrotate(page->quadSpace, &item->popupRect);
  int rc = 0;
  if (item->dict) {
    if ((rc = ipAnnotSetRect(item->dict, &item->rect))) return rc;
    if (item->popup) {
      if ((rc = ipAnnotSetRect(item->popup, &item->popupRect)) || (rc = ipAnnotSetOpen(item->popup, item->open)))
        return rc;
    }
  } else {
    bool hasPopup = item->popupRect.right != item->popupRect.left || item->popupRect.top != item->popupRect.bottom;
    IPDict* d = ipAnnotCreateDict(doc, page, &item->rect, hasPopup ? &item->popupRect : nullptr, item->open, kind);
    if (!d) return ipdm::errOr(4);
    item->popup = ipdm::probeQuietDict(d, "Popup");
    // The pop-up has been listed on the page by ipAnnotCreateDict; the annotation itself is added
    // here. The record takes the dictionary only after that has worked.
    if ((rc = ipPageAddAnnot(page, d))) return rc;
    item->dict = d;
  }
  IPDict* d = item->dict;
  if (kind == ANNOT_TEXT) {
    if ((rc = ipAnnotSetName(doc, d, item->iconName))) return rc;
    // Both states are written, each with the size of its own box cut to whole units.
    int w = static_cast<int>(item->normal.box.right - item->normal.box.left);
    int h = static_cast<int>(item->normal.box.top - item->normal.box.bottom);
    if ((rc = ipAnnotWriteIconAppearance(page, d, item->colour, item->drawnColour, item->normal.list, 0,
                                         item->iconChanged, w, h)))
      return rc;
    w = static_cast<int>(item->down.box.right - item->down.box.left);
    h = static_cast<int>(item->down.box.top - item->down.box.bottom);
    if ((rc = ipAnnotWriteIconAppearance(page, d, item->colour, item->drawnColour, item->down.list, 1,
                                         item->iconChanged, w, h)))
      return rc;
  } else if (kind == ANNOT_STAMP) {
    if ((rc = ipAnnotSetName(doc, d, item->iconName))) return rc;
  } else if (kind == ANNOT_HIGHLIGHT) {
    if ((rc = ipHighlightCreateVisList(page, item, highlightWidth, interior))) return rc;
  }
  if ((rc = writeTitle(doc, d, item->title))) return rc;
  if ((rc = ipAnnotSetString(doc, d, nullptr, item->subject, "Subj"))) return rc;
  if ((rc = ipAnnotSetString(doc, d, nullptr, item->contents, "Contents"))) return rc;
  if ((rc = ipAnnotSetOpen(d, item->open))) return rc;
  if ((rc = ipDictSetDate(d, "M"))) return rc;
  if (ipAnnotKindIsShape(kind)) {
    if ((rc = ipAnnotSetColour(d, 1, item->colour[0], item->colour[1], item->colour[2]))) return rc;
    if (interior && (rc = ipAnnotSetColour(d, 0, interior[0], interior[1], interior[2]))) return rc;
  }
  return 0;
}

// Makes the annotation and, if asked, its pop-up as numbered objects, since the two refer to each
// other through Popup and Parent. The pop-up is added to the page here, but the annotation is not:
// the caller does that with ipPageAddAnnot. A null result can leave objects already made in the
// document.
IPDict* ipAnnotCreateDict(IPDoc* doc, IPPage* page, const KVORect* rect, const KVORect* popupRect, int open,
                          AnnotKind kind) {
  if (!doc || !page || !rect) return nullptr;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d || ipdm::putName(d, "Subtype", ipAnnotKindName(kind))) return nullptr;
  if (popupRect) {
    IPDict* p = ipDocNewDictObj(doc);
    if (!p || ipdm::putName(p, "Subtype", "Popup") || ipdm::putName(p, "Type", "Annot") ||
        putRectArray(doc, p, "Rect", *popupRect) || ipdm::putRef(p, "Parent", ipDictGetRef(d)) ||
        ipdm::putInt(p, "F", 28) || ipdm::putBool(p, "Open", open ? 1 : 0) || ipPageAddAnnot(page, p) ||
        ipdm::putRef(d, "Popup", ipDictGetRef(p)))
      return nullptr;
  }
  if (putRectArray(doc, d, "Rect", *rect) || ipdm::putName(d, "Type", "Annot")) return nullptr;
  if (kind != ANNOT_LINK && ipdm::putInt(d, "F", kind == ANNOT_TEXT ? 28 : 4)) return nullptr;
  ipPageSetModified(page);
  return d;
}

namespace {
// Moves every pair of numbers of the geometry keys by the rectangle's move.
void moveGeometry(IPDict* d, AnnotKind kind, const KVORect& oldRect, const KVORect& newRect) {
  if (kind == ANNOT_INK) {
    if (IPArray* ink = ipdm::probeQuietArray(d, "InkList"))
      for (int32_t i = 0; i < ipArrayGetCount(ink); i++) {
        IPObj* s = ipArrayGet(ink, i);
        if (s && s->type == IP_ARRAY) ipPointArrayTranslate(s->u.array, &oldRect, &newRect);
      }
  } else {
    const char* key = kind == ANNOT_LINE ? "L" : kind == ANNOT_POLYGON ? "Vertices" : "QuadPoints";
    if (IPArray* a = ipdm::probeQuietArray(d, key)) ipPointArrayTranslate(a, &oldRect, &newRect);
  }
  kvoClearError();
}
}  // namespace

// Shifts the points by the move of the lower left corner and does not scale them. From left 10,
// bottom 20 to left 15, bottom 18, the point (12, 30) goes to (17, 28). A pair that is not two
// numbers is skipped, and an odd last number stays.
void ipPointArrayTranslate(IPArray* array, const KVORect* oldRect, const KVORect* newRect) {
  if (!array || !oldRect || !newRect) return;
  float dx = newRect->left - oldRect->left, dy = newRect->bottom - oldRect->bottom;
  int32_t n = ipArrayGetCount(array);
  IPObj v;
  for (int32_t i = 0; i + 1 < n; i += 2) {
    float x = 0, y = 0;
    if (!ipdm::number(ipArrayGet(array, i), &x) || !ipdm::number(ipArrayGet(array, i + 1), &y)) continue;
    ipArrayPut(array, i, ipObjSetReal(x + dx, &v));
    ipArrayPut(array, i + 1, ipObjSetReal(y + dy, &v));
  }
}

// Changes an existing annotation in both the record and its dictionary. The texts are copied, so
// the caller keeps its own. A null title, contents or subject removes that entry instead of
// leaving it unchanged, while a null rectangle or date does leave it.
int ipAnnotItemUpdate(IPPage* page, AnnotItem* item, const KVORect* rect, const KVORect* popupRect, int open,
                      const char16_t* title, const char16_t* contents, const char16_t* subject, const char* date) {
  if (!item) return 0;
  IPDoc* doc = docOf(item->dict);
  // The rectangle before the change is needed for the distance by which the points move.
  KVORect old = item->rect;
  int rc = 0;
  if (rect) {
    item->rect = *rect;
    if (item->dict && (rc = ipAnnotSetRect(item->dict, rect))) return rc;
  }
  AnnotKind k = item->kind;
  // When the appearance is marked as changed the points are left alone here, since
  // ipAnnotItemWriteAppearance works them out again from the drawn list.
  if ((k == ANNOT_INK || k == ANNOT_LINE || k == ANNOT_POLYGON || ipAnnotKindIsMarkup(k)) && rect &&
      !kvoRectEqual(&old, rect) && !item->appearanceChanged)
    moveGeometry(item->dict, k, old, *rect);
  if (date && date[0]) {
    snprintf(item->date, sizeof item->date, "%s", date);
    if ((rc = ipAnnotSetString(doc, item->dict, item->date, nullptr, "M"))) return rc;
  }
  // For a free text only the rectangle and the date are updated; its texts and pop-up are not
  // handled here.
  if (k == ANNOT_FREETEXT) return 0;
  if (item->popup) {
    if (popupRect) {
      item->popupRect = *popupRect;
      if ((rc = ipAnnotSetRect(item->popup, popupRect))) return rc;
    }
    item->open = open ? 1 : 0;
    if ((rc = ipAnnotSetOpen(item->popup, open))) return rc;
  }
  // New copies first: the texts given may be the record's own.
  char16_t* newTitle = dupText(title);
  char16_t* newContents = dupText(contents);
  char16_t* newSubject = dupText(subject);
  free(item->title);
  free(item->contents);
  free(item->subject);
  item->title = newTitle;
  item->contents = newContents;
  item->subject = newSubject;
  if ((rc = writeTitle(doc, item->dict, item->title))) return rc;
  if ((rc = ipAnnotSetString(doc, item->dict, nullptr, item->contents, "Contents"))) return rc;
  return ipAnnotSetString(doc, item->dict, nullptr, item->subject, "Subj");
}

// Takes over the text given, unlike ipAnnotItemUpdate, which copies. The old text is freed first,
// so the record's current contents must not be passed in. For a free text nothing is taken over
// and the text remains the caller's.
int ipAnnotItemSetContents(IPPage* page, AnnotItem* item, char16_t* contents) {
  (void)page;
  if (!item || item->kind == ANNOT_FREETEXT) return 0;
  freeText(item->contents);
  item->contents = contents;
  return ipAnnotSetString(docOf(item->dict), item->dict, nullptr, contents, "Contents");
}

// Removes the pop-up from the page and the document. The record keeps its popup pointer, which
// ipAnnotItemReinsert relies on to put the pop-up back.
int ipAnnotItemDeletePopup(IPPage* page, AnnotItem* item) {
  if (!item || !item->popup) return 0;
  int32_t i = ipPageFindAnnotIndex(page, item->popup);
  if (i < 0) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Cannot find a corresponding annotation in the PDF");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return ipPageDeleteAnnot(page, i, 0);
}

int ipPageDeleteItemAnnot(IPPage* page, AnnotItem* item) {
  int32_t i = item ? ipPageFindAnnotIndex(page, item->dict) : -1;
  if (i < 0) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Cannot find a corresponding annotation in the PDF");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The pop-up goes first; one the page lacks leaves the annotation itself to delete.
  if (item->popup && ipAnnotItemDeletePopup(page, item)) kvoClearError();
  // The index is looked up again because deleting the pop-up moves later entries up: with the
  // pop-up at 3 and the annotation at 4, the annotation is now at 3.
  i = ipPageFindAnnotIndex(page, item->dict);
  return ipPageDeleteAnnot(page, i, 0);
}

// Puts a deleted annotation back under new object numbers, with its pop-up if it has one, and
// appends the record to the page's list. The record must not be in that list already.
int ipAnnotItemReinsert(IPPage* page, AnnotItem* item) {
  if (!page || !item || !item->dict) return notAnnot("ipAnnotItemReinsert: no annot");
  IPDoc* doc = page->doc;
  uint32_t ref = ipRefPack(ipXRefNewObjNum(doc), 0);
  IPObj v;
  // The old number is cleared before the object is registered, and the new one is set afterwards,
  // so ipPageAddAnnot stores a reference that leads to this dictionary.
  ipDictSetRef(item->dict, 0);
  if (int rc = ipDocAddObjAt(doc, ipRefObjNum(ref), 0, ipObjSetDict(item->dict, &v))) return rc;
  ipDictSetRef(item->dict, ref);
  uint32_t popupRef = ipRefPack(ipXRefNewObjNum(doc), 0);
  if (item->popup) {
    ipDictSetRef(item->popup, 0);
    if (int rc = ipDocAddObjAt(doc, ipRefObjNum(popupRef), 0, ipObjSetDict(item->popup, &v))) return rc;
    ipDictSetRef(item->popup, popupRef);
    // Both objects have new numbers, so the links between them are written again in each
    // direction; the old ones would point to deleted objects.
    if (int rc = ipdm::putRef(item->popup, "Parent", ref)) return rc;
    if (int rc = ipdm::putRef(item->dict, "Popup", popupRef)) return rc;
    if (int rc = ipPageAddAnnot(page, item->popup)) return rc;
  }
  if (int rc = ipPageAddAnnot(page, item->dict)) return rc;
  return ipPageAppendAnnotItem(page, item);
}

// Takes the first filled path that is not a clip and looks no further, even if its colour cannot
// be turned into RGB. For a text annotation the outputs are not written at all.
void ipAnnotItemGetFillColour(AnnotItem* item, float* colour, int* found) {
  if (!item || item->kind == ANNOT_TEXT) return;
  if (found) *found = 0;
  if (colour) colour[0] = colour[1] = colour[2] = 0;
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && !v->clip && ipVisIsFilled(v)) {
      float c[3];
      if (rgbOf(&v->fill, c)) {
        if (colour) memcpy(colour, c, sizeof c);
        if (found) *found = 1;
      }
      return false;
    }
    return true;
  });
}

// Stroked paths do not end the walk, so the last one decides colour and width. A filled text
// object does end it, and its fill colour replaces that of the paths before it. With nothing found
// the answer is black, found 0 and width 1.
void ipAnnotItemGetStrokeColour(AnnotItem* item, float* colour, int* found, float* width) {
  if (!item || item->kind == ANNOT_TEXT) return;
  float c[3] = {0, 0, 0}, w = 1.0f;
  int f = 0;
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && ipVisIsStroked(v)) {
      if (rgbOf(&v->stroke, c)) f = 1;
      w = v->lineWidth;
    } else if (v->type == IP_VIS_TEXT && ipVisIsFilled(v)) {
      if (rgbOf(&v->fill, c)) f = 1;
      return false;
    }
    return true;
  });
  if (!f) c[0] = c[1] = c[2] = 0;
  if (colour) memcpy(colour, c, sizeof c);
  if (found) *found = f;
  if (width) *width = w;
}

// With fill set, stroked paths are filled in the colour as well; with fill 0, filled paths are
// only stroked from then on. The IC entry follows: written in the first case, removed in the
// second. Asking for a fill without giving a colour changes nothing.
int ipAnnotItemSetInterior(AnnotItem* item, int fill, const float* colour) {
  if (!item || item->kind == ANNOT_TEXT) return 0;
  bool changed = false;
  IPColour c{};
  if (colour) colourOf(&c, colour);
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type != IP_VIS_PATH) return true;
    if (fill && ipVisIsStroked(v) && colour) {
      v->fill = c;
      v->fill.inUse = -3;
      v->paint = kPaintFillStroke;
      changed = true;
    } else if (!fill && ipVisIsFilled(v)) {
      v->paint = kPaintStroke;
      changed = true;
    }
    return true;
  });
  if (fill && colour) ipAnnotSetColour(item->dict, 0, colour[0], colour[1], colour[2]);
  else if (!fill) ipdm::remove(item->dict, "IC");
  if (changed) item->appearanceChanged = 1;
  return 0;
}

int ipAnnotItemSetFillColour(AnnotItem* item, const float* colour) {
  if (!item || !colour || item->kind == ANNOT_TEXT) return 0;
  IPColour c{};
  colourOf(&c, colour);
  bool changed = false;
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && ipVisIsFilled(v)) {
      v->fill = c;
      v->fill.inUse = -3;
      ipFormMarkModified(v);
      changed = true;
    }
    return true;
  });
  if (changed) item->appearanceChanged = 1;
  // For a free text and for text markup the fill is the main colour, so it goes to C and into the
  // record. For other kinds it is the interior and goes to IC, and the record's colour stays.
  if (item->kind == ANNOT_FREETEXT || ipAnnotKindIsMarkup(item->kind)) {
    memcpy(item->colour, colour, sizeof item->colour);
    return ipAnnotSetColour(item->dict, 1, colour[0], colour[1], colour[2]);
  }
  return ipAnnotSetColour(item->dict, 0, colour[0], colour[1], colour[2]);
}

int ipAnnotItemSetStrokeColour(IPPage* page, AnnotItem* item, const float* colour) {
  if (!item || !colour || item->kind == ANNOT_TEXT) return 0;
  IPColour c{};
  colourOf(&c, colour);
  if (item->kind == ANNOT_FREETEXT) {
    return ipFreeTextSetStrokeColour(page, item, &c);
  }
  bool changed = false;
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && ipVisIsStroked(v)) {
      v->stroke = c;
      v->stroke.inUse = -3;
      ipFormMarkModified(v);
      // Text is recoloured through its fill, since that is what paints the letters; paths are
      // recoloured through their stroke.
      changed = true;
    } else if (v->type == IP_VIS_TEXT) {
      v->fill = c;
      v->fill.inUse = -3;
      ipFormMarkModified(v);
      changed = true;
    }
    return true;
  });
  if (changed) item->appearanceChanged = 1;
  memcpy(item->colour, colour, sizeof item->colour);
  return ipAnnotSetColour(item->dict, 1, colour[0], colour[1], colour[2]);
}

// Writes the W entry of the border style dictionary, making BS when it is absent. With asInteger
// the width is cut, so 1.5 is stored as 1.
int ipAnnotSetBorderStyleWidth(IPDoc* doc, IPDict* annot, float width, int asInteger) {
  if (!annot) return notAnnot("ipAnnotSetBorderStyleWidth: Not an annot");
  IPDict* bs = ipdm::probeQuietDict(annot, "BS");
  if (!bs) {
    bs = ipDictCreate(doc ? doc : annot->doc);
    if (!bs) return ipdm::errOr(4);
    if (int rc = ipdm::putDict(annot, "BS", bs)) return rc;
  }
  return asInteger ? ipdm::putInt(bs, "W", static_cast<int32_t>(width)) : ipdm::putReal(bs, "W", width);
}

int ipAnnotItemSetLineWidth(IPDoc* doc, AnnotItem* item, float width) {
  if (!item || item->kind == ANNOT_TEXT || item->kind == ANNOT_HIGHLIGHT) return 0;
  bool changed = false;
  walk(item->normal.list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && ipVisIsStroked(v)) {
      v->lineWidth = width;
      ipFormMarkModified(v);
      changed = true;
    }
    return true;
  });
  if (changed) item->appearanceChanged = 1;
  ipAnnotSetBorderStyleWidth(doc, item->dict, width, 0);
  return 0;
}

// Replaces the record's old colour by the new one in both lists and writes both appearances. The
// record's colours are set before the writing, because the C entry is taken from them.
int ipAnnotItemRecolour(IPPage* page, AnnotItem* item, float r, float g, float b) {
  if (!page || !item) return notAnnot("ipAnnotItemRecolour: no annot");
  IPColour oldC{}, newC{};
  colourOf(&oldC, item->colour);
  const float n[3] = {r, g, b};
  colourOf(&newC, n);
  ipVisListReplaceColour(&newC, item->normal.list, &oldC);
  // A shared list has been done already by the call above.
  if (item->down.list != item->normal.list) ipVisListReplaceColour(&newC, item->down.list, &oldC);
  memcpy(item->colour, n, sizeof n);
  memcpy(item->drawnColour, n, sizeof n);
  if (int rc = ipAnnotItemWriteAppearance(page, item, item->normal.list, 0)) return rc;
  return ipAnnotItemWriteAppearance(page, item, item->down.list, 1);
}

int ipAnnotItemSetOpacity(IPDoc* doc, AnnotItem* item, float opacity) {
  (void)doc;
  if (!item) return 0;
  ipdm::putReal(item->dict, "CA", opacity);
  item->opacity = opacity;
  // The loaded appearance brought an opacity of its own. It is taken out of the graphics states so
  // that the two do not multiply: read at 0.5 and set to 0.8, the result would be 0.4. With the
  // base at 1, writing then wraps the list in a group of the new opacity.
  if (item->normal.list && std::fabs(item->baseOpacity - 1.0f) >= kEps) {
    walk(item->normal.list, [&](IPVis* v) {
      for (int16_t i = 0; v->extGStates && i <= v->extGTop; i++)
        if (IPDict* gs = v->extGStates[i]) {
          ipdm::remove(gs, "CA");
          ipdm::remove(gs, "ca");
        }
      return true;
    });
    item->baseOpacity = 1.0f;
  }
  item->appearanceChanged = 1;
  return 0;
}

// QuadPoints are in page space, so the list must be too. ipAnnotItemAdoptVisList therefore calls
// this before it moves the list to the origin, and ipAnnotItemWriteAppearance after it has moved
// the list out to the page. Without quads the old entry stays. The same goes for the line and path
// functions that follow.
void ipAnnotWriteQuadPoints(IPPage* page, AnnotItem* item, IPVis* list) {
  (void)page;
  if (!item || !item->dict || !list) return;
  int32_t n = 0;
  KVOQuad* quads = ipVisListGetQuads(list, &n);
  if (!quads) {
    kvoClearError();
    return;
  }
  std::string dummy;
  IPArray* a = ipArrayCreate(item->dict->doc, 0);
  IPObj v;
  // Each quad as top-left, top-right, bottom-left, bottom-right (KVOQuad points 1, 2, 0, 3):
  // the order the markup builders here and other readers take, so an underline lies on the
  // text's bottom edge.
  static const int kOrder[4] = {1, 2, 0, 3};
  for (int32_t i = 0; a && i < n; i++)
    for (int k : kOrder) {
      ipArrayAppend(a, ipObjSetReal(quads[i].p[k].x, &v));
      ipArrayAppend(a, ipObjSetReal(quads[i].p[k].y, &v));
    }
  if (a && n) ipdm::putArray(item->dict, "QuadPoints", a);
  free(quads);
}

void ipAnnotWriteLine(IPPage* page, AnnotItem* item, IPVis* list) {
  (void)page;
  KVOPoint p1, p2;
  if (!item || !item->dict || !ipVisListFindLine(list, &p1, &p2)) return;
  const float l[4] = {p1.x, p1.y, p2.x, p2.y};
  putRealArray(item->dict->doc, item->dict, "L", l, 4);
}

void ipAnnotWritePathPoints(IPPage* page, AnnotItem* item, IPVis* list, int polygon) {
  (void)page;
  if (!item || !item->dict) return;
  IPVis* path = nullptr;
  // Only the first painted path that is not a clip is used; further paths in the list add no
  // points.
  walk(list, [&](IPVis* v) {
    if (v->type == IP_VIS_PATH && v->paint != IP_PAINT_NONE && !v->clip) {
      path = v;
      return false;
    }
    return true;
  });
  if (!path) return;
  std::vector<float> xy;
  // The first coordinate pair of each node: move, line, or a curve's first control point.
  for (IPPathNode* node = path->u.path.nodes; node; node = node->next)
    if (ipPathNodeCount(node) >= 2) {
      float x = 0, y = 0;
      // Node coordinates are in the path's own space, so its matrix is applied to get the point
      // where it is drawn.
      ipMatrixTransformPoint(&x, &y, node->v[0], &path->u.path.matrix, node->v[1]);
      xy.push_back(x);
      xy.push_back(y);
    }
  if (xy.empty() && path->points)
    for (int32_t i = 0; i < path->pointCount; i++) {
      xy.push_back(path->points[i].x);
      xy.push_back(path->points[i].y);
    }
  IPDoc* doc = item->dict->doc;
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return;
  IPObj v;
  for (float f : xy) ipArrayAppend(a, ipObjSetReal(f, &v));
  if (polygon) {
    ipdm::putArray(item->dict, "Vertices", a);
  } else {
    // InkList is an array of strokes, so the single path is wrapped in an outer array.
    IPArray* ink = ipArrayCreate(doc, 0);
    if (!ink) return;
    ipArrayAppend(ink, ipObjSetArray(a, &v));
    ipdm::putArray(item->dict, "InkList", ink);
  }
}

// Makes a list drawn in page space the look of the record. The order matters: the rectangle and
// the points are taken while the list still lies on the page, and only then is it moved to the
// origin, as the other functions expect of a record's list. The caller gets the rectangle in
// rectOut.
void ipAnnotItemAdoptVisList(IPPage* page, AnnotItem* item, IPVis* list, KVORect* rectOut, float lineWidth) {
  if (!item || !list || !rectOut) return;
  KVORect r{};
  ipVisListGetPaintedBBox(&r, list);
  r.right += lineWidth;
  r.top += lineWidth;
  *rectOut = r;
  item->rect = r;
  // The dictionary's rectangle follows the record's (the drawn list decides both).
  if (item->dict) ipAnnotSetRect(item->dict, &r);
  AnnotKind k = item->kind;
  if (k == ANNOT_POLYGON || k == ANNOT_INK) ipAnnotWritePathPoints(page, item, list, k == ANNOT_POLYGON);
  else if (ipAnnotKindIsMarkup(k)) ipAnnotWriteQuadPoints(page, item, list);
  else if (k == ANNOT_LINE) ipAnnotWriteLine(page, item, list);
  // Moves the drawing next to the origin with half a line width of margin: with left at 100 and a
  // line width of 2 the shift is 1 - 100 = -99, and the left edge comes to 1. The rectangle was
  // made one line width larger to have room for this.
  IPMatrix m{1, 0, 0, 1, lineWidth / 2 - r.left, lineWidth / 2 - r.bottom};
  ipVisListTransform(page, list, nullptr, 1.0f, &m);
  item->normal.list = item->down.list = list;
  KVORect box{};
  ipVisListGetPaintedBBox(&box, list);
  item->normal.box = item->down.box = box;
  item->appearanceChanged = 1;
  if (ipAnnotKindIsMarkup(k)) {
    float c[3] = {0, 0, 0};
    int found = 0;
    ipAnnotItemGetFillColour(item, c, &found);
    ipAnnotSetColour(item->dict, 1, c[0], c[1], c[2]);
  } else {
    float c[3] = {0, 0, 0};
    int found = 0;
    // The width found in the drawing replaces the one passed in, so the border style written below
    // agrees with what is drawn.
    ipAnnotItemGetStrokeColour(item, c, &found, &lineWidth);
    memcpy(item->colour, c, sizeof c);
    ipAnnotSetColour(item->dict, 1, c[0], c[1], c[2]);
    float fc[3];
    int filled = 0;
    ipAnnotItemGetFillColour(item, fc, &filled);
    if (filled) ipAnnotSetColour(item->dict, 0, fc[0], fc[1], fc[2]);
  }
  ipAnnotSetBorderStyleWidth(page ? page->doc : nullptr, item->dict, lineWidth, 0);
  if (page && item->dict) ipdm::putRef(item->dict, "P", ipDictGetRef(page->dict));
}

int ipAnnotTransformDisplayList(IPPage* page, AnnotItem* item, const IPMatrix* matrix) {
  if (!page) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Page missing for ipAnnotTransformDisplayList");
    return KVO_ERR_MISSING_ARGS;
  }
  if (!item || !item->normal.list || !matrix) return 0;
  if (int rc = ipVisListTransform(page, item->normal.list, nullptr, 1.0f, matrix)) return rc;
  ipAnnotItemUpdateBBox(item);
  return 0;
}

// ======================= appearance streams =======================

int ipAnnotNewFormStream(IPDoc* doc, IPStream* stream, int32_t width, int32_t height) {
  if (!doc || !stream) return notAnnot("ipAnnotNewFormStream: no stream");
  IPDict* d = stream->dict;
  if (!d) {
    d = ipDictCreate(doc);
    if (!d) return ipdm::errOr(4);
    stream->dict = d;
  }
  const float box[4] = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  if (int rc = putRealArray(doc, d, "BBox", box, 4)) return rc;
  IPDict* res = ipDocNewDictObj(doc);
  IPArray* procSet = ipArrayCreate(doc, 0);
  IPArray* matrix = ipArrayCreate(doc, 0);
  if (!res || !procSet || !matrix) return ipdm::errOr(4);
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  ipObjSetName("PDF", &v);
  ipArrayAppend(procSet, &v);
  for (int i : {1, 0, 0, 1, 0, 0}) ipArrayAppend(matrix, ipObjSetInt(i, &v));
  if (int rc = ipdm::putArray(res, "ProcSet", procSet)) return rc;
  if (ipdm::putName(d, "Type", "XObject") || ipdm::putName(d, "Subtype", "Form") || ipdm::putInt(d, "FormType", 1) ||
      ipdm::putArray(d, "Matrix", matrix) || ipdm::putRef(d, "Resources", ipDictGetRef(res)))
    return ipdm::errOr(4);
  return 0;
}

// Changes only RGB colours that equal the old one exactly, component by component. Other parts of
// an icon, such as a black outline in a yellow note, keep their colour, and a colour in another
// colour space is left alone even if it looks the same.
void ipVisListRecolourExact(IPVis* list, const float* oldColour, const float* newColour) {
  if (!oldColour || !newColour) return;
  auto same = [&](const IPColour& c) {
    return c.kind == IP_COLOUR_RGB && c.count >= 3 && c.c[0] == oldColour[0] &&
           c.c[1] == oldColour[1] && c.c[2] == oldColour[2];
  };
  for (IPVis* v = list; v; v = ipVisNextInOrder(v)) {
    if (!ipVisIsSelectable(v)) continue;
    if (v->type == IP_VIS_TEXT) {
      if (same(v->fill)) memcpy(v->fill.c.v, newColour, 3 * sizeof(float));
    } else if (v->type == IP_VIS_PATH) {
      if (ipVisIsFilled(v) && same(v->fill)) memcpy(v->fill.c.v, newColour, 3 * sizeof(float));
      if (ipVisIsStroked(v) && same(v->stroke)) memcpy(v->stroke.c.v, newColour, 3 * sizeof(float));
    }
  }
}

void ipWidgetSetRotation(IPPage* page, IPDict* widget) {
  if (!page || !widget) return;
  IPDict* mk = ipdm::probeQuietDict(widget, "MK");
  if (!mk) {
    mk = ipDictCreate(page->doc);
    if (!mk || ipdm::putDict(widget, "MK", mk)) return;
  }
  // The page holds its rotation in quarter turns: 3 gives 270. The mask keeps the value from 0 to
  // 3, so 5 counts as 1 and gives 90.
  ipdm::putInt(mk, "R", (page->rotation & 3) * 90);
}

namespace {

// The stream of AP's entry (N or D) when it is one, else null.
IPObj* apEntryStream(IPDict* ap, const char* key) {
  // N or D may also hold a dictionary with one stream for each state; that is not a stream and
  // gives null.
  IPObj* v = ap ? ipdm::probeQuiet(ap, key) : nullptr;
  return v && v->type == IP_STREAM ? v : nullptr;
}

// AP, made as a new indirect dictionary when absent.
IPDict* takeAP(IPDoc* doc, IPDict* annot) {
  IPDict* ap = ipdm::probeQuietDict(annot, "AP");
  if (ap) return ap;
  ap = ipDocNewDictObj(doc);
  if (!ap || ipdm::putRef(annot, "AP", ipDictGetRef(ap))) return nullptr;
  return ap;
}

// Sets C: an existing array of at least `least` entries takes the colour in its first three;
// otherwise a new [1 1 0] when writing the normal state (the down state adds none).
int writeC(IPDict* annot, const float* colour, int down, size_t least) {
  IPArray* c = ipdm::probeQuietArray(annot, "C");
  IPObj v;
  if (c && static_cast<size_t>(ipArrayGetCount(c)) >= least) {
    for (int i = 0; i < 3; i++)
      if (int rc = ipArrayPut(c, i, ipObjSetReal(colour[i], &v))) return rc;
    return 0;
  }
  // Writing the down state leaves an annotation without colour as it is.
  if (down) return 0;
  const float n[3] = {1.0f, 1.0f, 0.0f};
  return putRealArray(annot->doc, annot, "C", n, 3);
}

// The stream object the appearance goes to: an existing N/D stream whose dictionary the new
// data takes, or a new indirect form stream stored by reference.
IPStream* targetStream(IPDoc* doc, IPDict* ap, const char* key, int32_t w, int32_t h, bool* reused) {
  IPObj* old = apEntryStream(ap, key);
  *reused = old != nullptr;
  if (old) return old->u.stream;
  IPStream* s = ipStreamCreate(doc, ipDocGetArena(doc));
  if (!s) return nullptr;
  if (ipAnnotNewFormStream(doc, s, w, h)) return nullptr;
  return s;
}

// Writes the objects into the stream (a new stream object is registered and stored under the
// key by reference when not reused).
int writeStream(IPPage* page, IPDict* ap, const char* key, IPStream* s, bool reused, IPVis* list) {
  IPDoc* doc = page->doc;
  int rc = ipFormCreateContentStream(page, s, list, nullptr);
  if (rc) return rc;
  if (!reused) {
    // The stream may have a number by now; it is registered only if it has none, so that it does
    // not become two objects.
    uint32_t ref = ipStreamGetRef(s);
    if (!ref) {
      IPObj v;
      if (!ipDocAddObj(doc, ipObjSetStream(s, &v), &ref)) return ipdm::errOr(4);
    }
    if ((rc = ipdm::putRef(ap, key, ref))) return rc;
  }
  return 0;
}

}  // namespace

// Does nothing when the wanted and the drawn colour agree, unless force is set. Otherwise the list
// is recoloured, the stream for the state is written and C is updated.
int ipAnnotWriteIconAppearance(IPPage* page, IPDict* annot, const float* colour, const float* drawnColour, IPVis* list,
                               int down, int force, int32_t width, int32_t height) {
  if (!page || !annot || !colour || !drawnColour) return 0;
  bool same = colour[0] == drawnColour[0] && colour[1] == drawnColour[1] && colour[2] == drawnColour[2];
  if (same && !force) return 0;
  if (!same) ipVisListRecolourExact(list, drawnColour, colour);
  if (ipAnnotHasStandardIcon(annot)) {
    // For a standard icon the Name entry is enough, as the viewer draws it; an AP entry would take
    // precedence over that, so it is removed.
    ipdm::remove(annot, "AP");
  } else if (list) {
    IPDict* ap = takeAP(page->doc, annot);
    if (!ap) return ipdm::errOr(4);
    const char* key = down ? "D" : "N";
    bool reused = false;
    IPStream* s = targetStream(page->doc, ap, key, width, height, &reused);
    if (!s) return ipdm::errOr(4);
    const float box[4] = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    // Set again even for a new stream, because a reused one still has the box of its old size.
    if (int rc = putRealArray(page->doc, s->dict, "BBox", box, 4)) return rc;
    if (int rc = writeStream(page, ap, key, s, reused, list)) return rc;
  }
  return writeC(annot, colour, down, 3);
}

// Writes the record's list as the normal or down stream. The list is local to the rectangle, so it
// is moved out to page space in place, written, and moved back. Between those two moves there must
// be no return, or the record would be left with a displaced list.
int ipAnnotItemWriteAppearance(IPPage* page, AnnotItem* item, IPVis* list, int down) {
  if (!page || !item || !item->dict) return 0;
  IPDict* annot = item->dict;
  IPDoc* doc = page->doc;
  if (item->kind == ANNOT_TEXT && ipAnnotHasStandardIcon(annot)) {
    ipdm::remove(annot, "AP");
    return writeC(annot, item->colour, down, 3);
  }
  if (!list) return writeC(annot, item->colour, down, 3);
  KVORect r = item->rect;
  int32_t w = static_cast<int32_t>(std::fabs(std::trunc(r.right - r.left)));
  int32_t h = static_cast<int32_t>(std::fabs(std::trunc(r.top - r.bottom)));
  IPDict* ap = takeAP(doc, annot);
  if (!ap) return ipdm::errOr(4);
  const char* key = down ? "D" : "N";
  bool reused = false;
  IPStream* s = targetStream(doc, ap, key, w, h, &reused);
  if (!s) return ipdm::errOr(4);
  IPDict* sd = s->dict;
  bool freeText = item->kind == ANNOT_FREETEXT;
  KVORect bbox = r;
  // A free text is written with its box at the origin and without a Matrix; other kinds use the
  // rectangle in page space and a Matrix that undoes the offset.
  if (freeText) {
    bbox = KVORect{};
    bbox.right = r.right - r.left;
    bbox.top = r.top - r.bottom;
  }
  if (int rc = putRectArray(doc, sd, "BBox", bbox)) return rc;
  if (item->kind == ANNOT_STAMP)
    if (int rc = putRectArray(doc, sd, "Rect", bbox)) return rc;
  // The placement: scales, then the move to page space (or to the box's origin for a free text).
  float sx = std::fabs(item->scaleX) < kEps ? 1.0f : item->scaleX;
  float sy = std::fabs(item->scaleY) < kEps ? 1.0f : item->scaleY;
  IPMatrix m{sx, 0, 0, sy, 0, 0};
  if (freeText) {
    m.e = -item->normal.box.left * sx;
    m.f = -item->normal.box.bottom * sy;
  } else {
    m.e = r.left;
    m.f = r.bottom;
  }
  bool identity = m.a == 1 && m.d == 1 && m.e == 0 && m.f == 0;
  float lineFactor = sy;
  int wasEditing = ipSetFormEditFlag(1);
  if (!identity) ipVisListTransform(page, list, nullptr, lineFactor, &m);
  IPVis* toWrite = list;
  IPVis* wrapper = nullptr;
  // Only a difference between the two opacities needs a group. When they agree, the list already
  // has the right look and is written directly.
  if (std::fabs(item->opacity - item->baseOpacity) >= kEps) {
    // A copy of the list inside a transparency group of the record's opacity.
    wrapper = ipGroupCreate(page, IP_GROUP_SELECT);
    if (wrapper) {
      IPVis* last = nullptr;
      // The objects are copied so that the record's own list stays out of the group. If no form
      // can be made, the list itself is written without the group.
      for (IPVis* v = list; v; v = v->next) {
        IPVis* c = ipVisCopy(page, nullptr, v, 1, 0);
        if (!c) break;
        ipGroupAddChild(wrapper, c);
        last = c;
      }
      IPVis* form = last ? ipPageMakeTransparencyForm(page, wrapper->child, item->opacity, last, 0, nullptr) : nullptr;
      if (form) toWrite = form;
      kvoClearError();
    }
  }
  // The points are written now, while the list lies in page space.
  if (item->kind == ANNOT_POLYGON || item->kind == ANNOT_INK)
    ipAnnotWritePathPoints(page, item, toWrite, item->kind == ANNOT_POLYGON);
  else if (item->kind == ANNOT_LINE) ipAnnotWriteLine(page, item, toWrite);
  else if (ipAnnotKindIsMarkup(item->kind)) ipAnnotWriteQuadPoints(page, item, toWrite);
  // The result is kept and tested only after the list has been moved back and the edit flag
  // restored, so a failure does not leave either one changed.
  int rc = ipFormCreateContentStream(page, s, toWrite, nullptr);
  // The record's list is made local again.
  if (!identity) {
    IPMatrix inv{};
    // Line widths were multiplied by the vertical scale, so they are divided by it here; at a
    // scale of 2 the factor is 0.5.
    if (calcInverseMatrix(&inv, &m) == 0) ipVisListTransform(page, list, nullptr, 1.0f / lineFactor, &inv);
    kvoClearError();
  }
  ipSetFormEditFlag(wasEditing);
  if (rc) return rc;
  if (IPDict* res = ipdm::probeQuietDict(sd, "Resources")) TmpResFlush(res);
  kvoClearError();
  if (freeText) {
    ipdm::remove(sd, "Matrix");
  } else {
    // Takes the page position out of the content again. With left 100, bottom 200 and scale 2, the
    // local point (5, 5) is written as (110, 210), and this matrix brings it to (10, 10).
    const float mm[6] = {1, 0, 0, 1, -r.left, -r.bottom};
    if (int e = putRealArray(doc, sd, "Matrix", mm, 6)) return e;
  }
  if (!reused) {
    uint32_t ref = ipStreamGetRef(s);
    IPObj v;
    if (!ref && !ipDocAddObj(doc, ipObjSetStream(s, &v), &ref)) return ipdm::errOr(4);
    if (int e = ipdm::putRef(ap, key, ref)) return e;
  }
  // Only the normal state clears the flag, since ipPageWriteAnnotAppearances writes just that one.
  if (!down) item->appearanceChanged = 0;
  // A free text without a C entry stays without one; writeC would add a yellow C for the normal
  // state.
  if (freeText) {
    IPArray* c = ipdm::probeQuietArray(annot, "C");
    if (c && ipArrayGetCount(c) >= 3) return writeC(annot, item->colour, down, 3);
    return 0;
  }
  return writeC(annot, item->colour, down, 3);
}

// Writes what has changed since the page was read, for the annotation records and then for the
// widgets. An error in one is cleared so that the rest are still written, and the function returns
// 0 in any case.
int ipPageWriteAnnotAppearances(IPPage* page) {
  if (!page) return 0;
  bool pdfa = ipGetPDFAMode() != 0;
  for (AnnotItem* i = static_cast<AnnotItem*>(page->annots); i; i = i->next) {
    bool needs = false;
    // In PDF/A mode an annotation must have a normal appearance stream, so one is written even for
    // an unchanged record that lacks it. Links, pop-ups and rectangles with neither width nor
    // height are excepted.
    if (pdfa && i->kind != ANNOT_LINK && i->kind != ANNOT_POPUP &&
        !(i->rect.left == i->rect.right && i->rect.top == i->rect.bottom)) {
      IPDict* ap = ipdm::probeQuietDict(i->dict, "AP");
      needs = !apEntryStream(ap, "N");
    }
    if (i->appearanceChanged || needs) {
      ipAnnotItemWriteAppearance(page, i, i->normal.list, 0);
      kvoClearError();
    }
  }
  // The widgets: their rotation, and the appearance of each one whose look changed.
  for (IPAcroForm* w = static_cast<IPAcroForm*>(page->acroForms); w; w = ipAcroFormGetNext(w)) {
    // The rotation is set on each widget, changed or not, because it follows the page; the look is
    // made again only for those marked as changed.
    ipWidgetSetRotation(page, ipAcroFormGetWidgetDict(w));
    if (ipAcroFormIsChanged(w)) ipAcroFormRegenerate(page, w);
    kvoClearError();
  }
  kvoClearError();
  return 0;
}
