// Free-text annotations (see ipfannot.h).
#include "ipd/ipfannot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipcompress.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Rounds half away from zero and clamps afterwards: 0.5 gives 127.5 and so 128, 1.2 gives 306 and
// so 255, and a negative component ends as 0.
int byte255(float c) {
  double v = c * 255.0;
  v = v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
  return static_cast<int>(std::fmax(0, std::fmin(255, v)));
}

// Black is set first, so a null colour or a conversion that yields fewer than three components
// leaves black in out.
void rgbOf(const IPColour* c, float out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (!c) return;
  IPColour rgb{};
  ipColourToRGB(&rgb, c);
  if (rgb.count >= 3)
    for (int i = 0; i < 3; i++) out[i] = rgb.c[i];
}

// The first text object of the list in drawing order, or null.
IPVis* firstText(IPVis* list) {
  for (IPVis* v = list; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) return v;
  return nullptr;
}

// A null dictionary, a missing key and a value of another type all read as empty text. The stored
// length decides the size, so zero bytes inside the string survive.
std::string textOfString(IPDict* d, const char* key) {
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  if (!v || v->type != IP_STRING) return std::string();
  return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
}

// The string is made in the arena of the dictionary's own document, which is why d must carry its
// doc.
int putString(IPDict* d, const std::string& key, const std::string& text) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(d->doc), text.data(), static_cast<uint32_t>(text.size()));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(d, key.c_str(), ipObjSetString(s, &v));
}

// The tokens of a DA string: font name and size from "Tf", the fill colour from g, rg or k.
struct DA {
  // Without the leading slash; empty when no Tf with a name before its size was met.
  std::string font;
  // Stays -1 when the string has no Tf.
  float size = -1;
  IPColour colour{};
};

// Operands pile up in ops until an operator consumes them. "/Helv 12 Tf 1 0 0 rg" collects "/Helv"
// and "12", which Tf takes as font and size, then three numbers, which rg takes as red. When an
// operator occurs twice, the later one wins.
DA parseDA(const std::string& text) {
  DA da;
  ipColourSetGray(&da.colour, 0);
  std::vector<std::string> ops;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (isspace(static_cast<unsigned char>(c))) {
      i++;
      continue;
    }
    // The search for the token's end starts one character on, so a leading slash stays in its
    // token while a later slash starts a new one: "12/Helv" splits into "12" and "/Helv".
    size_t j = i + 1;
    while (j < text.size() && !isspace(static_cast<unsigned char>(text[j])) && text[j] != '/') j++;
    std::string tok = text.substr(i, j - i);
    i = j;
    // Counts back from the newest operand, so num(1) is the last one; a missing operand reads as
    // 0.
    auto num = [&](size_t back) {
      return ops.size() >= back ? static_cast<float>(atof(ops[ops.size() - back].c_str())) : 0.0f;
    };
    if (tok == "Tf") {
      if (ops.size() >= 2 && ops[ops.size() - 2][0] == '/') da.font = ops[ops.size() - 2].substr(1);
      da.size = num(1);
      ops.clear();
    } else if (tok == "g") {
      ipColourSetGray(&da.colour, num(1));
      ops.clear();
    } else if (tok == "rg") {
      ipColourSetRGB(&da.colour, num(3), num(2), num(1));
      ops.clear();
    } else if (tok == "k") {
      ipColourSetCMYK(&da.colour, num(4), num(3), num(2), num(1));
      ops.clear();
    } else if (isalpha(static_cast<unsigned char>(tok[0]))) {
      // An operator not handled here discards its operands, so that the next operator cannot take
      // them for its own.
      ops.clear();
    } else {
      ops.push_back(tok);
    }
  }
  return da;
}

