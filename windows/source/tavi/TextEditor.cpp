// The text modes' in-place editor (see TextEditor.h).
#include "windows/source/tavi/TextEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipstdfont.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

namespace {

bool isMarker(const CodeChar& c) { return ipCodeIsLetterSpacingMarker(c); }

// The page-space vector of a distance along the text's line (text space of its matrix).
KVOPoint along(const IPMatrix& m, float u) { return KVOPoint{m.a * u, m.b * u}; }

KVOPoint add(KVOPoint a, KVOPoint b) { return KVOPoint{a.x + b.x, a.y + b.y}; }

float fontUnit(const IPFont* font) { return font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f; }

// The advance after a character besides its width: character spacing, word spacing for a
// space, in the text space of the matrix.
float spacingAfter(const IPText& t, int32_t code) {
  float size = t.setSize != 0 ? t.setSize : 1;
  return (t.charSpacing + (code == 32 ? t.wordSpacing : 0)) / size;
}

float advanceOf(const IPText& t, int32_t code) {
  return fontUnit(t.font) * ipFontGetCharWidth(t.font, code, nullptr);
}

bool editable(IPPage* page, IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT || v->locked || ipVisIsHidden(page, v)) return false;
  const IPText& t = v->u.text;
  if (!t.font || !t.codes || t.continuation || t.font->vertical || t.font->kind == IP_FONT_TYPE3) return false;
  if (ipVisGetEnclosingForm(v)) return false;  // form content is written as its own stream
  float det = t.matrix.a * t.matrix.d - t.matrix.b * t.matrix.c;
  return det != 0 && std::isfinite(det);
}

// The caret index (before that record) nearest to the point along the text's line.
int caretAt(const IPVis* text, const KVOPoint& p) {
  const IPText& t = text->u.text;
  float dx = t.matrix.a, dy = t.matrix.b;
  for (int32_t i = 0; i < t.codes->count; i++) {
    const CodeChar& c = t.codes->chars[i];
    if (isMarker(c)) continue;
    float mx = (c.startX + c.endX) / 2, my = (c.startY + c.endY) / 2;
    if ((p.x - mx) * dx + (p.y - my) * dy < 0) return i;
  }
  return t.codes->count;
}

// The first character record at or after i (markers passed), -1 for none.
int32_t charAtOrAfter(const CodeString* cs, int32_t i) {
  for (; i < cs->count; i++)
    if (!isMarker(cs->chars[i])) return i;
  return -1;
}

int32_t charBefore(const CodeString* cs, int32_t i) {
  for (i--; i >= 0; i--)
    if (!isMarker(cs->chars[i])) return i;
  return -1;
}

void appendUtf8(std::string* out, uint32_t u) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A copy of the text holding its characters [from, to) moved by `shift`: the line starts at the
// first kept character, the quad's ends move with the kept characters' ends (along the line).
IPVis* pieceCopy(IPPage* page, const IPVis* src, int32_t from, int32_t to, KVOPoint shift) {
  const CodeString* old = src->u.text.codes;
  int32_t first = old ? charAtOrAfter(old, 0) : -1, last = old ? charBefore(old, old->count) : -1;
  int32_t keptFirst = old ? charAtOrAfter(old, from) : -1, keptLast = old ? charBefore(old, to) : -1;
  if (first < 0 || keptFirst < 0 || keptLast < keptFirst) return nullptr;
  IPVis* copy = ipVisCopy(page, nullptr, src, 0, 0);
  CodeString* codes = copy ? codeStringCreate(to - from, page->objectArena) : nullptr;
  if (!codes) return nullptr;
  memcpy(codes->chars, old->chars + from, sizeof(CodeChar) * static_cast<size_t>(to - from));
  codes->count = to - from;
  for (int32_t i = 0; i < codes->count; i++) {
    CodeChar& c = codes->chars[i];
    if (isMarker(c)) continue;
    c.startX += shift.x;
    c.startY += shift.y;
    c.endX += shift.x;
    c.endY += shift.y;
  }
  copy->u.text.codes = codes;
  const CodeChar &f = old->chars[first], &l = old->chars[last], &kf = old->chars[keptFirst], &kl = old->chars[keptLast];
  KVOPoint left{kf.startX - f.startX + shift.x, kf.startY - f.startY + shift.y};
  KVOPoint right{kl.endX - l.endX + shift.x, kl.endY - l.endY + shift.y};
  if (keptFirst != first) {
    copy->u.text.matrix.e = kf.startX + shift.x;
    copy->u.text.matrix.f = kf.startY + shift.y;
  } else {
    copy->u.text.matrix.e += shift.x;
    copy->u.text.matrix.f += shift.y;
  }
  copy->quad.p[0] = add(copy->quad.p[0], left);
  copy->quad.p[1] = add(copy->quad.p[1], left);
  copy->quad.p[2] = add(copy->quad.p[2], right);
  copy->quad.p[3] = add(copy->quad.p[3], right);
  kvoQuadBBox(&copy->bbox, &copy->quad);
  return copy;
}

