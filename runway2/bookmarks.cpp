// Bookmark and link macros (see bookmarks.h).
#include "runway2/bookmarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoProgress.h"
#include "global/srep.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/viewDest.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/markup.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "global/kvoOutputMap.h"
#include "runway2/analyse.h"
#include "runway2/stats.h"
#include "runway2/tree.h"

namespace {

// The values index kNames and kRoomMessages and are stored in MacroData::kind, so a new macro
// needs its place in the enum and in both tables at the same position. kRtfUrl is the one handled
// by the default case of expandArgs.
enum Kind : int32_t { kTarget, kHyperDest, kIfHyperDest, kBookmarkTitle, kPageRef, kNesting, kUrl, kRtfUrl, kKinds };
const char* const kNames[kKinds] = {"TARGET", "HYPERDEST", "IFHYPERDEST", "BOOKMARK_TITLE", "PAGEREF", "NESTING", "URL",
                                    "RTF_URL"};
const char* const kRoomMessages[kKinds] = {"Target macro", "hyperDest macro", "hyperDest macro", "BOOKMARK_TITLE macro",
                                           "PAGEREF macro", "NESTING", "Target URL macro", "RTF_URL"};

// Callback data of one macro. One pair of expansion functions serves all kinds and learns from
// here which macro it is working for.
struct MacroData {
  Runway* runway;
  int32_t kind;
};

int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

int writeC(ichar** cursor, ichar* end, const char* text, const char* message) {
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, message) : 0;
}

// Returning 0 without writing makes the macro expand to nothing, which is the answer wherever its
// value is not set. NESTING alone skips the document check and copes with a null document; the
// other cases use doc and out directly and depend on that check.
int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* m = static_cast<MacroData*>(data);
  const char* name = kNames[m->kind];
  KVODoc* doc = runwayGetCurrentDoc(m->runway);
  if (m->kind != kNesting)
    if (int rc = macroCheckDocument(m->runway, name)) return rc;
  BookmarkOutput* out = doc ? bookmarkOutputOf(doc) : nullptr;
  if (doc && !out) return kvoErrorCode();
  char text[64];
  switch (m->kind) {
    case kTarget:
      if (count > 0) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for TARGET macro");
      if (doc->bookmarkTarget < 0 && !out->articleLink) return 0;  // no target: the link names the file alone
      // With bookmarkTarget 5 this gives "article_05" for an article link and "t5" otherwise.
      snprintf(text, sizeof text, out->articleLink ? "article_%02d" : "t%d", doc->bookmarkTarget);
      return writeC(cursor, end, text, kRoomMessages[m->kind]);
    case kHyperDest:
    case kIfHyperDest:
      if (out->pendingDestination < 0) return 0;
      // Without an argument the name is written and the destination stays pending. With one
      // argument that text is written instead and the destination is used up, so later expansions
      // give nothing until another destination is set.
      if (count == 0) {
        snprintf(text, sizeof text, "t%d", out->pendingDestination);
        return writeC(cursor, end, text, "hyperDest macro");
      }
      if (count != 1) return fail(KVO_ERR_SYNTAX, "IFHYPERDEST requires 1 arg only");
      out->pendingDestination = -1;
      return srepWrite(cursor, end, args[0]) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "HyperDest macro") : 0;
    case kBookmarkTitle:
      if (!out->bookmarkTitle) return 0;
      return srepWrite(cursor, end, out->bookmarkTitle) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "BOOKMARK_TITLE macro") : 0;
    case kPageRef: {
      if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for PAGEREF macro");
      int read = 0;
      int32_t n = count == 1 ? static_cast<int32_t>(srepArgNumber(args[0], &read)) : 0;
      // bookmarkPage counts from 0 and the text from 1: on page 4 the plain macro gives "05", and
      // an argument of 2 gives "07".
      snprintf(text, sizeof text, "%02d", doc->bookmarkPage + n + 1);
      return writeC(cursor, end, text, count ? "PAGEREF" : "PAGEREF macro");
    }
    case kNesting: {
      if (count > 1) {
        KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s requires 0 or 1 arguments", name);
        return KVO_ERR_SYNTAX;
      }
      int read = 0;
      int32_t n = count == 1 ? static_cast<int32_t>(srepArgNumber(args[0], &read)) : 0;
      // The argument is an offset to the current depth: at depth 2 an argument of 1 gives "03".
      // Without a document the depth counts as 0.
      snprintf(text, sizeof text, "%02d", (out ? out->depth : 0) + n);
      return writeC(cursor, end, text, "NESTING");
    }
    case kUrl: {
      // The address goes into an attribute value: the markup characters become entities so
      // that a link can never close the attribute or open an element.
      if (!out->linkAddress) return 0;
      return writeC(cursor, end, htmlEscaped(out->linkAddress).c_str(), "Target URL macro");
    }
    default: {
      // Inside a quoted field instruction: backslashes doubled twice, braces escaped, and a
      // quote written as its URL escape so that the address cannot end the instruction.
      if (!out->linkAddress) return 0;
      std::string escaped;
      for (const char* c = out->linkAddress; *c; c++) {
        switch (*c) {
          case '\\': escaped += "\\\\\\\\"; break;
          case '{': escaped += "\\{"; break;
          case '}': escaped += "\\}"; break;
          case '"': escaped += "%22"; break;
          default: escaped += *c;
        }
      }
      return writeC(cursor, end, escaped.c_str(), "RTF_URL");
    }
  }
}

