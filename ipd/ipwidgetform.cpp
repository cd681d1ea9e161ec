// Widget display lists (see ipwidgetform.h).
#include "ipd/ipwidgetform.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipacroform.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfstream.h"
#include "ipd/ipglyph.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipshapes.h"
#include "ipd/iptextops.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"

// Builds the look of form fields as display lists and moves widget lists between page position and
// origin. ipAcroFormBuildDisplayList gives the field record a fresh arena, lets the builder for
// the field's kind allocate from it, and shifts the result to the origin. Text and choice fields
// share ipAcroFormLayoutText, which splits the text into lines, picks one font for them all and
// adds frame and clip; buttons are drawn from plain shapes. ipWidgetFormToOrigin and
// ipWidgetFormFromOrigin are a pair, joined by the Tx and Ty entries in the group's attributes.
// Galleys must drop their line pointers before the arena under a list is freed.
void ipVisListFreeGalleys(IPVis* first) {
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_GROUP || v->groupKind != IP_GROUP_GALLEY) continue;
    // The lines live in the page's text arena: the galley lets go of them.
    auto* g = reinterpret_cast<galley*>(v);
    g->first = nullptr;
    g->spare = nullptr;
  }
}

bool ipVisIsWidgetGroup(const IPVis* object) {
  return object && object->type == IP_VIS_GROUP && object->groupKind == IP_GROUP_INTERACTIVE;
}

// Finds the normal appearance under AP and N and returns the stream's dictionary, or null when
// there is none. A missing AP is an ordinary answer, while an AP of another type raises an error.
IPDict* ipWidgetGetAppearanceStream(IPDict* widget, IPPage* page) {
  (void)page;
  if (!widget) return nullptr;
  IPObj* ap = ipdm::probeQuiet(widget, "AP");
  if (!ap) return nullptr;
  if (ap->type != IP_DICT) {
    IP_ERR(KVO_ERR_FORMAT, "AcroForm Text Field appearance dict");
    return nullptr;
  }
  IPObj* n = ipdm::probeQuiet(ap->u.dict, "N");
  if (!n) return nullptr;
  // N is either the appearance itself or a dictionary of one stream for each state.
  if (n->type == IP_STREAM) return ipStreamGetDict(n->u.stream);
  if (n->type != IP_DICT) return nullptr;
  // AS names the current state: with AS /On the stream under N /On is taken. Without AS, or with a
  // state N does not hold, the result is null and no error remains.
  const char* as = ipdm::probeName(widget, "AS");
  IPObj* entry = as ? ipdm::probeQuiet(n->u.dict, as) : nullptr;
  kvoClearError();
  return entry && entry->type == IP_STREAM ? ipStreamGetDict(entry->u.stream) : nullptr;
}

