// Text objects: accessors of the text payload, the Unicode view of a run through its font,
// the paint tests (filled, stroked, shown colour, pattern paint), render mode and invisibility
// changes, and the horizontal scale of the text matrix. Copies handed out come from the heap
// (caller frees). Functions accept null objects and objects of other types and then answer 0.
#include "ipd/iptext.h"
#include "ipd/iptextops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace {

const IPText* textOf(const IPVis* vis) { return vis && vis->type == IP_VIS_TEXT ? &vis->u.text : nullptr; }
IPText* textOf(IPVis* vis) { return vis && vis->type == IP_VIS_TEXT ? &vis->u.text : nullptr; }

int renderMode(const IPVis* vis) { return vis->textRender & 0x0F; }

CodeString* heapCopy(const CodeString* codes, int32_t capacity) {
  CodeString* out = codeStringCreate(capacity, nullptr);
  if (out && codes) {
    memcpy(out->chars, codes->chars, sizeof(CodeChar) * static_cast<size_t>(codes->count));
    out->count = codes->count;
  }
  return out;
}

}  // namespace

IPFont* ipTextGetFont(const IPVis* vis) { return textOf(vis) ? textOf(vis)->font : nullptr; }
float ipTextGetFontSize(const IPVis* vis) { return textOf(vis) ? textOf(vis)->fontSize : 0; }
IPMatrix ipTextGetMatrix(const IPVis* vis) {
  IPMatrix zero{};
  return textOf(vis) ? textOf(vis)->matrix : zero;
}
float ipTextGetRise(const IPVis* vis) { return textOf(vis) ? textOf(vis)->rise : 0; }
uint16_t ipTextGetFlags(const IPVis* vis) { return textOf(vis) ? textOf(vis)->flags : 0; }
int ipTextGetRenderMode(const IPVis* vis) { return textOf(vis) ? renderMode(vis) : 0; }
void ipTextSetRenderMode(IPVis* vis, int mode) {
  if (textOf(vis)) vis->textRender = static_cast<uint8_t>((vis->textRender & 0x10) | (mode & 0x0F));
}
int ipTextGetCharCount(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && t->codes ? t->codes->count : 0;
}
int32_t ipTextGetFirstCode(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && t->codes && t->codes->count > 0 ? t->codes->chars[0].code : 0;
}
void ipTextSetColours(IPVis* vis, const IPColour* fill, const IPColour* stroke) {
  if (!textOf(vis)) return;
  if (fill) vis->fill = *fill;
  if (stroke) vis->stroke = *stroke;
}

int ipTextUsesUnicodeFont(const IPVis* vis) { return textOf(vis) && ipFontIsUnicodeFont(textOf(vis)->font); }

int ipTextUsesRawCodes(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && (t->flags & IP_TEXT_RAW_CODES) && !ipFontIsUnicodeFont(t->font);
}

CodeString* ipTextGetCodeString(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  return heapCopy(t->codes, t->codes ? t->codes->count : 0);
}

CodeString* ipTextGetUnicode(IPDoc* doc, const IPVis* vis, int* unmapped) {
  if (unmapped) *unmapped = 0;
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  int32_t count = t->codes ? t->codes->count : 0;
  if (ipTextUsesRawCodes(vis) || ipFontIsUnicodeFont(t->font)) return heapCopy(t->codes, count);
  // A code may stand for several characters (ligatures): room grows as needed.
  int32_t capacity = count > 0 ? count + 8 : 1;
  CodeString* out = codeStringCreate(capacity, nullptr);
  if (!out) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    const CodeChar& in = t->codes->chars[i];
    if (ipCodeIsLetterSpacingMarker(in)) continue;  // letter-spacing markers stand for no character
    char16_t units[16];
    int n = t->font ? ipFontGetUnicode(doc, t->font, in.code, units, 16) : 0;
    if (n <= 0) {
      units[0] = 0xFFFD;
      n = 1;
      if (unmapped) (*unmapped)++;
    }
    if (out->count + n > out->capacity) {
      CodeString* grown = codeStringCreate(out->capacity * 2 + n, nullptr);
      if (!grown) {
        free(out);
        return nullptr;
      }
      memcpy(grown->chars, out->chars, sizeof(CodeChar) * static_cast<size_t>(out->count));
      grown->count = out->count;
      free(out);
      out = grown;
    }
    for (int k = 0; k < n; k++) {
      CodeChar c = in;
      c.unicode = units[k] < 32 ? 32 : units[k];
      out->chars[out->count++] = c;
    }
  }
  return out;
}

int ipTextIsFilled(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  int mode = renderMode(vis);
  return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}

int ipTextIsStroked(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  int mode = renderMode(vis);
  return mode == 1 || mode == 2 || mode == 6;
}

const IPColour* ipTextGetShownColour(const IPVis* vis) {
  if (!textOf(vis)) return nullptr;
  int mode = renderMode(vis);
  return mode == 1 || mode == 5 || mode >= 8 ? &vis->stroke : &vis->fill;
}

int ipTextIsPatternPainted(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  auto pattern = [](const IPColour& c) { return c.kind == IP_COLOUR_PATTERN || c.kind == IP_COLOUR_SHADE; };
  return (ipTextIsFilled(vis) && pattern(vis->fill)) || (ipTextIsStroked(vis) && pattern(vis->stroke));
}

int ipTextIsInvisible(const IPVis* vis) { return (ipTextGetFlags(vis) & IP_TEXT_INVISIBLE) != 0; }

int ipTextSetInvisible(IPPage* page, IPVis* vis, int on) {
  IPText* t = textOf(vis);
  if (!t) return 0;
  bool now = (t->flags & IP_TEXT_INVISIBLE) != 0;
  if (now == (on != 0)) return 0;
  if (on) {
    t->flags |= IP_TEXT_INVISIBLE;
  } else {
    t->flags = static_cast<uint16_t>(t->flags & ~IP_TEXT_INVISIBLE);
    if (renderMode(vis) == IP_TEXT_RENDER_INVISIBLE) ipTextSetRenderMode(vis, 0);
  }
  if (page) ipPageSetModified(page);
  return 1;
}

float ipTextGetHorizontalScale(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return 0;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&t->matrix, &sx, &sy);
  return sy != 0 ? 100.0f * sx / sy : 100.0f;
}

void ipTextSetHorizontalScale(IPVis* vis, float percent) {
  IPText* t = textOf(vis);
  if (!t) return;
  float current = ipTextGetHorizontalScale(vis);
  if (current == 0) return;
  IPMatrix scale{};
  ipMatrixSetIdentity(&scale);
  scale.a = (percent / 100.0f) * (100.0f / current);
  IPMatrix old = t->matrix;
  ipMatrixConcat(&t->matrix, &scale, &old);
  t->horizScaling = percent;
}

int ipFontSizeEqual(float a, float b) { return std::fabs(a - b) <= 0.1f; }
