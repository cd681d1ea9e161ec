// ipdtool annots: the annotation records of the pages, one line each:
//   PAGE<TAB>SUBTYPE<TAB>L B R T<TAB>RRGGBB<TAB>OPACITY<TAB>TITLE<TAB>CONTENTS
// (pages from 1, texts in UTF-8 with control characters as spaces). With OUT, every record of
// the pages is changed by the operations, in this order: --move DX DY, --colour RRGGBB,
// --opacity F, --delete; --add KIND PAGE L,B,R,T adds an annotation (KIND a subtype name, or
// Stamp:NAME); the document is saved to OUT with the changed appearances.
//   ipdtool annots [--password PW] [--pages R] IN [OUT [--colour RRGGBB] [--opacity F]
//                  [--move DX DY] [--delete] [--add KIND PAGE RECT]...]
// Exit 3 when annotations of the listed kinds could not be read as records (named on stderr).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfannot.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

// A null text gives an empty string. The converted buffer belongs to this function, so it is
// copied into the string and freed before returning.
std::string clean(const char16_t* t) {
  if (!t) return std::string();
  char* u = istrtoUTF8Alloc(t);
  std::string s = u ? u : "";
  free(u);
  // The cast matters: bytes of multi-byte UTF-8 characters are 128 and up, and as a signed char
  // they would be negative and be blanked too. Tabs and line breaks in a title or contents would
  // otherwise split the record's fields or line.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return s;
}

// Writes out only on success, so the caller's default survives a bad text. "FF8000" gives 1,
// 128/255 (about 0.502) and 0.
bool parseColour(const char* text, float out[3]) {
  if (!text || strlen(text) != 6) return false;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  if (*end) return false;
  out[0] = ((v >> 16) & 255) / 255.0f;
  out[1] = ((v >> 8) & 255) / 255.0f;
  out[2] = (v & 255) / 255.0f;
  return true;
}

// The corners may come in either order: 300,400,100,200 becomes left 100, bottom 200, right 300,
// top 400. A rectangle without width or height is refused, but r has been written by then, so use
// it only when the result is true.
bool parseRect(const char* text, KVORect* r) {
  float v[4];
  if (!text || !ipdtool::parseRect(text, v)) return false;
  r->left = std::fmin(v[0], v[2]);
  r->right = std::fmax(v[0], v[2]);
  r->bottom = std::fmin(v[1], v[3]);
  r->top = std::fmax(v[1], v[3]);
  return r->right > r->left && r->top > r->bottom;
}

int byte255(float c) { return static_cast<int>(std::lround(std::fmin(1.0f, std::fmax(0.0f, c)) * 255)); }

// The annotations of the page of a kind held as records, and how many records there are.
int32_t recordKinds(IPPage* page) {
  int32_t n = 0;
  for (int32_t i = 0; i < ipPageGetNumAnnots(page); i++) {
    AnnotKind k = ipAnnotGetKind(ipPageGetAnnot(page, i));
    if (k != ANNOT_OTHER && k != ANNOT_LINK && k != ANNOT_POPUP && k != ANNOT_WIDGET) n++;
  }
  // Drops whatever error the lookups left, since the count only serves run's comparison with the
  // records held.
  kvoClearError();
  return n;
}

// A detached path through the points in the colour, stroked with width 1.
IPVis* strokedPath(IPPage* page, const std::vector<KVOPoint>& pts, bool close, const float* colour) {
  IPVis* v = ipPathCreateFromPoints(page, 1, pts.data(), static_cast<int32_t>(pts.size()), IP_PATH_STROKE, close, 0);
  if (!v) return nullptr;
  ipColourSetRGB(&v->stroke, colour[0], colour[1], colour[2]);
  v->stroke.inUse = -3;
  // The width is kept both on the object and in its path data, and the two must agree.
  v->lineWidth = 1;
  v->u.path.drawnLineWidth = 1;
  return v;
}