namespace {


// The limit counts UTF-16 units, line breaks included, so a CR LF pair uses two.
constexpr int kMaxText = 999;

// Restores the document's modified marking on every way out.
struct ModifiedSuspension {
  IPDoc* doc;
  int previous;
  // The previous setting is kept and put back instead of a plain 0, so suspensions nest: the one
  // in ipAcroFormLayoutText ends inside that of ipAcroFormBuildDisplayList. A null document is
  // left out at both ends.
  explicit ModifiedSuspension(IPDoc* d) : doc(d), previous(d ? ipDocSuspendModified(d, 1) : 0) {}
  ~ModifiedSuspension() {
    if (doc) ipDocSuspendModified(doc, previous);
  }
};

// A negative component means that no colour is set.
bool hasColour(const int32_t* c) { return c[0] >= 0 && c[1] >= 0 && c[2] >= 0; }

// Scales components of 0 to 255 to the range 0 to 1, so 51 becomes 0.2.
IPColour rgb255(const int32_t* c) {
  IPColour out{};
  ipColourSetRGB(&out, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
  return out;
}

// The code of a Unicode character in a simple font: the code whose glyph name means it, else
// the character itself below 256 when its code has no glyph name; -1 when none.
int codeOf(IPFont* font, char16_t u) {
  // A Type 0 font (an installed font loaded for characters the simple fonts lack) gives its
  // code of the character.
  if (ipFontIsCID(font)) {
    int32_t code = ipFontMapCharToGlyph(font, u, 0);
    kvoClearError();
    // Codes above 0xFFFF are refused because CodeChar is filled with 16-bit codes. The error is
    // cleared since a missing character is a normal answer here.
    return code >= 0 && code <= 0xFFFF ? code : -1;
  }
  // Symbol fonts (ZapfDingbats marks, Symbol) are addressed by their codes.
  const char* base = ipdm::nameOf(ipFontGetDict(font), "BaseFont");
  if (base && (strstr(base, "Dingbats") || strstr(base, "Symbol"))) return u < 256 ? u : -1;
  // The search runs upwards, so the lowest code wins when several have a name for the same
  // character.
  for (int code = 0; code < 256; code++) {
    const char* name = ipFontGetGlyphName(font, code);
    if (name && ipGlyphNameToUnicode(name) == u) return code;
  }
  kvoClearError();
  // A code that does have a glyph name was already compared and means another character, so using
  // it here would show the wrong glyph.
  if (u < 256 && !ipFontGetGlyphName(font, u)) return u;
  return -1;
}

// Glyph widths are scaled by the font matrix, with 0.001 in place of a zero entry: a width of 500
// at size 12 advances 6 units.
float advanceOf(IPFont* font, int code, float size) {
  float a = font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  return ipFontGetCharWidth(font, code, nullptr) * a * size;
}

// One line as a text object at the baseline y, placed by the horizontal code in [left, right].
IPVis* lineText(IPPage* page, IPFont* font, const std::u16string& line, float size, float left, float right, float y,
                int hAlign, const IPColour& colour) {
  std::vector<int> codes;
  std::u16string units;
  float width = 0;
  for (char16_t u : line) {
    int code = codeOf(font, u);
    if (code < 0) code = codeOf(font, u = u'?');
    if (code < 0) continue;
    codes.push_back(code);
    units.push_back(u);
    width += advanceOf(font, code, size);
  }
  // An empty line gives no object. The caller takes null without a memory error as normal and
  // still moves down one line.
  if (codes.empty()) return nullptr;
  float x = hAlign == 'C' ? left + (right - left - width) / 2 : hAlign == 'R' ? right - 2 - width : left + 2;
  // The string comes from the page's current object arena, which ipAcroFormBuildDisplayList
  // exchanges for the record's own.
  CodeString* cs = codeStringCreate(static_cast<int32_t>(codes.size()), page->objectArena);
  IPVis* text = cs ? ipVisCreate(page, nullptr, IP_VIS_TEXT) : nullptr;
  if (!text) return nullptr;
  float pen = x;
  for (size_t i = 0; i < codes.size(); i++) {
    CodeChar& c = cs->chars[i];
    memset(&c, 0, sizeof c);
    c.code = static_cast<uint16_t>(codes[i]);
    c.unicode = units[i];
    // One code ends where the next begins, using the same advances that were summed for the
    // alignment.
    c.startX = pen;
    c.startY = y;
    pen += advanceOf(font, codes[i], size);
    c.endX = pen;
    c.endY = y;
  }
  cs->count = static_cast<int32_t>(codes.size());
  IPText& t = text->u.text;
  t.font = font;
  t.codes = cs;
  t.setSize = size;
  t.fontSize = size;
  t.horizScaling = 100;
  // The matrix carries the size and the start of the baseline, while the code positions above are
  // already in the coordinates of the field.
  t.matrix = {size, 0, 0, size, x, y};
  text->fontSize = size;
  text->textRender = 0;
  text->fill = colour;
  text->stroke = colour;
  // The box is one font size high, split at the baseline: at size 10 it reaches 2.2 below and 7.8
  // above. The baseline placement in ipAcroFormLayoutText uses the same 0.78.
  text->bbox = ipFormRectLBRT(x, y - 0.22f * size, x + width, y + 0.78f * size);
  kvoQuadFromRect(&text->quad, &text->bbox);
  return text;
}

// Whether the font gives every character of the lines a code of its own (the '?' stand-in
// never counts).
bool showsAll(IPFont* font, const std::vector<std::u16string>& lines) {
  for (const std::u16string& line : lines)
    for (char16_t u : line)
      if (codeOf(font, u) < 0) return false;
  return true;
}

// Whether WinAnsiEncoding holds every character of the lines.
bool winAnsiHolds(const std::vector<std::u16string>& lines) {
  for (const std::u16string& line : lines)
    for (char16_t u : line) {
      bool held = false;
      for (uint32_t c = 32; c < 256 && !held; c++) held = ipEncodingUnicode(IP_ENC_WINANSI, c) == u;
      if (!held) return false;
    }
  return true;
}

// Helvetica with WinAnsiEncoding: a standard font that shows the Western European characters
// (the fallback font, without an encoding, has only the standard encoding's).
IPFont* winAnsiHelvetica(IPDoc* doc) {
  // One such font a document: a direct dictionary made here before is taken again.
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f; f = f->next) {
    // The tests keep the document's own fonts out: one that has a reference or a descriptor is
    // passed over even if its name and encoding match.
    IPDict* fd = f->fontDict;
    if (fd && !ipDictGetRef(fd) && ipdm::nameIs(fd, "BaseFont", "Helvetica") &&
        ipdm::nameIs(fd, "Encoding", "WinAnsiEncoding") && !ipdm::probeRaw(fd, "FontDescriptor"))
      return f;
  }
  IPDict* d = ipDictCreate(doc);
  // The put calls return nonzero on failure, so the chain stops at the first entry that cannot be
  // stored.
  if (!d || ipdm::putName(d, "Type", "Font") || ipdm::putName(d, "Subtype", "Type1") ||
      ipdm::putName(d, "BaseFont", "Helvetica") || ipdm::putName(d, "Encoding", "WinAnsiEncoding"))
    return nullptr;
  return ipFontFromDict(doc, d, nullptr);
}

// An installed font that shows every character of the lines, loaded into the document as an
// embedded font: the sans serif families first.
IPFont* coveringFont(IPDoc* doc, const std::vector<std::u16string>& lines) {
  for (const char* name : {"DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans"}) {
    IPFont* f = ipSystemFontLoadByName(nullptr, 0, doc, name, 0, 0);
    // A family that is not installed is no failure of the layout, so its error is dropped before
    // the next name is tried.
    kvoClearError();
    if (f && showsAll(f, lines)) return f;
  }
  return nullptr;
}

// The font the layout uses: the given one, the record's, the document's default, the standard
// fallback; CID-keyed fonts are passed over (their codes are not single Unicode characters).
// When that font lacks characters of the text, Helvetica with WinAnsiEncoding when that
// encoding holds them all, else an installed font that shows them all.
IPFont* layoutFont(IPDoc* doc, IPAcroForm* r, IPFont* given, const std::vector<std::u16string>& lines) {
  IPFont* f = nullptr;
  for (IPFont* g : {given, r->font}) {
    if (!f && g && !ipFontIsCID(g)) f = g;
  }
  if (!f) {
    f = ipDocGetDefaultFont(doc);
    kvoClearError();
    // A CID-keyed default is discarded so that the standard fallback gets its turn.
    if (f && ipFontIsCID(f)) f = nullptr;
  }
  if (!f) {
    f = ipDocGetFallbackFont(doc);
    kvoClearError();
  }
  if (f && showsAll(f, lines)) return f;
  IPFont* better = winAnsiHolds(lines) ? winAnsiHelvetica(doc) : coveringFont(doc, lines);
  kvoClearError();
  // When nothing better is found the first choice stays, and lineText puts question marks for what
  // it lacks. The result is null when no font was found at all.
  return better ? better : f;
}

// Appends v to the list. Null is ignored, so builders can pass the result of a creation straight
// in.
void chain(IPVis** first, IPVis** last, IPVis* v) {
  if (!v) return;
  v->prev = *last;
  v->next = nullptr;
  if (*last) (*last)->next = v;
  else *first = v;
  *last = v;
}

IPVis* rectangle(IPPage* page, const KVORect& r, const IPColour* stroke, const IPColour* fill, float width) {
  IPVis* v = ipPageAddRectangle(page, &r, nullptr, nullptr, IP_SHAPE_DETACHED, stroke, fill, width);
  // The shape is made detached from the page; its links are cleared so that chain can place it in
  // the field's own list.
  if (v) v->next = v->prev = nullptr;
  return v;
}

}  // namespace

