// Text search over the open document's pages for the find dialogs. The text of a page is the
// text of its text objects in drawing order (each object's characters through its font's
// Unicode mapping), objects that do not continue one another on a line joined by one space,
// and every run of white space read as one space. A search starts at the top of a page (its
// end, searching backwards) and goes from match to match through the document and round
// from its end to its start, until it comes back to the page it started on: then it ends and
// the next one starts afresh. It can match case and whole words only. A match gives
// its page, its place in the page's text and one page-space quad per text object it covers
// (the glyphs' advance from their origins, from the descent to the ascent of the font size).
// The texts of searched pages are kept until Reset; a page whose text changed since is read
// again before its match is reported. GUI-free: tests run it without a display.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPDoc;
struct IPPage;

struct TaviFindOptions {
  bool matchCase = false;
  bool wholeWord = false;
  bool backwards = false;
};

struct TaviFindMatch {
  int page = -1;   // 0-based
  int start = 0;   // in the page's search text
  int length = 0;
  std::vector<KVOQuad> quads;  // page space, one per text object the match covers
  KVORect box{};               // their union
};

class TaviTextFinder {
 public:
  explicit TaviTextFinder(IPDoc* doc) : doc_(doc) {}

  // The page's search text; empty for a page without text or that cannot be read.
  std::u16string PageText(int page);
  enum Result { kNotFound = 0, kFound = 1, kReachedStart = 2 };
  // Looks for the next occurrence of the text: found (the match in *out, kept as the current
  // match); not found (a new search found nothing, or the text is empty once white space is
  // folded); or the search reached its starting point (and ended). Without a search under
  // way a new one starts at fromPage.
  int Find(const std::u16string& what, const TaviFindOptions& options, int fromPage, TaviFindMatch* out);
  // Ends the search under way (a changed text or option starts a new one).
  void EndSearch();
  // Ends the search and drops the kept page texts.
  void Reset();
  bool HasMatch() const { return current_.page >= 0; }
  const TaviFindMatch& Current() const { return current_; }
  IPDoc* GetDocument() const { return doc_; }

  // The search within one text (already folded): the first occurrence starting at or after
  // `from`, or (backwards) the last one starting before `from`; -1 for none. Text and pattern
  // compare unit by unit, case folded unless matchCase; whole words need a non-alphanumeric
  // unit (or the text's end) on both sides.
  static int MatchIn(const std::u16string& text, const std::u16string& what, int from, const TaviFindOptions& options);
  // White space runs become one space (leading and trailing ones dropped for a pattern).
  static std::u16string FoldSpaces(const std::u16string& text, bool trim);

 private:
  // Where a unit of the page text comes from: the text object's number in drawing order and
  // the record in its Unicode text; -1 for a joining space.
  struct Source {
    int32_t object;
    int32_t record;
  };
  struct PageEntry {
    std::u16string text;
    std::vector<Source> sources;
  };
  // Reads the page's text (and, with quads, the match's quads) from the page's objects.
  bool ReadPage(int page, PageEntry* entry, const TaviFindMatch* quadsFor, std::vector<KVOQuad>* quads);
  const PageEntry* Page(int page);

  IPDoc* doc_;
  std::map<int, PageEntry> pages_;
  TaviFindMatch current_;
  int originPage_ = -1;  // the page the search under way started on
};