// Loads the normal appearance back into the record (the down state shares it when it has none).
int reload(IPPage* page, AnnotItem* item) {
  // The fallback code keeps a failed build from returning 0 when no error was recorded.
  if (!ipAnnotItemBuildAppearance(page, item)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_EXIST;
  // Afterwards both states point to the same objects, so a change made through one shows in the
  // other.
  if (!item->down.list) {
    item->down.list = item->normal.list;
    item->down.box = item->normal.box;
  }
  return 0;
}

// The AP's N entry: a stream object reused, or a new form stream stored by reference.
int writeN(IPPage* page, AnnotItem* item, const std::string& content, const KVORect& bbox, bool pageMatrix,
           IPDict* resources) {
  IPDoc* doc = page->doc;
  IPDict* ap = ipdm::probeQuietDict(item->dict, "AP");
  if (!ap) {
    ap = ipDocNewDictObj(doc);
    if (!ap || ipdm::putRef(item->dict, "AP", ipDictGetRef(ap))) return ipdm::errOr(4);
  }
  // Having no N yet is a normal case, so an error left by the lookup is dropped before the real
  // work. A stream found here is rewritten in place, and AP's entry for it stays valid.
  IPObj* old = ipdm::probeQuiet(ap, "N");
  kvoClearError();
  IPStream* existing = old && old->type == IP_STREAM ? old->u.stream : nullptr;
  IPStream* s = ipCompressData(doc, content.data(), content.size(), nullptr, existing, "ipFreeTextAnnotWrite");
  if (!s) return ipdm::errOr(KVO_ERR_WRITE);
  IPDict* sd = s->dict;
  KVORect r = item->rect;
  IPArray* box = ipArrayCreate(doc, 0);
  IPObj v;
  for (float f : {bbox.left, bbox.bottom, bbox.right, bbox.top}) ipArrayAppend(box, ipObjSetReal(f, &v));
  if (ipdm::putName(sd, "Type", "XObject") || ipdm::putName(sd, "Subtype", "Form") || ipdm::putArray(sd, "BBox", box))
    return ipdm::errOr(4);
  if (pageMatrix) {
    IPArray* m = ipArrayCreate(doc, 0);
    // Moves the rectangle's lower left corner to the origin: with a corner at (100, 200), the page
    // point (110, 220) lands on (10, 20).
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, -r.left, -r.bottom}) ipArrayAppend(m, ipObjSetReal(f, &v));
    if (ipdm::putArray(sd, "Matrix", m)) return ipdm::errOr(4);
  } else {
    // A reused stream may still carry the Matrix of an earlier page-space write, which would shift
    // content that already starts at the origin.
    ipdm::remove(sd, "Matrix");
  }
  if (resources && ipdm::putDict(sd, "Resources", resources)) return ipdm::errOr(4);
  // A reused stream is already reached through N; a new one has to be linked.
  if (!existing && ipdm::putRef(ap, "N", ipStreamGetRef(s))) return ipdm::errOr(4);
  return 0;
}

}  // namespace

// The colour is the one passed in, else the item's own stroke colour, else black. Font and size
// come from the first text object of the normal appearance, so that list should be loaded first;
// without text the result is Courier at 12.
int ipFreeTextWriteDS(IPPage* page, AnnotItem* item, const IPColour* colour) {
  if (!page || !item || !item->dict) return KVO_ERR_TYPE_CHECK;
  float c[3] = {0, 0, 0};
  if (colour) rgbOf(colour, c);
  else {
    int found = 0;
    ipAnnotItemGetStrokeColour(item, c, &found, nullptr);
    if (!found) c[0] = c[1] = c[2] = 0;
  }
  char font[128] = "Courier";
  float size = 12;
  if (IPVis* t = firstText(item->normal.list)) {
    if (t->u.text.font) ipFontGetDisplayName(t->u.text.font, font, sizeof font);
    if (!font[0]) snprintf(font, sizeof font, "%s", "Courier");
    size = t->u.text.fontSize;
  }
  char ds[512];
  // Two hex digits per component make the colour six digits long, the length
  // ipFreeTextAnnotUpdateStrokeColour replaces. Red in the default font ends in "color:#FF0000".
  snprintf(ds, sizeof ds, "font: %s %.1fpt;font - stretch:Normal; text - align:left; color:#%.2X%.2X%.2X", font, size,
           byte255(c[0]), byte255(c[1]), byte255(c[2]));
  return putString(item->dict, "DS", ds);
}

