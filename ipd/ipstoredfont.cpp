// Stored fonts: matching of render requests, the code tree and the 400-glyph limit.
#include "ipd/ipstoredfont.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipstring.h"

namespace {

// Absolute tolerance, so that rounding differences in sizes and matrices do not cause a cache
// miss.
bool near(float a, float b) { return std::fabs(a - b) < 0.0005f; }

// Compares the first four of the five numbers; the fifth does not affect a match.
bool sameTransform(const float* a, const float* b) {
  for (int i = 0; i < 4; i++)
    if (!near(a[i], b[i])) return false;
  return true;
}

// The FontName of the request's descriptor (a name, or a string's text), else of the font's.
bool requestName(const IPStoredFontRequest* r, char* out, size_t size) {
  IPDict* fd = r->descriptor;
  if (!fd && r->font) fd = ipdm::probeDict(r->font->fontDict, "FontDescriptor");
  IPObj* v = fd ? ipdm::probeQuiet(fd, "FontName") : nullptr;
  if (v && v->type == IP_NAME) {
    // Cuts the name to the buffer. Stored names and searched names both use 128 bytes, so a long
    // name is cut alike on both sides and still matches.
    snprintf(out, size, "%s", ipNameGetStr(v->u.name));
    return true;
  }
  if (v && v->type == IP_STRING) {
    // The length is passed as precision because the string's bytes are counted and need not end in
    // a zero.
    snprintf(out, size, "%.*s", static_cast<int>(v->u.string->length), reinterpret_cast<const char*>(v->u.string->bytes));
    return true;
  }
  return false;
}

// Reads only the request's own descriptor, without requestName's fallback to the font's
// dictionary; 0 when there is none.
float requestAngle(const IPStoredFontRequest* r) {
  float a = 0;
  if (r->descriptor) ipdm::number(ipdm::probeQuiet(r->descriptor, "ItalicAngle"), &a);
  return a;
}

// A null name matches any font name. Size and transforms allow the small tolerance, while angle,
// mode and descriptor must be equal, the descriptor by pointer and not by content.
bool matches(const IPStoredFont* s, const IPStoredFontRequest* r, const char* name, float angle, float size) {
  return (!name || strcmp(s->fontName, name) == 0) && sameTransform(s->transform, r->transform) &&
         sameTransform(s->transform2, r->transform2) && s->italicAngle == angle && s->descriptor == r->descriptor &&
         near(s->size, size) && s->mode == r->mode;
}

// Recurses into left subtrees and loops along the right ones; the right link is read before its
// node is freed.
void freeTree(IPStoredNode* n) {
  while (n) {
    freeTree(n->left);
    IPStoredNode* right = n->right;
    free(n);
    n = right;
  }
}

}  // namespace

int ipDocCreateFontLookup(IPDoc* doc) {
  // An existing record is kept, so repeated calls are harmless; a null document also returns 0.
  if (!doc || doc->fontLookup) return 0;
  auto* l = static_cast<IPFontLookup*>(calloc(1, sizeof(IPFontLookup)));
  if (!l) {
    IP_ERR(KVO_ERR_MEMORY, "font lookup");
    return KVO_ERR_MEMORY;
  }
  doc->fontLookup = l;
  return 0;
}

IPFontLookup* ipDocFontLookup(IPDoc* doc) { return doc ? static_cast<IPFontLookup*>(doc->fontLookup) : nullptr; }

IPStoredFont* ipStoredFontFind(const IPStoredFontRequest* r, int32_t* counter, IPStoredFont* hint, IPFont** fontOut) {
  if (fontOut) *fontOut = nullptr;
  char name[128];
  IPFontLookup* lookup = r ? ipDocFontLookup(r->doc) : nullptr;
  if (r && lookup && requestName(r, name, sizeof name)) {
    const float angle = requestAngle(r);
    // The hint is returned without raising its use count, unlike a hit in the chain.
    if (hint && matches(hint, r, name, angle, r->size)) {
      if (fontOut) *fontOut = hint->font;
      return hint;
    }
    // The hint no longer fits, so its use is given back before another stored font is counted.
    if (hint) hint->useCount--;
    for (IPStoredFont* s = lookup->head; s; s = s->next) {
      if (!matches(s, r, name, angle, r->size)) continue;
      s->useCount++;
      if (fontOut) *fontOut = s->font;
      return s;
    }
  }
  if (counter) (*counter)++;
  return nullptr;
}

IPStoredFont* ipStoredFontMatch(const IPStoredFontRequest* r, IPStoredFont* chain, const char* name, IPFont* font,
                                float size, IPStoredFont* previous) {
  if (!r) return nullptr;
  const float angle = requestAngle(r);
  // Starting after previous lets a caller step through all matches by passing in the last result.
  // No use counts change here.
  for (IPStoredFont* s = previous ? previous->next : chain; s; s = s->next)
    if (s->font == font && matches(s, r, name, angle, size)) return s;
  return nullptr;
}