// The form without arguments passes a null argument array, so expandArgs must test count before it
// touches args[0].
int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

}  // namespace

// Creates the document's bookmark state on first use. It lives in the document's arena, so callers
// must not free it. A null document gives null without an error being set; a failed allocation
// sets one.
BookmarkOutput* bookmarkOutputOf(KVODoc* doc) {
  if (!doc) return nullptr;
  if (!doc->bookmarkOutput) {
    auto* out = static_cast<BookmarkOutput*>(kvoChainCalloc(doc->arena, sizeof(BookmarkOutput)));
    if (!out) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Bookmark output");
      return nullptr;
    }
    // Zero is a valid target number and page index, so the zero-filled record needs -1 here to
    // mean that nothing is pending.
    out->pendingDestination = -1;
    out->destinationPage = -1;
    doc->bookmarkOutput = out;
  }
  return static_cast<BookmarkOutput*>(doc->bookmarkOutput);
}

// Registers one target for each Kind. If an allocation fails the loop ends, and the macros
// registered before it stay in place.
void bookmarksRegister(Runway* runway) {
  for (int32_t kind = 0; kind < kKinds; kind++) {
    auto* m = static_cast<MacroData*>(calloc(1, sizeof(MacroData)));
    if (!m) return;
    m->runway = runway;
    m->kind = kind;
    SrepTarget* t = srepCreateTarget(
        [](const ichar* name, void* data) {
          return istrcmpc(name, kNames[static_cast<MacroData*>(data)->kind]) == 0 ? 1 : 0;
        },
        expand, expandArgs, m);
    if (!t) {
      // No target exists to take over the data, so it is released here.
      free(m);
      return;
    }
    t->mapOutput = 0;
    // Hands m over to the target; from here on it must not be freed separately.
    t->ownsData = 1;
    macroAddTarget(runway, t);
  }
}

// Works character by character, so the ampersands it adds are not escaped again, but an entity
// already in the input is. Apostrophes pass unchanged, so an attribute holding the result needs
// double quotes. Null gives an empty string.
std::string htmlEscaped(const char* text) {
  std::string escaped;
  for (const char* c = text ? text : ""; *c; c++) {
    switch (*c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += *c;
    }
  }
  return escaped;
}

// ---- page targets

namespace {

// Head of the page's target list, or null when the document, its table or the page index does not
// allow a lookup. Callers can therefore loop over the result without checks of their own.
HyperDestEntry* targetsOf(KVODoc* doc, int32_t page) {
  if (!doc || !doc->hyperDest || page < 0 || page >= doc->pageCount) return nullptr;
  return static_cast<HyperDestEntry*>(doc->hyperDest[page]);
}

// Takes a copy, so the stored rectangle keeps its corners as they were. Code using the result
// counts on top being the upper edge and right the larger x.
KVORect normalised(KVORect r) {
  kvoRectNormalise(&r);
  return r;
}

// A target's rectangle in the page's space.
KVORect inSpace(KVOPage* page, const HyperDestEntry* e) {
  KVORect r = e->rect;
  // Only kind 3 is treated as an area. Every other kind collapses to its left top point, so for
  // those the result has no width or height and its right and bottom as stored are ignored.
  if (e->kind == 3) {
    kvoPageRectToSpace(page, &r);
    return normalised(r);
  }
  float x = r.left, y = r.top;
  kvoPagePointToSpace(page, &x, &y);
  r.left = r.right = x;
  r.top = r.bottom = y;
  return r;
}

float mediaTop(const KVOPage* page) { return normalised(page->media).top; }

}  // namespace