// Replaces the colour inside an existing DS and keeps its other settings; without a DS string the
// whole entry is written new.
int ipFreeTextAnnotUpdateStrokeColour(IPPage* page, AnnotItem* item, const IPColour* colour) {
  if (!page || !item || !item->dict) return KVO_ERR_TYPE_CHECK;
  IPObj* v = ipdm::probeQuiet(item->dict, "DS");
  if (!v || v->type != IP_STRING) return ipFreeTextWriteDS(page, item, colour);
  std::string ds = textOfString(item->dict, "DS");
  float c[3];
  // A null colour means black on this path; the item's own stroke colour is the fallback just for
  // the full rewrite above.
  rgbOf(colour, c);
  char hex[8];
  snprintf(hex, sizeof hex, "%.2X%.2X%.2X", byte255(c[0]), byte255(c[1]), byte255(c[2]));
  size_t at = ds.find("color:#");
  if (at == std::string::npos) ds += std::string(";color:#") + hex;
  else {
    // Steps over the seven characters of "color:#". The length is capped at what is left, so a DS
    // that ends early is extended instead of overrun.
    at += 7;
    ds.replace(at, std::min<size_t>(6, ds.size() - at), hex);
  }
  return putString(item->dict, "DS", ds);
}

// Recolours the loaded appearance objects first, then brings DA, DS and the record's colour into
// line with them. It needs a text object in the list, because DA takes its font and size from
// there.
int ipFreeTextSetStrokeColour(IPPage* page, AnnotItem* item, const IPColour* colour) {
  if (!page || !item || !colour) return KVO_ERR_TYPE_CHECK;
  IPVis* text = nullptr;
  bool changed = false;
  for (IPVis* v = item->normal.list; v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_PATH && ipVisIsStroked(v)) {
      v->stroke = *colour;
      v->stroke.inUse = -3;
      ipFormMarkModified(v);
      changed = true;
    } else if (v->type == IP_VIS_TEXT) {
      v->fill = *colour;
      v->fill.inUse = -3;
      ipFormMarkModified(v);
      changed = true;
      if (!text) text = v;
    }
  }
  // Flagged before the text check, since stroked paths may have been recoloured even when the list
  // holds no text.
  if (changed) item->appearanceChanged = 1;
  if (!text) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Cannot update annot stroke colour, no text in vis list");
    return KVO_ERR_NOT_EXIST;
  }
  char name[128] = "";
  if (text->u.text.font) ipFontGetName(text->u.text.font, name, sizeof name);
  const char* base = name;
  // "ABCDEF+Arial" becomes "Arial"; the length test makes sure something follows the plus sign.
  if (strlen(name) > 7 && name[6] == '+') base = name + 7;  // subset prefix
  float c[3];
  rgbOf(colour, c);
  double s = text->u.text.fontSize;
  // DA gets a whole size, rounded to the nearest: 11.5 is written as 12.
  int size = static_cast<int>(s < 0 ? std::trunc(s - 0.5) : std::trunc(s + 0.5));
  char da[256];
  snprintf(da, sizeof da, "/%.127s %d Tf %g %g %g rg", base[0] ? base : "Helv", size, c[0], c[1], c[2]);
  if (int rc = putString(item->dict, "DA", da)) return rc;
  if (int rc = ipFreeTextAnnotUpdateStrokeColour(page, item, colour)) return rc;
  // RC carries rich text with styling of its own, which could contradict the colour just written
  // to DA and DS.
  ipdm::remove(item->dict, "RC");
  ipdm::remove(item->dict, "IT");
  memcpy(item->colour, c, sizeof c);
  return 0;
}