// The font's code for the character, -1 when it has no glyph for it (an installed font, whose
// codes may be the Unicode values themselves, is asked for its glyph).
int32_t codeFor(IPFont* font, uint32_t unicode, bool installed) {
  int32_t code = unicode <= 0xFFFF ? ipFontMapCharToGlyph(font, unicode, 0) : -1;
  if (code >= 0 && installed && !ipFontMapsUnicode(font, unicode)) code = -1;
  kvoClearError();
  return code;
}

bool mapsTo(IPDoc* doc, IPFont* font, int32_t code, uint32_t unicode) {
  char16_t units[4];
  int n = ipFontGetUnicode(doc, font, static_cast<uint32_t>(code), units, 4);
  return n == 1 && units[0] == unicode;
}

}  // namespace

TextEditor::~TextEditor() { EndEditing(); }

void TextEditor::SetDocument(IPDoc* doc) {
  if (doc == doc_) return;
  EndEditing();
  doc_ = doc;
  typingFont_ = nullptr;
  installedFonts_.clear();
}

void TextEditor::SetTypingDefaults(const std::string& fontName, float size) {
  std::string name = !fontName.empty() && ipStdFontFindMetrics(fontName.c_str()) ? fontName : "Times-Roman";
  if (name != typingFontName_) typingFont_ = nullptr;
  typingFontName_ = name;
  typingSize_ = size;
}

bool TextEditor::TextAlive() const { return Alive(text_); }

int TextEditor::Count() const { return text_ && text_->u.text.codes ? text_->u.text.codes->count : 0; }

void TextEditor::EndEditing() {
  if (page_held_) ipPageRelease(page_held_);
  page_held_ = nullptr;
  pageIndex_ = -1;
  text_ = nullptr;
  pending_ = nullptr;
  tail_ = nullptr;
  caret_ = 0;
}

int TextEditor::HitTest(int page, const KVOPoint& point) const {
  if (!doc_) return 0;
  IPPage* p = ipDocGetPage(doc_, page);
  if (!p) {
    kvoClearError();
    return 0;
  }
  int hit = editable(p, ipPageFindTextAt(p, point.x, point.y)) ? 1 : 0;
  ipPageRelease(p);
  return hit;
}

int TextEditor::OnButtonDown(int page, const KVOPoint& point) {
  problem_.clear();
  if (!doc_) return 0;
  IPPage* p = ipDocGetPage(doc_, page);
  int code = 0;
  if (p) ipPageGetFirstVisObject(p, &code);  // the display list is read first
  if (!p || code) {
    if (p) ipPageRelease(p);
    kvoClearError();
    return 0;
  }
  IPVis* hit = ipPageFindTextAt(p, point.x, point.y);
  bool taken = editable(p, hit) ? OpenText(p, page, hit, point) : typewriter_ && !hit && StartNewText(p, page, point);
  ipPageRelease(p);  // OpenText and StartNewText hold a use of their own
  return taken ? 1 : 0;
}

