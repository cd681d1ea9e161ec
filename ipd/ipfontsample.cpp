// Font-sample mark-up over a display list.
#include "ipd/ipfontsample.h"

#include <cstring>

#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

// Group nesting entered at most (a damaged list must not exhaust the stack).
constexpr int kMaxDepth = 200;
// Longest display name compared.
constexpr size_t kNameSize = 101;

bool isClipPath(const IPVis* v) {
  if (v->type != IP_VIS_PATH) return v->clip != 0;
  int k = ipPathGetPaintKind(v);
  return v->clip || (k >= IP_PATH_CLIP && k <= IP_PATH_CLIP_EOFILL);
}

void mark(const char* fontName, IPVis* first, const KVORect& area, int depth) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (depth < kMaxDepth) mark(fontName, v->child, area, depth + 1);
      continue;
    }
    if (isClipPath(v)) continue;
    KVORect box = ipRectNormalised(v->bbox);
    if (v->type != IP_VIS_TEXT || !kvoRectsIntersect(&box, &area)) {
      v->hidden = 1;
      continue;
    }
    char name[kNameSize];
    ipTextGetFontDisplayName(v, name, sizeof name);
    if (name[0] && !strcmp(name, fontName)) {
      v->textRender = static_cast<uint8_t>(v->textRender & 0xF0);
      ipColourSetGray(&v->fill, 0);
    } else {
      v->opacityFixed = 1;
      v->opacity = 0.2f;
    }
  }
}

}  // namespace

void ipTextGetFontDisplayName(const IPVis* text, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  const IPFont* font = text && text->type == IP_VIS_TEXT ? text->u.text.font : nullptr;
  const char* base = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  if (!base) return;
  // No font is handed over: the name alone is read (the font keeps its own family).
  ipFontMakeDisplayName(nullptr, out, size < kNameSize ? size : kNameSize, base, nullptr, 0, 1, nullptr);
}

void ipPageMarkFontSample(IPPage* page, const char* fontName, IPVis* first, const KVORect* area) {
  (void)page;
  if (!fontName || !area) return;
  KVORect a = ipRectNormalised(*area);
  mark(fontName, first, a, 0);
}
