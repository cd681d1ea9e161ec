// Bookmark tree: synthetic bookmarks from heading lines, numbered by level, duplicates marked,
// inserted into the PDF outline with a stack of ranks. The bookmark and filter records are
// heap records of the document's lists; destinations live in the document's arena.
#include "runway2/tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontclassify.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/markup.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// A line's font for headings: of its two recorded fonts, the one nearer the line's average
// size (the second on a tie). Null when the line has no characters.
const char* lineFont(const PageLine* line, float* size) {
  // The average weighs each word's size by its characters, so a stray large initial hardly counts.
  // With 10 characters at 12 and 30 at 10 it is 420 / 40 = 10.5; a first size of 12 is 1.5 away
  // and a last size of 10 only 0.5, so the last font is taken.
  double sum = 0;
  int64_t chars = 0;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w) continue;
    int64_t n = w->chars ? static_cast<int64_t>(istrlen(w->chars)) : 0;
    sum += static_cast<double>(w->fontSize) * static_cast<double>(n);
    chars += n;
  }
  // Words without text add nothing to the count, so this also prevents a division by zero. The
  // caller's size is left untouched here and must not be used after a null result.
  if (chars == 0) return nullptr;
  double average = sum / static_cast<double>(chars);
  if (std::fabs(line->firstSize - average) < std::fabs(line->lastSize - average)) {
    *size = line->firstSize;
    return line->firstFont;
  }
  *size = line->lastSize;
  return line->lastFont;
}

// Level 0 stands for "not a heading"; it comes either from a line without characters or from the
// font statistics.
int32_t headingLevel(const KVODoc* doc, const PageLine* line) {
  float size = 0;
  const char* name = lineFont(line, &size);
  return name ? statsGetFontRank(doc, name, size) : 0;
}

int32_t paragraphWords(const PageLine* first) {
  int32_t n = 0;
  for (const PageLine* l = first; l; l = l->next) n += l->wordCount;
  return n;
}

// Used to keep out titles made only of digits and punctuation, such as "12.3".
bool hasLetter(const ichar* text) {
  for (; *text; text++)
    if (iisalpha(*text)) return true;
  return false;
}

// The line's text as a title: private separators become spaces, runs of white space one
// space, no leading or trailing space, at most BOOKMARK_TITLE_UNITS units.
void makeTitle(const PageLine* line, ichar* title) {
  // The text is first collapsed at full line length and cut afterwards, so the title limit counts
  // units that remain, not dropped spaces. The caller's buffer must hold BOOKMARK_TITLE_UNITS + 1
  // units.
  ichar text[LINE_TEXT_UNITS + 1];
  int32_t n = 0;
  for (int32_t i = 0; i < line->textLength && i < LINE_TEXT_UNITS && line->text[i]; i++) {
    ichar c = line->text[i];
    if (c == WORD_SEPARATOR || c == WORD_INSERTED_SPACE || c == '\n' || c == '\r' || iisspace(c)) c = ' ';
    // Looking at the last unit kept handles leading spaces and runs in one test: "A", separator,
    // space, "B" becomes "A B".
    if (c == ' ' && (n == 0 || text[n - 1] == ' ')) continue;
    text[n++] = c;
  }
  while (n > 0 && text[n - 1] == ' ') n--;
  // The cut can fall just behind a space, for example when unit 79 is one, so trailing spaces are
  // trimmed a second time below.
  if (n > BOOKMARK_TITLE_UNITS) n = BOOKMARK_TITLE_UNITS;
  while (n > 0 && text[n - 1] == ' ') n--;
  memcpy(title, text, static_cast<size_t>(n) * sizeof(ichar));
  title[n] = 0;
}