// Finds or files a target on the page and reports its number. Kind 1 is shared by the whole page,
// and kind 2 by requests with exactly the same top: two at 700 get one number, 700 and 650 get
// two. Anything else gets a new entry each time. A shared entry keeps its own rectangle and its
// written mark.
HyperDestEntry* pageTargetAdd(KVODoc* doc, int32_t page, int32_t* target, const KVORect* rect, int32_t kind) {
  if (!doc || page < 0 || page >= doc->pageCount) return nullptr;
  for (HyperDestEntry* e = targetsOf(doc, page); e; e = e->next) {
    bool shared = (kind == 1 && e->kind == 1) || (kind == 2 && e->kind == 2 && rect && e->rect.top == rect->top);
    if (shared) {
      if (target) *target = e->target;
      return e;
    }
  }
  // Numbers are drawn from the runway, not from the document or page.
  int32_t id = runwayNextTargetId(doc->runway);
  HyperDestEntry* e = hyperDestFile(doc, page, id, kind, rect);
  if (!e) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for page target");
    return nullptr;
  }
  if (target) *target = id;
  return e;
}

// The rectangle is returned as stored, not converted to the page's space, and the pointer leads
// into the entry itself.
const KVORect* pageTargetFind(KVODoc* doc, int32_t page, int32_t id) {
  for (HyperDestEntry* e = targetsOf(doc, page); e; e = e->next)
    if (e->target == id) return &e->rect;
  return nullptr;
}

// Only empties the list heads; the entries are not released here and the table itself stays usable
// for new targets.
void pageTargetsFree(KVODoc* doc) {
  if (!doc || !doc->hyperDest) return;
  for (int32_t i = 0; i < doc->pageCount; i++) doc->hyperDest[i] = nullptr;
}

namespace {

// Writes the style's destination markup for the target, an HTML anchor in a block of its own
// when asked, and marks the target written. 0 or the code.
int writePageAnchor(KVOPage* page, KVOStyle* style, HyperDestEntry* e, bool block) {
  KVODoc* doc = page->doc;
  const Markup* dest = &style->links[KVO_LINKREC_DEST];
  BookmarkOutput* out = bookmarkOutputOf(doc);
  if (!out) return kvoErrorCode();
  // The destination must be set before any markup goes out, because the HYPERDEST macro takes its
  // number from pendingDestination.
  out->destinationPage = page->index;
  out->pendingDestination = e->target;
  // Set before the output, so a target whose writing fails is not tried again either.
  e->written = 1;
  bool wrap = block && dest->start && istrstr(dest->start, u"<a");
  int rc = wrap ? outputTextC(doc, style, "<div>") : 0;
  if (!rc && dest->start) rc = outputText(doc, style, dest->start);
  if (!rc && dest->end) rc = outputText(doc, style, dest->end);
  if (!rc && wrap) rc = outputTextC(doc, style, "</div>");
  // Written: a link markup that follows must not name the anchor a second time.
  out->pendingDestination = -1;
  return rc;
}

}  // namespace

// Writes at most one target, the first that belongs to the page as a whole. Targets passed over
// stay unwritten and remain available to wordAnchorFind and pageAnchorsOutputRest.
int pageAnchorsOutput(KVOPage* page, KVOStyle* style) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !style || !style->links) return 0;
  for (HyperDestEntry* e = targetsOf(doc, page->index); e; e = e->next) {
    if (e->written || e->kind == 3) continue;
    // A kind 2 target qualifies only when it lies strictly above the media top. With the top at
    // 792, a target at 800 is written here, while those at 792 or 700 are left over.
    if (e->kind == 2 && !(inSpace(page, e).top > mediaTop(page))) continue;
    // In a block of its own, whatever its kind: an anchor may not stand between blocks in the
    // XHTML of a book.
    return writePageAnchor(page, style, e, true);
  }
  return 0;
}