// The outputs are preset before any check, so a failing call leaves a null name, size -1 and
// black. The name is allocated with strdup and the caller frees it; it stays null, with result 0,
// when DA names no font.
int ipFreeTextGetDA(IPPage* page, AnnotItem* item, char** fontName, int* size, IPColour* colour) {
  if (fontName) *fontName = nullptr;
  if (size) *size = -1;
  if (colour) {
    memset(colour, 0, sizeof *colour);
    ipColourSetGray(colour, 0);
  }
  if (!page || !item || !item->dict) return KVO_ERR_TYPE_CHECK;
  IPObj* v = ipdm::probeQuiet(item->dict, "DA");
  if (!v || v->type != IP_STRING) {
    IP_ERR(KVO_ERR_NOT_EXIST, "No /DA for freetext annot");
    return KVO_ERR_NOT_EXIST;
  }
  DA da = parseDA(textOfString(item->dict, "DA"));
  int sz = static_cast<int>(da.size);
  // The size is cut to a whole number, so 11.9 gives 11. Sizes of 1 or less, including 0 and the
  // -1 of a missing Tf, are reported as 8.
  if (size) *size = sz <= 1 ? 8 : sz;
  if (fontName && !da.font.empty()) *fontName = strdup(da.font.c_str());
  if (colour) *colour = da.colour;
  return 0;
}

// Walks AP, N, Resources and Font and takes the first font entry, whatever its name. Any missing
// link on the way ends in null.
IPFont* ipFreeTextGetFont(IPPage* page, AnnotItem* item) {
  if (!page || !item || !item->dict) return nullptr;
  IPObj* ap = ipdm::probeQuiet(item->dict, "AP");
  IPDict* apd = ap && ap->type == IP_DICT ? ap->u.dict : ap && ap->type == IP_STREAM ? ap->u.stream->dict : nullptr;
  IPObj* n = apd ? ipdm::probeQuiet(apd, "N") : nullptr;
  IPDict* nd = n && n->type == IP_STREAM ? n->u.stream->dict : n && n->type == IP_DICT ? n->u.dict : nullptr;
  IPDict* res = nd ? ipdm::probeQuietDict(nd, "Resources") : nullptr;
  IPDict* fonts = res ? ipdm::probeQuietDict(res, "Font") : nullptr;
  IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr;
  IPDict* fd = nullptr;
  if (e) {
    IPObj* fv = &e->value;
    // The entry is read straight from the dictionary walk, so it can still be a reference and is
    // resolved here.
    if (fv->type == IP_REF) fv = ipDocGetObj(page->doc, fv->u.ref);
    fd = fv && fv->type == IP_DICT ? fv->u.dict : nullptr;
  }
  // Clears what the lookups recorded; an error from creating the font below is kept.
  kvoClearError();
  return fd ? ipFontFromDict(page->doc, fd, nullptr) : nullptr;
}

// Builds the appearance on demand when none is loaded. The caller frees the returned name; size is
// written just when a name is returned.
char* ipFreeTextGetFontName(IPPage* page, AnnotItem* item, float* size) {
  if (!page || !item || item->kind != ANNOT_FREETEXT) return nullptr;
  if (!item->normal.list) ipAnnotItemBuildAppearance(page, item);
  IPVis* t = firstText(item->normal.list);
  if (!t || !t->u.text.font) return nullptr;
  char name[128];
  ipFontGetDisplayName(t->u.text.font, name, sizeof name);
  if (size) *size = t->u.text.fontSize;
  return strdup(name);
}

// False means the appearance box equals the page's media or crop box, so its objects already lie
// in page coordinates. On a page of 612 by 792, a box of the same size gives false and one of 200
// by 50 gives true. A box shrunk to a point tells nothing and counts as true.
bool ipAnnotFreeTextNeedsOffset(IPPage* page, AnnotItem* item) {
  if (!page || !item || item->kind != ANNOT_FREETEXT) return true;
  const KVORect& b = item->normal.box;
  if (b.right == b.left && b.top == b.bottom) return true;
  return !(kvoRectEqual(&b, &page->mediaBox) || kvoRectEqual(&b, &page->cropBox));
}