// The box starts as the first corner, not as zeros, which would stretch it to the origin. Taking
// minimum and maximum over the corners makes it valid for rotated or mirrored quads too.
KVORect quadBox(const KVOQuad& q) {
  KVORect r{q.p[0].y, q.p[0].x, q.p[0].y, q.p[0].x};
  for (const KVOPoint& p : q.p) {
    r.left = std::fmin(r.left, p.x);
    r.right = std::fmax(r.right, p.x);
    r.bottom = std::fmin(r.bottom, p.y);
    r.top = std::fmax(r.top, p.y);
  }
  return r;
}

// Null means there is no destination array, the page is outside the document, or nothing was filed
// under the target; callers need not check the page first.
const HyperDestEntry* findDest(const KVODoc* doc, int32_t page, int32_t target) {
  if (!doc->hyperDest || page < 0 || page >= doc->pageCount) return nullptr;
  for (const HyperDestEntry* e = static_cast<const HyperDestEntry*>(doc->hyperDest[page]); e; e = e->next)
    if (e->target == target) return e;
  return nullptr;
}

// The array sorted holds pointers, so each argument is a pointer to a pointer. Bookmarks of equal
// level may end in any order, since they receive the same rank anyway.
int compareLevel(const void* a, const void* b) {
  const SyntheticBookmark* x = *static_cast<SyntheticBookmark* const*>(a);
  const SyntheticBookmark* y = *static_cast<SyntheticBookmark* const*>(b);
  return x->level < y->level ? -1 : x->level > y->level ? 1 : 0;
}

// Width may differ by 10 where height, left and bottom edges may differ by 2. Boxes at left 72 and
// 73 with widths 100 and 108 match if the rest agrees; left edges 72 and 75 do not. Pages are not
// compared, so headings at the same place on different pages can match.
bool alike(const KVORect& a, const KVORect& b) {
  return std::fabs((a.top - a.bottom) - (b.top - b.bottom)) <= 2 &&
         std::fabs((a.right - a.left) - (b.right - b.left)) <= 10 && std::fabs(a.left - b.left) <= 2 &&
         std::fabs(a.bottom - b.bottom) <= 2;
}

}  // namespace

HyperDestEntry* hyperDestFile(KVODoc* doc, int32_t page, int32_t target, int32_t kind, const KVORect* rect) {
  if (!doc || !doc->hyperDest || page < 0 || page >= doc->pageCount) return nullptr;
  auto* e = static_cast<HyperDestEntry*>(kvoChainCalloc(doc->arena, sizeof(HyperDestEntry)));
  if (!e) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "HyperDest");
    return nullptr;
  }
  e->target = target;
  e->kind = kind;
  // Without a rectangle the entry keeps the zeros of its cleared memory.
  if (rect) e->rect = *rect;
  e->page = page;
  e->next = static_cast<HyperDestEntry*>(doc->hyperDest[page]);
  doc->hyperDest[page] = e;
  return e;
}

// ---- bookmark fonts

