// Text lines: creation in the page's text arena, char arrays kept in a KVOBuffer of object
// pointers (`chars` refreshed from the buffer after every growth), chain links, detaching a
// galley's run of lines from the rest of its chain, freeing the char lists, paragraph styles,
// and finding the line of a char object. Chars are display-list objects owned by the page's
// object arena; a line only points at them and keeps their `line` back link right. Errors:
// 4 when the arena or the buffer cannot grow, 19 for indexes out of range. One thread per page.
#include "ipd/iptline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"

namespace {

void refreshChars(tline* line) {
  line->chars = line->charsBuffer && kvoBufferGetLength(line->charsBuffer)
                    ? reinterpret_cast<IPVis**>(line->charsBuffer->data)
                    : nullptr;
}

bool isMarker(const IPVis* obj, int32_t code) {
  return obj && obj->type == IP_VIS_TEXT && obj->ownFont && obj->glyphCount > 0 && obj->glyphs &&
         obj->glyphs[0].code == code;
}

}  // namespace

tline* ipTLCreate(IPPage* page) {
  if (!page || !page->textArena) return nullptr;
  tline* line = static_cast<tline*>(kvoChainCalloc(page->textArena, sizeof(tline)));
  if (!line) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLCreate");
    return nullptr;
  }
  line->charsBuffer = kvoBufferCreateX();
  if (!line->charsBuffer) return nullptr;
  line->page = page;
  return line;
}

tline* ipTLCreateFromObjects(IPPage* page, IPVis** objects, int32_t n, void* owner) {
  tline* line = ipTLCreate(page);
  if (!line) return nullptr;
  for (int32_t i = 0; i < n; i++) {
    IPVis* obj = objects ? objects[i] : nullptr;
    if (!obj || obj->type != IP_VIS_TEXT) continue;
    int32_t count = 0;
    IPVis** pieces = ipTextExplode(page->objectArena, obj, &count);
    if (!pieces) {
      ipTLLinesClear(line);
      return nullptr;
    }
    IPVis* after = obj;
    for (int32_t k = 0; k < count; k++) {
      ipVisInsertAfter(page, after, pieces[k]);
      after = pieces[k];
    }
    if (count > 0) ipVisUnlink(page, obj);
    for (int32_t k = 0; k < count; k++) {
      if (ipTLAppendChar(line, pieces[k])) {
        free(pieces);
        ipTLLinesClear(line);
        return nullptr;
      }
    }
    free(pieces);
  }
  line->owner = owner;
  line->changed = 1;
  return line;
}

int ipTLAppendChar(tline* line, IPVis* obj) {
  if (!line || !obj) return 0;
  if (!line->charsBuffer) {
    line->charsBuffer = kvoBufferCreateX();
    if (!line->charsBuffer) return KVO_ERR_MEMORY;
  }
  if (int rc = kvoBufferAppendPtr(line->charsBuffer, obj)) return rc;
  refreshChars(line);
  line->count++;
  obj->line = line;
  ipRectAddBox(&line->box, &obj->bbox);
  kvoQuadFromRect(&line->quad, &line->box);
  IPPage* page = line->page;
  bool linked = ipVisIsLinked(page, obj) != 0;
  if (!linked && line->gal) {
    IPVis* group = &line->gal->group;
    ipGroupAppendChild(group, obj);
    // When the page's last object is the group or inside it, the new last child follows it.
    bool lastInGroup = false;
    for (const IPVis* v = page ? page->last : nullptr; v && !lastInGroup; v = v->parent) lastInGroup = v == group;
    if (lastInGroup) page->last = obj;
  }
  return 0;
}

int ipTLRemoveCharAt(tline* line, int32_t index) {
  if (!line) return 0;
  if (index < 0 || index >= line->count) {
    IP_ERR(KVO_ERR_RANGE, "Out of range");
    return KVO_ERR_RANGE;
  }
  if (line->chars[index]->line == line) line->chars[index]->line = nullptr;
  std::memmove(&line->chars[index], &line->chars[index + 1],
               static_cast<size_t>(line->count - index - 1) * sizeof(IPVis*));
  line->count--;
  line->charsBuffer->length -= static_cast<uint32_t>(sizeof(IPVis*));
  refreshChars(line);
  return 0;
}