IPVis* ipAcroFormLayoutText(IPPage* page, IPAcroForm* r, const char16_t* text, int hAlign, int vAlign, IPFont* font,
                            const KVORect* rect, int frame) {
  // With frame set the result is one clip group holding the background and the texts; without it,
  // the bare list of text objects, which may be null.
  if (!page || !r) return nullptr;
  ipFormReadyPage(page);
  IPDoc* doc = ipPageGetDoc(page);
  ModifiedSuspension quiet(doc);
  KVORect area = ipRectNormalised(rect ? *rect : r->rect);
  KVORect box = area;
  // The text gets its own box, moved in on the left by twice the border width. The full area is
  // kept for the frame and the clip.
  box.left += 2 * r->borderWidth;
  // The lines of at most 999 units.
  std::vector<std::u16string> lines;
  if (text && *text) {
    // The list starts with one empty line and each break opens another, so "a", two line feeds and
    // "b" make three lines with the middle one empty.
    lines.emplace_back();
    int n = 0;
    for (const char16_t* p = text; *p && n < kMaxText; p++, n++) {
      if (*p == u'\r' || *p == u'\n') {
        // CR LF is one break. Looking at p[1] stays inside the string, since the terminator
        // follows at the latest.
        if (*p == u'\r' && p[1] == u'\n') p++, n++;
        lines.emplace_back();
        continue;
      }
      lines.back().push_back(*p);
    }
  }
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  if (!lines.empty()) {
    IPFont* f = layoutFont(doc, r, font, lines);
    // Without a font the texts are left out, but the frame below is still made.
    if (f) {
      float size = r->fontSize > 0 ? static_cast<float>(r->fontSize) : 12.0f;
      float lead = size * 1.15f;
      float h = box.top - box.bottom;
      float y;
      if (vAlign == 'T') {
        // The baseline lies 0.78 of the size under a margin of 2 units: with the top at 100 and
        // size 10 it is at 90.2.
        y = box.top - 2 - 0.78f * size;
      } else {
        float block = lead * static_cast<float>(lines.size() - 1) + size;
        // Other codes than T centre the whole block. Two lines of size 10 make 11.5 + 10 = 21.5;
        // in a box from 0 to 40 the block spans 9.25 to 30.75 and the first baseline is at 22.95.
        y = box.bottom + (h + block) / 2 - 0.78f * size;
      }
      int32_t colour[3] = {r->textColour[0], r->textColour[1], r->textColour[2]};
      IPColour c = rgb255(colour);
      for (const std::u16string& line : lines) {
        IPVis* t = lineText(page, f, line, size, box.left, box.right, y, hAlign, c);
        // Running out of memory ends the layout; a null for a line without usable characters does
        // not.
        if (!t && kvoErrorCode() == KVO_ERR_MEMORY) return nullptr;
        chain(&first, &last, t);
        y -= lead;
      }
    }
  }
  if (!frame) return first;
  bool back = hasColour(r->backColour), border = hasColour(r->borderColour);
  if (back || border) {
    // A stroke is centred on its path, so the path moves in by half the width: with a border of 2
    // the inset is 1 and the outer edge falls on the area.
    float half = std::round(r->borderWidth / 2);
    KVORect inner = ipFormRectLBRT(area.left + half, area.bottom + half, area.right - half, area.top - half);
    IPColour fill = back ? rgb255(r->backColour) : IPColour{};
    IPColour stroke = border ? rgb255(r->borderColour) : IPColour{};
    IPVis* path = rectangle(page, inner, border ? &stroke : nullptr, back ? &fill : nullptr, r->borderWidth);
    if (path) {
      // The frame goes to the front of the list because later objects are drawn over earlier ones;
      // at the end its fill would cover the text.
      path->next = first;
      if (first) first->prev = path;
      first = path;
    }
  }
  if (!first) return nullptr;
  // The clip is the full area, so a line that is too long is cut at the edge of the field.
  return ipGroupMakeRectClip(page, first, &area);
}

