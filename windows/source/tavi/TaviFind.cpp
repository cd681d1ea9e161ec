// Text search over a document's pages (see TaviFind.h).
#include "windows/source/tavi/TaviFind.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

namespace {

// Codes that stand for no character (gap and blank placeholders) read as white space.
bool blankUnit(char16_t c) {
  return c == IP_CODE_OBJECT_MARK || c == IP_CODE_BLANK_GLYPH || c == IP_CODE_EDGE_MARK || iisspace(c);
}

// Folds unit by unit, so the length stays the same and a position found in the folded text also
// holds in the original.
std::u16string folded(const std::u16string& text) {
  std::u16string out(text);
  for (auto& c : out) c = itolower(c);
  return out;
}

// The quad over a run of glyph records of a text: from the first origin to the last advance
// end along the baseline, from 0.2 below it to 0.8 of the font size above.
KVOQuad runQuad(const IPVis* text, const CodeChar& first, const CodeChar& last) {
  float dx = last.endX - first.startX, dy = last.endY - first.startY;
  float len = std::sqrt(dx * dx + dy * dy);
  // Start and end coincide, as with glyphs of no advance, so the baseline direction comes from the
  // text matrix. If that is degenerate too, the run is taken as horizontal, which keeps the
  // divisions below from dividing by zero.
  if (len < 1e-4f) {
    IPMatrix m = ipTextGetMatrix(text);
    dx = m.a;
    dy = m.b;
    len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-6f) {
      dx = 1;
      dy = 0;
      len = 1;
    }
  }
  float ux = dx / len, uy = dy / len;  // along the baseline
  // The direction turned a quarter counter-clockwise: a horizontal baseline (1, 0) gives (0, 1),
  // so rotated text gets a rotated quad.
  float nx = -uy, ny = ux;             // up across it
  float size = std::fabs(ipTextGetFontSize(text));
  if (size <= 0) size = 1;
  float up = 0.8f * size, down = 0.2f * size;
  KVOQuad q;
  // Corners run from below the start, to above the start, above the end and below the end. With
  // size 10 on a horizontal baseline at y = 100, the quad reaches from 98 to 108.
  q.p[0] = {first.startX - nx * down, first.startY - ny * down};
  q.p[1] = {first.startX + nx * up, first.startY + ny * up};
  q.p[2] = {last.endX + nx * up, last.endY + ny * up};
  q.p[3] = {last.endX - nx * down, last.endY - ny * down};
  return q;
}

// Positions outside the text count as not alphanumeric, so both ends of the text serve as word
// boundaries.
bool alnumAt(const std::u16string& text, int i) {
  return i >= 0 && i < static_cast<int>(text.size()) && iisalnum(text[static_cast<size_t>(i)]);
}

}  // namespace

