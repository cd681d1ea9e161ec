// The rows of the find results list, made from the hits of a document search (KVOFind) without
// any window: each hit's 1-based page, its number among the hits of that page (the number of
// Find Next steps a search restricted to the page needs to reach it again), the text around it
// on its line, and for a hyperlink hit the link's number among the links of its page.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "global/ichar.h"

struct IPDoc;
struct KVODoc;
struct KVOFind;
struct KVOFindText;
struct Runway;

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

// The documents one file of a files run is searched as: the file itself, or for a portfolio
// each of its members in order (the first, then the next member until the last), each
// member's engine document kept with its portfolio until the file is closed.
class FindFileDocuments {
 public:
  FindFileDocuments(Runway* runway, std::string path) : runway_(runway), path_(std::move(path)) {}
  ~FindFileDocuments();
  FindFileDocuments(const FindFileDocuments&) = delete;
  FindFileDocuments& operator=(const FindFileDocuments&) = delete;
  // Opens the file (a portfolio: its first member); 0 or the engine's error.
  int Open();
  // The document in hand, null when none is open.
  KVODoc* Document() const { return doc_; }
  bool IsPortfolio() const { return portfolio_ != nullptr; }
  // The entry name of the member in hand, "-" for a plain file.
  std::string Member() const;
  // Whether the document in hand is the file's last one (a plain file's only one).
  bool IsLast() const;
  // The next member in place of the one in hand; 0 or the engine's error (nothing in hand).
  int Next();
  // Hands over the document in hand with the whole file (a member's holds its portfolio, and
  // saving it saves the portfolio with every member's changes): freeing it frees everything,
  // and nothing is left open here.
  KVODoc* Take();

 private:
  int Hold(IPDoc* member);
  Runway* runway_;
  std::string path_;
  KVODoc* doc_ = nullptr;
  IPDoc* portfolio_ = nullptr;
};
