// The rows of the find results list, made from the hits of a document search (KVOFind) without
// any window: each hit's 1-based page, its number among the hits of that page (the number of
// Find Next steps a search restricted to the page needs to reach it again), the text around it
// on its line, and for a hyperlink hit the link's number among the links of its page.
#pragma once
#include <functional>
#include <string>

#include "global/ichar.h"

struct KVOFind;
struct KVOFindText;

struct FindResultRow {
  std::string path;         // UTF-8 path of the searched file
  std::string fileName;     // its name
  int page = 0;             // 1-based
  int occurrence = 0;       // 1-based number of the hit on its page
  std::u16string location;  // the text around the hit (ligatures split, quotes made plain)
  int linkNumber = -1;      // hyperlink hits: 0-based number of the link on its page
  std::string member = "-"; // portfolio member holding the hit, "-" for none
};

// Numbers hits page by page: the first hit of a page is 1, each further one on it the next.
class FindResultOrdinals {
 public:
  int Next(int page);

 private:
  int page_ = -1;
  int count_ = 0;
};

// The units [first, last) of a search text with up to `around` units either side, cut at word
// boundaries where the cut falls inside a word, with control characters as spaces; a clipped
// side is marked with "...".
std::u16string findResultLocation(const ichar* units, int length, int first, int last, int around = 32);

// Runs the search to its end and hands each text hit to add as a row of path and member;
// add answers true to stop. Returns the number of rows handed over.
int findResultTextRows(KVOFind* search, const std::string& path, const std::string& member,
                       const std::function<bool(const FindResultRow&)>& add);
// The same over the links whose targets match (the link's target is the location).
int findResultLinkRows(KVOFind* search, const std::string& path, const std::string& member,
                       const std::function<bool(const FindResultRow&)>& add);