// QuadPoints of one quad: the rectangle (top-left, top-right, bottom-left, bottom-right).
void writeQuad(IPDict* d, const KVORect& r) {
  IPArray* a = ipArrayCreate(d->doc, 0);
  IPObj v;
  // A rectangle 10,20,110,40 is written as 10 40 110 40 10 20 110 20: left to right along the top,
  // then left to right along the bottom, not around the outline.
  for (float f : {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom}) ipArrayAppend(a, ipObjSetReal(f, &v));
  IPName* key = ipNameFromStr("QuadPoints");
  ipDictPut(d, key, ipObjSetArray(a, &v));
}

// Returns 0 or 2, which run takes as its status. The item is created, linked to the page and given
// its dictionary, and only then drawn, because the drawing steps work on that dictionary.
int addOne(IPDoc* doc, IPPage* page, const char* kindText, const KVORect& rectIn, const float* colour) {
  std::string kindName = kindText, stamp;
  // Finding the prefix at position 0 is a starts-with test. "Stamp:Draft" gives the kind Stamp and
  // the name Draft; a plain "Stamp" leaves the name empty, and null is passed for it below.
  if (kindName.rfind("Stamp:", 0) == 0) {
    stamp = kindName.substr(6);
    kindName = "Stamp";
  }
  (void)ipNameFromStr(kindName.c_str());
  AnnotKind kind = ipAnnotKindFromName(kindName.c_str());
  // These are the same kinds that recordKinds leaves out, so an added annotation counts as a
  // record when the file is listed later.
  if (kind == ANNOT_OTHER || kind == ANNOT_LINK || kind == ANNOT_POPUP || kind == ANNOT_WIDGET) {
    fprintf(stderr, "ipdtool: annots: %s: not a kind of annotation that can be added\n", kindText);
    return 2;
  }
  // What is drawn for the annotation lives beside the page's content: read the content first,
  // as the program has it read before anything is drawn on the page.
  ipPageGetAnnotList(page);
  // A copy, because the drawing calls below take its address while the caller's rectangle is
  // const.
  KVORect rect = rectIn;
  char16_t* contents = nullptr;
  if (kind == ANNOT_FREETEXT || kind == ANNOT_TEXT) contents = utf8toistrAlloc(kindName.c_str());
  AnnotItem* item = ipAnnotItemCreate(doc, page->index, &rect, stamp.empty() ? nullptr : stamp.c_str(), nullptr,
                                      contents, nullptr, nullptr, 0, colour, 1.0f, 1.0f, kind);
  if (!item) {
    ipdtool::printError("annots: add");
    return 2;
  }
  // From here a failure leaves the item on the page. That does not reach OUT, because run skips
  // the save on status 2.
  ipPageAppendAnnotItem(page, item);
  if (kind != ANNOT_TEXT) item->rect = rect;  // placed where asked until a drawn list decides
  // Must come before item->dict is read: the drawing calls, writeQuad and the colour entries all
  // use that dictionary. Shape kinds get no colour at this step.
  ipAnnotItemWriteDict(doc, item, kind, ipAnnotKindIsShape(kind) ? nullptr : colour, 0);
  IPDict* d = item->dict;
  float l = rect.left, b = rect.bottom, r = rect.right, t = rect.top, cx = (l + r) / 2, cy = (b + t) / 2;
  IPVis* list = nullptr;
  switch (kind) {
    case ANNOT_SQUARE: list = ipSquareAnnotCreateVisList(page, item, d, &rect); break;
    case ANNOT_CARET: list = ipCaretAnnotCreateVisList(page, item, d, &rect); break;
    case ANNOT_CIRCLE: {
      std::vector<KVOPoint> pts;
      // 36 points, 10 degrees apart, approximate the ellipse. Each radius is half a unit short so
      // that the stroke of width 1 stays inside: from 100 to 200 the centre is 150 and the radius
      // 49.5, and the stroke's outer edge lies at 200.
      for (int k = 0; k < 36; k++) {
        double a = k * M_PI / 18;
        pts.push_back({static_cast<float>(cx + (r - l - 1) / 2 * std::cos(a)),
                       static_cast<float>(cy + (t - b - 1) / 2 * std::sin(a))});
      }
      list = strokedPath(page, pts, true, colour);
      break;
    }
    // The ends are inset by half the stroke width, as are the corners of the polygon and the ink
    // line below.
    case ANNOT_LINE: list = strokedPath(page, {{l + 0.5f, b + 0.5f}, {r - 0.5f, t - 0.5f}}, false, colour); break;
    case ANNOT_POLYGON:
      list = strokedPath(page, {{l + 0.5f, b + 0.5f}, {r - 0.5f, b + 0.5f}, {cx, t - 0.5f}}, true, colour);
      break;
    case ANNOT_INK:
      list = strokedPath(page, {{l + 0.5f, b + 0.5f}, {cx, t - 0.5f}, {r - 0.5f, b + 0.5f}}, false, colour);
      break;
    default: break;
  }
  if (list) {
    ipAnnotItemAdoptVisList(page, item, list, &rect, 1.0f);
  } else if (kind == ANNOT_STRIKEOUT || kind == ANNOT_UNDERLINE || kind == ANNOT_SQUIGGLY) {
    // The quad and the colour go into the dictionary first, because ipAnnotBuildVisList is then
    // given that dictionary to draw from.
    writeQuad(d, rect);
    ipAnnotSetColour(d, 1, colour[0], colour[1], colour[2]);
    item->rect = rect;
    if (!item->normal.arena) item->normal.arena = nullptr;
    KVORect box{};
    item->normal.list = ipAnnotBuildVisList(page, item, d, &rect, &box, 1);
    item->normal.box = box;
    // The down state shares the normal state's list. Its arena pointer is cleared so that only the
    // normal state refers to the arena.
    item->down = item->normal;
    item->down.arena = nullptr;
    item->appearanceChanged = 1;
  } else if (kind == ANNOT_STAMP) {
    if (ipAnnotItemPlaceStamp(doc, page, item, &rect, -1)) {
      ipdtool::printError("annots: stamp picture");
      return 2;
    }
  } else if (kind == ANNOT_FREETEXT) {
    if (ipFreeTextWritePlain(page, item)) {
      ipdtool::printError("annots: free text");
      return 2;
    }
    ipAnnotSetColour(d, 1, colour[0], colour[1], colour[2]);
  } else if (kind == ANNOT_TEXT) {
    ipAnnotSetColour(d, 1, colour[0], colour[1], colour[2]);
  }
  kvoClearError();
  return 0;
}