// Writes whatever is still unwritten, rectangles included, and stops at the first failure. The
// written marks make a second call harmless: it finds nothing left to do.
int pageAnchorsOutputRest(KVOPage* page, KVOStyle* style) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !style || !style->links) return 0;
  for (HyperDestEntry* e = targetsOf(doc, page->index); e; e = e->next)
    if (!e->written)
      if (int rc = writePageAnchor(page, style, e, true)) return rc;
  return 0;
}

// Picks the target that belongs at this word and returns the destination markup for the caller to
// write; nothing is output here. A rectangle holding the word beats the nearest height above it,
// while a target of any kind other than 2 or 3 ends the search at once.
const Markup* wordAnchorFind(KVOPage* page, KVOStyle* style, const KVORect* wordBox) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !style || !style->links || !wordBox || !targetsOf(doc, page->index)) return nullptr;
  BookmarkOutput* out = bookmarkOutputOf(doc);
  if (!out) return nullptr;
  // Cleared first, so that a word without a target does not inherit the destination of an earlier
  // one.
  out->pendingDestination = -1;
  KVORect word = normalised(*wordBox);
  HyperDestEntry* taken = nullptr;
  bool rectTaken = false;
  // Starting limit for the distance search: a kind 2 target this far or farther above the word is
  // not taken.
  float best = mediaTop(page);
  for (HyperDestEntry* e = targetsOf(doc, page->index); e; e = e->next) {
    if (e->written) continue;
    KVORect r = inSpace(page, e);
    if (e->kind == 3) {
      // The word stands in the rectangle, not just touching its edge: a heading's box reaches
      // up into the last line of the paragraph above it.
      float middle = (word.top + word.bottom) * 0.5f;
      // The first matching rectangle wins. A word from 100 to 112 has its middle at 106, so a
      // rectangle from 80 to 104 is refused although the two overlap.
      if (!rectTaken && kvoRectsIntersect(&r, &word) && middle <= r.top && middle >= r.bottom) {
        taken = e;
        rectTaken = true;
      }
    } else if (e->kind == 2) {
      if (rectTaken) continue;
      // Tested on the stored top, before conversion to page space; such a target goes to the first
      // word that gets this far without a rectangle match.
      if (e->rect.top == 0) {
        taken = e;
        break;
      }
      // Only targets at or above the word's top count. For a word top of 600, targets at 700 and
      // 620 are 100 and 20 away, so 620 is taken; one at 590 gives -10 and waits for a lower word.
      float distance = r.top - word.top;
      if (distance >= 0 && distance < best) {
        best = distance;
        taken = e;
      }
    } else {
      taken = e;
      break;
    }
  }
  if (!taken) return nullptr;
  // Marked before the caller has written anything, so that neither a later word nor
  // pageAnchorsOutputRest repeats the anchor.
  taken->written = 1;
  out->destinationPage = page->index;
  out->pendingDestination = taken->target;
  return &style->links[KVO_LINKREC_DEST];
}

// ---- link areas

HyperSrc* linkAreaFind(KVOPage* page, const KVORect* rect) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !doc->hyperSrc || !rect) return nullptr;
  KVORect given = normalised(*rect);
  float gw = given.right - given.left, gh = given.top - given.bottom;
  // Areas are compared as stored, without the conversion linkAreaForWord makes, so the given
  // rectangle must be in the same coordinates as theirs.
  for (HyperSrc* h = doc->hyperSrc[page->index]; h; h = h->next) {
    KVORect area = normalised(h->rect), common;
    if (!kvoRectIntersection(&common, &area, &given)) continue;
    float cw = common.right - common.left, ch = common.top - common.bottom;
    // The width may match from either side. Given a rectangle 100 wide and an area 50 wide, an
    // overlap of 45 fails the first test (90) but passes the second (40). The overlap must also
    // exceed 0.7 of the given height, 14 for a height of 20.
    if ((cw > 0.9f * gw || cw > 0.8f * (area.right - area.left)) && ch > 0.7f * gh) return h;
  }
  return nullptr;
}