bool TextEditor::OpenText(IPPage* page, int pageIndex, IPVis* text, const KVOPoint& point) {
  EndEditing();
  ipPageAddUse(page);
  page_held_ = page;
  pageIndex_ = pageIndex;
  text_ = text;
  caret_ = caretAt(text, point);
  lastSize_ = text->u.text.fontSize;
  return true;
}

IPFont* TextEditor::TypingFont() {
  if (typingFont_ || !doc_) return typingFont_;
  // A standard font with the Latin text encoding: no program to embed, known metrics.
  IPDict* dict = ipDocNewDictObj(doc_);
  if (!dict || ipdm::putName(dict, "Type", "Font") || ipdm::putName(dict, "Subtype", "Type1") ||
      ipdm::putName(dict, "BaseFont", typingFontName_.c_str()) ||
      ipdm::putName(dict, "Encoding", "WinAnsiEncoding"))
    return nullptr;
  typingFont_ = ipFontFromDict(doc_, dict, nullptr);
  return typingFont_;
}

float TextEditor::TypingSize() const {
  if (typingSize_ > 0 && typingSize_ <= 100) return typingSize_;
  return lastSize_ > 6 ? lastSize_ : 8;
}

bool TextEditor::StartNewText(IPPage* page, int pageIndex, const KVOPoint& point) {
  EndEditing();
  IPFont* font = TypingFont();
  if (!font) {
    problem_ = "No font available for new text box";
    kvoClearError();
    return false;
  }
  IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  CodeString* codes = v ? codeStringCreate(1, page->objectArena) : nullptr;
  if (!codes) {
    kvoClearError();
    return false;
  }
  float size = TypingSize();
  IPText& t = v->u.text;
  t.codes = codes;
  t.font = font;
  t.setSize = t.fontSize = t.nominalSize = size;
  t.horizScaling = 100;
  // Upright on the screen: the line runs along the page's displayed horizontal.
  double angle = ipPageGetRotation(page) * M_PI / 2;
  float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
  t.matrix = IPMatrix{size * c, size * s, -size * s, size * c, point.x, point.y};
  v->textRender = 0;
  ipColourFromRGB24(&v->fill, 0);
  ipColourFromRGB24(&v->stroke, 0);
  if (drawingState_ && drawingState_->fill.kind) v->fill = drawingState_->fill;
  v->lineWidth = 1;
  v->fontSize = size;
  ipPageAddUse(page);
  page_held_ = page;
  pageIndex_ = pageIndex;
  pending_ = v;
  caret_ = 0;
  return true;
}