std::u16string TaviTextFinder::FoldSpaces(const std::u16string& text, bool trim) {
  std::u16string out;
  for (char16_t c : text) {
    if (blankUnit(c)) {
      // A blank is dropped when one was just written or, with trim, when nothing has been written
      // yet. Without trim, one leading space survives.
      if ((trim && out.empty()) || (!out.empty() && out.back() == u' ')) continue;
      out += u' ';
    } else {
      out += c;
    }
  }
  if (trim && !out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

int TaviTextFinder::MatchIn(const std::u16string& text, const std::u16string& what, int from,
                            const TaviFindOptions& options) {
  // These checks also protect the code below: front() and back() need a non-empty pattern, and the
  // unsigned subtraction for last needs one no longer than the text.
  if (what.empty() || what.size() > text.size()) return -1;
  std::u16string t = options.matchCase ? text : folded(text);
  std::u16string w = options.matchCase ? what : folded(what);
  int last = static_cast<int>(t.size() - w.size());
  int len = static_cast<int>(w.size());
  // A boundary is demanded only at an end of the pattern that is itself alphanumeric. A pattern
  // such as "(a)" can therefore match directly after a letter, even with wholeWord.
  bool wordStart = iisalnum(w.front()) != 0, wordEnd = iisalnum(w.back()) != 0;
  auto fits = [&](int at) {
    if (t.compare(static_cast<size_t>(at), w.size(), w) != 0) return false;
    if (!options.wholeWord) return true;
    return !(wordStart && alnumAt(t, at - 1)) && !(wordEnd && alnumAt(t, at + len));
  };
  if (options.backwards) {
    // The match must start before from, so from = 0 finds nothing, while INT_MAX is cut down to
    // the last place where the pattern fits.
    for (int at = std::min(from - 1, last); at >= 0; at--)
      if (fits(at)) return at;
  } else {
    for (int at = std::max(from, 0); at <= last; at++)
      if (fits(at)) return at;
  }
  return -1;
}

// Rebuilds text and sources in step, one source per unit, so that a position in the text leads
// back to an object and its glyph record. Returns false only when the page cannot be obtained.
// Quads are collected in the same pass, while each object's records are still in memory.
bool TaviTextFinder::ReadPage(int page, PageEntry* entry, const TaviFindMatch* quadsFor, std::vector<KVOQuad>* quads) {
  entry->text.clear();
  entry->sources.clear();
  IPPage* p = doc_ ? ipDocGetPage(doc_, page) : nullptr;
  if (!p) {
    kvoClearError();
    return false;
  }
  // Content read past an error still gives the text read up to it.
  if (ipPageParse(p) != 0) kvoClearError();
  // Counts every text object, including those skipped below for having no readable text, so the
  // numbers follow drawing order.
  int32_t object = -1;
  bool havePrevious = false;
  float endX = 0, endY = 0, previousSize = 0;
  for (IPVis* v = p->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT) continue;
    object++;
    CodeString* u = ipTextGetUnicode(doc_, v, nullptr);
    if (!u) {
      kvoClearError();
      continue;
    }
    if (u->count == 0) {
      free(u);
      continue;
    }
    const CodeChar& first = u->chars[0];
    float size = std::fabs(ipTextGetFontSize(v));
    // A text that starts where the previous one ended continues it; any other is apart.
    float gap = std::hypot(first.startX - endX, first.startY - endY);
    // The tolerance is a quarter of the larger font size: with sizes 12 and 10, a gap below 3
    // units still continues the line. The distance is taken in both directions, so a step to
    // another line also separates.
    bool continues = havePrevious && gap < 0.25f * std::max(size, previousSize);
    if (!continues && !entry->text.empty() && entry->text.back() != u' ') {
      entry->text += u' ';
      entry->sources.push_back({-1, -1});
    }
    size_t objectStart = entry->text.size();
    for (int32_t i = 0; i < u->count; i++) {
      char16_t c = u->chars[i].unicode;
      if (blankUnit(c)) {
        // Dropped blanks get no source entry. Record numbers therefore may have gaps, but i still
        // indexes u->chars correctly.
        if (entry->text.empty() || entry->text.back() == u' ') continue;
        c = u' ';
      }
      entry->text += c;
      entry->sources.push_back({object, i});
    }
    if (quadsFor && quads) {
      // The records of this object inside the match make one quad.
      size_t a = std::max(objectStart, static_cast<size_t>(quadsFor->start));
      // Cuts the match down to this object's units. If the match covers units 8 to 12 and the
      // object supplied 5 to 9, a is 8 and b is 10, so units 8 and 9 count.
      size_t b = std::min(entry->text.size(), static_cast<size_t>(quadsFor->start + quadsFor->length));
      int32_t lo = INT32_MAX, hi = -1;
      for (size_t k = a; k < b; k++) {
        if (entry->sources[k].object != object) continue;
        lo = std::min(lo, entry->sources[k].record);
        hi = std::max(hi, entry->sources[k].record);
      }
      // hi is still -1 when the object lies outside the match, and then no quad is added.
      if (hi >= 0) quads->push_back(runQuad(v, u->chars[lo], u->chars[hi]));
    }
    const CodeChar& last = u->chars[u->count - 1];
    endX = last.endX;
    endY = last.endY;
    previousSize = size;
    havePrevious = true;
    free(u);
  }
  // Text and sources lose the trailing space together. Quads already collected are unaffected,
  // because Find trims its pattern and a match never ends in a space.
  if (!entry->text.empty() && entry->text.back() == u' ') {
    entry->text.pop_back();
    entry->sources.pop_back();
  }
  ipPageRelease(p);
  return true;
}

// Returns the kept entry or reads the page now. A failed read is not kept, so the next call tries
// again. The pointer leads into the map: it survives the adding of other pages, but not Reset.
const TaviTextFinder::PageEntry* TaviTextFinder::Page(int page) {
  auto it = pages_.find(page);
  if (it != pages_.end()) return &it->second;
  PageEntry entry;
  if (!ReadPage(page, &entry, nullptr, nullptr)) return nullptr;
  return &(pages_[page] = std::move(entry));
}

std::u16string TaviTextFinder::PageText(int page) {
  const PageEntry* e = Page(page);
  return e ? e->text : std::u16string();
}

void TaviTextFinder::Reset() {
  pages_.clear();
  EndSearch();
}

// A default match has page -1, which makes HasMatch false, so the next Find starts afresh. The
// kept page texts stay.
void TaviTextFinder::EndSearch() {
  current_ = TaviFindMatch();
  originPage_ = -1;
}

// Walks the pages once round from originPage_, resuming at the current match if there is one. Each
// candidate is found in the kept text and then confirmed by reading the page again, which also
// yields its quads.
int TaviTextFinder::Find(const std::u16string& what, const TaviFindOptions& options, int fromPage, TaviFindMatch* out) {
  std::u16string pattern = FoldSpaces(what, true);
  int pages = doc_ ? ipDocGetPageCount(doc_) : 0;
  if (pattern.empty() || pages <= 0) return kNotFound;
  const bool back = options.backwards;
  // An origin or match beyond the present page count also forces a new search, since the step
  // arithmetic below needs both in range.
  const bool fresh = !HasMatch() || originPage_ < 0 || originPage_ >= pages || current_.page >= pages;
  if (fresh) originPage_ = std::max(0, std::min(fromPage, pages - 1));
  // Pages in the order of the search: from the origin to the document's end (backwards: its
  // start), then round to the page before the origin.
  auto pageAt = [&](int k) { return back ? ((originPage_ - k) % pages + pages) % pages : (originPage_ + k) % pages; };
  // Steps already taken from the origin. With 10 pages, origin 7 and the current match on page 2,
  // a forward search resumes at step 5, which pageAt turns back into page 2.
  int first = fresh ? 0 : (back ? (originPage_ - current_.page + pages) % pages : (current_.page - originPage_ + pages) % pages);
  std::vector<bool> reread(static_cast<size_t>(pages), false);
  for (int k = first; k < pages; k++) {
    int page = pageAt(k);
    const PageEntry* e = Page(page);
    if (!e) continue;
    int from = back ? INT_MAX : 0;
    // Only the page of the current match resumes part-way. Forwards the search goes on behind the
    // match, so "aa" in "aaaa" is found at 0 and then at 2; backwards it looks for a start before
    // the current one.
    if (!fresh && k == first) from = back ? current_.start : current_.start + std::max(1, current_.length);
    int at = MatchIn(e->text, pattern, from, options);
    if (at < 0) continue;
    TaviFindMatch match;
    match.page = page;
    match.start = at;
    match.length = static_cast<int>(pattern.size());
    PageEntry fresher;
    if (!ReadPage(page, &fresher, &match, &match.quads)) continue;
    if (fresher.text != e->text) {
      // The page changed since its text was kept: search it again as it is now.
      pages_[page] = std::move(fresher);
      // The k-- cancels the loop's increment, so the page is searched again. This is allowed once
      // per page and call; a page that changes yet again is passed over, so the loop still ends.
      if (!reread[static_cast<size_t>(page)]) {
        reread[static_cast<size_t>(page)] = true;
        k--;
      }
      continue;
    }
    for (size_t i = 0; i < match.quads.size(); i++) {
      KVORect r;
      kvoQuadBBox(&r, &match.quads[i]);
      // The first rectangle is copied rather than united with the zero box, which would stretch
      // the result to the page origin.
      if (i == 0) {
        match.box = r;
      } else {
        match.box.left = std::min(match.box.left, r.left);
        match.box.bottom = std::min(match.box.bottom, r.bottom);
        match.box.right = std::max(match.box.right, r.right);
        match.box.top = std::max(match.box.top, r.top);
      }
    }
    current_ = match;
    if (out) *out = match;
    return kFound;
  }
  // Round the document: the search ends here; the next one starts afresh.
  EndSearch();
  // fresh was settled before the loop, so it still tells, after EndSearch, a search that found
  // nothing from one that had matches and came round.
  return fresh ? kNotFound : kReachedStart;
}