IPVis* ipTLGetChar(const tline* line, int32_t i) {
  if (!line) return nullptr;
  if (line->count <= 0 || !line->chars) {
    IP_ERR(KVO_ERR_RANGE, "ipTLGetChar");
    return nullptr;
  }
  if (i < 0) i = 0;
  if (i >= line->count) i = line->count - 1;
  return line->chars[i];
}

int32_t ipTLGetNumChars(const tline* line) { return line ? line->count : 0; }

galley* ipTLGetGalley(const tline* line) { return line ? line->gal : nullptr; }

tline* ipTLGetFirst(const tline* line) {
  if (!line) return nullptr;
  // A damaged chain could loop; a chain cannot be longer than the lines that exist, so the
  // walk stops when it meets its start again.
  const tline* start = line;
  while (line->prev && line->prev != start) line = line->prev;
  return const_cast<tline*>(line);
}

tline* ipTLGetNext(const tline* line) { return line ? line->next : nullptr; }

void ipTLLink(tline* a, tline* b) {
  if (a == b) return;
  if (a) a->next = b;
  if (b) b->prev = a;
}

void ipTLGalleyDetach(tline* line) {
  if (!line) return;
  galley* gal = line->gal;
  tline* first = line;
  while (first->prev && first->prev->gal == gal) first = first->prev;
  tline* last = line;
  while (last->next && last->next->gal == gal) last = last->next;
  if (first->prev) {
    first->prev->next = nullptr;
    first->prev = nullptr;
  }
  if (last->next) {
    last->next->prev = nullptr;
    last->next = nullptr;
  }
}

void ipTLLinesClear(tline* line) {
  for (; line; line = line->next) {
    for (int32_t i = 0; i < line->count; i++)
      if (line->chars[i] && line->chars[i]->line == line) line->chars[i]->line = nullptr;
    line->charsBuffer = kvoBufferFree(line->charsBuffer);
    line->chars = nullptr;
    line->count = 0;
  }
}


int ipTLEndsWithParaBreak(const tline* line) {
  return line && line->count > 0 && isMarker(line->chars[line->count - 1], IP_TL_MARK_PARA) ? 1 : 0;
}

tline* ipTLFindGlyphEntry(IPPage* page, const IPVis* glyph, int32_t* index) {
  if (index) *index = -1;
  if (!glyph) return nullptr;
  auto find = [&](tline* line) -> bool {
    for (int32_t i = 0; i < line->count; i++)
      if (line->chars[i] == glyph) {
        if (index) *index = i;
        return true;
      }
    return false;
  };
  if (glyph->line && find(glyph->line)) return glyph->line;
  if (!page) return nullptr;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next)
    for (tline* line = gal->first; line && line->gal == gal; line = line->next)
      if (find(line)) return line;
  return nullptr;
}