int TextEditor::Change(int insertAt, int32_t code, uint32_t unicode, int removeAt, const char* label) {
  IPPage* page = page_held_;
  IPSelect* select = ipDocGetSelect(doc_);
  IPVis* source = text_ ? text_ : pending_;
  if (!page || !select || !source) return KVO_ERR_MISSING_ARGS;
  const CodeString* old = source->u.text.codes;
  int32_t n = old ? old->count : 0;
  if (code >= 0 && n == 0 && !text_) {
    // The first character of a new text: placed from its matrix.
    source->u.text.codes->chars[0] = CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
    source->u.text.codes->count = 1;
    IPMatrix start = source->u.text.matrix;
    ipTextPositionChars(source, &start);
    const CodeChar& made = source->u.text.codes->chars[0];
    KVOPoint advance = add(KVOPoint{made.endX - made.startX, made.endY - made.startY},
                           along(source->u.text.matrix, spacingAfter(source->u.text, code)));
    if (int rc = ipSelectUndoBegin(select, label)) return rc;
    IPVis* last = nullptr;
    for (IPVis* v = page->first; v; v = v->next) last = v;
    ipVisInsertAfter(page, last, source);
    int rc = ipSelectUndoSaveAdd(select, source, pageIndex_, label);
    IPVis* movedTail = nullptr;
    if (!rc) rc = MoveTail(advance, label, &movedTail);
    ipSelectUndoEnd(select);
    if (rc) {
      ipVisUnlink(page, source);
      if (movedTail) ipVisUnlink(page, movedTail);
      source->u.text.codes->count = 0;
      return rc;
    }
    if (movedTail) SwapTail(movedTail);
    text_ = source;
    pending_ = nullptr;
    caret_ = 1;
    ipPageSetModified(page);
    ipDocSetModified(doc_);
    return 0;
  }
  const IPText& t = source->u.text;
  const IPMatrix& m = t.matrix;
  IPVis* copy = nullptr;
  KVOPoint tailShift{0, 0};  // what the text after this one moves by
  if (code < 0) {
    const CodeChar& gone = old->chars[removeAt];
    int32_t next = charAtOrAfter(old, removeAt + 1);
    if (next >= 0) tailShift = KVOPoint{gone.startX - old->chars[next].startX, gone.startY - old->chars[next].startY};
    else tailShift = add(KVOPoint{gone.startX - gone.endX, gone.startY - gone.endY}, along(m, -spacingAfter(t, gone.code)));
  }
  if (code >= 0 || n > 1) {
    copy = ipVisCopy(page, nullptr, source, 0, 0);
    CodeString* codes = copy ? codeStringCreate(n + 1, page->objectArena) : nullptr;
    if (!codes) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    KVOPoint shift{0, 0};
    int32_t from = 0;  // records from here on move by the shift
    if (code >= 0) {
      // The new character stands where the character at the caret began (or where the last
      // one leaves the pen); the rest move on by its advance.
      int32_t next = charAtOrAfter(old, insertAt);
      int32_t prev = charBefore(old, insertAt);
      KVOPoint origin{m.e, m.f};
      if (next >= 0) origin = KVOPoint{old->chars[next].startX, old->chars[next].startY};
      else if (prev >= 0)
        origin = add(KVOPoint{old->chars[prev].endX, old->chars[prev].endY},
                     along(m, spacingAfter(t, old->chars[prev].code)));
      float width = advanceOf(t, code);
      KVOPoint end = add(origin, along(m, width));
      memcpy(codes->chars, old->chars, sizeof(CodeChar) * static_cast<size_t>(insertAt));
      codes->chars[insertAt] =
          CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), origin.x, origin.y, end.x, end.y, 0};
      memcpy(codes->chars + insertAt + 1, old->chars + insertAt, sizeof(CodeChar) * static_cast<size_t>(n - insertAt));
      codes->count = n + 1;
      shift = along(m, width + spacingAfter(t, code));
      tailShift = shift;
      from = insertAt + 1;
    } else {
      const CodeChar& gone = old->chars[removeAt];
      int32_t next = charAtOrAfter(old, removeAt + 1);
      if (next >= 0) shift = KVOPoint{gone.startX - old->chars[next].startX, gone.startY - old->chars[next].startY};
      else shift = KVOPoint{gone.startX - gone.endX, gone.startY - gone.endY};
      memcpy(codes->chars, old->chars, sizeof(CodeChar) * static_cast<size_t>(removeAt));
      memcpy(codes->chars + removeAt, old->chars + removeAt + 1, sizeof(CodeChar) * static_cast<size_t>(n - removeAt - 1));
      codes->count = n - 1;
      from = removeAt;
    }
    for (int32_t i = from; i < codes->count; i++) {
      CodeChar& c = codes->chars[i];
      if (isMarker(c)) continue;
      c.startX += shift.x;
      c.startY += shift.y;
      c.endX += shift.x;
      c.endY += shift.y;
    }
    copy->u.text.codes = codes;
    if (from == 0 && codes->count > 0) {
      // The first character went: the line's origin is the new first character's.
      int32_t first = charAtOrAfter(codes, 0);
      if (first >= 0) {
        copy->u.text.matrix.e = codes->chars[first].startX;
        copy->u.text.matrix.f = codes->chars[first].startY;
        copy->quad.p[0] = add(copy->quad.p[0], shift);
        copy->quad.p[1] = add(copy->quad.p[1], shift);
      }
    }
    copy->quad.p[2] = add(copy->quad.p[2], shift);
    copy->quad.p[3] = add(copy->quad.p[3], shift);
    kvoQuadBBox(&copy->bbox, &copy->quad);
  }
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  int rc = 0;
  if (copy) {
    ipVisInsertAfter(page, source, copy);
    rc = ipSelectUndoSaveAdd(select, copy, pageIndex_, label);
  }
  if (!rc) rc = ipSelectUndoSaveDelete(select, source, pageIndex_, label, 0);
  IPVis* movedTail = nullptr;
  if (!rc) rc = MoveTail(tailShift, label, &movedTail);
  if (rc) {
    // Nothing changes when the step cannot be recorded.
    if (copy) ipVisUnlink(page, copy);
    if (movedTail) ipVisUnlink(page, movedTail);
    ipSelectUndoEnd(select);
    return rc;
  }
  ipVisUnlink(page, source);
  if (movedTail) SwapTail(movedTail);
  ipSelectUndoEnd(select);
  ipPageSetModified(page);
  ipDocSetModified(doc_);
  if (copy) {
    text_ = copy;
    caret_ = code >= 0 ? insertAt + 1 : removeAt;
  } else {
    // The last character went with its object: a new text may be typed in its place.
    IPVis* again = ipVisCopy(page, nullptr, source, 0, 0);
    CodeString* none = again ? codeStringCreate(1, page->objectArena) : nullptr;
    if (none) {
      again->u.text.codes = none;
      pending_ = again;
    }
    text_ = nullptr;
    if (!none) {
      kvoClearError();
      EndEditing();
    }
  }
  return 0;
}