// The kind decides which colour carries the look: text notes have their own call, the four text
// markups use the fill, and everything else uses the stroke.
void recolour(IPPage* page, AnnotItem* item, const float* c) {
  switch (item->kind) {
    case ANNOT_TEXT: ipAnnotItemRecolour(page, item, c[0], c[1], c[2]); break;
    case ANNOT_HIGHLIGHT:
    case ANNOT_STRIKEOUT:
    case ANNOT_UNDERLINE:
    case ANNOT_SQUIGGLY: ipAnnotItemSetFillColour(item, c); break;
    default:
      // A nonzero result means the stroke colour was not applied.
      if (ipAnnotItemSetStrokeColour(page, item, c)) {
        // A free text without text keeps its look; its colour entry still changes.
        memcpy(item->colour, c, sizeof item->colour);
        ipAnnotSetColour(item->dict, 1, c[0], c[1], c[2]);
      }
      break;
  }
  memcpy(item->colour, c, sizeof item->colour);
  kvoClearError();
}

// The arguments are checked before the engine starts. After that, every way out frees the document
// if it was opened and ends the engine. Status 2 stops further work and prevents the save.
int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"pages", 1}, {"colour", 1}, {"opacity", 1}, {"move", 2}, {"delete", 0},
                                  {"add", 3}},
                                 &line))
    return 2;
  if (line.operands.empty() || line.operands.size() > 2) {
    fprintf(stderr, "ipdtool: annots: usage: ipdtool annots [--password PW] [--pages R] IN [OUT OP...]\n");
    return 2;
  }
  const char* in = line.operands[0];
  const char* out = line.operands.size() > 1 ? line.operands[1] : nullptr;
  // OUT without an operation is accepted: nothing is listed, and the records are still marked to
  // be written again.
  bool edits = line.has("colour") || line.has("opacity") || line.has("move") || line.has("delete") || line.has("add");
  if (edits && !out) {
    fprintf(stderr, "ipdtool: annots: the operations need OUT\n");
    return 2;
  }
  // Red is the colour of additions when --colour is absent; existing records are recoloured only
  // when the option is given.
  float colour[3] = {1, 0, 0};
  if (line.has("colour") && !parseColour(line.value("colour"), colour)) {
    fprintf(stderr, "ipdtool: annots: %s: not a colour RRGGBB\n", line.value("colour"));
    return 2;
  }
  float opacity = 1, dx = 0, dy = 0;
  char* end = nullptr;
  if (line.has("opacity")) {
    opacity = strtof(line.value("opacity"), &end);
    // The range test is negated so that "nan", which fails both comparisons, is refused as well.
    if (*end || !(opacity >= 0 && opacity <= 1)) {
      fprintf(stderr, "ipdtool: annots: %s: not an opacity from 0 to 1\n", line.value("opacity"));
      return 2;
    }
  }
  if (const ipdtool::Option* m = line.last("move")) {
    char* e1 = nullptr;
    char* e2 = nullptr;
    dx = strtof(m->values[0], &e1);
    dy = strtof(m->values[1], &e2);
    if (*e1 || *e2 || !std::isfinite(dx) || !std::isfinite(dy)) {
      fprintf(stderr, "ipdtool: annots: --move %s %s: not two numbers\n", m->values[0], m->values[1]);
      return 2;
    }
  }
  if (out && !ipdtool::outputFolderExists("annots", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int32_t count = ipDocGetPageCount(doc);
  std::vector<int32_t> indexes;
  if (line.has("pages")) {
    if (!ipdtool::pageRangeIndexes("annots", line.value("pages"), count, &indexes)) {
      ipDocFree(doc);
      ipdtool::engineEnd();
      return 2;
    }
  } else {
    for (int32_t i = 0; i < count; i++) indexes.push_back(i);
  }
  int status = 0;
  std::vector<IPPage*> pages;
  // Additions are checked before anything is changed.
  struct Add {
    const char* kind;
    int32_t page;
    KVORect rect;
  };
  std::vector<Add> adds;
  for (const ipdtool::Option& o : line.options) {
    if (strcmp(o.name, "add") != 0) continue;
    // Pages are given from 1 and held from 0, so "3" becomes 2, while "0" becomes -1 and is
    // refused.
    Add a{o.values[0], static_cast<int32_t>(strtol(o.values[1], &end, 10)) - 1, {}};
    if (*end || a.page < 0 || a.page >= count) {
      fprintf(stderr, "ipdtool: annots: --add: page %s: the document has %d pages\n", o.values[1], count);
      status = 2;
    } else if (!parseRect(o.values[2], &a.rect)) {
      fprintf(stderr, "ipdtool: annots: --add: %s: not a rectangle L,B,R,T\n", o.values[2]);
      status = 2;
    }
    // A bad addition is stored too, which does no harm because status 2 stops both loops below.
    // Going on lets each bad --add get its own message.
    adds.push_back(a);
  }
  int32_t skipped = 0;
  std::set<uint64_t> edited;
  for (int32_t index : indexes) {
    if (status == 2) break;
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) {
      ipdtool::printError("annots: page");
      status = 2;
      break;
    }
    pages.push_back(page);
    int32_t held = 0;
    for (AnnotItem* i = ipPageGetAnnotList(page); i; i = i->next) held++;
    kvoClearError();
    int32_t wanted = recordKinds(page);
    // With 5 annotations of the record kinds and 3 records held, 2 are reported and added to
    // skipped, which turns a final status of 0 into 3.
    if (held < wanted) {
      fprintf(stderr, "ipdtool: annots: page %d: %d annotation(s) could not be read\n", index + 1, wanted - held);
      skipped += wanted - held;
    }
    if (!out) {
      for (AnnotItem* i = ipPageGetAnnotList(page); i; i = i->next) {
        printf("%d\t%s\t%g %g %g %g\t%02X%02X%02X\t%g\t%s\t%s\n", index + 1, ipAnnotKindName(i->kind), i->rect.left,
               i->rect.bottom, i->rect.right, i->rect.top, byte255(i->colour[0]), byte255(i->colour[1]),
               byte255(i->colour[2]), i->opacity, clean(i->title).c_str(), clean(i->contents).c_str());
      }
      continue;
    }
    // The pointers are collected first because --delete unlinks items, after which following next
    // from a removed item would not be valid.
    std::vector<AnnotItem*> items;
    for (AnnotItem* i = ipPageGetAnnotList(page); i; i = i->next) items.push_back(i);
    for (AnnotItem* i : items) {
      // An annotation shared by several pages is changed once.
      uint64_t key = ipDictGetRef(i->dict) ? ipDictGetRef(i->dict) : reinterpret_cast<uintptr_t>(i->dict);
      // The key is the dictionary's reference, or its address when it has none. Without this test,
      // --move 10 0 would shift an annotation found on two pages by 20. The later item is still
      // marked for writing.
      if (!edited.insert(key).second) {
        i->appearanceChanged = 1;
        continue;
      }
      if (line.has("move")) {
        // Both edges of each axis shift by the same amount, so the size stays. The open state and
        // the texts are handed back as they are.
        KVORect r = i->rect;
        r.left += dx;
        r.right += dx;
        r.bottom += dy;
        r.top += dy;
        ipAnnotItemUpdate(page, i, &r, nullptr, i->open, i->title, i->contents, i->subject, nullptr);
      }
      if (line.has("colour")) recolour(page, i, colour);
      if (line.has("opacity")) ipAnnotItemSetOpacity(doc, i, opacity);
      kvoClearError();
      if (line.has("delete")) {
        // The popup goes first and the index is looked up afterwards, since removing the popup can
        // shift the positions on the page. The item is unlinked last because its dictionary is
        // needed for the lookup.
        ipAnnotItemDeletePopup(page, i);
        kvoClearError();
        int32_t at = ipPageFindAnnotIndex(page, i->dict);
        if (at >= 0) ipPageDeleteAnnot(page, at, 0);
        ipPageUnlinkAnnotItem(page, i, 1);
        kvoClearError();
        continue;
      }
      // Every edited record is written again at the save.
      i->appearanceChanged = 1;
      ipPageSetModified(page);
    }
  }
  // Additions come after the edits, so --move, --opacity and --delete do not touch them: --delete
  // with --add leaves the new annotation in place. Their pages need not be among those of --pages.
  for (const Add& a : adds) {
    if (status == 2) break;
    IPPage* page = ipDocGetPage(doc, a.page);
    if (!page) {
      ipdtool::printError("annots: page");
      status = 2;
      break;
    }
    // One entry for each successful ipDocGetPage call, so a page used by both loops is listed, and
    // released, more than once.
    pages.push_back(page);
    (void)ipPageGetAnnotList(page);
    status = addOne(doc, page, a.kind, a.rect, colour);
    ipPageSetModified(page);
  }
  // Listing or failing releases the pages here; otherwise they are handed to saveDocument. Either
  // way this comes before the document is freed.
  if (out && status != 2) status = ipdtool::saveDocument(doc, out, pages);
  else
    for (IPPage* p : pages) ipPageRelease(p);
  pages.clear();
  ipDocFree(doc);
  ipdtool::engineEnd();
  // Only a success becomes 3, so a failed save keeps its own status.
  if (status == 0 && skipped) status = 3;
  return status;
}

}  // namespace

IPDTOOL_COMMAND("annots", run,
                "ipdtool annots [--password PW] [--pages R] IN [OUT [--colour RRGGBB] [--opacity F] [--move DX DY]\n"
                "               [--delete] [--add KIND PAGE L,B,R,T]...]   annotations: PAGE SUBTYPE RECT RRGGBB "
                "OPACITY TITLE CONTENTS; with OUT changed and saved");