void kvoDocAddBookmarkFont(KVODoc* doc, IPFont* font, int32_t size) {
  if (!doc || !font) return;
  BookmarkFont* f = static_cast<BookmarkFont*>(kvoCalloc(sizeof(BookmarkFont), "KestuDocAddBookmarkFont"));
  if (!f) return;
  ipFontGetDisplayName(font, f->name, sizeof f->name);
  // Only A to Z are folded, exactly as in kvoDocIsBookmarkFont; the two loops must stay the same
  // or stored names would stop matching.
  for (char* p = f->name; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  f->size = size;
  // The record only refers to the font; kvoDocFreeBookmarkFonts frees the record and leaves the
  // font alone.
  f->font = font;
  f->next = doc->bookmarkFonts;
  doc->bookmarkFonts = f;
}

BookmarkFont* kvoDocGetBookmarkFonts(const KVODoc* doc) { return doc ? doc->bookmarkFonts : nullptr; }

void kvoDocFreeBookmarkFonts(KVODoc* doc) {
  if (!doc) return;
  for (BookmarkFont* f = doc->bookmarkFonts; f;) {
    BookmarkFont* next = f->next;
    free(f);
    f = next;
  }
  // An empty list means no restriction, so after this call kvoDocIsBookmarkFont accepts every
  // non-null name again.
  doc->bookmarkFonts = nullptr;
}

int kvoDocIsBookmarkFont(const KVODoc* doc, const char* fontName) {
  if (!doc || !fontName) return 0;
  if (!doc->bookmarkFonts) return 1;
  // The buffer has the size of BookmarkFont::name, so a long name is cut to 255 bytes before it is
  // compared.
  char lower[256];
  snprintf(lower, sizeof lower, "%s", fontName);
  for (char* p = lower; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (const BookmarkFont* f = doc->bookmarkFonts; f; f = f->next)
    if (strcmp(f->name, lower) == 0) return 1;
  return 0;
}

// ---- headings of a page

void kvoPageMarkHeadings(KVOPage* page) {
  if (!page || !page->doc || !page->galleyInfo) return;
  KVODoc* doc = page->doc;
  const Runway* runway = doc->runway;
  int32_t maxWords = runway ? runwayGetLimit(runway, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING) : 30;
  // Without a Runway the text class is taken as 0, and no galley counts as a heading class.
  int32_t text = runway ? entityFindId(runway, "Text") : 0;
  for (int32_t g = 0; g < page->galleyInfo->galleyCount; g++) {
    DItemGalley* galley = page->galleyInfo->galleys[g];
    if (!galley) continue;
    // A heading class ("head" in its name) marks its lines; plain text only when the paragraph
    // is short; any other class leaves the marks as they are.
    bool head = runway && entityIsHead(runway, galley->head.entity);
    bool isText = galley->head.entity == text;
    for (int32_t p = 0; p < galley->paraCount; p++) {
      // The count covers the whole paragraph, so its lines are judged by the same number and a
      // long paragraph cannot be marked because one of its lines is short.
      int32_t words = paragraphWords(galley->paras[p]);
      for (PageLine* line = galley->paras[p]; line; line = line->next) {
        if (line->textLength == 0) continue;
        int32_t level = headingLevel(doc, line);
        bool mark;
        // Level 0 clears the mark whatever the galley's class. For plain text the limit is
        // exclusive: with 30, a paragraph of 29 words is marked and one of 30 is not.
        if (level == 0) mark = false;
        else if (head) mark = true;
        else if (isText) mark = words < maxWords;
        else continue;
        if (!mark) {
          line->flags &= ~LINE_HEADING;
          line->headingClass = 0;
        } else {
          line->flags |= LINE_HEADING;
          // The class is stored in one byte; without the cap, level 256 would wrap to 0, the value
          // of an unmarked line.
          line->headingClass = static_cast<uint8_t>(level > 255 ? 255 : level);
        }
      }
    }
  }
}

int kvoPageAddAutoBookmarks(KVOPage* page) {
  if (!page || !page->doc || !page->galleyInfo) return 0;
  KVODoc* doc = page->doc;
  // The word limit is turned into a text length at 8 units a word: 30 words give 240, and a line
  // of 240 units or more is passed over.
  int32_t maxLength = (doc->runway ? runwayGetLimit(doc->runway, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING) : 30) * 8;
  for (int32_t g = 0; g < page->galleyInfo->galleyCount; g++) {
    DItemGalley* galley = page->galleyInfo->galleys[g];
    if (!galley) continue;
    for (int32_t p = 0; p < galley->paraCount; p++) {
      // Only the first line of a paragraph is looked at, so a heading broken over several lines
      // gives one bookmark with the text of its first line.
      const PageLine* line = galley->paras[p];
      // Lines marked as set in a heading font are what the tree is made of: the mark does not
      // keep a line out.
      if (!line || line->textLength >= maxLength) continue;
      float size = 0;
      // This repeats the steps of headingLevel because the font name is needed as well, for the
      // filter test below.
      const char* name = lineFont(line, &size);
      int32_t level = name ? statsGetFontRank(doc, name, size) : 0;
      if (level <= 0 || !kvoDocIsBookmarkFont(doc, name)) continue;
      ichar title[BOOKMARK_TITLE_UNITS + 1];
      makeTitle(line, title);
      if (!hasLetter(title)) continue;
      int rc = kvoDocAddSyntheticBookmark(page, line, level);
      // An error ends the page at once; bookmarks added before it stay in the document's list.
      if (rc) return rc;
    }
  }
  return 0;
}

// ---- the list

int kvoDocAddSyntheticBookmark(KVOPage* page, const PageLine* line, int32_t level) {
  if (!page || !page->doc || !line) return 0;
  KVODoc* doc = page->doc;
  // Private separators are not counted but ordinary spaces are, so "A b" reaches the minimum of 3.
  int32_t chars = 0;
  for (int32_t i = 0; i < line->textLength && line->text[i]; i++)
    if (line->text[i] != WORD_SEPARATOR && line->text[i] != WORD_INSERTED_SPACE) chars++;
  if (chars < 3) return 0;
  SyntheticBookmark* b = static_cast<SyntheticBookmark*>(kvoCalloc(sizeof(SyntheticBookmark), "Synthetic boomkmark"));
  if (!b) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Synth Bookmark");
    return KVO_ERR_MEMORY;
  }
  makeTitle(line, b->title);
  b->level = level;
  b->pageIndex = page->index;
  b->rect = quadBox(line->quad);
  b->target = doc->runway ? runwayNextTargetId(doc->runway) : 0;
  // Appending at the tail keeps the order in which headings were found. Nesting is later derived
  // from that order together with the ranks, so the list itself must not be sorted.
  if (doc->bookmarkTail) doc->bookmarkTail->next = b;
  else doc->bookmarks = b;
  doc->bookmarkTail = b;
  // The bookmark and its destination are tied only by page and target id;
  // kvoDocInsertAutoBookmarks looks the rectangle up again through them.
  hyperDestFile(doc, page->index, b->target, BOOKMARK_DEST_RECT, &b->rect);
  return 0;
}

int32_t kvoDocCountSyntheticBookmarks(const KVODoc* doc) {
  int32_t n = 0;
  for (const SyntheticBookmark* b = doc ? doc->bookmarks : nullptr; b; b = b->next) n++;
  return n;
}

void kvoDocAddStartBookmark(KVODoc* doc) {
  if (!doc || doc->bookmarks) return;
  SyntheticBookmark* b = static_cast<SyntheticBookmark*>(kvoCalloc(sizeof(SyntheticBookmark), "Synthetic boomkmark"));
  if (!b) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Synth Bookmark");
    return;
  }
  const char16_t start[] = u"Start";
  // The size includes the closing zero, so the title is terminated by the copy itself.
  memcpy(b->title, start, sizeof start);
  b->level = 1;
  // Target -1 marks a bookmark for which no destination was filed; kvoDocFreeSyntheticBookmarks
  // therefore skips the search for it.
  b->target = -1;
  doc->bookmarks = doc->bookmarkTail = b;
}

