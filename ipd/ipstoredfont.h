// Stored fonts: the renderer's cache of prepared glyphs. A stored font stands for one font
// at one size, mode and pair of transforms and keeps up to 400 glyphs found by character code
// through a binary tree; the stored fonts of a document hang in one chain under its font
// lookup record. What a glyph or path record holds is the renderer's business; each glyph
// record owns its two blocks (freed with free()).
#pragma once
#include <cstdint>

struct IPDict;
struct IPDoc;
struct IPFont;

constexpr int32_t IP_STORED_FONT_GLYPHS = 400;

struct IPStoredGlyph {
  void* blocks[2];  // owned (free())
  int32_t values[8];
  float metrics[4];
};

struct IPStoredPath {
  void* path;  // not owned
  float values[4];
};

struct IPStoredNode {
  int32_t code;
  int32_t slot;
  IPStoredNode* left;
  IPStoredNode* right;
};

// What the renderer asks for: the font, its descriptor, size, mode and two transforms of four
// numbers (the fifth number of each is kept but not compared).
struct IPStoredFontRequest {
  IPDoc* doc;
  IPDict* descriptor;
  IPFont* font;
  float size;
  uint8_t mode;
  float transform[5];
  float transform2[5];
};

struct IPStoredFont {
  IPDict* descriptor;
  IPFont* font;
  char fontName[128];
  int32_t useCount;
  float size;
  uint8_t mode;
  float transform[5];
  float transform2[5];
  float italicAngle;
  uint32_t serial;
  IPStoredNode* root;
  int32_t count;
  IPStoredGlyph glyphs[IP_STORED_FONT_GLYPHS];
  IPStoredPath paths[IP_STORED_FONT_GLYPHS];
  IPStoredFont* next;
};

struct IPFontLookup {
  IPStoredFont* head;
  IPStoredFont* tail;
  uint32_t serial;       // grows with every glyph added to any stored font
  int32_t glyphCount;    // glyphs cached in all stored fonts
};

// The document's lookup record, made on first use. 0 or 4.
int ipDocCreateFontLookup(IPDoc* doc);
IPFontLookup* ipDocFontLookup(IPDoc* doc);
// The stored font for the request: the hint first, then the chain; a hit counts a use and
// gives its font in fontOut. Without a match (or without a FontName or lookup) null, the
// counter is incremented and fontOut is null.
IPStoredFont* ipStoredFontFind(const IPStoredFontRequest* request, int32_t* counter, IPStoredFont* hint,
                               IPFont** fontOut);
// The same test with the font and size given and the name optional, walking the chain from
// previous (exclusive; null: from the head).
IPStoredFont* ipStoredFontMatch(const IPStoredFontRequest* request, IPStoredFont* chain, const char* name,
                                IPFont* font, float size, IPStoredFont* previous);
// A new stored font with the request's values, appended to the chain; use count 1. Null with 4
// "for adding a NewStoredFont".
IPStoredFont* ipStoredFontAdd(const IPStoredFontRequest* request, IPFontLookup* lookup, float italicAngle,
                              IPFont* font);
// The link where the code's node is or would go, and a node made there.
IPStoredNode** ipStoredFontTreeFind(IPStoredFont* stored, int32_t code);
IPStoredNode* ipStoredFontTreeInsert(IPStoredNode** link, int32_t code, int32_t slot);
// The glyph slot of a code, or -1.
int32_t ipStoredFontGlyphSlot(IPStoredFont* stored, int32_t code);
// Adds a glyph (the stored font takes over its blocks): a full stored font is emptied first;
// the code gets the next slot, the lookup's counters grow and the stored font takes the new
// serial. The slot, or -1 with 4.
int32_t ipStoredFontAddGlyph(IPFontLookup* lookup, IPStoredFont* stored, int32_t code, const IPStoredGlyph* glyph,
                             const IPStoredPath* path);
// Frees the tree and every glyph's blocks; the stored font is empty.
void ipStoredFontClear(IPStoredFont* stored);
// Frees every stored font and the lookup record.
void ipDocFreeFontLookup(IPDoc* doc);