IPVis* ipAcroFormBuildTextFrame(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  ipFormReadyPage(page);
  // Only the size of the rectangle is used: the shapes are laid out from (0, 0), not at the
  // field's place on the page.
  KVORect rr = ipRectNormalised(r->rect);
  float w = rr.right - rr.left, h = rr.top - rr.bottom;
  bool back = hasColour(r->backColour), border = hasColour(r->borderColour);
  if (!back && !border && ipGetPDFAMode() != 0) {
    // In a PDF/A mode a field without colours gets a white background. It is written into the
    // record, so later layouts of the same record see it too.
    r->backColour[0] = r->backColour[1] = r->backColour[2] = 255;
    back = true;
  }
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  // The background is chained before the border so that its fill does not cover the stroke.
  if (back) {
    IPColour fill = rgb255(r->backColour);
    chain(&first, &last, rectangle(page, ipFormRectLBRT(0, 0, w, h), nullptr, &fill, 0));
  }
  if (border) {
    IPColour stroke = rgb255(r->borderColour);
    float bw = r->borderWidth;
    KVORect b = bw != 0 ? ipFormRectLBRT(bw / 2, bw / 2, w - bw, h - bw) : ipFormRectLBRT(1, 1, w - 2, h - 2);
    chain(&first, &last, rectangle(page, b, &stroke, nullptr, bw));
  }
  return first;
}