void kvoDocFreeSyntheticBookmarks(KVODoc* doc) {
  if (!doc) return;
  for (SyntheticBookmark* b = doc->bookmarks; b;) {
    SyntheticBookmark* next = b->next;
    // Its destination goes with it: a target no bookmark links to would be written as an
    // anchor, and a later bookmark of the heading files its own.
    if (b->target >= 0 && doc->hyperDest && b->pageIndex >= 0 && b->pageIndex < doc->pageCount) {
      HyperDestEntry* before = nullptr;
      for (auto* e = static_cast<HyperDestEntry*>(doc->hyperDest[b->pageIndex]); e; before = e, e = e->next) {
        // Both target and kind must agree, so destinations of another kind on the same page stay
        // in the list.
        if (e->target != b->target || e->kind != BOOKMARK_DEST_RECT) continue;
        if (before) before->next = e->next;  // the entry stays in the document's arena
        else doc->hyperDest[b->pageIndex] = e->next;
        break;
      }
    }
    free(b);
    b = next;
  }
  doc->bookmarks = doc->bookmarkTail = nullptr;
}

void kvoDocNumberBookmarks(KVODoc* doc) {
  int32_t n = kvoDocCountSyntheticBookmarks(doc);
  if (n == 0) return;
  // Only an array of pointers is sorted; the list keeps its order. Levels 4, 2, 7, 4 sort to 2, 4,
  // 4, 7 and give ranks 1, 2, 2, 3, so the bookmarks in list order get 2, 1, 3, 2.
  SyntheticBookmark** sorted = static_cast<SyntheticBookmark**>(kvoMalloc(sizeof(SyntheticBookmark*) * n, "BM Sorting"));
  if (!sorted) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "BM Sorting");
    return;
  }
  int32_t i = 0;
  for (SyntheticBookmark* b = doc->bookmarks; b; b = b->next) sorted[i++] = b;
  shell_sort(sorted, static_cast<size_t>(n), sizeof(SyntheticBookmark*), compareLevel);
  int32_t rank = 0;
  for (i = 0; i < n; i++) {
    if (i == 0 || sorted[i]->level != sorted[i - 1]->level) rank++;
    sorted[i]->rank = rank;
  }
  free(sorted);
}

