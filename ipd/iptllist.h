// Lists: a paragraph is a list item through "ListType" and "ListLevel" of its paragraph style
// and a label at its start (a bullet char and a tab char, both flagged as list label). Each level
// looks like a bullet style, a named style of type "Bullet" of the document (array position =
// level) holding the indents, the "Bullet" tab position, the bullet char, font, size ratio, rise
// and colour. Levels are made on demand (each deeper level steps in by the hanging indent) and
// never beyond 9. Setting a list records the old type and level for undo; labels are rewritten
// when a changed list paragraph is reflowed; detection turns bulleted paragraphs of text read
// from a page into list items.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct tline;

// How a bullet looked where its style was made: taken from the first text object of the
// style's appearance form.
struct IPBulletLook {
  IPFont* font;
  int32_t code;       // code shown in the content
  int32_t glyph;      // glyph code of the glyph run (-1 when the text had none)
  uint8_t textRender;
  float rise;
  IPColour fill;
  IPColour stroke;
};

// The deepest list level.
constexpr int32_t IP_LIST_MAX_LEVEL = 9;

bool ipTextIsListLabel(const IPVis* ch);
int32_t ipDocCountBullets(IPDoc* doc);
void ipDocDedupBullets(IPDoc* doc);
// The bullet style of a level (1-based, at most 9), made on demand; null for level <= 0 or
// without a font that has U+2022 (error 15).
IPDict* ipDocGetBullet(IPDoc* doc, int32_t level, int32_t galleyId);
// The level of the bullet style (0 when none, 1 for a null style).
int32_t ipDocGetBulletLevel(IPDoc* doc, IPDict* bullet, tline* line);
float ipDocBulletIndentDelta(IPDoc* doc, int32_t a, int32_t b);
void ipDocSortBullets(IPDoc* doc);
// A bullet style made from the bullet char at index of the line (an equal existing one is
// returned instead); null when no text follows the bullet.
IPDict* ipDocMakeBulletStyle(int32_t index, tline* line);
// Runs the bullet style's appearance form ("AP") through the page's content reader, named
// "Bullet", in scratch memory of the page's object arena given back afterwards (the page's
// list and state as before), and fills look from its first text object. 1 when found, else 0.
int ipDocGetBulletAppearance(IPPage* page, IPDict* bullet, IPBulletLook* look);
IPDict* ipTLFindBulletLabel(tline* line);
// 1 when the list was set or cleared, 0 when nothing was done.
int ipTLParaSetList(tline* line, IPDict* style, int32_t type, int32_t level);
// Writes the label; 0 or the error.
int ipTLParaApplyList(tline* line, IPDict* style, int32_t type, int32_t level);
void ipTLParaUpdateList(tline* line, IPDict* style);
void ipTLChainUpdateLists(tline* line);
// Removes list-label chars of the paragraph: from index 2 in mode 2, else from 0; mode 1 also
// removes the style's "Bullet" stop.
void ipTLParaRemoveListLabel(tline* line, IPDict* style, int mode);
// The number of paragraphs made list items.
int32_t ipTLChainDetectLists(tline* first);
bool ipTLStyleHasFieldTab(tline* line);