// Finds a link that covers only part of the word's width; an area reaching over the whole word is
// deliberately passed by. For a word from 100 to 160, an area from 120 to 200 is returned and one
// from 90 to 200 is not.
HyperSrc* linkAreaForWord(KVOPage* page, const KVORect* wordBox) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !doc->hyperSrc || !wordBox) return nullptr;
  KVORect word = normalised(*wordBox);
  for (HyperSrc* h = doc->hyperSrc[page->index]; h; h = h->next) {
    KVORect area = h->rect, common;
    kvoPageRectToSpace(page, &area);
    area = normalised(area);
    if (!kvoRectIntersection(&common, &area, &word)) continue;
    // For a word 12 high the overlap must be more than 9, which keeps out links of neighbouring
    // lines that only graze the word.
    bool tall = common.top - common.bottom > 0.75f * (word.top - word.bottom);
    bool whole = area.left <= word.left && area.right >= word.right;
    if (tall && !whole) return h;
  }
  return nullptr;
}

// Web addresses and the two kinds that lead to other files have records of their own; every other
// kind gets the source record. Null means the style has no link markup.
const Markup* linkMarkupForKind(const KVOStyle* style, int32_t kind) {
  if (!style || !style->links) return nullptr;
  if (kind == KVO_LINKSRC_URI) return &style->links[KVO_LINKREC_WEB];
  if (kind == KVO_LINKSRC_GOTOR || kind == KVO_LINKSRC_LAUNCH) return &style->links[KVO_LINKREC_FILE];
  return &style->links[KVO_LINKREC_SOURCE];
}

// Loads the link into the state that TARGET, PAGEREF and the URL macros read, so it must run
// before the link's markup is expanded. The address is borrowed from h, which has to outlive that
// expansion.
bool linkAreaMakeCurrent(KVODoc* doc, const HyperSrc* h) {
  BookmarkOutput* out = doc && h ? bookmarkOutputOf(doc) : nullptr;
  if (!out) return false;
  doc->bookmarkPage = h->targetPage;
  doc->bookmarkTarget = h->dest ? h->dest->target : h->linkNumber;
  out->linkAddress = h->target;
  return true;
}

// Writes the opening markup and returns the closing one, which the caller writes after the
// picture. Null means that no link was opened, so a missing closing markup must not be returned as
// null.
const ichar* pictureLinkStart(KVOPage* page, KVOStyle* style, HyperSrc* h, const Markup* m) {
  if (!page || !h || !m || !m->start || !*m->start) return nullptr;
  KVODoc* doc = page->doc;
  if (!linkAreaMakeCurrent(doc, h)) return nullptr;
  if (outputText(doc, style, m->start)) return nullptr;
  return m->end ? m->end : u"";
}

// ---- the bookmark tree

int bookmarkDest(KVODoc* doc, IPObj* bookmark, KVORect* rect, int32_t* kind, int32_t* page) {
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  IPDict* dict = ipObjGetDictResolved(ipdoc, bookmark);
  if (!dict) return KVO_ERR_NO_SUCH_OBJECT;
  ViewDest dest{};
  int rc = viewDestFromDict(ipdoc, dict, &dest);
  if (rc) return rc;
  // Accepts only a destination resolved to a page of this document. On any failure the three
  // results are left untouched.
  if (dest.kind != VIEWDEST_KIND_RESOLVED || dest.pageIndex == VIEWDEST_PAGE_UNKNOWN ||
      dest.pageIndex >= kvoDocGetNumPages(doc))
    return KVO_ERR_NO_SUCH_OBJECT;
  *rect = dest.target;
  *kind = dest.fit;
  *page = dest.pageIndex;
  return 0;
}