bool TextEditor::Alive(const IPVis* vis) const {
  if (!vis || !page_held_) return false;
  for (IPVis* v = page_held_->first; v; v = ipVisNextInOrder(v))
    if (v == vis) return true;
  return false;
}

int TextEditor::MoveTail(KVOPoint shift, const char* label, IPVis** moved) {
  *moved = nullptr;
  if (tail_ && !Alive(tail_)) tail_ = nullptr;
  if (!tail_ || (shift.x == 0 && shift.y == 0)) return 0;
  const CodeString* cs = tail_->u.text.codes;
  IPVis* copy = pieceCopy(page_held_, tail_, 0, cs ? cs->count : 0, shift);
  if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPSelect* select = ipDocGetSelect(doc_);
  ipVisInsertAfter(page_held_, tail_, copy);
  *moved = copy;
  int rc = ipSelectUndoSaveAdd(select, copy, pageIndex_, label);
  if (!rc) rc = ipSelectUndoSaveDelete(select, tail_, pageIndex_, label, 0);
  return rc;
}

void TextEditor::SwapTail(IPVis* moved) {
  ipVisUnlink(page_held_, tail_);
  tail_ = moved;
}

int TextEditor::InsertInFont(IPFont* font, int32_t code, uint32_t unicode) {
  if (!text_) {
    // A new text not typed yet takes the font from its first character on.
    pending_->u.text.font = font;
    return Change(0, code, unicode, -1, "edit");
  }
  IPPage* page = page_held_;
  IPSelect* select = ipDocGetSelect(doc_);
  if (!page || !select) return KVO_ERR_MISSING_ARGS;
  IPVis* source = text_;
  const IPText& t = source->u.text;
  const CodeString* old = t.codes;
  int32_t n = old ? old->count : 0;
  int32_t at = caret_ < n ? caret_ : n;
  int32_t next = old ? charAtOrAfter(old, at) : -1, prev = old ? charBefore(old, at) : -1;
  KVOPoint origin{t.matrix.e, t.matrix.f};
  if (next >= 0) origin = KVOPoint{old->chars[next].startX, old->chars[next].startY};
  else if (prev >= 0)
    origin = add(KVOPoint{old->chars[prev].endX, old->chars[prev].endY}, along(t.matrix, spacingAfter(t, old->chars[prev].code)));
  // The new text: the edited one's size, colours and line, in the other font.
  IPVis* made = ipVisCopy(page, nullptr, source, 0, 0);
  CodeString* codes = made ? codeStringCreate(1, page->objectArena) : nullptr;
  if (!codes) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  made->u.text.codes = codes;
  made->u.text.font = font;
  made->u.text.flags &= ~IP_TEXT_RAW_CODES;
  codes->chars[0] = CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
  codes->count = 1;
  made->u.text.matrix.e = origin.x;
  made->u.text.matrix.f = origin.y;
  IPMatrix start = made->u.text.matrix;
  ipTextPositionChars(made, &start);
  const CodeChar& c = codes->chars[0];
  KVOPoint shift = add(KVOPoint{c.endX - c.startX, c.endY - c.startY}, along(t.matrix, spacingAfter(made->u.text, code)));
  // The edited text splits at the caret: what stands before stays, what follows moves on.
  IPVis* before = next >= 0 && prev >= 0 ? pieceCopy(page, source, 0, at, KVOPoint{0, 0}) : nullptr;
  IPVis* after = next >= 0 ? pieceCopy(page, source, at, n, shift) : nullptr;
  if ((next >= 0 && prev >= 0 && !before) || (next >= 0 && !after)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipSelectUndoBegin(select, "edit")) return rc;
  IPVis* movedTail = nullptr;
  int rc = 0;
  IPVis* place = source;
  for (IPVis* v : {before, made, after}) {
    if (!v || rc) continue;
    ipVisInsertAfter(page, place, v);
    place = v;
    rc = ipSelectUndoSaveAdd(select, v, pageIndex_, "edit");
  }
  if (!rc && next >= 0) rc = ipSelectUndoSaveDelete(select, source, pageIndex_, "edit", 0);
  if (!rc) rc = MoveTail(shift, "edit", &movedTail);
  if (rc) {
    for (IPVis* v : {before, made, after, movedTail})
      if (v && Alive(v)) ipVisUnlink(page, v);
    ipSelectUndoEnd(select);
    return rc;
  }
  if (next >= 0) ipVisUnlink(page, source);
  if (movedTail) SwapTail(movedTail);
  ipSelectUndoEnd(select);
  // Typing goes on in the new text; the split-off rest keeps moving ahead of it.
  if (after) tail_ = after;
  text_ = made;
  caret_ = 1;
  ipPageSetModified(page);
  ipDocSetModified(doc_);
  return 0;
}