void kvoDocMarkDuplicateBookmarks(KVODoc* doc) {
  if (!doc) return;
  // First pass: a title repeated at the same rank under the same parent keeps its first copy. The
  // scan ends at the first lower rank, so in A(1), Notes(2), Notes(2), B(1), Notes(2) only the
  // second Notes is marked. Ranks must therefore be given before this call.
  for (SyntheticBookmark* b = doc->bookmarks; b; b = b->next) {
    for (SyntheticBookmark* later = b->next; later && later->rank >= b->rank; later = later->next)
      if (later->rank == b->rank && istrcmp(later->title, b->title) == 0) later->duplicate = 1;
  }
  // Second pass: equal titles at nearly the same place are both marked, the first one too,
  // whatever their ranks, as happens with a running head. Flags are only set here, never cleared,
  // so repeating the call on an unchanged list changes nothing.
  for (SyntheticBookmark* b = doc->bookmarks; b; b = b->next) {
    for (SyntheticBookmark* other = b->next; other; other = other->next) {
      if (istrcmp(other->title, b->title) == 0 && alike(b->rect, other->rect)) {
        b->duplicate = 1;
        other->duplicate = 1;
      }
    }
  }
}

int kvoDocInsertAutoBookmarks(KVODoc* doc) {
  if (!doc || !doc->bookmarks) return 0;
  kvoDocMarkDuplicateBookmarks(doc);
  IPDoc* ipdoc = doc->ipdoc;
  IPObj* root = ipDocGetOutlines(ipdoc);
  // A missing or null outline is replaced and attached to the document before any item is added
  // beneath it.
  if (!root || root->type == IP_NULL) {
    root = ipDocNewOutlines(ipdoc);
    // The fallback code ensures that a failure is never returned as 0 when the engine recorded
    // none.
    if (!root || ipDocSetOutlines(ipdoc, root) != 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  struct Level {
    int32_t rank;
    IPObj* item;  // the last item made at this level (null until one is)
    IPObj* parent;
  };
  std::vector<Level> stack;
  // The bottom entry, with rank 0, stands for the outline root and is never popped, so the stack
  // always has a last element.
  stack.push_back({0, nullptr, root});
  for (const SyntheticBookmark* b = doc->bookmarks; b; b = b->next) {
    // A duplicate never reaches the stack, so its children move up: with A(1), X(2, duplicate),
    // Y(3), Y becomes a child of A.
    if (b->duplicate) continue;
    while (stack.size() > 1 && b->rank < stack.back().rank) stack.pop_back();
    IPObj* item;
    // A higher rank opens one level however large the step. Ranks 1, 3, 2 put both later bookmarks
    // under the first: 3 is popped when 2 arrives, and 2 is again higher than 1.
    if (stack.size() == 1 || b->rank > stack.back().rank) {
      IPObj* parent = stack.size() == 1 ? root : stack.back().item;
      item = ipBookmarkAddChild(ipdoc, parent, nullptr);
      if (!item) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      stack.push_back({b->rank, item, parent});
    } else {
      item = ipBookmarkAddChild(ipdoc, stack.back().parent, nullptr);
      if (!item) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      // The new sibling replaces the old one as the item under which deeper bookmarks will be
      // hung.
      stack.back().item = item;
    }
    // A bookmark without a filed destination is still inserted, with an empty rectangle and the
    // error recorded, and the loop goes on.
    KVORect rect{0, 0, 0, 0};
    if (const HyperDestEntry* d = findDest(doc, b->pageIndex, b->target)) rect = d->rect;
    else KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "unable to insert auto bookmark, Invalid bbox");
    int32_t page = b->pageIndex >= 0 && b->pageIndex < doc->pageCount ? b->pageIndex : 0;
    if (ipBookmarkSetTitleAndDest(ipdoc, item, b->title, page, rect, 0) != 0)
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  }
  // Counts are brought up to date once, after the last item is in place.
  if (ipBookmarkUpdateCounts(ipdoc, root) != 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  return 0;
}

namespace {

// Passed by reference through the recursion of writeRank, so bookmarks written by a nested tree
// are already consumed when the outer one continues.
struct TreeWriter {
  KVODoc* doc;
  KVOStyle* style;
  SyntheticBookmark* cursor;  // next bookmark to write
};

// Null means the style has no link records; the writers below treat that as nothing to write, not
// as an error.
const Markup* linkRecord(const KVOStyle* style, int32_t record) {
  return style && style->links ? &style->links[record] : nullptr;
}

int writeMarkup(TreeWriter& w, int32_t record, int start) {
  const Markup* m = linkRecord(w.style, record);
  if (!m) return 0;
  return outputText(w.doc, w.style, start ? m->start : m->end);
}

// The title without U+E000, through the style's output map.
int writeTitle(TreeWriter& w, const ichar* title) {
  ichar text[BOOKMARK_TITLE_UNITS + 1];
  int32_t n = 0;
  for (const ichar* c = title; *c && n < BOOKMARK_TITLE_UNITS; c++)
    if (*c != 0xE000) text[n++] = *c;
  text[n] = 0;
  return outputRaw(w.doc, w.style->outputMap, text);
}

// One tree of the given rank: from the cursor up to the first bookmark of a lower rank.
int writeRank(TreeWriter& w, int32_t rank) {
  w.doc->bookmarkCount = 0;
  w.doc->bookmarkTarget = -1;
  w.doc->bookmarkPage = -1;
  if (int rc = writeMarkup(w, KVO_LINKREC_TREE, 1)) return rc;
  // With nesting, an entry stays open until the next one of its rank or the end of the tree, so a
  // deeper tree lands inside it. Otherwise the entry is closed at once and the deeper tree follows
  // it.
  const bool nest = w.style->bookmarkEntriesNest != 0;
  const ichar* previous = nullptr;
  bool entryOpen = false;
  while (w.cursor) {
    SyntheticBookmark* b = w.cursor;
    // Duplicates are passed over before their rank is looked at, so they neither open a deeper
    // tree nor end this one.
    if (b->duplicate) {
      w.cursor = b->next;
      continue;
    }
    // The cursor stays on this bookmark, which belongs to a calling writeRank. Ranks 1, 3, 2 thus
    // give two trees one after the other within the tree of rank 1.
    if (b->rank < rank) break;
    if (b->rank > rank) {
      // A deeper tree: NESTING gives its depth, as for an outline.
      BookmarkOutput* out = bookmarkOutputOf(w.doc);
      if (!out) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      out->depth++;
      int rc = writeRank(w, b->rank);
      // The depth is restored before the result is tested, so it is balanced on failure too.
      out->depth--;
      if (rc) return rc;
      continue;
    }
    // Moving on before the title test consumes a repeated entry as well. The comparison is with
    // the last entry written at this rank, even if a deeper tree stood between the two.
    w.cursor = b->next;
    if (previous && istrcmp(previous, b->title) == 0) continue;
    if (nest && entryOpen) {
      if (int rc = writeMarkup(w, KVO_LINKREC_ENTRY, 0)) return rc;
      entryOpen = false;
    }
    // Target and page are set before the entry's markup is written, and stay set until the next
    // entry or tree changes them.
    w.doc->bookmarkTarget = b->target;
    w.doc->bookmarkPage = b->pageIndex;
    if (int rc = writeMarkup(w, KVO_LINKREC_ENTRY, 1)) return rc;
    if (int rc = writeMarkup(w, KVO_LINKREC_BOOKMARK_SOURCE, 1)) return rc;
    if (int rc = writeTitle(w, b->title)) return rc;
    if (int rc = writeMarkup(w, KVO_LINKREC_BOOKMARK_SOURCE, 0)) return rc;
    if (nest) entryOpen = true;
    else if (int rc = writeMarkup(w, KVO_LINKREC_ENTRY, 0)) return rc;
    previous = b->title;
  }
  if (entryOpen)
    if (int rc = writeMarkup(w, KVO_LINKREC_ENTRY, 0)) return rc;
  return writeMarkup(w, KVO_LINKREC_TREE, 0);
}

// The bookmark start or end text, expanded for the document and written as it comes.
int writeBookmarkText(KVODoc* doc, KVOStyle* style, int start) {
  const Markup* m = linkRecord(style, KVO_LINKREC_BOOKMARK);
  const ichar* text = m ? (start ? m->start : m->end) : nullptr;
  if (!text || !*text) return 0;
  int32_t units = 0;
  istr expanded = kvoDocExpandText(style, doc, text, &units);
  // Empty text was handled above, so a null result here is a failure.
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = outputWrite(doc, style->outputMap, expanded, 0);
  free(expanded);
  return rc;
}

}  // namespace

void kvoDocMakeBookmarks(KVODoc* doc) {
  if (!doc) return;
  if (!doc->bookmarks) kvoDocAddStartBookmark(doc);
  // Numbering must come first, because marking duplicates compares ranks; the "Start" bookmark
  // gets its rank here as well.
  kvoDocNumberBookmarks(doc);
  kvoDocMarkDuplicateBookmarks(doc);
}

int kvoDocOutputBookmarkTree(KVODoc* doc, KVOStyle* style) {
  if (!doc || !style || !doc->bookmarks) return 0;
  // A single bookmark without a rank, such as one added after the last numbering, has the whole
  // list numbered again, since a new level can shift the others.
  for (const SyntheticBookmark* b = doc->bookmarks; b; b = b->next)
    if (b->rank < 1) {
      kvoDocNumberBookmarks(doc);  // ranks are given once, before the first write
      break;
    }
  kvoDocMarkDuplicateBookmarks(doc);
  if (int rc = writeBookmarkText(doc, style, 1)) return rc;
  TreeWriter w{doc, style, doc->bookmarks};
  // Every rank is at least 1, so one tree from rank 1 takes every bookmark.
  if (int rc = writeRank(w, 1)) return rc;
  // The last entry's target and page are cleared before the closing text is written.
  doc->bookmarkTarget = -1;
  doc->bookmarkPage = -1;
  return writeBookmarkText(doc, style, 0);
}