namespace {

// State shared by all levels of one tree. count only feeds the progress message, while out is the
// record from which the macros read title and depth.
struct TreeOut {
  KVODoc* doc;
  KVOStyle* style;
  BookmarkOutput* out;
  int32_t count;
};

int writeRecord(TreeOut& t, int32_t record, int start) {
  const Markup* m = &t.style->links[record];
  const ichar* text = start ? m->start : m->end;
  return text && *text ? outputText(t.doc, t.style, text) : 0;
}

// Writes one chain of siblings and calls itself for the children. The guard of 100000 entries and
// the depth limit of 64 end the walk even when the outline's links run in a circle.
int writeLevel(TreeOut& t, IPObj* first, int depth) {
  int guard = 0;
  for (IPObj* b = first; b && guard++ < 100000; b = ipBookmarkGetNext(b)) {
    char16_t* title = ipBookmarkGetiTitle(b);
    // A bookmark without a title ends its level without an error, so its later siblings are not
    // written either.
    if (!title) return 0;
    kvoProgressMessage(runwayGetProgress(t.doc->runway), 0, "Gathering bookmarks...%d", t.count);
    t.count++;
    t.out->bookmarkTitle = title;
    KVORect rect{};
    int32_t kind = 0, page = 0;
    bool resolves = bookmarkDest(t.doc, b, &rect, &kind, &page) == 0;
    // A bookmark that leads nowhere is no failure; its error is cleared so that the checks below
    // do not pick it up. It gets no entry, but its children are still visited.
    kvoClearError();
    int rc = 0;
    // For A with child B, a nesting style gives entry A, tree, entry B and then closes all three
    // in reverse order. Otherwise A's entry is closed before the tree opens.
    bool nest = t.style->bookmarkEntriesNest != 0;
    if (resolves) {
      int32_t target = 0;
      if (!pageTargetAdd(t.doc, page, &target, &rect, kind)) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      // Target and page are set before the entry's markup, whose TARGET and PAGEREF macros read
      // them.
      t.doc->bookmarkTarget = target;
      t.doc->bookmarkPage = page;
      if (!rc) rc = writeRecord(t, KVO_LINKREC_ENTRY, 1);
      if (!rc) rc = writeRecord(t, KVO_LINKREC_BOOKMARK_SOURCE, 1);
      if (!rc) rc = outputRaw(t.doc, t.style->outputMap, title);
      if (!rc) rc = writeRecord(t, KVO_LINKREC_BOOKMARK_SOURCE, 0);
      if (!rc && !nest) rc = writeRecord(t, KVO_LINKREC_ENTRY, 0);
    }
    // The macro state only borrows the title, so it is cleared before the string is freed.
    t.out->bookmarkTitle = nullptr;
    free(title);
    if (rc) return rc;
    IPObj* child = ipBookmarkHasChildren(b) ? ipBookmarkGetFirst(b) : nullptr;
    if (child && depth < 64) {
      // Raised before the tree markup, so NESTING gives the children's depth in both its start and
      // its end. It is lowered again before the error check, which keeps the count balanced on
      // failure.
      t.out->depth++;
      rc = writeRecord(t, KVO_LINKREC_TREE, 1);
      if (!rc) rc = writeLevel(t, child, depth + 1);
      if (!rc) rc = writeRecord(t, KVO_LINKREC_TREE, 0);
      t.out->depth--;
      if (rc) return rc;
    }
    if (resolves && nest)
      if ((rc = writeRecord(t, KVO_LINKREC_ENTRY, 0)) != 0) return rc;
  }
  return 0;
}

// Counts the bookmarks that resolve to a page, with the same limits on chain length and depth as
// writeLevel. Children of an unresolved bookmark are counted too.
int countLevel(KVODoc* doc, IPObj* first, int depth, int32_t* count) {
  int guard = 0;
  for (IPObj* b = first; b && guard++ < 100000; b = ipBookmarkGetNext(b)) {
    KVORect rect{};
    int32_t kind = 0, page = 0;
    if (bookmarkDest(doc, b, &rect, &kind, &page) == 0) (*count)++;
    kvoClearError();
    IPObj* child = ipBookmarkHasChildren(b) ? ipBookmarkGetFirst(b) : nullptr;
    if (child && depth < 64) countLevel(doc, child, depth + 1, count);
  }
  return 0;
}

}  // namespace

int bookmarksCount(KVODoc* doc, int32_t* count) {
  *count = 0;
  IPObj* root = doc ? ipDocGetOutlines(kvoDocGetIPDoc(doc)) : nullptr;
  if (!root) return 0;
  return countLevel(doc, ipBookmarkGetFirst(root), 0, count);
}