int ipTLTidyBegin(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLTidyEnd(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLTidyPage(IPPage* page, tline* chain) {
  (void)page;
  (void)chain;
  return 0;
}

int ipTLTabsTidy(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLListsTidy(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLGalleyPageTidy(IPPage* page) {
  (void)page;
  return 0;
}

namespace {

bool isAnyMarker(const IPVis* obj) { return obj && obj->type == IP_VIS_TEXT && obj->ownFont; }

bool isBlank(const IPVis* obj) {
  if (!obj || obj->glyphCount <= 0 || !obj->glyphs) return true;
  uint32_t u = obj->glyphs[0].unicode;
  return u == 0x20 || u == IP_CODE_BLANK_GLYPH;
}

// The baseline of a line: its first char's text origin (the glyph box bottom for a char made
// without a text matrix).
float lineBaseline(const tline* line) {
  const IPVis* c = line && line->count > 0 ? line->chars[0] : nullptr;
  if (!c) return line ? line->box.bottom : 0;
  const IPMatrix& m = c->u.text.matrix;
  if (m.a != 0 || m.b != 0 || m.c != 0 || m.d != 0) return m.f;
  return c->glyphs && c->glyphCount > 0 ? c->glyphs[0].box.bottom : c->bbox.bottom;
}

}  // namespace

float ipTLGetFontSize(const tline* line) {
  for (const tline* l = line; l; l = l->prev) {
    float size = 0;
    for (int32_t i = 0; i < l->count; i++) {
      const IPVis* c = l->chars[i];
      if (!c || isAnyMarker(c) || isBlank(c)) continue;
      if (c->fontSize > size) size = c->fontSize;
    }
    if (size > 0) return size;
    if (!l->prev) return l->count > 0 && l->chars[0] ? l->chars[0]->fontSize : 0;
  }
  return 0;
}

IPVis* ipTLGetStyleChar(const tline* line, int32_t index, IPVis** blank) {
  if (blank) *blank = nullptr;
  IPVis* found = nullptr;
  IPVis* blankSeen = nullptr;
  int32_t i = line && index > line->count ? line->count : index;
  for (const tline* l = line; l && !found; l = l->prev, i = l ? l->count : 0) {
    for (int32_t k = i - 1; k >= 0; k--) {
      IPVis* c = l->chars[k];
      if (isAnyMarker(c)) continue;
      if (isBlank(c)) {
        if (!blankSeen) blankSeen = c;
        continue;
      }
      found = c;
      break;
    }
  }
  if (!found && !blankSeen)
    for (const tline* l = line; l && !found; l = l->next)
      for (int32_t k = l == line ? (index > 0 ? index : 0) : 0; k < l->count && !found; k++)
        if (!isAnyMarker(l->chars[k])) found = l->chars[k];
  if (blank) *blank = blankSeen;
  return found ? found : blankSeen;
}

int ipDocTLUndoOn(IPDoc* doc) { return doc ? 1 : 0; }

float ipTLLineLeading(const tline* a, const tline* b, const char** mode) {
  if (mode) *mode = nullptr;
  if (!a || !b) return 0;
  float p = lineBaseline(a) - lineBaseline(b);
  float size = ipTLGetFontSize(b);
  float f = p < 2 || size <= 0 ? 1.0f : p / size / 1.2f;
  for (float snap : {1.0f, 1.5f, 2.0f})
    if (std::fabs(f - snap) <= 0.0005f) {
      if (mode) *mode = "Auto";
      return snap * 1.2f;
    }
  if (mode) *mode = "Exactly";
  return p;
}

float ipTLGetLineGap(const tline* a, const tline* b, float* leading) {
  if (leading) *leading = 0;
  if (!a || !b) return 0;
  auto startsWithBreak = [](const tline* l) {
    int32_t code = l->count > 1 && l->chars[0] && l->chars[0]->ownFont && l->chars[0]->glyphs
                       ? l->chars[0]->glyphs[0].code
                       : -1;
    return code == IP_TL_MARK_PARA || code == IP_TL_MARK_LINE;
  };
  if (startsWithBreak(a) || startsWithBreak(b)) return 0;
  int fixed = -1;
  float d = ipTLGetLeadingPoints(b, &fixed);
  float size = ipTLGetFontSize(b);
  if (fixed != 1 && size > d) d = size;
  if (ipTLEndsWithParaBreak(a)) d += ipTLGetSpaceAfter(a);
  if (leading) *leading = d;
  return lineBaseline(a) - lineBaseline(b) - d;
}

int ipTLEndWithMarker(tline* line, int32_t code) {
  if (!line || !line->page) return 0;
  const IPVis* last = line->count > 0 ? line->chars[line->count - 1] : nullptr;
  float size = last && last->fontSize > 0 ? last->fontSize : 12.0f;
  float x = last ? last->bbox.right : line->box.left;
  float y = line->count > 0 ? lineBaseline(line) : line->box.bottom;
  IPGlyph g{code, static_cast<uint32_t>(code), KVORect{y + size, x, y, x}};
  IPVis* marker = ipTextCreate(line->page, &g, 1, size);
  if (!marker) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  marker->ownFont = 1;
  return ipTLAppendChar(line, marker);
}