IPVis* ipFreeTextAttachToPage(IPPage* page, AnnotItem* item) {
  if (!page || !item) return nullptr;
  if (!item->normal.list) {
    IP_ERR(KVO_ERR_NOT_EXIST, "No Existing contents stream for Free Text Annot");
    return nullptr;
  }
  // Works on a page without objects; otherwise null is returned with no error recorded.
  if (page->first) return nullptr;
  IPVis* group = ipGroupCreate(page, IP_GROUP_SELECT);
  if (!group) return nullptr;
  // The item keeps its pointer to the same list, so group and annotation share the objects from
  // here on. The parent links must be set for all siblings, not just the first.
  group->child = item->normal.list;
  for (IPVis* v = item->normal.list; v; v = v->next) v->parent = group;
  page->first = page->last = group;
  return group;
}

int ipFreeTextAnnotWrite(IPPage* page, IPVis* textGroup, AnnotItem* item, const char16_t* contents, IPFont* font) {
  (void)font;
  if (!page || !item || !item->dict || !textGroup) return KVO_ERR_TYPE_CHECK;
  // The group's objects lie in appearance space; the stream's Matrix takes page space there.
  IPStream tmp{};
  tmp.dict = ipDictCreate(page->doc);
  if (!tmp.dict) return ipdm::errOr(4);
  IPDict* res = ipDictCreate(page->doc);
  if (!res || ipdm::putDict(tmp.dict, "Resources", res)) return ipdm::errOr(4);
  std::string text;
  {
    // The objects are shifted to page space for writing, and the Matrix from writeN shifts them
    // back on display. With the rectangle at (100, 200), an object at (2, 2) is written at (102,
    // 202).
    IPMatrix m{1, 0, 0, 1, item->rect.left, item->rect.bottom}, back{1, 0, 0, 1, -item->rect.left, -item->rect.bottom};
    IPVis* first = textGroup->child;
    ipVisListTransform(page, first, nullptr, 1.0f, &m);
    int rc = ipContentWriteObjects(page, first, nullptr, res, nullptr, &text);
    // Runs before rc is tested, so the caller's objects return to their place even when writing
    // failed.
    ipVisListTransform(page, first, nullptr, 1.0f, &back);
    if (rc) return rc;
  }
  TmpResFlush(res);
  kvoClearError();
  if (int rc = writeN(page, item, text, item->rect, true, res)) return rc;
  if (int rc = reload(page, item)) return rc;
  if (int rc = ipAnnotSetString(page->doc, item->dict, nullptr, contents, "Contents")) return rc;
  // Comes after reload because the DS text takes its font and size from the appearance list just
  // rebuilt. An existing DS is kept.
  if (!ipdm::probeRaw(item->dict, "DS"))
    if (int rc = ipFreeTextWriteDS(page, item, nullptr)) return rc;
  ipdm::remove(item->dict, "RC");
  ipdm::remove(item->dict, "IT");
  ipPageSetModified(page);
  return 0;
}

