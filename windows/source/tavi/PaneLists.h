// The contents of the comments and differences panes as plain trees, made without any window so
// that they can be checked on their own; the panes show them item for item.
// Comments: the document's markup annotations (Popup, Link and Widget ones are left out) three
// times over: by page ("Pages" > "Page N" > annotation), by subtype ("Types" > subtype >
// annotation) and by author ("Authors" > author > annotation; annotations without an author sit
// directly under "Authors", after the authors' groups). A group without annotations is left out,
// so a document without comments gives an empty list.
// Differences: the pages a visual comparison found different ("Differences" > "Page N: 12.50%
// different"), or the text differences grouped by page ("Differences" > "Page N: Text
// difference" > "Difference 1", ...), each with a mark per character of its text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IPDict;
struct IPDoc;
struct KVODifference;

struct PaneListItem {
  std::string text;             // UTF-8
  IPDict* annot = nullptr;      // comments: the annotation of a leaf
  std::string key;              // comments: the subtype of a leaf
  uint32_t colour = 0;          // comments: marker colour 0xRRGGBB of a leaf
  int page = 0;                 // differences: 1-based page of an appearance item, 0 otherwise
  const KVODifference* difference = nullptr;  // differences: the record of a text leaf
  std::vector<uint8_t> marks;   // differences: 1 for each character a difference covers
  std::vector<PaneListItem> children;
  // Leaves below (the item itself counts when it is one).
  int CountLeaves() const;
};

// The comments of the document: at most three roots ("Pages", "Types", "Authors"); none without
// a document or without comments. Pages that cannot be read are skipped.
std::vector<PaneListItem> buildCommentList(IPDoc* doc);
// An annotation's item text: a stamp's name and ": ", else with the subtype flag its subtype
// and ": ", then its contents; and its marker colour (C with three numbers or more as RGB,
// black without C, `keep` when C has fewer numbers).
std::string commentItemText(IPDict* annot, bool withSubtype);
uint32_t commentItemColour(IPDict* annot, uint32_t keep);

// Differences of a visual comparison (percent per page, index 0 for page 1): pages under 0.01
// get no item (the root stays, empty, when no page differs).
std::vector<PaneListItem> buildAppearanceDiffList(const float* values, int count);
// Differences of a text comparison in record order.
std::vector<PaneListItem> buildTextDiffList(const KVODifference* records, int count);