// The output is the bookmark record's start, the tree with all levels, and the bookmark record's
// end. Without link records or an outline nothing is written and the result is 0.
int bookmarksOutput(KVODoc* doc, KVOStyle* style) {
  IPObj* root = doc && style && style->links ? ipDocGetOutlines(kvoDocGetIPDoc(doc)) : nullptr;
  if (!root) return 0;
  BookmarkOutput* out = bookmarkOutputOf(doc);
  if (!out) return kvoErrorCode();
  out->depth = 0;
  TreeOut t{doc, style, out, 0};
  const Markup* all = &style->links[KVO_LINKREC_BOOKMARK];
  int rc = 0;
  if (all->start && *all->start) {
    int32_t units = 0;
    istr text = kvoDocExpandText(style, doc, all->start, &units);
    // The macros find their document through the runway, so document and style are made current
    // after the expansion and before the tree is written.
    runwaySetCurrentDoc(doc->runway, doc);
    runwaySetCurrentStyle(doc->runway, style);
    if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    rc = outputWrite(doc, style->outputMap, text, 0);
    free(text);
  }
  if (!rc) rc = writeRecord(t, KVO_LINKREC_TREE, 1);
  if (!rc) rc = writeLevel(t, ipBookmarkGetFirst(root), 0);
  if (!rc) rc = writeRecord(t, KVO_LINKREC_TREE, 0);
  if (!rc && all->end && *all->end) rc = outputText(doc, style, all->end);
  // Back to no target, so that a TARGET macro expanded later does not name the last bookmark.
  doc->bookmarkTarget = -1;
  doc->bookmarkPage = -1;
  return rc;
}

// Analyses every page from first to the end of the document and then builds bookmarks from the
// result. A temporary style and output map serve the run and are released at its end.
int bookmarksFromAnalysis(KVODoc* doc, int32_t first) {
  if (!doc || !doc->runway) return KVO_ERR_INVALID_ARG;
  Runway* r = doc->runway;
  KVOStyle* style = kvoStyleCreate(r);
  OutputMap* map = style ? kvoOutputMapCreate() : nullptr;
  if (!style || !map) {
    // The map is null on either way into this branch, so only the style may need freeing.
    kvoStyleFree(style);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  kvoStyleSetOutputMap(style, map);
  runwaySetCurrentStyle(r, style);
  // Same bit as ANALYSE_HEADING_TREE. It has to be set before the pages are analysed and remains
  // set afterwards.
  doc->flags1 |= 0x20000u;
  kvoDocFreeSyntheticBookmarks(doc);
  statsReset(doc);
  int rc = 0;
  int32_t last = doc->pageCount - 1;
  // In an empty document last is -1, so every first page is refused. The earlier synthetic
  // bookmarks and statistics are already gone by then.
  if (first < 0 || first > last) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid page range - %d, %d", first, last);
    rc = KVO_ERR_RANGE;
  }
  ProgBar* progress = runwayGetProgress(r);
  for (int32_t i = first; !rc && i <= last; i++) {
    kvoProgressMessage(progress, 0, "Creating bookmarks for page %d...", i + 1);
    // Counts pages finished before this one: with first 2 and last 5, page index 4 reports 2 of 4.
    kvoProgressSetPercent(progress, static_cast<float>(i - first), static_cast<float>(last - first + 1));
    KVOPage* page = kvoDocGetPage(doc, i);
    if (!page) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
      break;
    }
    kvoPageResetAnalysis(page, 1);  // the earlier word analysis is discarded
    rc = kvoPageAnalyse(page);
    // The page is released whether or not the analysis succeeded; an error in rc then ends the
    // loop.
    kvoPageFree(page);
    if (!rc && progress && kvoProgressCheckCancel(progress)) {
      kvoClearError();
      break;  // a cancel ends the pages quietly
    }
  }
  // A cancel leaves rc at 0, so bookmarks are still made from the pages analysed up to that point.
  if (!rc) kvoDocMakeBookmarks(doc);
  // The runway must let go of the style before it is freed, and the map goes last because the
  // style refers to it.
  runwaySetCurrentStyle(r, nullptr);
  kvoStyleFree(style);
  kvoOutputMapFree(map);
  return rc;
}