IPVis* ipTextFieldCreateVisList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  return ipAcroFormLayoutText(page, r, r->valueText, r->hAlign, r->vAlign, nullptr, nullptr, 1);
}

IPVis* ipComboFieldCreateVisList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  std::u16string text;
  auto option = [r](int32_t i) -> const char16_t* {
    // Indexes outside the option list and options without text give null, so the callers below
    // skip them.
    return i >= 0 && i < r->optionCount && r->displayTexts && r->displayTexts[i] ? r->displayTexts[i] : nullptr;
  };
  // Several selections count for list boxes alone; a combo box shows one value even when the
  // multiselect flag is set.
  bool multi = (r->flags & IP_FF_MULTISELECT) && !(r->flags & IP_FF_COMBO);
  if (multi && r->selectedCount > 0 && r->selectedIndexes) {
    for (int32_t k = 0; k < r->selectedCount; k++) {
      if (const char16_t* o = option(r->selectedIndexes[k])) {
        // The separator is added before an option and not after it, so a skipped index leaves no
        // blank line.
        if (!text.empty()) text.push_back(u'\n');
        text += o;
      }
    }
  } else if (const char16_t* o = option(r->selectedIndex)) {
    text = o;
  }
  // An empty string is passed as null, which leaves just the frame. Choices are set at the top
  // left whatever alignment the record holds.
  return ipAcroFormLayoutText(page, r, text.empty() ? nullptr : text.c_str(), 'L', 'T', nullptr, nullptr, 1);
}

IPVis* ipCheckBoxCreateVisList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  ipFormReadyPage(page);
  KVORect b = ipRectNormalised(r->rect);
  IPColour black{};
  ipColourSetRGB(&black, 0, 0, 0);
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  chain(&first, &last, rectangle(page, b, &black, nullptr, 0));
  if (ipAcroFormIsChecked(r)) {
    // The cross keeps a tenth of the box free on each side: in a box from 0 to 20 its strokes run
    // (2, 2) to (18, 18) and (2, 18) to (18, 2).
    float dx = (b.right - b.left) / 10, dy = (b.top - b.bottom) / 10;
    KVOPoint a[2] = {{b.left + dx, b.bottom + dy}, {b.right - dx, b.top - dy}};
    KVOPoint c[2] = {{b.left + dx, b.top - dy}, {b.right - dx, b.bottom + dy}};
    for (KVOPoint* pts : {a, c}) {
      IPVis* line = ipPageAddLine(page, pts, nullptr, IP_SHAPE_DETACHED, &black, nullptr, 1);
      if (line) line->next = line->prev = nullptr;
      chain(&first, &last, line);
    }
  }
  return first;
}