IPStoredFont* ipStoredFontAdd(const IPStoredFontRequest* r, IPFontLookup* lookup, float italicAngle, IPFont* font) {
  if (!r || !lookup) return nullptr;
  // Zeroed memory gives an empty tree, no glyphs and a null next link, so only the request's
  // values need setting.
  auto* s = static_cast<IPStoredFont*>(calloc(1, sizeof(IPStoredFont)));
  if (!s) {
    IP_ERR(KVO_ERR_MEMORY, "for adding a NewStoredFont");
    return nullptr;
  }
  s->descriptor = r->descriptor;
  s->font = font;
  requestName(r, s->fontName, sizeof s->fontName);
  s->useCount = 1;
  s->size = r->size;
  s->mode = r->mode;
  memcpy(s->transform, r->transform, sizeof s->transform);
  memcpy(s->transform2, r->transform2, sizeof s->transform2);
  // Comes from the caller, but later searches compare it exactly with the descriptor's
  // ItalicAngle, so the two must agree for this entry to be found.
  s->italicAngle = italicAngle;
  s->serial = lookup->serial;
  if (lookup->tail) lookup->tail->next = s;
  else lookup->head = s;
  lookup->tail = s;
  return s;
}

IPStoredNode** ipStoredFontTreeFind(IPStoredFont* stored, int32_t code) {
  // Walks links instead of nodes, so the result can be read for the node or written to insert one
  // without knowing the parent. With 65 and 97 stored in that order, 80 ends at the left link of
  // 97.
  IPStoredNode** link = &stored->root;
  while (*link && (*link)->code != code) link = code < (*link)->code ? &(*link)->left : &(*link)->right;
  return link;
}

// The link should be the empty one from ipStoredFontTreeFind, as it is overwritten without a
// check. On failure it stays untouched.
IPStoredNode* ipStoredFontTreeInsert(IPStoredNode** link, int32_t code, int32_t slot) {
  auto* n = static_cast<IPStoredNode*>(calloc(1, sizeof(IPStoredNode)));
  if (!n) {
    IP_ERR(KVO_ERR_MEMORY, "cache tree node");
    return nullptr;
  }
  n->code = code;
  n->slot = slot;
  *link = n;
  return n;
}

int32_t ipStoredFontGlyphSlot(IPStoredFont* stored, int32_t code) {
  if (!stored) return -1;
  IPStoredNode* n = *ipStoredFontTreeFind(stored, code);
  return n ? n->slot : -1;
}

int32_t ipStoredFontAddGlyph(IPFontLookup* lookup, IPStoredFont* stored, int32_t code, const IPStoredGlyph* glyph,
                             const IPStoredPath* path) {
  if (!lookup || !stored) return -1;
  if (stored->count >= IP_STORED_FONT_GLYPHS) {
    // Subtracted before the clearing, which sets the count to 0. With 400 glyphs stored, the next
    // call drops them all, even if its code was among them.
    lookup->glyphCount -= stored->count;
    ipStoredFontClear(stored);
  }
  // Searched only after a possible clearing, since that frees the nodes a link could point into.
  IPStoredNode** link = ipStoredFontTreeFind(stored, code);
  if (*link) {
    // A code stored again replaces its glyph in the same slot.
    IPStoredGlyph& old = stored->glyphs[(*link)->slot];
    // The old blocks are freed before the new record is copied in, so the new glyph must not share
    // them. Slot, counters and serial stay the same.
    free(old.blocks[0]);
    free(old.blocks[1]);
    old = glyph ? *glyph : IPStoredGlyph{};
    stored->paths[(*link)->slot] = path ? *path : IPStoredPath{};
    return (*link)->slot;
  }
  const int32_t slot = stored->count;
  // Fails before any count or glyph changes, so the blocks still belong to the caller.
  if (!ipStoredFontTreeInsert(link, code, slot)) return -1;
  stored->glyphs[slot] = glyph ? *glyph : IPStoredGlyph{};
  stored->paths[slot] = path ? *path : IPStoredPath{};
  stored->count++;
  lookup->serial++;
  lookup->glyphCount++;
  stored->serial = lookup->serial;
  return slot;
}

// Has no access to the lookup record, so a caller that keeps using the lookup must lower
// glyphCount itself, as ipStoredFontAddGlyph does.
void ipStoredFontClear(IPStoredFont* stored) {
  if (!stored) return;
  freeTree(stored->root);
  stored->root = nullptr;
  for (int32_t i = 0; i < stored->count; i++) {
    free(stored->glyphs[i].blocks[0]);
    free(stored->glyphs[i].blocks[1]);
  }
  // Nulls the freed block pointers; paths are only zeroed, as they are not owned.
  memset(stored->glyphs, 0, sizeof stored->glyphs);
  memset(stored->paths, 0, sizeof stored->paths);
  stored->count = 0;
}

void ipDocFreeFontLookup(IPDoc* doc) {
  IPFontLookup* lookup = ipDocFontLookup(doc);
  if (!lookup) return;
  for (IPStoredFont* s = lookup->head; s;) {
    IPStoredFont* next = s->next;
    ipStoredFontClear(s);
    free(s);
    s = next;
  }
  free(lookup);
  // Reset so that ipDocCreateFontLookup can make a new record and nothing reaches the freed one.
  doc->fontLookup = nullptr;
}
