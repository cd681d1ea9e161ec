/*
 * Turns the hits of a document search into rows for a results list, and opens the documents a file
 * is searched as. The row functions drain a KVOFind one hit at a time, number each hit within its
 * page, cut out the text around it and pass the row to a callback that can stop the run.
 * FindFileDocuments holds one engine document at a time: the file itself, or one portfolio member
 * after another. Its main concern is ownership, since the members belong to the portfolio and must
 * not be freed on their own.
 */
#include "windows/source/tavi/FindResultRows.h"

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoReplace.h"

namespace {

// Counts tabs, line ends and other control characters as blanks along with the space.
bool isBlank(ichar c) { return c <= 32; }

// The location through the standard output map (the raw text when that fails).
std::u16string simplified(const std::u16string& text) {
  istr out = istrSimplify(text.c_str());
  if (!out) return text;
  std::u16string result(out);
  free(out);
  return result;
}

// Code points from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
// and 0xDE00. A null pointer gives an empty string.
std::u16string utf16Of(const char* utf8) {
  std::u16string out;
  for (const char* p = utf8; p && *p;) {
    int length = 0;
    uint32_t c = iUTF8DecodePoint(p, &length);
    // Moves on by at least one byte, so a byte the decoder reports no length for cannot hold the
    // loop in place.
    p += length > 0 ? length : 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A row of the path and member for a hit on the 0-based page, numbered on its page.
FindResultRow rowOf(const std::string& path, const std::string& member, int page, FindResultOrdinals* ordinals) {
  FindResultRow row;
  row.path = path;
  size_t slash = path.find_last_of('/');
  row.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  row.page = page + 1;
  row.occurrence = ordinals->Next(page);
  row.member = member.empty() ? "-" : member;
  return row;
}

}  // namespace

// Remembers only the last page, so hits must arrive grouped by page: pages 0, 0, 2 give 1, 2, 1.
// Coming back to an earlier page would start at 1 again.
int FindResultOrdinals::Next(int page) {
  if (page != page_) {
    page_ = page;
    count_ = 0;
  }
  return ++count_;
}

// In "The quick brown fox" with the hit [10, 15) and around 4, the start falls at 6, inside
// "quick". It moves to 9, the blank is trimmed, and the result is "...brown fox"; the end reaches
// the text's end and gets no dots. A range outside the text gives an empty string.
std::u16string findResultLocation(const ichar* units, int length, int first, int last, int around) {
  if (!units || length <= 0 || first < 0 || last > length || first > last) return {};
  int from = first - around, to = last + around;
  const bool clipStart = from > 0, clipEnd = to < length;
  if (from < 0) from = 0;
  if (to > length) to = length;
  // A cut inside a word moves to the word's edge (towards the hit), unless the word is the hit's.
  if (clipStart) {
    int p = from;
    while (p < first && !isBlank(units[p - 1]) && !isBlank(units[p])) p++;
    // When the walk reaches the hit without meeting a blank, the cut stays where it was, so a long
    // word around the hit is still shown in part.
    if (p < first) from = p;
  }
  if (clipEnd) {
    int p = to;
    while (p > last && !isBlank(units[p - 1]) && !isBlank(units[p])) p--;
    if (p > last) to = p;
  }
  while (from < first && isBlank(units[from])) from++;
  while (to > last && isBlank(units[to - 1])) to--;
  std::u16string out;
  if (clipStart) out += u"...";
  for (int i = from; i < to; i++) out += isBlank(units[i]) ? u' ' : units[i];
  if (clipEnd) out += u"...";
  return simplified(out);
}

int findResultTextRows(KVOFind* search, const std::string& path, const std::string& member,
                       const std::function<bool(const FindResultRow&)>& add) {
  if (!search) return 0;
  FindResultOrdinals ordinals;
  int rows = 0;
  while (const KVOFindMatch* match = kvoFindNext(search)) {
    FindResultRow row = rowOf(path, member, match->page, &ordinals);
    // The search's text is the galley of the match while the match is current.
    row.location = findResultLocation(search->text.units, search->text.length, match->first, match->last);
    if (row.location.empty() && match->text) row.location = simplified(match->text);
    // Counted before add is asked, so the row that stops the run is included in the result.
    rows++;
    if (add(row)) break;
  }
  return rows;
}

int findResultLinkRows(KVOFind* search, const std::string& path, const std::string& member,
                       const std::function<bool(const FindResultRow&)>& add) {
  if (!search) return 0;
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  if (!info) return 0;
  FindResultOrdinals ordinals;
  int rows = 0;
  while (HyperSrc* link = kvoFindNextLink(search, info)) {
    FindResultRow row = rowOf(path, member, search->currentPage, &ordinals);
    // The search's index already stands one past the link it returned; less one, it is the 0-based
    // number.
    row.linkNumber = search->linkIndex - 1;
    row.location = simplified(utf16Of(link->target));
    rows++;
    if (add(row)) break;
  }
  kvoReplaceInfoFree(info);
  return rows;
}

// A member's wrapper is freed without its IPDoc, because that belongs to the portfolio, which is
// then freed once as a whole.
FindFileDocuments::~FindFileDocuments() {
  if (portfolio_) {
    kvoDocFreeKeepIPDoc(doc_);
    ipDocFree(portfolio_);
  } else {
    kvoDocFree(doc_);
  }
}

int FindFileDocuments::Open() {
  KVODoc* doc = kvoDocOpen(runway_, path_.c_str(), 0);
  if (!doc) return kvoErrorCode() ? kvoErrorCode() : 5;
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  if (!ipDocIsCollection(ipdoc) || ipDocGetCollectionCount(ipdoc) <= 0) {
    doc_ = doc;
    return 0;
  }
  // A portfolio is searched member by member: its own pages are only its cover.
  kvoDocFreeKeepIPDoc(doc);
  // Set before Hold(), so the destructor frees the portfolio even when its first member cannot be
  // opened.
  portfolio_ = ipdoc;
  return Hold(ipDocGetCollectionMember(portfolio_, 0));
}

int FindFileDocuments::Hold(IPDoc* member) {
  if (!member) return kvoErrorCode() ? kvoErrorCode() : 5;
  // Wrapping a document without pages would free it, and with it the whole portfolio.
  if (ipDocGetPageCount(member) <= 0) {
    KVO_SET_ERROR(5, "Document has no pages");
    return 5;
  }
  doc_ = kvoDocCreateFromIPDoc(runway_, member, 0);
  return doc_ ? 0 : (kvoErrorCode() ? kvoErrorCode() : 5);
}

std::string FindFileDocuments::Member() const {
  const char* name = portfolio_ && doc_ ? ipDocGetCollectionEntryName(kvoDocGetIPDoc(doc_), portfolio_) : nullptr;
  return name && *name ? name : "-";
}

// With three members the one of index 2 is the last. True as well when nothing is in hand, so a
// loop over the members ends after a failure.
bool FindFileDocuments::IsLast() const {
  if (!portfolio_ || !doc_) return true;
  return ipDocGetCollectionIndex(kvoDocGetIPDoc(doc_)) >= ipDocGetCollectionCount(portfolio_) - 1;
}

int FindFileDocuments::Next() {
  if (!portfolio_ || !doc_) return 0;
  // Looked up before the wrapper is freed, since the lookup starts from the wrapper's document.
  // doc_ is then null until Hold() succeeds.
  IPDoc* next = ipDocGetNextCollectionMember(kvoDocGetIPDoc(doc_));
  kvoDocFreeKeepIPDoc(doc_);
  doc_ = nullptr;
  return Hold(next);
}

KVODoc* FindFileDocuments::Take() {
  KVODoc* doc = doc_;
  if (!doc) return nullptr;
  // Freeing a member frees its whole portfolio.
  if (portfolio_) kvoDocSetOwnsIPDoc(doc, 1);
  // The caller owns everything now; clearing both pointers keeps the destructor from freeing it a
  // second time.
  doc_ = nullptr;
  portfolio_ = nullptr;
  return doc;
}