IPVis* ipRadioCreateVisList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  ipFormReadyPage(page);
  KVORect b = ipRectNormalised(r->rect);
  float w = b.right - b.left, h = b.top - b.bottom;
  // The longer side is cut equally at both ends to a centred square, so the button is round: a
  // field of 30 by 20 loses 5 on the left and 5 on the right.
  if (w > h) b.left += (w - h) / 2, b.right -= (w - h) / 2;
  else b.bottom += (h - w) / 2, b.top -= (h - w) / 2;
  auto scaled = [](const KVORect& s, float f) {
    float cx = (s.left + s.right) / 2, cy = (s.bottom + s.top) / 2;
    float hw = (s.right - s.left) * f / 2, hh = (s.top - s.bottom) * f / 2;
    return ipFormRectLBRT(cx - hw, cy - hh, cx + hw, cy + hh);
  };
  // Both sizes come from scaling about the centre: a square of 20 gives a ring of 18 and, at half
  // of that, a dot of 9.
  KVORect ring = scaled(b, 0.9f);
  IPColour black{}, white{};
  ipColourSetRGB(&black, 0, 0, 0);
  ipColourSetRGB(&white, 1, 1, 1);
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  IPVis* circle = ipPageAddEllipse(page, &ring, nullptr, IP_SHAPE_DETACHED, &black, &white, 2);
  if (circle) circle->next = circle->prev = nullptr;
  chain(&first, &last, circle);
  // The first test matters when neither state is set: two unset states would compare equal and
  // draw the dot.
  if (r->onState && r->currentState == r->onState) {
    KVORect dotBox = scaled(ring, 0.5f);
    IPVis* dot = ipPageAddEllipse(page, &dotBox, nullptr, IP_SHAPE_DETACHED, nullptr, &black, 0);
    if (dot) dot->next = dot->prev = nullptr;
    chain(&first, &last, dot);
  }
  return first;
}

IPVis* ipButtonFieldCreateVisList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  // The radio flag is tested first, so it wins if the push button flag is set as well. Push
  // buttons get no list, and what remains is a check box.
  if (r->flags & IP_FF_RADIO) return ipRadioCreateVisList(page, r);
  if (r->flags & IP_FF_PUSHBUTTON) return nullptr;
  return ipCheckBoxCreateVisList(page, r);
}

IPVis* ipAcroFormBuildDisplayList(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return nullptr;
  // Other kinds are turned away before the record is touched, so they keep the list they have.
  if (r->kind != IP_FIELD_BUTTON && r->kind != IP_FIELD_TEXT && r->kind != IP_FIELD_CHOICE) return nullptr;
  ipFormReadyPage(page);
  // The new arena is made before the old one is given up, so a failed allocation leaves the
  // earlier list usable.
  KVOChain* arena = kvoChainCreate(0x4000);
  if (!arena) return nullptr;
  // This has to come before the free below, because the walk reads the old list, which lives in
  // that arena.
  ipVisListFreeGalleys(r->plainList);
  r->plainList = nullptr;
  kvoChainFree(r->plainArena);
  r->plainArena = arena;
  IPDoc* doc = ipPageGetDoc(page);
  KVOChain* savedArena = page->objectArena;
  // From here to the restore at the end, new objects land in the record's arena and live until its
  // next build. There must be no return in between, or the page would go on allocating from the
  // field's arena.
  page->objectArena = arena;
  ModifiedSuspension quiet(doc);
  int mode = ipDocGetAppearanceMode(doc);
  ipDocSetAppearanceMode(doc, 1);
  IPVis* list = nullptr;
  switch (r->kind) {
    case IP_FIELD_TEXT: list = ipTextFieldCreateVisList(page, r); break;
    case IP_FIELD_CHOICE: list = ipComboFieldCreateVisList(page, r); break;
    default: list = ipButtonFieldCreateVisList(page, r); break;
  }
  if (list) {
    KVORect b = ipRectNormalised(r->rect);
    IPMatrix m{1, 0, 0, 1, -b.left, -b.bottom};
    // The shift takes the field's lower left corner to the origin: a field at (100, 200) moves by
    // (-100, -200). The page is passed as null so that this private list does not mark it
    // modified.
    ipVisListTransform(nullptr, list, nullptr, 1, &m);
    kvoClearError();
  }
  r->plainList = list;
  ipDocSetAppearanceMode(doc, mode);
  page->objectArena = savedArena;
  return list;
}