bool TextEditor::Ready() {
  problem_.clear();
  if (pageIndex_ < 0) return false;
  if (text_ && !TextAlive()) {
    // The text went from the page (an undo, another tool): editing ends.
    EndEditing();
    return false;
  }
  return true;
}

int TextEditor::TypeChar(uint32_t unicode) {
  if (!Ready()) return 0;
  IPVis* source = text_ ? text_ : pending_;
  if (!source) return 0;
  // A code the edited text already shows for the character is kept; else the font's own.
  IPFont* font = source->u.text.font;
  int32_t code = -1;
  if (text_ && text_->u.text.codes && unicode && unicode <= 0xFFFF && !ipFontIsUnicodeFont(font)) {
    if (text_->u.text.flags & IP_TEXT_RAW_CODES) code = static_cast<int32_t>(unicode);
    const CodeString* cs = text_->u.text.codes;
    for (int32_t i = 0; code < 0 && i < cs->count; i++)
      if (!isMarker(cs->chars[i]) && mapsTo(doc_, font, cs->chars[i].code, unicode)) code = cs->chars[i].code;
  }
  const bool installed = std::find(installedFonts_.begin(), installedFonts_.end(), font) != installedFonts_.end();
  if (code < 0) code = codeFor(font, unicode, installed);
  if (code < 0 && unicode <= 0xFFFF) {
    // Another font: an installed font like the text's own that has the character.
    IPFont* other = ipFontLoadSystemEquivalent(doc_, font, unicode);
    int32_t otherCode = other ? codeFor(other, unicode, true) : -1;
    if (otherCode >= 0) {
      if (caret_ > Count()) caret_ = Count();
      if (std::find(installedFonts_.begin(), installedFonts_.end(), other) == installedFonts_.end())
        installedFonts_.push_back(other);
      if (InsertInFont(other, otherCode, unicode) != 0) {
        problem_ = kvoErrorMessage() ? kvoErrorMessage() : "edit failed";
        kvoClearError();
        return 0;
      }
      return 1;
    }
    // A ligature or other composed character: its parts, when the font has them all.
    if (const char* parts = getLigatureExpansion(static_cast<ichar>(unicode))) {
      std::string all(parts);
      bool whole = !all.empty();
      for (unsigned char p : all) whole = whole && codeFor(font, p, installed) >= 0;
      if (whole) {
        int typed = 0;
        for (unsigned char p : all) typed += TypeChar(p);
        return typed > 0 ? 1 : 0;
      }
    }
  }
  if (code < 0) {
    std::string shown;
    appendUtf8(&shown, unicode);
    char text[120];
    snprintf(text, sizeof text, "The font has no character U+%04X", unicode);
    problem_ = std::string(text) + " (\"" + shown + "\"): it cannot be typed in this text";
    return 0;
  }
  if (caret_ > Count()) caret_ = Count();
  int rc = Change(caret_, code, unicode, -1, "edit");
  if (rc) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "edit failed";
    kvoClearError();
    return 0;
  }
  return 1;
}