// Draws Contents in Helvetica with the size and colour of DA, in a box whose lower left corner is
// the origin. Lines are not wrapped; the clip cuts what runs over.
int ipFreeTextWritePlain(IPPage* page, AnnotItem* item) {
  if (!page || !item || !item->dict) return KVO_ERR_TYPE_CHECK;
  IPDoc* doc = page->doc;
  int size = 12;
  IPColour colour{};
  char* fontName = nullptr;
  // A failed call has already overwritten size with -1, so the defaults are set again here.
  if (ipFreeTextGetDA(page, item, &fontName, &size, &colour)) {
    kvoClearError();
    size = 12;
    ipColourSetRGB(&colour, 0, 0, 0);
  }
  free(fontName);
  float c[3];
  rgbOf(&colour, c);
  IPObj* q = ipdm::probeQuiet(item->dict, "Q");
  // Q is 0 for left, 1 for centred and 2 for right; other values fall back to left.
  int align = q && q->type == IP_INT ? q->u.i : 0;
  const IPStdFontMetrics* metrics = ipStdFontFindMetrics("Helvetica");
  kvoClearError();
  float w = item->rect.right - item->rect.left, h = item->rect.top - item->rect.bottom;
  // The lines of Contents (CR, LF or CR LF end a line), as Latin-1 bytes; others become '?'.
  std::vector<std::string> lines(1);
  for (const char16_t* p = item->contents; p && *p; p++) {
    if (*p == u'\r' || *p == u'\n') {
      // CR LF counts as one line end, while empty lines are kept: "a", CR LF, CR LF, "b" gives
      // three lines.
      if (*p == u'\r' && p[1] == u'\n') p++;
      lines.emplace_back();
      continue;
    }
    // Codes 32 to 126 pass; a tab or an accented letter turns into a question mark.
    lines.back().push_back(*p >= 32 && *p < 127 ? static_cast<char>(*p) : '?');
  }
  std::string content;
  char buf[256];
  // Clips one unit inside the box: 200 by 50 gives "1 1 198 48 re".
  snprintf(buf, sizeof buf, "q 1 1 %g %g re W n BT /Helv %d Tf %g %g %g rg\n", w - 2, h - 2, size, c[0], c[1], c[2]);
  content += buf;
  float y = h - 2 - size;
  for (const std::string& line : lines) {
    float width = 0;
    for (unsigned char ch : line) {
      const char* g = metrics ? ipStdFontGlyphOfCode(metrics, ch) : nullptr;
      // Widths are in thousandths of the font size, with 556 standing in for an unknown glyph; ten
      // such glyphs at size 12 are 66.72 wide.
      float gw = g ? ipStdFontWidthOfName(metrics, g) : 556;
      width += (gw < 0 ? 556 : gw) * size / 1000.0f;
    }
    float x = align == 1 ? (w - width) / 2 : align == 2 ? w - 2 - width : 2;
    std::string esc;
    for (char ch : line) {
      // Parentheses delimit a PDF string and the backslash escapes, so all three need a backslash
      // in front.
      if (ch == '(' || ch == ')' || ch == '\\') esc.push_back('\\');
      esc.push_back(ch);
    }
    // Tm sets an absolute position, so no line depends on the one before. The text is joined
    // outside buf and may be of any length.
    snprintf(buf, sizeof buf, "1 0 0 1 %g %g Tm (", x, y);
    content += buf + esc + ") Tj\n";
    y -= size * 1.2f;
  }
  content += "ET Q\n";
  IPDict* font = ipDictCreate(doc);
  IPDict* fonts = ipDictCreate(doc);
  IPDict* res = ipDictCreate(doc);
  // The resource name Helv must match the one used in the content and in the DA written below.
  if (!font || !fonts || !res || ipdm::putName(font, "Type", "Font") || ipdm::putName(font, "Subtype", "Type1") ||
      ipdm::putName(font, "BaseFont", "Helvetica") || ipdm::putName(font, "Encoding", "WinAnsiEncoding") ||
      ipdm::putDict(fonts, "Helv", font) || ipdm::putDict(res, "Font", fonts))
    return ipdm::errOr(4);
  KVORect bbox{};
  bbox.right = w;
  bbox.top = h;
  if (int rc = writeN(page, item, content, bbox, false, res)) return rc;
  // A DA already present stays untouched; a missing one becomes "/Helv 12 Tf 0 0 0 rg", from the
  // defaults above.
  if (!ipdm::probeRaw(item->dict, "DA")) {
    snprintf(buf, sizeof buf, "/Helv %d Tf %g %g %g rg", size, c[0], c[1], c[2]);
    putString(item->dict, "DA", buf);
  }
  return reload(page, item);
}