namespace {

void visibleBox(IPVis* first, KVORect* acc, bool* any) {
  for (IPVis* v = first; v; v = v->next) {
    // A hidden group is skipped with all its children.
    if (v->hidden) continue;
    if (v->type == IP_VIS_GROUP) {
      visibleBox(v->child, acc, any);
      continue;
    }
    if (v->type == IP_VIS_BMC || v->type == IP_VIS_BDC || v->type == IP_VIS_EMC || v->type == IP_VIS_MP ||
        v->type == IP_VIS_DP)
      continue;
    KVORect b = ipRectNormalised(v->bbox);
    // The any flag tells an empty result from a real box at zero, so the first box replaces the
    // start value instead of being joined to it.
    if (!*any) *acc = b, *any = true;
    else ipRectAddBox(acc, &b);
  }
}

IPDict* attributesOf(IPVis* group) {
  return group && group->attributes.type == IP_DICT ? group->attributes.u.dict : nullptr;
}

}  // namespace

void ipWidgetFormToOrigin(IPPage* page, IPVis* group, IPVis* first) {
  if (!group) return;
  KVORect box = ipFormRectLBRT(0, 0, 0, 0);
  bool any = false;
  // The box is measured before anything moves, as both Rect and the shift are derived from its
  // place on the page.
  visibleBox(first, &box, &any);
  IPDict* attrs = attributesOf(group);
  if (IPArray* rect = attrs ? ipdm::probeQuietArray(attrs, "Rect") : nullptr) {
    IPObj v;
    float values[4] = {box.left, box.bottom, box.right, box.top};
    // Rect is rewritten in the order left, bottom, right, top with the box from before the move,
    // so the group still records where the widget belongs.
    for (int i = 0; i < 4; i++) ipArrayPut(rect, i, ipObjSetReal(values[i], &v));
  }
  IPMatrix m{1, 0, 0, 1, -box.left, -box.bottom};
  ipVisListTransform(page, first, nullptr, 1, &m);
  if (attrs) {
    // The entries hold the shift that was applied, not the old position: a box at (100, 50) stores
    // Tx -100 and Ty -50.
    ipdm::putReal(attrs, "Tx", -box.left);
    ipdm::putReal(attrs, "Ty", -box.bottom);
  }
  kvoClearError();
}

void ipWidgetFormFromOrigin(IPPage* page, IPVis* group, IPVis* first) {
  IPDict* attrs = attributesOf(group);
  if (!attrs) return;
  float tx = 0, ty = 0;
  // Both numbers are needed. Without them the list counts as already in place and is not moved.
  if (!ipdm::number(ipdm::probeQuiet(attrs, "Tx"), &tx) || !ipdm::number(ipdm::probeQuiet(attrs, "Ty"), &ty)) return;
  // The stored shift is negated to undo it: Tx -100 moves the list 100 to the right.
  IPMatrix m{1, 0, 0, 1, -tx, -ty};
  ipVisListTransform(page, first, nullptr, 1, &m);
  // Removing the entries marks the list as back in place, so a second call does not move it again.
  ipdm::remove(attrs, "Tx");
  ipdm::remove(attrs, "Ty");
  kvoClearError();
}