int TextEditor::OnKeyDown(int key) {
  if (!Ready()) return 0;
  const CodeString* cs = text_ ? text_->u.text.codes : nullptr;
  int32_t n = cs ? cs->count : 0;
  switch (key) {
    case kLeft: {
      int32_t prev = cs ? charBefore(cs, caret_) : -1;
      caret_ = prev >= 0 ? prev : 0;
      return 1;
    }
    case kRight: {
      int32_t at = cs ? charAtOrAfter(cs, caret_) : -1;
      caret_ = at >= 0 ? at + 1 : n;
      return 1;
    }
    case kHome: caret_ = 0; return 1;
    case kEnd: caret_ = n; return 1;
    case kEscape: EndEditing(); return 1;
    case kBackspace:
    case kDelete: {
      if (!cs) return 1;
      int32_t at = key == kBackspace ? charBefore(cs, caret_) : charAtOrAfter(cs, caret_);
      if (at < 0) return 1;
      int rc = Change(-1, -1, 0, at, "delete");
      if (rc) {
        problem_ = kvoErrorMessage() ? kvoErrorMessage() : "delete failed";
        kvoClearError();
        return 1;
      }
      caret_ = at;
      return 1;
    }
    default: return 0;
  }
}

bool TextEditor::GetCaret(KVOPoint* bottom, KVOPoint* top) const {
  IPVis* source = text_ ? text_ : pending_;
  if (pageIndex_ < 0 || !source) return false;
  const IPText& t = source->u.text;
  const IPMatrix& m = t.matrix;
  KVOPoint at{m.e, m.f};
  const CodeString* cs = text_ ? t.codes : nullptr;
  if (cs && cs->count) {
    int32_t next = charAtOrAfter(cs, caret_);
    int32_t prev = charBefore(cs, caret_);
    if (next >= 0) at = KVOPoint{cs->chars[next].startX, cs->chars[next].startY};
    else if (prev >= 0) at = KVOPoint{cs->chars[prev].endX, cs->chars[prev].endY};
  }
  // Across the line from below the baseline to the top of the letters.
  *bottom = KVOPoint{at.x - 0.25f * m.c, at.y - 0.25f * m.d};
  *top = KVOPoint{at.x + 0.85f * m.c, at.y + 0.85f * m.d};
  return true;
}

bool TextEditor::GetTextBox(KVORect* box) const {
  if (pageIndex_ < 0 || !text_) return false;
  *box = ipRectNormalised(text_->bbox);
  return true;
}

std::string TextEditor::GetTextUtf8() const {
  std::string out;
  if (!text_ || !doc_) return out;
  CodeString* u = ipTextGetUnicode(doc_, text_, nullptr);
  if (!u) {
    kvoClearError();
    return out;
  }
  for (int32_t i = 0; i < u->count; i++) appendUtf8(&out, u->chars[i].unicode);
  free(u);
  return out;
}
