// The text modes' in-place editor (see TextEditor.h).
#include "windows/source/tavi/TextEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/iptldecorate.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipguides.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipstdfont.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/ipundo.h"
#include "ipd/iptldelete.h"
#include "ipd/iptllink.h"
#include "ipd/iptlchain.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlspacing.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "windows/source/utils/RtfReader.h"
#include "platform/ui/clipboard.h"
#include "ipd/iptlrich.h"
#include "ipd/iptlcopy.h"
#include "global/kvoBuffer.h"
#include "global/ezxml.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TaviSelectRect.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TextToolBar.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlbackground.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgeometry.h"

namespace {

// Marker records share the code array with the characters and count in every caret index, but the
// loops here neither read nor move their positions. Code that walks CodeChar records has to skip
// them, or it would take a record without a place on the line for a glyph.
bool isMarker(const CodeChar& c) { return ipCodeIsLetterSpacingMarker(c); }

// The page-space vector of a distance along the text's line (text space of its matrix).
KVOPoint along(const IPMatrix& m, float u) { return KVOPoint{m.a * u, m.b * u}; }

KVOPoint add(KVOPoint a, KVOPoint b) { return KVOPoint{a.x + b.x, a.y + b.y}; }

// Turns a glyph width into text space. A font without a usable matrix falls back to 0.001, the
// usual thousandth of an em, so a width of 500 becomes 0.5; the null check lets callers pass a
// text without a font.
float fontUnit(const IPFont* font) { return font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f; }

// The advance after a character besides its width: character spacing, word spacing for a
// space, in the text space of the matrix.
float spacingAfter(const IPText& t, int32_t code) {
  // The spacing is divided by the size because the text matrix already holds the size, and along()
  // multiplies it in again. Spacing 2 at size 10 gives 0.2 here, and 0.2 along a matrix with a =
  // 10 is 2 page units. A size of 0 counts as 1 to avoid dividing by zero.
  float size = t.setSize != 0 ? t.setSize : 1;
  // Word spacing goes by the font's code 32, not by the Unicode space: a font that shows its space
  // under another code gets character spacing alone.
  return (t.charSpacing + (code == 32 ? t.wordSpacing : 0)) / size;
}

// The width in text space, without the spacing after it. A width of 500 at 0.001 gives 0.5, which
// along() turns into 6 page units on an upright matrix of size 12. Change adds spacingAfter
// separately, because the character's own end lies before the spacing.
float advanceOf(const IPText& t, int32_t code) {
  return fontUnit(t.font) * ipFontGetCharWidth(t.font, code, nullptr);
}

// Decides which objects the single-text editor may open, for HitTest and OnButtonDown alike, so
// the cursor shown and the press that follows agree. Null is a valid argument and means that no
// text was hit.
bool editable(IPPage* page, IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT || v->locked || ipVisIsHidden(page, v)) return false;
  const IPText& t = v->u.text;
  // The editing below computes advances from plain glyph widths along the matrix's first axis.
  // Vertical fonts and Type 3 fonts do not fit that, and a continuation is not a line of its own,
  // so they are refused here instead of in each edit.
  if (!t.font || !t.codes || t.continuation || t.font->vertical || t.font->kind == IP_FONT_TYPE3) return false;
  if (ipVisGetEnclosingForm(v)) return false;  // form content is written as its own stream
  // A determinant of 0 means the matrix flattens the text to a line or a point, so there is no
  // usable direction to place a caret. The finite test is needed as well, because a NaN compares
  // unequal to 0 and would pass the first half.
  float det = t.matrix.a * t.matrix.d - t.matrix.b * t.matrix.c;
  return det != 0 && std::isfinite(det);
}

// The caret index (before that record) nearest to the point along the text's line.
int caretAt(const IPVis* text, const KVOPoint& p) {
  // Walks the characters in record order and returns the first whose middle lies beyond the point,
  // measured along the baseline. With characters at 0 to 10 and 10 to 20 and a press at 12, the
  // middle 5 is passed and 15 is not, so the caret index is 1. A press behind the last middle
  // gives the record count.
  const IPText& t = text->u.text;
  float dx = t.matrix.a, dy = t.matrix.b;
  for (int32_t i = 0; i < t.codes->count; i++) {
    const CodeChar& c = t.codes->chars[i];
    if (isMarker(c)) continue;
    float mx = (c.startX + c.endX) / 2, my = (c.startY + c.endY) / 2;
    // The sign of the dot product with the baseline direction (a, b) tells whether the point lies
    // before the middle. Only the sign matters, so the direction needs no normalising, and turned
    // or slanted lines work like upright ones.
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

// The record at i itself is not looked at, so charBefore(cs, cs->count) gives the last character
// of the text and charBefore(cs, 0) gives -1. Together with charAtOrAfter it splits the records at
// a caret index without overlap.
int32_t charBefore(const CodeString* cs, int32_t i) {
  for (i--; i >= 0; i--)
    if (!isMarker(cs->chars[i])) return i;
  return -1;
}

// Writes the lead byte and then groups of six bits. U+00E9 takes the two-byte form: 0xC0 | 3 and
// 0x80 | 0x29, which is C3 A9. The three-byte form reaches up to U+FFFF.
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
  // Finds the outermost characters of the whole text and of the kept range first; their distances
  // say how far the quad's two ends must move. The source is not written to, so a caller can drop
  // the piece and still have the old text whole.
  const CodeString* old = src->u.text.codes;
  int32_t first = old ? charAtOrAfter(old, 0) : -1, last = old ? charBefore(old, old->count) : -1;
  int32_t keptFirst = old ? charAtOrAfter(old, from) : -1, keptLast = old ? charBefore(old, to) : -1;
  // A range that holds nothing but markers has no place on the line: keptFirst then lies behind
  // keptLast or is missing. The answer is null, as it is when memory runs out, so callers have to
  // test the result.
  if (first < 0 || keptFirst < 0 || keptLast < keptFirst) return nullptr;
  IPVis* copy = ipVisCopy(page, nullptr, src, 0, 0);
  CodeString* codes = copy ? codeStringCreate(to - from, page->objectArena) : nullptr;
  if (!codes) return nullptr;
  // Markers inside the range are copied along with the characters, so the kept records keep their
  // order and their relative indexes.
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
  // The start edge moves by the distance from the old first to the kept first character plus the
  // shift, the end edge likewise at the other end. For three characters at 0, 10 and 20, each 10
  // wide, keeping the last two with a shift of 5 moves the start by 15 and the end by 5: the quad
  // goes from 0..30 to 15..35.
  KVOPoint left{kf.startX - f.startX + shift.x, kf.startY - f.startY + shift.y};
  KVOPoint right{kl.endX - l.endX + shift.x, kl.endY - l.endY + shift.y};
  // When the first character is dropped, the matrix origin is set to where the kept one starts.
  // Otherwise the origin is merely shifted, which preserves any distance it had from the first
  // character's start.
  if (keptFirst != first) {
    copy->u.text.matrix.e = kf.startX + shift.x;
    copy->u.text.matrix.f = kf.startY + shift.y;
  } else {
    copy->u.text.matrix.e += shift.x;
    copy->u.text.matrix.f += shift.y;
  }
  // Points 0 and 1 are the quad's start edge and 2 and 3 its end edge. The bounding box is derived
  // from them, so it must be recomputed after they have moved.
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
  // The mapping is asked for 16-bit values alone; anything above U+FFFF is answered with -1 at
  // once.
  int32_t code = unicode <= 0xFFFF ? ipFontMapCharToGlyph(font, unicode, 0) : -1;
  if (code >= 0 && installed && !ipFontMapsUnicode(font, unicode)) code = -1;
  // A failed lookup is an ordinary answer here, not an error. The engine's error state has to be
  // cleared, because later steps read kvoErrorCode and would report this lookup as their own
  // failure.
  kvoClearError();
  return code;
}

// True when the code stands for exactly this one UTF-16 unit. A ligature code that maps to the two
// units "fi" is not taken for "f", since typing it would show an extra letter.
bool mapsTo(IPDoc* doc, IPFont* font, int32_t code, uint32_t unicode) {
  char16_t units[4];
  int n = ipFontGetUnicode(doc, font, static_cast<uint32_t>(code), units, 4);
  return n == 1 && units[0] == unicode;
}

}  // namespace

TextEditor::TextEditor(IPDoc* doc) : doc_(doc) {}

// The open chain and the page use are given up first, while the document's lines can still be
// reached. The copied clip outlives editing sessions and changes of document, so it is freed here.
TextEditor::~TextEditor() {
  ReleaseResources();
  // The format bar keeps a pointer back to its editor. It is cleared only when it still points
  // here, because another editor may have attached itself to the same bar since.
  if (formatBar_ && formatBar_->editor == this) formatBar_->editor = nullptr;
  free(copiedClip_);
}

// The old document's chain and page are released before doc_ changes. The typing font was made in
// the old document and the remembered installed fonts were loaded for it, so both are forgotten;
// the warning about invisible text may come once more for the new document.
void TextEditor::SetDocument(IPDoc* doc) {
  if (doc == doc_) return;
  ReleaseResources();
  doc_ = doc;
  invisibleWarned_ = false;
  typingFont_ = nullptr;
  installedFonts_.clear();
}

// A name that is not one of the standard fonts is replaced by Times-Roman. The cached typing font
// is dropped when the resulting name differs, so GetTypingFont builds a new one on its next call;
// a change of size alone keeps it.
void TextEditor::SetTypingDefaults(const std::string& fontName, float size) {
  std::string name = !fontName.empty() && ipStdFontFindMetrics(fontName.c_str()) ? fontName : "Times-Roman";
  if (name != typingFontName_) typingFont_ = nullptr;
  typingFontName_ = name;
  typingSize_ = size;
}

bool TextEditor::TextAlive() const { return Alive(text_); }

// Counts the records of the opened text, markers included, to match caret indexes. A new text that
// is still pending counts 0, because it is not text_ yet.
int TextEditor::Count() const { return text_ && text_->u.text.codes ? text_->u.text.codes->count : 0; }

// Closes both kinds of editing: the text box chain behind caretLine_ and the single text object
// behind text_ or pending_. Callers use it before opening something else, so the state of one kind
// cannot leak into the other.
void TextEditor::EndEditing() {
  LeaveTextMode();
  EndEditingSingleText();
  overset_ = false;  // the next box is judged afresh
}

// text_, pending_ and tail_ point at objects of the held page, so they are cleared together with
// the page use. An index of -1 marks that nothing is open, which Ready and GetCaret test for.
void TextEditor::EndEditingSingleText() {
  if (page_held_) ipPageRelease(page_held_);
  page_held_ = nullptr;
  pageIndex_ = -1;
  text_ = nullptr;
  pending_ = nullptr;
  tail_ = nullptr;
  caret_ = 0;
}

// Answers 1 when OnButtonDown would open a text at the point. The page use taken for the question
// is released on the way out, and a page that cannot be loaded counts as no hit, with its error
// cleared.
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

// An editable text under the point is opened. Where there is no text at all, the typewriter starts
// a new one; a text that is hit but not editable leads to neither. The result is 1 when the press
// was taken.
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

// EndEditing must come first, since it resets the fields set below. It may release the last use
// the editor held on this very page, which is fine as the caller still holds one of its own during
// the call.
bool TextEditor::OpenText(IPPage* page, int pageIndex, IPVis* text, const KVOPoint& point) {
  EndEditing();
  ipPageAddUse(page);
  page_held_ = page;
  pageIndex_ = pageIndex;
  text_ = text;
  caret_ = caretAt(text, point);
  // The size is remembered after the text is closed, so that DefaultFontSize can give the next new
  // text the size of the one edited last.
  lastSize_ = text->u.text.fontSize;
  return true;
}

// Builds the font once and keeps it until the document or the font name changes. Null means no
// font could be made, and callers have to refuse the new text in that case.
IPFont* TextEditor::GetTypingFont() {
  if (typingFont_ || !doc_) return typingFont_;
  // A standard font with the Latin text encoding: no program to embed, known metrics.
  IPDict* dict = ipDocNewDictObj(doc_);
  // The putName calls return nonzero on failure, so the chain of ORs stops at the first entry that
  // cannot be stored and no half-filled dictionary is turned into a font.
  if (!dict || ipdm::putName(dict, "Type", "Font") || ipdm::putName(dict, "Subtype", "Type1") ||
      ipdm::putName(dict, "BaseFont", typingFontName_.c_str()) ||
      ipdm::putName(dict, "Encoding", "WinAnsiEncoding"))
    return nullptr;
  typingFont_ = ipFontFromDict(doc_, dict, nullptr);
  return typingFont_;
}

// The chosen size wins when it lies above 0 and not above 100; then the size of the text edited
// last, if larger than 6; then 8. A chosen size of 120 after editing text of 11 therefore gives
// 11, and after text of 5 it gives 8.
float TextEditor::DefaultFontSize() const {
  if (typingSize_ > 0 && typingSize_ <= 100) return typingSize_;
  return lastSize_ > 6 ? lastSize_ : 8;
}

// Prepares an empty text object at the point but does not link it into the page. It stays in
// pending_ until Change gets the first character, so a click that is followed by no typing leaves
// neither an object on the page nor an undo step.
bool TextEditor::StartNewText(IPPage* page, int pageIndex, const KVOPoint& point) {
  EndEditing();
  IPFont* font = GetTypingFont();
  if (!font) {
    problem_ = "No font available for new text box";
    kvoClearError();
    return false;
  }
  IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  // Room for one record is enough: Change fills it with the first character, and each later
  // insertion builds a new, larger array.
  CodeString* codes = v ? codeStringCreate(1, page->objectArena) : nullptr;
  if (!codes) {
    kvoClearError();
    return false;
  }
  float size = DefaultFontSize();
  IPText& t = v->u.text;
  t.codes = codes;
  t.font = font;
  t.setSize = t.fontSize = t.nominalSize = size;
  t.horizScaling = 100;
  // Upright on the screen: the line runs along the page's displayed horizontal.
  double angle = ipPageGetRotation(page) * M_PI / 2;
  // The page rotation counts quarter turns. With one turn the cosine is 0 and the sine 1, so size
  // 10 gives the matrix 0, 10, -10, 0: the line climbs the page's own y axis and looks horizontal
  // once the page is shown turned.
  float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
  t.matrix = IPMatrix{size * c, size * s, -size * s, size * c, point.x, point.y};
  v->textRender = 0;
  // Black is the starting colour for fill and stroke; a fill set in the drawing state then
  // replaces the black one. The order matters, as the second assignment is conditional.
  ipColourFromRGB24(&v->fill, 0);
  ipColourFromRGB24(&v->stroke, 0);
  if (drawingState_ && drawingState_->fill.kind) v->fill = drawingState_->fill;
  v->lineWidth = 1;
  v->fontSize = size;
  // A page use of the editor's own, since OnButtonDown gives its use back right after this call.
  // EndEditingSingleText releases it.
  ipPageAddUse(page);
  page_held_ = page;
  pageIndex_ = pageIndex;
  pending_ = v;
  caret_ = 0;
  return true;
}

// Carries out one insertion (code 0 or above, at insertAt) or one deletion (negative code, record
// removeAt) on the opened or pending text. An existing text is not altered in place: a changed
// copy takes its position and the old object is recorded as deleted, all in one undo step. The
// result is 0 or an engine error, and an error leaves the page as it was.
int TextEditor::Change(int insertAt, int32_t code, uint32_t unicode, int removeAt, const char* label) {
  IPPage* page = page_held_;
  IPSelect* select = ipDocGetSelect(doc_);
  IPVis* source = text_ ? text_ : pending_;
  if (!page || !select || !source) return KVO_ERR_MISSING_ARGS;
  const CodeString* old = source->u.text.codes;
  int32_t n = old ? old->count : 0;
  // A pending text goes onto the page with its first character. There is no older object to
  // replace, so the step records one addition and, if a tail follows, the tail's move.
  if (code >= 0 && n == 0 && !text_) {
    // The first character of a new text: placed from its matrix.
    source->u.text.codes->chars[0] = CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
    source->u.text.codes->count = 1;
    IPMatrix start = source->u.text.matrix;
    // Fills in the record's start and end from the matrix and the font width; until then the
    // record holds zeros. The advance below is read from the result.
    ipTextPositionChars(source, &start);
    const CodeChar& made = source->u.text.codes->chars[0];
    // The text that follows has to make room for the glyph and for the spacing after it, hence the
    // sum. The character's own end does not include that spacing.
    KVOPoint advance = add(KVOPoint{made.endX - made.startX, made.endY - made.startY},
                           along(source->u.text.matrix, spacingAfter(source->u.text, code)));
    if (int rc = ipSelectUndoBegin(select, label)) return rc;
    IPVis* last = nullptr;
    // The new text is linked behind the last object of the page's list, so it is painted after,
    // and thus over, the objects already there.
    for (IPVis* v = page->first; v; v = v->next) last = v;
    ipVisInsertAfter(page, last, source);
    int rc = ipSelectUndoSaveAdd(select, source, pageIndex_, label);
    IPVis* movedTail = nullptr;
    if (!rc) rc = MoveTail(advance, label, &movedTail);
    ipSelectUndoEnd(select);
    // Takes everything off the page again. The record count goes back to 0 so that the object is
    // an empty pending text once more and the next character can try the same branch again.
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
  // The tail is a separate object on the same line, made when InsertInFont split a text. It has to
  // follow the change in width, so its shift is worked out here, before the records are rebuilt.
  KVOPoint tailShift{0, 0};  // what the text after this one moves by
  if (code < 0) {
    const CodeChar& gone = old->chars[removeAt];
    int32_t next = charAtOrAfter(old, removeAt + 1);
    // With a next character the gap is measured from start to start, so that spacing and kerning
    // between the two go too: a character at 10 followed by one at 17 moves the rest by -7.
    // Without one, the width and the spacing after it are taken back by calculation.
    if (next >= 0) tailShift = KVOPoint{gone.startX - old->chars[next].startX, gone.startY - old->chars[next].startY};
    else tailShift = add(KVOPoint{gone.startX - gone.endX, gone.startY - gone.endY}, along(m, -spacingAfter(t, gone.code)));
  }
  // No copy is made when the single remaining record is deleted. A null copy then tells the code
  // below that the object goes away entirely.
  if (code >= 0 || n > 1) {
    copy = ipVisCopy(page, nullptr, source, 0, 0);
    // Room for n + 1 records covers an insertion, and a deletion needs less. The source keeps its
    // own array, which the undo step and the way back after a failure rely on.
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
      // The records before the caret keep their index and place, the new record is put at
      // insertAt, and the old ones from there on move up by one. Markers travel with their
      // neighbours.
      memcpy(codes->chars, old->chars, sizeof(CodeChar) * static_cast<size_t>(insertAt));
      codes->chars[insertAt] =
          CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), origin.x, origin.y, end.x, end.y, 0};
      memcpy(codes->chars + insertAt + 1, old->chars + insertAt, sizeof(CodeChar) * static_cast<size_t>(n - insertAt));
      codes->count = n + 1;
      // The rest moves by the width and the spacing. With a width of 6 and a spacing of 1, a
      // character inserted at 20 reaches to 26 and the next one starts at 27.
      shift = along(m, width + spacingAfter(t, code));
      tailShift = shift;
      from = insertAt + 1;
    } else {
      const CodeChar& gone = old->chars[removeAt];
      int32_t next = charAtOrAfter(old, removeAt + 1);
      // The characters after the gap close up start to start. When the last character goes, the
      // shift is its width alone, because it serves to pull in the quad's end, which lies at that
      // character's end and not behind its spacing.
      if (next >= 0) shift = KVOPoint{gone.startX - old->chars[next].startX, gone.startY - old->chars[next].startY};
      else shift = KVOPoint{gone.startX - gone.endX, gone.startY - gone.endY};
      memcpy(codes->chars, old->chars, sizeof(CodeChar) * static_cast<size_t>(removeAt));
      memcpy(codes->chars + removeAt, old->chars + removeAt + 1, sizeof(CodeChar) * static_cast<size_t>(n - removeAt - 1));
      codes->count = n - 1;
      from = removeAt;
    }
    // Only records from this index on are moved. The new character is excluded (from is insertAt +
    // 1), since it was given its final place above.
    for (int32_t i = from; i < codes->count; i++) {
      CodeChar& c = codes->chars[i];
      if (isMarker(c)) continue;
      c.startX += shift.x;
      c.startY += shift.y;
      c.endX += shift.x;
      c.endY += shift.y;
    }
    copy->u.text.codes = codes;
    // This is the case of deleting record 0. An insertion at the start does not come here, because
    // from is then 1, and the new character begins exactly where the old first one did, so the
    // origin stays right.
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
    // The start edge stays and the end edge follows the last character, which makes the quad wider
    // by the advance on an insertion and narrower on a deletion.
    copy->quad.p[2] = add(copy->quad.p[2], shift);
    copy->quad.p[3] = add(copy->quad.p[3], shift);
    kvoQuadBBox(&copy->bbox, &copy->quad);
  }
  // The steps that may fail for lack of memory are done by now, so such a failure returns without
  // having opened an undo step or touched the page.
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  int rc = 0;
  if (copy) {
    // The copy goes directly behind the source, which gives it the same place in the painting
    // order once the source is unlinked.
    ipVisInsertAfter(page, source, copy);
    rc = ipSelectUndoSaveAdd(select, copy, pageIndex_, label);
  }
  // The deletion is recorded while the source is still linked, and the unlinking waits until the
  // tail has been dealt with. Until then a failure is undone by taking out the new objects alone.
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
  // From here on nothing can fail any more: the old text leaves the page and the moved tail
  // replaces the old one.
  ipVisUnlink(page, source);
  if (movedTail) SwapTail(movedTail);
  ipSelectUndoEnd(select);
  ipPageSetModified(page);
  ipDocSetModified(doc_);
  if (copy) {
    text_ = copy;
    // After an insertion the caret stands behind the new record; after a deletion it stands where
    // the removed record was, which is the right place for both Backspace and Delete.
    caret_ = code >= 0 ? insertAt + 1 : removeAt;
  } else {
    // The last character went with its object: a new text may be typed in its place.
    IPVis* again = ipVisCopy(page, nullptr, source, 0, 0);
    CodeString* none = again ? codeStringCreate(1, page->objectArena) : nullptr;
    // The empty copy keeps font, size, colours and position and becomes the pending text. With
    // text_ null, the next character takes the branch for a first character and puts the text back
    // on the page.
    if (none) {
      again->u.text.codes = none;
      pending_ = again;
    }
    text_ = nullptr;
    // Without memory for an empty text there is nothing left to type into, so editing ends. The
    // deletion itself was done, and the result stays 0.
    if (!none) {
      kvoClearError();
      EndEditing();
    }
  }
  return 0;
}

// Compares addresses while walking the page's objects and does not read through vis, because that
// object may have left the page through an undo or another tool.
bool TextEditor::Alive(const IPVis* vis) const {
  if (!vis || !page_held_) return false;
  for (IPVis* v = page_held_->first; v; v = ipVisNextInOrder(v))
    if (v == vis) return true;
  return false;
}

int TextEditor::MoveTail(KVOPoint shift, const char* label, IPVis** moved) {
  *moved = nullptr;
  // An undo may have taken the split-off rest from the page. It is then forgotten, and editing
  // goes on without a tail.
  if (tail_ && !Alive(tail_)) tail_ = nullptr;
  // Without a tail, or when nothing shifts, there is nothing to record. The caller sees success
  // with a null moved object and must not call SwapTail.
  if (!tail_ || (shift.x == 0 && shift.y == 0)) return 0;
  const CodeString* cs = tail_->u.text.codes;
  // Copies the whole tail with the shift applied. On return both the old tail and the copy are
  // linked: the caller either finishes with SwapTail or unlinks the copy when the step fails, so
  // that both outcomes are decided in one place.
  IPVis* copy = pieceCopy(page_held_, tail_, 0, cs ? cs->count : 0, shift);
  if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPSelect* select = ipDocGetSelect(doc_);
  ipVisInsertAfter(page_held_, tail_, copy);
  *moved = copy;
  int rc = ipSelectUndoSaveAdd(select, copy, pageIndex_, label);
  if (!rc) rc = ipSelectUndoSaveDelete(select, tail_, pageIndex_, label, 0);
  return rc;
}

// The second half of MoveTail, to be called after the whole step has been recorded. It takes the
// old tail off the page and makes the moved copy the one that later edits push along.
void TextEditor::SwapTail(IPVis* moved) {
  ipVisUnlink(page_held_, tail_);
  tail_ = moved;
}

// A text object has one font, so a character from another font needs an object of its own. The
// edited text is cut at the caret, the new object goes between the pieces, and everything is
// recorded as one undo step. Returns 0 or an engine error.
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
  // The caret may lie behind the last record after other changes, so it is limited before it
  // serves as a cutting point.
  int32_t at = caret_ < n ? caret_ : n;
  int32_t next = old ? charAtOrAfter(old, at) : -1, prev = old ? charBefore(old, at) : -1;
  KVOPoint origin{t.matrix.e, t.matrix.f};
  // The pen position follows the same rule as in Change: the start of the character at the caret,
  // else the end of the last one plus its spacing, else the matrix origin of a text without
  // characters.
  if (next >= 0) origin = KVOPoint{old->chars[next].startX, old->chars[next].startY};
  else if (prev >= 0)
    origin = add(KVOPoint{old->chars[prev].endX, old->chars[prev].endY}, along(t.matrix, spacingAfter(t, old->chars[prev].code)));
  // The new text: the edited one's size, colours and line, in the other font.
  IPVis* made = ipVisCopy(page, nullptr, source, 0, 0);
  CodeString* codes = made ? codeStringCreate(1, page->objectArena) : nullptr;
  if (!codes) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  made->u.text.codes = codes;
  made->u.text.font = font;
  // The flag marks a text whose codes are the typed values themselves; TypeChar relies on it. The
  // new object's code comes from the other font's mapping, so the flag must not be carried over
  // with the copy.
  made->u.text.flags &= ~IP_TEXT_RAW_CODES;
  codes->chars[0] = CodeChar{static_cast<uint16_t>(unicode), static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
  codes->count = 1;
  made->u.text.matrix.e = origin.x;
  made->u.text.matrix.f = origin.y;
  IPMatrix start = made->u.text.matrix;
  // The engine places the single character from the new origin, and its measured width plus
  // spacing becomes the shift for what follows.
  ipTextPositionChars(made, &start);
  const CodeChar& c = codes->chars[0];
  // The glyph's width is that of the other font, while the spacing comes from the copied text
  // settings, so the letters after it keep the distance they would have in one text.
  KVOPoint shift = add(KVOPoint{c.endX - c.startX, c.endY - c.startY}, along(t.matrix, spacingAfter(made->u.text, code)));
  // The edited text splits at the caret: what stands before stays, what follows moves on.
  IPVis* before = next >= 0 && prev >= 0 ? pieceCopy(page, source, 0, at, KVOPoint{0, 0}) : nullptr;
  IPVis* after = next >= 0 ? pieceCopy(page, source, at, n, shift) : nullptr;
  // Both pieces are made before the undo step opens. A piece that was needed but is missing ends
  // the call with the page untouched.
  if ((next >= 0 && prev >= 0 && !before) || (next >= 0 && !after)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipSelectUndoBegin(select, "edit")) return rc;
  IPVis* movedTail = nullptr;
  int rc = 0;
  // The objects are linked one behind the other, starting after the source, so they are painted in
  // reading order: for "AB|CD" that is AB, the new character, CD. At either end of the text there
  // is no cut, and the missing piece is passed over.
  IPVis* place = source;
  for (IPVis* v : {before, made, after}) {
    if (!v || rc) continue;
    ipVisInsertAfter(page, place, v);
    place = v;
    rc = ipSelectUndoSaveAdd(select, v, pageIndex_, "edit");
  }
  // The source is replaced only where characters follow the caret. At the end of the text it stays
  // as it is, and the new object simply stands behind it.
  if (!rc && next >= 0) rc = ipSelectUndoSaveDelete(select, source, pageIndex_, "edit", 0);
  if (!rc) rc = MoveTail(shift, "edit", &movedTail);
  if (rc) {
    // The step may have stopped before some pieces were linked. Asking Alive first keeps objects
    // that are not in the page's list from being unlinked.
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
  // Typing goes on in the new object, behind its one character. The next character of the same
  // font then goes through Change without another split.
  text_ = made;
  caret_ = 1;
  ipPageSetModified(page);
  ipDocSetModified(doc_);
  return 0;
}

// Called before a key or a character works on the single text. It clears the last problem text and
// makes sure the object is still on the page; a pending text is not checked, as it is not linked
// anywhere yet.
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

// Types one character into the box chain if one is open, else into the single text. For the latter
// the code is looked for in this order: codes the text already uses, the font's own mapping, an
// installed font like it, and the parts of a ligature. It returns 1 when something was typed, else
// 0 with the reason in problem_.
int TextEditor::TypeChar(uint32_t unicode) {
  if (caretLine_) return insertChar(unicode);
  if (!Ready()) return 0;
  IPVis* source = text_ ? text_ : pending_;
  if (!source) return 0;
  // A code the edited text already shows for the character is kept; else the font's own.
  IPFont* font = source->u.text.font;
  int32_t code = -1;
  if (text_ && text_->u.text.codes && unicode && unicode <= 0xFFFF && !ipFontIsUnicodeFont(font)) {
    // In a text of raw codes the value is itself the font's code, so no lookup is needed, and the
    // loop below is skipped because code is no longer negative.
    if (text_->u.text.flags & IP_TEXT_RAW_CODES) code = static_cast<int32_t>(unicode);
    const CodeString* cs = text_->u.text.codes;
    // Prefers a code already seen in this text for the character. A font may hold one character
    // under several codes, and this one is known to occur here.
    for (int32_t i = 0; code < 0 && i < cs->count; i++)
      if (!isMarker(cs->chars[i]) && mapsTo(doc_, font, cs->chars[i].code, unicode)) code = cs->chars[i].code;
  }
  // Fonts loaded earlier as substitutes are remembered, because codeFor has to check them for a
  // real glyph: their mapping can return a code even where the glyph is missing.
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
        // The parts were found in the font beforehand, so the calls below end in Change and do not
        // come back to this branch. Each part is inserted as a character of its own.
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
  // The caret is limited to the record count, since an undo or another change may have shortened
  // the text since the last key.
  if (caret_ > Count()) caret_ = Count();
  int rc = Change(caret_, code, unicode, -1, "edit");
  if (rc) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "edit failed";
    kvoClearError();
    return 0;
  }
  return 1;
}

// Keys for the chain go to ChainKey, and a key taken there also scrolls to the caret and refreshes
// the format bar. For the single text, 1 means that the key was meant for the editor, even if a
// deletion failed and left its reason in problem_.
int TextEditor::OnKeyDown(int key) {
  if (caretLine_) {
    int taken = ChainKey(key);
    if (taken) {
      ScrollCaretIntoView();
      UpdateStyleUI();
    }
    return taken;
  }
  if (!Ready()) return 0;
  const CodeString* cs = text_ ? text_->u.text.codes : nullptr;
  int32_t n = cs ? cs->count : 0;
  switch (key) {
    case kLeft: {
      // Moves to the character before the caret and passes over markers, so one key press moves by
      // one visible character. Without any character before, the caret goes to 0.
      int32_t prev = cs ? charBefore(cs, caret_) : -1;
      caret_ = prev >= 0 ? prev : 0;
      return 1;
    }
    case kRight: {
      // The caret goes behind the next character, not to the next record. Markers between the two
      // are passed in the same step.
      int32_t at = cs ? charAtOrAfter(cs, caret_) : -1;
      caret_ = at >= 0 ? at + 1 : n;
      return 1;
    }
    case kHome: caret_ = 0; return 1;
    case kEnd: caret_ = n; return 1;
    case kEscape: EndEditing(); return 1;
    case kBackspace:
    case kDelete: {
      // A pending text has no characters yet: the key is taken, but nothing happens. The same
      // holds for Backspace at the start and Delete at the end.
      if (!cs) return 1;
      int32_t at = key == kBackspace ? charBefore(cs, caret_) : charAtOrAfter(cs, caret_);
      if (at < 0) return 1;
      // Both keys end in the same deletion of one record and differ only in the side of the caret
      // where it is looked for.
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
  if (caretLine_) return ChainCaret(bottom, top);
  IPVis* source = text_ ? text_ : pending_;
  if (pageIndex_ < 0 || !source) return false;
  const IPText& t = source->u.text;
  // The matrix's second axis (c, d) points from the baseline up the letters and has the length of
  // the size. On an upright line of size 12 with its baseline at y = 100, the caret runs from 97
  // to 110.2.
  const IPMatrix& m = t.matrix;
  KVOPoint at{m.e, m.f};
  // For a pending text the records are ignored and the matrix origin serves, as there is no
  // character to measure from.
  const CodeString* cs = text_ ? t.codes : nullptr;
  if (cs && cs->count) {
    int32_t next = charAtOrAfter(cs, caret_);
    int32_t prev = charBefore(cs, caret_);
    // The start of the character at the caret is preferred, since it includes the spacing before
    // it. At the end of the text the last character's end is used.
    if (next >= 0) at = KVOPoint{cs->chars[next].startX, cs->chars[next].startY};
    else if (prev >= 0) at = KVOPoint{cs->chars[prev].endX, cs->chars[prev].endY};
  }
  // Across the line from below the baseline to the top of the letters.
  *bottom = KVOPoint{at.x - 0.25f * m.c, at.y - 0.25f * m.d};
  *top = KVOPoint{at.x + 0.85f * m.c, at.y + 0.85f * m.d};
  return true;
}

// Gives the box of the caret line's text box, or the bounds of the opened single text. A pending
// text has no extent yet, so the answer is false and box is not written.
bool TextEditor::GetTextBox(KVORect* box) const {
  if (caretLine_) {
    if (!caretLine_->gal) return false;
    ipTLGalleyGetBBox(caretLine_->gal, box);
    *box = ipRectNormalised(*box);
    return true;
  }
  if (pageIndex_ < 0 || !text_) return false;
  *box = ipRectNormalised(text_->bbox);
  return true;
}

std::string TextEditor::GetTextUtf8() const {
  std::string out;
  if (caretLine_) {
    // The caret line's characters; markers (paragraph, line break, tab) left out, the
    // layout's word spaces as spaces.
    for (int32_t i = 0; i < caretLine_->count; i++) {
      uint32_t u = ipTLGetUnicode(caretLine_, i);
      // The word space counts among the layout's markers, so it has to be tested before the marker
      // check or the words would run together.
      if (u == IP_TL_SPACE_MARK) u = ' ';
      else if (ipTLIsMarkerAt(caretLine_, i)) continue;
      appendUtf8(&out, u);
    }
    return out;
  }
  if (!text_ || !doc_) return out;
  // The engine returns a newly allocated string, which is freed here after its characters have
  // been encoded.
  CodeString* u = ipTextGetUnicode(doc_, text_, nullptr);
  if (!u) {
    kvoClearError();
    return out;
  }
  for (int32_t i = 0; i < u->count; i++) appendUtf8(&out, u->chars[i].unicode);
  free(u);
  return out;
}

// ---- text boxes ----

void TextEditor::SetRunwayDocument(KVODoc* doc) {
  // The page buffer holds a use of a page from the old document, so it is released before the new
  // document is stored.
  if (doc == kdoc_) return;
  ReleaseResources();
  kdoc_ = doc;
}

void TextEditor::ReleasePageBuffer() {
  // A page with changes stays loaded in its document (its galleys hold the edited text); one
  // without is let go.
  if (pageBuffer_) ipPageRelease(pageBuffer_);
  pageBuffer_ = nullptr;
}

// The order is required: leaving the text mode hides the invisibles and clears the selection on
// lines of the buffered page, so the page must still be held at that point.
void TextEditor::ReleaseResources() {
  LeaveTextMode();
  ReleasePageBuffer();
}

// Makes the page's text into editable boxes on the first call and returns the engine page with a
// use added. The caller has to release that use or hand it over to pageBuffer_. Null means
// failure, with a reason in problem_ when the page itself was found.
IPPage* TextEditor::EditablePage(int page) {
  // The page's text made editable once; the engine page keeps the galleys (the document
  // engine's page record is only needed while they are made).
  KVOPage* kp = kdoc_ ? kvoDocGetPage(kdoc_, page) : nullptr;
  if (!kp) {
    kvoClearError();
    return nullptr;
  }
  int32_t made = 0;
  // A result of 0 is success. The use is added before the page record is freed, so that the engine
  // page stays loaded when the record that led to it goes away.
  IPPage* ip = kvoEditBegin(kp, &made) == 0 ? kp->ippage : nullptr;
  // New boxes come with their paragraphs from the page lines and a first layout.
  if (ip) ipPageAddUse(ip);
  kvoPageFree(kp);
  if (!ip) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the page's text cannot be edited";
    kvoClearError();
    return nullptr;
  }
  return ip;
}

// Turns a press into a caret index between 0 and the line's count. No character found counts as
// index 0, and on an empty line the quad is not looked at.
int TextEditor::CharIndexAt(tline* line, const KVOPoint& point) const {
  // The char nearest the point; the position behind it when the point lies past its middle
  // along the baseline.
  int32_t index = ipTLFindCharAtPoint(line, &point);
  if (index < 0) index = 0;
  if (index < line->count && line->chars[index]) {
    const KVOQuad& q = line->chars[index]->quad;
    float dx = q.p[3].x - q.p[0].x, dy = q.p[3].y - q.p[0].y;
    float length = dx * dx + dy * dy;
    // The fraction of the way from the character's start corner to its end corner at which the
    // point falls. For a character from 100 to 110 a press at 107 gives 0.7, so the caret goes
    // behind it. A character without width gives 0, which avoids a division by zero.
    float along = length > 0 ? ((point.x - q.p[0].x) * dx + (point.y - q.p[0].y) * dy) / length : 0;
    if (along > 0.5f) index++;
  }
  return index;
}

// Opens the chain under the point with the caret at the press and returns 1. If no box is there
// the answer is 0 and a chain already open stays open, so the caller decides whether to leave it.
int TextEditor::OpenChainAt(int page, const KVOPoint& point) {
  problem_.clear();
  if (!kdoc_) return 0;
  IPPage* ip = EditablePage(page);
  if (!ip) return 0;
  tline* line = nullptr;
  // The typewriter edits only its own boxes.
  for (galley* g = ipTLPageGetGalleys(ip); g && !line; g = g->next)
    if (g->first && !ipTLGalleyIsLocked(g) && (!typewriter_ || ipTLGalleyIsTextPlus(g)) &&
        ipTLGalleyAtPoint(g->first, ip, &point, 2.0f))
      line = ipTLFindLineAtPoint(g->first, ip, &point);
  if (!line) {
    kvoClearError();
    ipPageRelease(ip);
    return 0;
  }
  // Another chain closes; the page opened becomes the page buffer.
  if (caretLine_ && ipTLGetFirst(caretLine_) != ipTLGetFirst(line)) LeaveTextMode();
  // Chains are told apart by their first line. The page use from EditablePage either moves into
  // the buffer or is given back, so the buffer holds exactly one use.
  if (ip != pageBuffer_) {
    ReleasePageBuffer();
    pageBuffer_ = ip;
  } else {
    ipPageRelease(ip);  // the buffer holds its use already
  }
  EndEditingSingleText();
  // The char nearest the press; the caret goes behind it when the press lies past its middle
  // along the baseline.
  int32_t index = CharIndexAt(line, point);
  // The engine may move the position to another line that it counts as equivalent, which is why
  // both values are passed by address and stored afterwards.
  ipTLValidatePos(&line, &index);
  ClearSelection();
  caretLine_ = line;
  caretIndex_ = index;
  pageIndex_ = page;
  // A new position starts without a typing run; the characters typed next will record their own
  // start.
  typingRunPending_ = 0;
  BeginEditing();
  ShowCaret();
  return 1;
}

// Opens a chain by one of its lines, with caret and anchor at the chain's very start. The line
// exists already, so its page needs no preparation, but it needs a use for the buffer. In
// typewriter mode nothing is opened.
int TextEditor::OpenChain(tline* line) {
  problem_.clear();
  tline* first = line ? ipTLGetFirst(line) : nullptr;
  IPPage* page = first ? ipTLGetPage(first) : nullptr;
  if (!page || typewriter_) return 0;
  if (caretLine_ && ipTLGetFirst(caretLine_) != first) LeaveTextMode();
  if (page != pageBuffer_) {
    ReleasePageBuffer();
    ipPageAddUse(page);
    pageBuffer_ = page;
  }
  EndEditingSingleText();
  ClearSelection();
  caretLine_ = first;
  caretIndex_ = 0;
  SetAnchorAtCaret();
  pageIndex_ = page->index;
  typingRunPending_ = 0;
  BeginEditing();
  ShowCaret();
  return 1;
}

// Cuts the chain into a box per paragraph and then separates the boxes, with the inner step of
// DisconnectTextBlocks inside this one. The separation also runs after a failed split, and the
// result tells only whether the split worked.
int TextEditor::SplitTextBlocks() {
  if (!caretLine_) return 0;
  if (UndoBegin("Split Text Blocks") != 0) {
    kvoClearError();
    return 0;
  }
  int rc = ipTLChainSplitParagraphs(caretLine_);
  if (rc) {
    problem_ = "Error splitting text blocks";
    kvoClearError();
    if (view_) view_->ShowMessage(problem_);
  }
  DisconnectTextBlocks();
  UndoEnd();
  FreeGalleyRects();
  ipTLShowInvisibles(caretLine_);
  if (view_) view_->MarkModified();
  return rc == 0 ? 1 : 0;
}

// The overlay is erased before the links change, because its frames were drawn from the present
// boxes and have to be removed in that same shape. An empty rectangle passed to Invalidate covers
// the page as a whole.
int TextEditor::DisconnectTextBlocks() {
  if (!caretLine_) return 0;
  ClearSelection();
  HideCaret();
  EraseOverlay(1);
  FreeGalleyRects();
  if (UndoBegin("Disconnect text blocks") != 0) {
    kvoClearError();
    return 0;
  }
  ipTLUnlinkGalleys(caretLine_);
  Edited();
  UndoEnd();
  if (view_) {
    view_->Invalidate(pageIndex_, KVORect{});
    view_->MarkModified();
  }
  return 1;
}

// Prepares the chain at caretLine_, which the caller must have set along with caretIndex_ and
// pageIndex_. It applies the wrapping preference, shows the invisibles, tidies the paragraph marks
// and enables the format bar. Returns 1, or 0 when no chain is open.
int TextEditor::BeginEditing() {
  editingStarted_ = 0;
  if (!caretLine_) return 0;
  editingStarted_ = 1;
  const CorvanPreferences* prefs = getCorvanPreferences();
  ipSetWrapSingleLineParas(prefs ? prefs->wordWrapSingleLine : 0);
  ipTLShowInvisibles(caretLine_);
  // The chain's paragraph marks tidied as one step of its own (an empty step is dropped). The
  // tidying is the editor's own, not an edit: a document as saved stays as saved.
  IPSelect* select = doc_ ? ipDocGetSelect(doc_) : nullptr;
  // The height of the undo stack before the tidying step. It is handed to ipSelectUndoKeepSaved
  // afterwards, so that this one step does not make a saved document count as changed.
  const int32_t height = select ? select->undoTop : 0;
  if (UndoBegin("Begin Editing") == 0) {
    ipTLNormalisePara(ipTLGetFirst(caretLine_));
    UndoEnd();
  }
  ipSelectUndoKeepSaved(select, height);
  // The box is judged afresh. One whose text overflows it already (as read, or laid out so
  // before) is told of now, not by the warning halfway through typing.
  overset_ = ipTLGetFitState(ipTLGetFirst(caretLine_), nullptr) == IP_TL_FIT_OVERSET;
  if (overset_) TellOversetBox();
  kvoClearError();
  EnableFormatBar();
  return editingStarted_;
}

// Closes the chain. The calls that still need caretLine_ come first, then the fields are cleared.
// The page buffer is kept, so opening another box on the same page does not load it anew;
// ReleaseResources lets go of both.
void TextEditor::LeaveTextMode() {
  if (!caretLine_) return;
  HideCaret();
  ClearSelection();
  ipTLHideInvisibles(caretLine_);
  FreeGalleyRects();
  linkSource_ = nullptr;
  caretLine_ = nullptr;
  // An index of -1 means there is no caret position, and InsertText and CanTypeChar refuse to work
  // with it.
  caretIndex_ = -1;
  anchorLine_ = nullptr;
  anchorIndex_ = 0;
  runStartLine_ = nullptr;
  typingRunPending_ = 0;
  editingStarted_ = 0;
  pageIndex_ = -1;
  DisableFormatBar();
}

// Leaving the mode stops the moving frame. Entering it closes an open chain unless its box was
// made by the typewriter, in line with OpenChainAt, which opens no others in this mode.
void TextEditor::SetTypewriterMode(int on) {
  const bool typewriter = on != 0;
  if (typewriter == typewriter_) return;
  typewriter_ = typewriter;
  if (!typewriter_) KillAntsTimer();
  if (caretLine_) {
    RedrawChangedLines(caretLine_);
    if (typewriter_ && !(caretLine_->gal && ipTLGalleyIsTextPlus(caretLine_->gal))) LeaveTextMode();
  }
}

int TextEditor::GetTypewriterMode() const { return typewriter_ ? 1 : 0; }

// Takes the bar from the view and registers this editor with it. Without a view or a bar,
// formatBar_ stays null, and the other methods that use the bar test for that.
void TextEditor::AttachFormatBar() {
  formatBar_ = view_ ? view_->GetFormatBar() : nullptr;
  if (!formatBar_) return;
  formatBar_->AttachEditor(this, doc_);
  UpdateStyleUI();
}

void TextEditor::DisableFormatBar() {
  if (!formatBar_) return;
  formatBar_->Clear();
  formatBar_->enabled = 0;
}

// The bar is attached when it is first needed. Its state is refreshed here if the edit right (bit
// 8) is set.
void TextEditor::EnableFormatBar() {
  if (!formatBar_) AttachFormatBar();
  if (rights_ & 8) UpdateStyleUI();
}

// Called after changes of the caret, the selection or the format. Without an open chain the bar is
// emptied and disabled, so it cannot show the format of text that is no longer being edited.
void TextEditor::UpdateStyleUI() {
  if (!caretLine_) {
    DisableFormatBar();
    return;
  }
  if (!formatBar_) return;
  formatBar_->Update(selection_, caretLine_, caretIndex_);
  formatBar_->enabled = 1;
}

// Takes the position as given and drops any selection. ClearSelection also removes the anchor, so
// the new anchor has to be set after it.
void TextEditor::SetCaretAt(tline* line, int index) {
  if (!line) return;
  HideCaret();
  ClearSelection();
  caretLine_ = line;
  caretIndex_ = index;
  SetAnchorAtCaret();
  ShowCaret();
}

// Returns the previous setting so that a caller can restore it. Forbidding the caret hides it at
// once; allowing it does not show it again, that takes a call of ShowCaret.
int TextEditor::SetCaretAllowed(int allowed) {
  int old = caretAllowed_;
  caretAllowed_ = allowed;
  if (!allowed) caretShown_ = 0;
  return old;
}

void TextEditor::ShowCaret() {
  if (caretLine_ && caretAllowed_) caretShown_ = 1;
}

// Tells whether the caret was showing. The flag is state alone: ChainCaret reads it and gives no
// caret position while it is 0.
int TextEditor::HideCaret() {
  if (!caretShown_) return 0;
  caretShown_ = 0;
  return 1;
}

// Forgets the position without the rest of LeaveTextMode. The tick box code uses it to put the
// editor out of a box it has just changed.
void TextEditor::ClearCaret() {
  caretLine_ = nullptr;
  caretIndex_ = 0;
  anchorLine_ = nullptr;
  anchorIndex_ = 0;
}

void TextEditor::SetAnchorAtCaret() {
  anchorLine_ = caretLine_;
  anchorIndex_ = caretIndex_;
}

// Builds the selection between anchor and caret. It does nothing while a selection exists, so
// callers clear the highlight first, as MoveCaretTo does, and nothing when both positions are
// equal.
void TextEditor::HighlightFromAnchor() {
  if (!anchorLine_ || caretIndex_ == -1 || !caretLine_ || selection_) return;
  if (anchorLine_ == caretLine_ && anchorIndex_ == caretIndex_) return;
  // The engine's range includes both ends: the later position steps back one char.
  tline *startLine = anchorLine_, *endLine = caretLine_;
  int32_t startIndex = anchorIndex_, endIndex = caretIndex_;
  // Which end comes first along the chain: walk on from the anchor.
  bool caretAfter = false;
  {
    tline* l = anchorLine_;
    int32_t i = anchorIndex_;
    // Line pointers have no order of their own, so the chain is walked from the anchor to its end.
    // If the caret's position turns up, the caret lies behind; otherwise the two ends are
    // exchanged.
    while (ipTLNextPos(&l, &i))
      if (l == caretLine_ && i == caretIndex_) {
        caretAfter = true;
        break;
      }
  }
  if (!caretAfter) {
    std::swap(startLine, endLine);
    std::swap(startIndex, endIndex);
  }
  // Caret positions lie between characters, while the range names characters. Positions 2 and 5 on
  // one line therefore become characters 2 to 4.
  if (!ipTLPrevPos(&endLine, &endIndex)) return;
  IPTLSelection* made = ipTLSelectRange(endLine, endIndex, startLine, startIndex);
  if (!made) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    return;
  }
  // The engine's record is allocated, while the editor keeps a copy by value. Throughout,
  // selection_ is either null or points at selectionStore_, so it needs no freeing.
  selectionStore_ = *made;
  free(made);
  selection_ = &selectionStore_;
}

void TextEditor::ClearHighlight() { selection_ = nullptr; }

// Unlike ClearHighlight, this also drops the anchor. Extending with Shift needs the anchor to
// survive from one move to the next, so those paths use ClearHighlight alone.
void TextEditor::ClearSelection() {
  ClearHighlight();
  anchorLine_ = nullptr;
  selectionStore_.count = 0;
}

// Puts the anchor at the selection's start and the caret at its end, whichever way the user
// dragged. An end that cannot be found leaves the caret at the start, and without either nothing
// changes.
int TextEditor::SetCaretFromSelection(IPTLSelection* sel) {
  if (!sel) return caretIndex_;
  tline* start = nullptr;
  int32_t startIndex = 0;
  ipTLSelectGetStart(sel, &start, &startIndex);
  tline* end = nullptr;
  int32_t endIndex = 0;
  ipTLSelectGetEnd(sel, &end, &endIndex);
  if (start) {
    anchorLine_ = start;
    anchorIndex_ = startIndex;
  }
  if (end) {
    caretLine_ = end;
    caretIndex_ = endIndex;
  } else if (start) {
    caretLine_ = start;
    caretIndex_ = startIndex;
  }
  return caretIndex_;
}

// Returns the highlight's quads for one page; the engine's array is copied and freed. An empty
// list means there is no selection or that it has no part on this page.
std::vector<KVOQuad> TextEditor::SelectionQuads(int page) const {
  std::vector<KVOQuad> out;
  if (!selection_) return out;
  int32_t count = 0;
  KVOQuad* quads = ipTLSelectionGetQuads(selection_, page, &count);
  if (quads) out.assign(quads, quads + count);
  free(quads);
  kvoClearError();
  return out;
}

// Without a document or its selection record this answers 0, so the edit goes on without being
// recorded. UndoEnd makes the same test, so the two stay paired.
int TextEditor::UndoBegin(const char* label) {
  IPSelect* select = doc_ ? ipDocGetSelect(doc_) : nullptr;
  return select ? ipSelectUndoBegin(select, label) : 0;
}

void TextEditor::UndoEnd() {
  IPSelect* select = doc_ ? ipDocGetSelect(doc_) : nullptr;
  if (select && ipSelectUndoEnd(select) != 0) kvoClearError();  // an empty step is dropped
}

void TextEditor::Edited() {
  if (caretLine_ && caretLine_->page) ipPageSetModified(caretLine_->page);
}

namespace {
// The char a caret position is pinned to while the lines change: the one before it (after is
// set), else the one at it; null on an empty line.
IPVis* caretPin(const tline* line, int32_t index, bool* after) {
  *after = false;
  if (!line) return nullptr;
  // The character in front of the caret is preferred as the pin. After typing it is the newest
  // character, so when the line breaks anew the caret moves on to the next line together with it.
  int32_t at = std::min(index, line->count);
  if (at > 0) {
    *after = true;
    return line->chars[at - 1];
  }
  return line->count > 0 ? line->chars[0] : nullptr;
}
}  // namespace

namespace {
// A line drawn differently since its last repaint: its damage is more than its own box.
bool lineChanged(const tline* line) {
  // The comparison is bytewise over the two boxes: any difference between the damage and the full
  // box counts as a change.
  return line->changed || std::memcmp(&line->damage, &line->fullBox, sizeof line->damage) != 0;
}

int linePage(const tline* line) {
  IPPage* page = line ? ipTLGetPage(line) : nullptr;
  return page ? page->index : -1;
}

// The first box of the chain whose text overflows it (null when none does).
galley* oversetBoxOf(tline* first) {
  // The count limits the walk, so a chain whose links run in a circle ends the loop instead of
  // hanging the program. The same limit appears in the other walks along a chain.
  int32_t guard = 0;
  for (tline* l = first; l && guard < 1000000; l = ipTLGetNext(l), guard++)
    if (l->gal && (!l->prev || l->prev->gal != l->gal) && ipTLGalleyIsOverset(l->gal)) return l->gal;
  return nullptr;
}

// The centre of a box's overset mark, from its frame's corners in client pixels: on the right
// edge, a sixth of the height above the bottom.
KVOPoint oversetMarkCentre(const std::vector<KVOPoint>& corners) {
  // Client pixels grow downward, so the bottom is the largest y. A frame from 100 to 160 puts the
  // mark at 150. At least one corner has to be given.
  float right = corners[0].x, top = corners[0].y, bottom = top;
  for (const KVOPoint& c : corners) right = std::max(right, c.x), top = std::min(top, c.y), bottom = std::max(bottom, c.y);
  return KVOPoint{right, bottom - (bottom - top) / 6};
}
}  // namespace

// Lays the chain out again after a change, keeps the caret at its character, raises the overset
// notice when needed and repaints the affected areas. Edits call it inside their undo step. It
// returns the engine's result, or 0 when no chain is open or reflow is suppressed.
int TextEditor::ReflowText(int mode) {
  if (!caretLine_ || reflowSuppressed_) return 0;
  // The caret is pinned to a char, found again after the lines change.
  bool after = false;
  IPVis* pin = caretPin(caretLine_, caretIndex_, &after);
  (void)mode;  // autofit follows the chain's own setting either way
  // The lines to lay out again are repainted where they stood and where they come to stand.
  std::vector<std::pair<int, KVORect>> oldAreas;
  // Holds line addresses for comparison after the reflow. They must not be read through by then,
  // because the layout may have removed some of these lines.
  std::vector<const tline*> edited;
  if (view_) {
    int32_t guard = 0;
    for (tline* l = ipTLGetFirst(caretLine_); l && guard < 1000000; l = ipTLGetNext(l), guard++)
      if (l->changed) {
        KVORect area{};
        // The area is taken now, before the layout moves the line. Afterwards the old place could
        // no longer be found and would keep its stale picture.
        kvoRectUnion(&area, &l->box, &l->fullBox);
        oldAreas.push_back({linePage(l), area});
        edited.push_back(l);
      }
  }
  // Text that comes to overflow its boxes through this edit raises the program's warning; a
  // chain that overflowed already (warned of, or told of when its editing began) is only
  // recorded.
  const bool before = ipTLGetFitState(ipTLGetFirst(caretLine_), nullptr) == IP_TL_FIT_OVERSET;
  // The layout starts from the chain's first line, not from the caret, since a change may move
  // text through all the following boxes. The state from before is compared with the new one
  // below.
  int rc = ipTLReflow(ipTLGetFirst(caretLine_), nullptr);
  const bool overset = rc == 0 && ipTLGetFitState(ipTLGetFirst(caretLine_), nullptr) == IP_TL_FIT_OVERSET;
  kvoClearError();
  // A chain that was overset before and still is merely sets the flag; any other difference goes
  // through SetOverset, which gives the notice. A failed reflow counts as not overset.
  if (before && overset) overset_ = true;
  else if (overset != overset_) SetOverset(overset);
  if (pin) {
    int32_t i = 0;
    // The pin is searched from the old caret line. A pin in front of the caret puts it at i + 1,
    // one at the caret puts it at i.
    if (tline* l = ipTLFindChar(caretLine_, pin, &i)) {
      caretLine_ = l;
      caretIndex_ = after ? i + 1 : i;
    }
  }
  // Applies when the pin is missing or was not found: the old line may have become shorter than
  // the old index.
  if (caretIndex_ > caretLine_->count) caretIndex_ = caretLine_->count;
  for (const auto& [page, area] : oldAreas)
    if (page >= 0) InvalidateArea(page, area);
  if (!edited.empty()) {
    int32_t guard = 0;
    // Walks the new chain and picks out the lines that were edited. Only lines still in the chain
    // are repainted, so an address of a removed line is compared but not followed.
    for (tline* l = ipTLGetFirst(caretLine_); l && guard < 1000000; l = ipTLGetNext(l), guard++)
      if (std::find(edited.begin(), edited.end(), l) != edited.end()) InvalidateLine(l, &l->fullBox);
  }
  RedrawChangedLines(caretLine_);
  return rc;
}



namespace {
// One notice function for the whole program, shared by every editor. Null means no notice is
// given.
void (*g_oversetNotice)() = nullptr;
}  // namespace

void TextEditor::SetOversetNotice(void (*notice)()) { g_oversetNotice = notice; }

// The notice comes only on the change from fitting to overset. Further edits in an overflowing box
// pass on is true again and stay silent.
void TextEditor::SetOverset(bool on) {
  const bool became = on && !overset_;
  overset_ = on;
  if (!became) return;
  // The box has been told of: it gets no second notice when edited again.
  tline* first = caretLine_ ? ipTLGetFirst(caretLine_) : nullptr;
  if (first && first->gal) oversetTold_.insert(ipTLGalleyGetID(first->gal));
  if (g_oversetNotice) g_oversetNotice();
}

void TextEditor::TellOversetBox() {
  tline* first = caretLine_ ? ipTLGetFirst(caretLine_) : nullptr;
  galley* box = first ? oversetBoxOf(first) : nullptr;
  // The set insertion both asks and records: second is false when this chain was told of before.
  // The key is the chain's first box, while the mark is placed at the box that actually overflows,
  // which may be a later one.
  if (!box || !first->gal || !oversetTold_.insert(ipTLGalleyGetID(first->gal)).second) return;
  KVORect area{};
  const int page = linePage(box->first);
  if (!view_ || page < 0 || !ipTLGalleyGetPageBBox(box, &area)) return;
  const KVOQuad quad = taviScreenQuad(view_, page, area);
  std::vector<KVOPoint> corners;
  // The frame corners are converted to client pixels, because oversetMarkCentre works in those,
  // and the notice then points at the same spot where DrawGalleyFrame puts the red mark.
  for (const KVOPoint& corner : quad.p) corners.push_back(view_->PageToClient(page, corner));
  view_->ShowOversetNotice(oversetMarkCentre(corners));
}

void TextEditor::InvalidateLine(tline* line, const KVORect* box) {
  if (!view_ || !line) return;
  const int page = linePage(line);
  if (page < 0) return;
  // Without an area given, the line's own box is used. A line that has no page was sorted out
  // before.
  InvalidateArea(page, box ? *box : *ipTLGetBox(line));
}

void TextEditor::InvalidateArea(int page, const KVORect& area) {
  if (!view_) return;
  KVORect r = area;
  // The margins are meant in screen pixels, so they are divided by the zoom. At zoom 2 a pixel is
  // 0.5 units: the left side grows by 3.5 units and the right by 5, which leaves room for the
  // caret and overhanging glyphs.
  const float pixel = view_->GetZoom() > 0 ? 1 / view_->GetZoom() : 1;
  r = ipRectNormalised(r);
  r.right += 3 * pixel;
  r.left -= 7 * pixel;
  r.right += 7 * pixel;
  // Page coordinates grow upward, so a larger area means a smaller bottom and a larger top. This
  // holds because the rectangle was normalised above.
  r.bottom -= 7 * pixel;
  r.top += 7 * pixel;
  view_->Invalidate(page, r);
}

void TextEditor::RedrawChangedLines(tline* chain) {
  if (!view_ || !chain) return;
  int32_t guard = 0;
  for (tline* l = ipTLGetFirst(chain); l && guard < 1000000; l = ipTLGetNext(l), guard++) {
    if (!lineChanged(l)) continue;
    KVORect r{};
    // The engine works out what has to be redrawn for a changed line. If it has nothing to report,
    // the line is passed over.
    if (ipTLGetRedrawRect(l, &r)) InvalidateLine(l, &r);
  }
}

// Also repaints unchanged lines that run round an object, with their own box, since their look
// depends on that object. A line that did change is repainted once, by its redraw area.
void TextEditor::RedrawChangedAndRunaround() {
  if (!caretAllowed_ || !caretLine_) return;
  int32_t guard = 0;
  for (tline* l = ipTLGetFirst(caretLine_); l && guard < 1000000; l = ipTLGetNext(l), guard++) {
    KVORect r{};
    if (lineChanged(l) && ipTLGetRedrawRect(l, &r)) InvalidateLine(l, &r);
    else if (ipTLIsRunaround(l)) InvalidateLine(l, nullptr);
  }
}

void TextEditor::InvalidateRunaround(int page) {
  if (!caretLine_) return;
  int32_t guard = 0;
  for (tline* l = ipTLGetFirst(caretLine_); l && guard < 1000000; l = ipTLGetNext(l), guard++)
    if (ipTLIsRunaround(l) && linePage(l) == page) InvalidateLine(l, nullptr);
}

void TextEditor::InvalidatePageGalleys() {
  if (!view_ || !doc_) return;
  const int page = view_->GetCurrentPage();
  const CorvanPreferences* prefs = getCorvanPreferences();
  IPPage* ip = page >= 0 ? ipDocGetLoadedPage(doc_, page) : nullptr;
  // When text boxes are shown, frames stand round every box of the page and all of them need
  // repainting. Otherwise only the open chain's boxes on this page are of interest.
  if (prefs && prefs->showTextBoxes && ip) {
    for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) {
      KVORect r{};
      if (g->first && ipTLGalleyGetPageBBox(g, &r)) view_->Invalidate(page, r);
    }
  } else if (caretLine_) {
    int32_t count = 0;
    galley** list = ipTLGetGalleys(caretLine_, page, &count, typewriter_ ? 1 : 0);
    for (int32_t i = 0; i < count; i++) {
      KVORect r{};
      if (ipTLGalleyGetPageBBox(list[i], &r)) view_->Invalidate(page, r);
    }
    // The list is allocated by the engine, but the boxes in it belong to the page, so the list
    // alone is freed.
    free(list);
  }
  kvoClearError();
}

void TextEditor::ScrollCaretIntoView() {
  if (!view_ || !caretLine_) return;
  KVOQuad q{};
  bool vertical = false, rtl = false;
  // The quad is asked for an existing character. With the caret behind the last one, that last one
  // is used: index 8 in a line of 8 becomes 7. An empty line gives -1, which is raised to 0.
  if (ipTLGetCaretQuad(caretLine_, std::max(0, std::min(caretIndex_, caretLine_->count - 1)), &q, &vertical, &rtl)) {
    kvoClearError();
    return;
  }
  KVORect r{};
  kvoQuadBBox(&r, &q);
  view_->EnsureVisible(linePage(caretLine_), r);
}

// Joins the selection's boxes on the caret's page and brings the whole area into view. Parts of
// the selection on other pages do not count. Without an argument the editor's own selection is
// used.
void TextEditor::ScrollSelectionIntoView(IPTLSelection* selection, int exact) {
  (void)exact;
  IPTLSelection* sel = selection ? selection : selection_;
  if (!view_ || !sel || !caretLine_) return;
  const int page = linePage(caretLine_);
  int32_t count = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(sel, page, &count);
  if (boxes && count > 0) {
    KVORect all = ipRectNormalised(boxes[0]);
    for (int32_t i = 1; i < count; i++) {
      KVORect u{};
      KVORect b = ipRectNormalised(boxes[i]);
      kvoRectUnion(&u, &all, &b);
      all = u;
    }
    view_->EnsureVisible(page, all);
  }
  free(boxes);
  kvoClearError();
}

void TextEditor::ScrollGalleyIntoView(tline* line) {
  tline* l = line ? line : caretLine_;
  if (!view_ || !l || !l->gal) return;
  KVORect box{};
  // The box is asked for with 130 units around it, so that its surroundings show too. The line
  // itself follows in a second call, so the last scroll made is the one for the line.
  if (ipTLGalleyGetPageBBox(l->gal, &box)) {
    box = ipRectNormalised(box);
    box.left -= 130;
    box.bottom -= 130;
    box.right += 130;
    box.top += 130;
    view_->EnsureVisible(linePage(l), box);
  }
  view_->EnsureVisible(linePage(l), ipRectNormalised(*ipTLGetBox(l)));
}

// Brings the caret line to a readable height on the screen. Heights are measured in pixels, that
// is the line's box times the zoom, and a line between 24 and 50 pixels is left alone.
void TextEditor::ZoomForEditing() {
  if (!view_ || !caretLine_) return;
  auto height = [&] {
    const KVORect b = ipRectNormalised(*ipTLGetBox(caretLine_));
    return (b.top - b.bottom) * view_->GetZoom();
  };
  float h = height();
  if (h <= 0) return;
  const float start = view_->GetZoom();
  if (h > 50) {
    view_->SetZoom(2, 0);
    h = height();
  }
  for (int rounds = 0; h <= 24 && h > 0 && rounds < 8; rounds++) {
    const float factor = view_->GetZoom();
    view_->SetZoom(3, 25 / (h / factor));
    const float again = height();
    // The zoom no longer changes the height, so the view has reached a limit and further rounds
    // would bring nothing.
    if (std::fabs(again - h) < 0.001f) break;
    h = again;
  }
  if (view_->GetZoom() != start) view_->Invalidate(view_->GetCurrentPage(), KVORect{});
}

// Types one 16-bit character into the chain. The first one after a pause records where the run
// begins, and CheckTypingRun later uses that start to ask about characters the font cannot show.
// Returns 1 when the text was inserted.
int TextEditor::insertChar(uint32_t code) {
  if (!caretLine_ || code == 0 || code > 0xFFFF) return 0;
  if (!typingRunPending_) {
    runStartLine_ = caretLine_;
    runStartIndex_ = caretIndex_;
    typingRunPending_ = 1;
    runMissing_ = false;
  }
  // A paragraph break is inserted as a string, not as a record: it has no style or colour of its
  // own to carry.
  if (code == 10) {
    const char16_t para[2] = {u'\n', 0};
    return InsertText(para, nullptr) == 0 ? 1 : 0;
  }
  // The second, zeroed record ends the list, as ipTLInsertChars gets no count. It must stay zero
  // when fields are added to the first.
  IPInsertCharInfo keys[2]{};
  keys[0].code = static_cast<uint16_t>(code);
  keys[0].style = TypingStyle();
  // A colour set in the drawing state applies to the typed character; a kind of 0 means no colour
  // was chosen, and the record keeps none.
  if (drawingState_) {
    if (drawingState_->fill.kind) keys[0].fill = drawingState_->fill;
    if (drawingState_->stroke.kind) keys[0].stroke = drawingState_->stroke;
  }
  return InsertText(nullptr, keys) == 0 ? 1 : 0;
}

// Runs a command as if the given selection were the editor's own, then puts caret, anchor,
// selection and page back. The saved line pointers are restored as they are, so the command must
// not free the lines they point to.
int TextEditor::RunOnSelection(IPTLSelection* selection, const std::function<int(TextEditor&)>& command) {
  if (!selection || !selection->tline || !command) return 0;
  struct Saved {
    tline* caretLine;
    int caretIndex;
    tline* anchorLine;
    int anchorIndex;
    IPTLSelection store;
    IPTLSelection* selection;
    int pageIndex;
    int editingStarted;
    int caretShown;
  } saved{caretLine_, caretIndex_, anchorLine_, anchorIndex_, selectionStore_, selection_, pageIndex_, editingStarted_,
          caretShown_};
  HideCaret();
  caretLine_ = selection->tline;
  caretIndex_ = 0;
  anchorLine_ = nullptr;
  // The record is copied into the editor's store, which keeps the rule that selection_ points
  // there. The store's old content is part of the saved state.
  selectionStore_ = *selection;
  selection_ = &selectionStore_;
  IPPage* page = ipTLGetPage(selection->tline);
  pageIndex_ = page ? page->index : pageIndex_;
  const int result = command(*this);
  caretLine_ = saved.caretLine;
  caretIndex_ = saved.caretIndex;
  anchorLine_ = saved.anchorLine;
  anchorIndex_ = saved.anchorIndex;
  selectionStore_ = saved.store;
  selection_ = saved.selection;
  pageIndex_ = saved.pageIndex;
  editingStarted_ = saved.editingStarted;
  if (saved.caretShown) ShowCaret();
  return result;
}

uint16_t TextEditor::TypingStyle() const {
  // The format bar's toggles (a toggle without a selection is pending for the next chars);
  // without a bar the look of the text at the caret.
  if (!formatBar_ || !formatBar_->attached || formatBar_->editor != this)
    return caretLine_ ? ipTLInsertStyleAt(caretLine_, caretIndex_) : 0;
  const TextToolBar& bar = *formatBar_;
  // Packs the toggles into style bits: bold 1, italic 2, strikethrough 4, subscript 8, superscript
  // 16 and underline 32. Bold and underlined text gives 33. The clipboard readers use the same
  // bits for their records.
  return static_cast<uint16_t>((bar.bold ? 1 : 0) | (bar.italic ? 2 : 0) | (bar.strikeThrough ? 4 : 0) |
                               (bar.subscript ? 8 : 0) | (bar.superscript ? 16 : 0) | (bar.underline ? 32 : 0));
}

// Inserts either a string or a list of records ended by a zero code; if both are given, the
// records win. An existing selection is replaced, and deletion, insertion and reflow form one undo
// step. Returns 0 on success and also when there was nothing to insert.
int TextEditor::InsertText(const char16_t* text, const IPInsertCharInfo* records, const char* label) {
  problem_.clear();
  if (!caretLine_ || caretIndex_ == -1) return 0;
  if ((!text || !*text) && (!records || !records->code)) return 0;
  ipSetGlyphsMissing(0);  // the glyph check starts afresh with this text
  if (int rc = UndoBegin(label ? label : "edit")) return rc;
  HideCaret();
  int status = 0;
  if (selection_) {
    // The selection goes; the new text takes its place at its start.
    DeleteSelection();
  }
  tline* line = caretLine_;
  // The caret may stand behind a line that has become shorter, for instance after the deletion
  // just above, and the insertion needs an index within the line.
  if (caretIndex_ > line->count) caretIndex_ = line->count;
  int32_t made = records ? ipTLInsertChars(line, caretIndex_, records)
                         : ipTLInsertStr(line, caretIndex_, text, nullptr, 0, nullptr, nullptr);
  if (made < 0) {
    status = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the text could not be inserted";
    kvoClearError();
    SetAnchorAtCaret();
  } else if (made > 0) {
    // The new text from the caret to its last char: the caret lands behind it.
    tline* last = line;
    int32_t lastIndex = caretIndex_;
    // Steps made - 1 times, because the first new character already stands at the caret index.
    // Three characters inserted at 4 give a last index of 6, or the matching place on a later
    // line.
    for (int32_t k = 1; k < made; k++)
      if (!ipTLNextPos(&last, &lastIndex)) break;
    IPTLSelection* inserted = ipTLSelectRange(last, lastIndex, line, caretIndex_);
    if (inserted) {
      selectionStore_ = *inserted;
      free(inserted);
      SetCaretFromSelection(&selectionStore_);
    } else {
      kvoClearError();
      caretIndex_ += made;
    }
    // A char no font shows stays selected so that its font can be changed; typed text is not.
    const bool complete = ipGetGlyphsComplete() != 0;
    // While a typing run is going on, a missing glyph is only noted in runMissing_ and asked about
    // when the run ends; a question after each key would break up the typing. For text inserted at
    // once, the selection stays so that its font can be changed.
    if (complete || typingRunPending_) ClearSelection();
    else selection_ = &selectionStore_;
    if (!complete) problem_ = "A character of the typed text has no glyph in its font";
    if (!complete && typingRunPending_) runMissing_ = true;
    if (!selection_) anchorLine_ = nullptr;
    Edited();
  }
  // The reflow runs even after a failed insertion, because a selection may have been deleted
  // before it and its lines need laying out again.
  if (int rc = ReflowText(2)) {
    if (!status) status = rc;
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "reflow failed";
    kvoClearError();
  }
  UndoEnd();
  ShowCaret();
  return status;
}

// Backspace is a step back followed by DeleteForward, so the undo step, the reflow and the error
// handling exist once. With a selection there is no step back. At the very start of the chain
// nothing happens.
void TextEditor::Backspace() {
  if (!caretLine_) return;
  if (!selection_) {
    HideCaret();
    tline* line = caretLine_;
    int32_t index = std::min(caretIndex_, caretLine_->count);
    if (!ipTLPrevPos(&line, &index)) {
      ShowCaret();
      return;
    }
    // A soft hyphen is passed over: the char before it goes.
    if (ipTLIsSoftHyphenAt(line, index)) (void)ipTLPrevPos(&line, &index);
    caretLine_ = line;
    caretIndex_ = index;
  }
  DeleteForward();
}

// Deletes the selection or the character at the caret as one undo step named "delete". Backspace
// ends here too, after it has moved the caret.
void TextEditor::DeleteForward() {
  if (!caretLine_) return;
  problem_.clear();
  if (UndoBegin("delete") != 0) {
    kvoClearError();
    return;
  }
  if (selection_) {
    DeleteSelection();
  } else {
    HideCaret();
    tline* line = caretLine_;
    int32_t index = caretIndex_;
    // Past a line's end the char is the next line's first; a soft hyphen is passed over.
    while (index >= line->count) {
      tline* next = ipTLGetNextNonEmpty(line);
      if (!next) break;
      line = next;
      index = 0;
    }
    // Behind the last character of the chain index still equals the count here, and the deletion
    // below is skipped; the empty undo step is dropped by UndoEnd.
    if (index < line->count && ipTLIsSoftHyphenAt(line, index)) index++;
    if (index < line->count) {
      if (int rc = ipTLDeleteChar(line, index)) {
        problem_ = kvoErrorMessage() ? kvoErrorMessage() : "delete failed";
        kvoClearError();
        (void)rc;
      } else {
        Edited();
      }
      caretLine_ = line;
      // The caret takes the place of the deleted character. If that was the last of its line, the
      // index is limited to the shortened count.
      caretIndex_ = std::min(index, std::max<int32_t>(line->count, 0));
    }
  }
  if (ReflowText(2)) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "reflow failed";
    kvoClearError();
  }
  UndoEnd();
  ShowCaret();
}

// Removes the selected text and leaves the caret where it began. It opens no undo step and does
// not reflow: callers wrap it in a step and lay out the lines afterwards, so that a replacement is
// undone as one change.
void TextEditor::DeleteSelection() {
  if (!selection_) return;
  // Works on a copy, since the editor's record is cleared while the deletion is still going on.
  IPTLSelection sel = *selection_;
  selection_ = nullptr;
  HideCaret();
  tline* start = nullptr;
  int32_t startIndex = 0;
  ipTLSelectGetStart(&sel, &start, &startIndex);
  if (start) {
    caretLine_ = start;
    caretIndex_ = startIndex;
  }
  // The char before the selection pins the caret through the deletion.
  tline* pinLine = caretLine_;
  int32_t pinIndex = caretIndex_;
  // Taking the pin from before the selection makes sure that it survives the deletion. At the
  // start of the chain there is no such character and the pin is null.
  IPVis* pin = ipTLPrevPos(&pinLine, &pinIndex) && pinIndex < pinLine->count ? pinLine->chars[pinIndex] : nullptr;
  if (ipTLSelectDelete(&sel) != 0) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "delete failed";
    kvoClearError();
  } else {
    Edited();
  }
  int32_t i = 0;
  tline* found = pin ? ipTLFindChar(pinLine, pin, &i) : nullptr;
  if (found) {
    caretLine_ = found;
    caretIndex_ = i + 1;
  } else {
    // Without a character in front, the deleted text began at the chain's start, so the caret
    // belongs there.
    caretLine_ = ipTLGetFirst(caretLine_);
    caretIndex_ = 0;
  }
  ipTLValidatePos(&caretLine_, &caretIndex_);
  ClearSelection();
  ShowCaret();
}

// The deletion as a command of its own, with undo step and reflow. The methods that combine it
// with an insertion call DeleteSelection directly.
void TextEditor::DeleteSelectionCommand() {
  if (!selection_) return;
  if (UndoBegin("delete") != 0) {
    kvoClearError();
    return;
  }
  DeleteSelection();
  if (ReflowText(2)) kvoClearError();
  UndoEnd();
}

// Inserts one character by its code in a given font, replacing a selection. The caret is moved
// behind the new character before the reflow, because ReflowText pins it to the character in
// front. Returns the result of the insertion; a failed reflow only sets problem_.
int TextEditor::InsertSymbol(uint32_t code, IPFont* font) {
  problem_.clear();
  if (!caretLine_ || caretIndex_ < 0) return 0;
  if (int rc = UndoBegin("insert")) return rc;
  if (selection_) DeleteSelection();
  HideCaret();
  ClearSelection();
  if (caretIndex_ > caretLine_->count) caretIndex_ = caretLine_->count;
  // The palette's code is the font's own character code, stored as it is.
  int rc = ipTLInsertCharInFont(caretLine_, caretIndex_, code, font, 0, true);
  if (rc) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the character could not be inserted";
    kvoClearError();
  } else {
    caretIndex_++;  // behind the new char, which pins the caret through the reflow
    Edited();
  }
  if (ReflowText(2)) {
    problem_ = std::string("Reflow error: ") + (kvoErrorMessage() ? kvoErrorMessage() : "");
    kvoClearError();
  }
  UndoEnd();
  ShowCaret();
  return rc;
}

// Returns the given font if it can show the character, else an installed font like it that can,
// else null. Codes up to 32 are accepted without a lookup, as they need no visible glyph.
IPFont* TextEditor::EnsureFontForChar(IPDoc* doc, uint32_t code, IPFont* font) {
  if (!font) return nullptr;
  if (code <= 32 || codeFor(font, code, false) >= 0) return font;
  // The substitute is loaded but not used for any text here. Loading alone is no proof of a glyph,
  // so it is checked again before being returned.
  IPFont* other = code <= 0xFFFF ? ipFontLoadSystemEquivalent(doc, font, code) : nullptr;
  if (!other) kvoClearError();
  return other && codeFor(other, code, true) >= 0 ? other : nullptr;
}

int TextEditor::CanTypeChar(uint32_t code) {
  if (!caretLine_ || caretIndex_ == -1) return 0;
  // Control codes such as Return and Tab need no glyph and are accepted regardless of the font.
  if (code < 32) return 1;
  // The font in use at the caret: the char before it, else the char at it.
  tline* line = caretLine_;
  int32_t index = std::min(caretIndex_, caretLine_->count);
  // If there is no position before the caret, the character at the start of the line is used. On a
  // line without a text character no font is found, and the answer is 0.
  if (!ipTLPrevPos(&line, &index)) index = 0;
  IPVis* ch = index < line->count ? line->chars[index] : nullptr;
  IPFont* font = ch && ch->type == IP_VIS_TEXT ? ch->u.text.font : nullptr;
  return EnsureFontForChar(doc_, code, font) ? 1 : 0;
}

// Returns 1 when the selection is the same as at the last call, and 0 when it differs, in which
// case the new one is remembered. No selection is compared as an empty record, so selecting and
// deselecting both count as changes.
int TextEditor::SelectionChanged() {
  IPTLSelection now = selection_ ? *selection_ : IPTLSelection{};
  if (ipTLSelectEqual(&now, &lastSelection_) && now.count == lastSelection_.count) return 1;
  lastSelection_ = now;
  return 0;
}

int TextEditor::ChainKey(int key) {
  // A key other than typing ends the typing run.
  if (key == kShift) {
    // Shift marks the present caret as the fixed end of the selection to come, unless an anchor
    // exists already. extend_ stays set until OnKeyUp sees the key released.
    if (!anchorLine_) SetAnchorAtCaret();
    extend_ = 1;
    return 1;
  }
  if (key == kCtrl) return 0;
  // These keys first look at the characters typed so far. If CheckTypingRun had to ask about a
  // missing glyph, the key is used up by that and does nothing more. Other keys simply end the
  // run.
  const bool examines = key == kEscape || key == kDelete || (key >= kEnd && key <= kDown);
  if (examines && typingRunPending_ && CheckTypingRun() == 0) return 1;
  typingRunPending_ = 0;
  const bool move = key == kLeft || key == kRight || key == kHome || key == kEnd || key == kUp || key == kDown;
  if (!move) {
    switch (key) {
      case kEscape: LeaveTextMode(); return 1;
      case kBackspace: Backspace(); return 1;
      case kDelete:
        // Deleting needs either right bit 8 or bit 256. The key is still reported as taken, so
        // that it is not passed on and the reason in problem_ can be shown.
        if (!(rights_ & (8 | 256))) {
          problem_ = "The permissions set for this document do not allow editing";
          return 1;
        }
        DeleteForward();
        return 1;
      default: return 0;
    }
  }
  // Without Shift an anchor at the caret is dropped; a selection collapses to its end (Right)
  // or start (Left).
  if (!extend_ && anchorLine_ == caretLine_ && anchorIndex_ == caretIndex_) anchorLine_ = nullptr;
  // The arrow key only removes the selection and goes to one of its ends; the caret does not move
  // a further character. The record is copied because ClearSelection empties the editor's own.
  if (!extend_ && selection_ && (key == kLeft || key == kRight)) {
    tline* l = nullptr;
    int32_t i = 0;
    IPTLSelection sel = *selection_;
    if (key == kLeft) ipTLSelectGetStart(&sel, &l, &i);
    else ipTLSelectGetEnd(&sel, &l, &i);
    ClearSelection();
    if (l) caretLine_ = l, caretIndex_ = i;
    return 1;
  }
  // Only the highlight goes, not the anchor, so that with Shift held HighlightFromAnchor can build
  // the new range from the same fixed end.
  HideCaret();
  ClearHighlight();
  if (key == kUp || key == kDown) {
    // LineUp and LineDown show the caret themselves when they move it. At the first or last line
    // they do nothing, and the hidden caret is shown again here.
    if (!(key == kUp ? LineUp() : LineDown())) ShowCaret();
  } else {
    tline* line = caretLine_;
    int32_t index = caretIndex_;
    switch (key) {
      case kLeft:
        if (ipTLPrevPos(&line, &index)) caretLine_ = line, caretIndex_ = index;
        break;
      case kRight:
        if (ipTLNextPos(&line, &index)) caretLine_ = line, caretIndex_ = index;
        break;
      case kHome: caretIndex_ = 0; break;
      default: {
        // Before the line's closing marker (paragraph mark or line break).
        int32_t end = caretLine_->count;
        // A word space that ends the line is a marker too, but not a closing one, so the caret
        // goes behind it. For a line of 9 records ended by a paragraph mark the index becomes 8.
        if (end > 0 && ipTLIsMarkerAt(caretLine_, end - 1) && ipTLGetUnicode(caretLine_, end - 1) != IP_TL_SPACE_MARK)
          end--;
        caretIndex_ = end;
        break;
      }
    }
  }
  // With Shift the range from the anchor to the new caret is selected; without it both the
  // selection and the anchor go.
  if (extend_) HighlightFromAnchor();
  else ClearSelection();
  ShowCaret();
  return 1;
}

// Gives the caret as a line from bottom to top for drawing. A hidden caret gives false, so
// HideCaret takes effect here.
bool TextEditor::ChainCaret(KVOPoint* bottom, KVOPoint* top) const {
  if (!caretLine_ || !caretShown_ || caretIndex_ < 0) return false;
  KVOQuad q{};
  bool vertical = false, rtl = false;
  if (ipTLGetCaretQuad(caretLine_, caretIndex_, &q, &vertical, &rtl) != 0) {
    kvoClearError();
    return false;
  }
  // The quad's leading edge (its right edge for right-to-left text).
  *bottom = rtl ? q.p[3] : q.p[0];
  *top = rtl ? q.p[2] : q.p[1];
  return true;
}

// ---- formatting ----

float taviStepFontSize(float size, bool grow) {
  // The size ladder of the toolbar's grow and shrink buttons.
  const int s = static_cast<int>(std::lround(size));
  // The size was rounded to a whole number first. The ladder goes 1, 2, 3, 4, 8, 9, 10, 12, then
  // in twos to 28, and on to 36, 48 and 72. Shrinking stops at 1, so the result stays positive.
  if (s < 2) return grow ? 4 : 1;
  if (s <= 3) return grow ? 4 : s - 1;
  if (s == 4) return grow ? 8 : 3;
  if (s <= 7) return grow ? 8 : s - 1;
  if (s == 8) return grow ? 9 : 4;
  if (s == 9) return grow ? 10 : 8;
  if (s == 10) return grow ? 12 : 9;
  // Odd sizes go to the nearest even one in the wanted direction: 13 grows to 14 and shrinks to
  // 12. Even ones move by 2: 12 grows to 14 and shrinks to 10.
  if (s <= 27) return s % 2 == 0 ? (grow ? s + 2 : s - 2) : (grow ? s + 1 : s - 1);
  if (s == 28) return grow ? 36 : 26;
  if (s <= 35) return grow ? 36 : 28;
  if (s == 36) return grow ? 48 : 28;
  if (s <= 47) return grow ? 48 : 36;
  if (s == 48) return grow ? 72 : 36;
  if (s <= 71) return grow ? 72 : 48;
  if (s == 72) return grow ? 74 : 48;
  if (s == 73) return grow ? 75 : 72;
  // Above 73 there are no fixed sizes left, and each step is 2 in either direction: 80 becomes 82
  // or 78.
  return grow ? s + 2 : s - 2;
}

// The common path of the formatting commands: it checks rights, finds the text, opens the undo
// step, runs the callback, reflows and restores the selection. It returns 1 on success, 0 when
// nothing was attempted, and otherwise an engine error code, so callers should compare with 1 and
// not merely test for nonzero.
int TextEditor::ApplyToSelection(IPTLSelection* selection, const TextCommandFn& callback, TextCommand* record) {
  problem_.clear();
  if (!(rights_ & (8 | 256)) || (record && record->editOnly && !(rights_ & 8))) {
    // Answering done here would let a caller believe the text changed.
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  if (!doc_ || !caretLine_ || !record) return 0;
  IPTLSelection* sel = selection ? selection : selection_;
  IPTLSelection* temporary = nullptr;
  if (!sel) {
    // Paragraph commands set caretChar and also work without a selection, on the paragraph of the
    // caret. Other commands do nothing then.
    if (!record->caretChar) return 0;
    tline* line = caretLine_;
    // Picks the character before the caret, as that is the one whose format the caret shows. Caret
    // 5 in a line of 3 gives index 2, and caret 0 gives 0. A line without characters cannot be
    // addressed this way.
    int32_t at = caretIndex_ > 0 ? std::min(caretIndex_, line->count) - 1 : 0;
    if (line->count <= 0) return 0;
    temporary = ipTLSelectRange(line, at, line, at);
    if (!temporary) {
      int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
      kvoClearError();
      return rc;
    }
    sel = temporary;
  }
  // A null label means that the callback or the caller has an undo step of its own, so none is
  // opened here and none closed below.
  if (record->label) {
    if (int rc = UndoBegin(record->label)) {
      free(temporary);
      problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the change could not be recorded";
      kvoClearError();
      return rc;
    }
  }
  HideCaret();
  int rc = callback(doc_, sel, record);
  if (rc) {
    problem_ = kvoErrorMessage() && *kvoErrorMessage() ? kvoErrorMessage() : "the text could not be changed";
    kvoClearError();
  } else {
    Edited();
  }
  // The reflow runs only after a successful change and only for commands that can alter the
  // layout. Its failure replaces the result, so the caller learns of it.
  if (!rc && record->reflow && ReflowText(2)) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "reflow failed";
    kvoClearError();
  }
  if (record->label) UndoEnd();
  if (temporary) {
    free(temporary);
  } else if (sel == selection_ || selection) {
    // A selection passed in becomes the editor's own, so the text just formatted stays selected.
    // The caret is set from it again, since the reflow may have moved its characters to other
    // lines. The temporary one-character selection leaves the caret as it was.
    if (sel != &selectionStore_) selectionStore_ = *sel;
    selection_ = &selectionStore_;
    SetCaretFromSelection(selection_);
  }
  ShowCaret();
  if (doc_) ipDocSetModified(doc_);
  UpdateStyleUI();
  return rc ? rc : 1;
}

int TextEditor::SetFontSize(float size) {
  if (size <= 0) return 0;
  TextCommand record;
  record.label = "font size";
  return ApplyToSelection(nullptr, [size](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetFontSize(sel, size);
  }, &record);
}

// Saves an undo step when the size is already right. The common size is rounded to tenths, as the
// toolbar shows it: 11.96 counts as 12, and choosing 12 then returns 1 without a change.
int TextEditor::SetFontSizeIfChanged(float size) {
  if (selection_) {
    float common = 0;
    if (ipTLSelectGetCommonFont(selection_, &common) && common > 0) {
      if (std::fabs(std::round(common * 10) / 10 - size) < 0.0005f) return 1;
    }
    kvoClearError();
  }
  return SetFontSize(size);
}

int TextEditor::StepFontSize(int grow) {
  TextCommand record;
  record.label = "font size";
  return ApplyToSelection(nullptr, [grow](IPDoc*, IPTLSelection* sel, TextCommand*) {
    // Each char moves one step along the ladder on its own (a one-char selection each).
    struct Step {
      tline* line;
      int32_t index;
      float size;
    };
    // The sizes are gathered before any is changed, so each character is stepped from its original
    // size. Mixed text keeps its differences: 10 and 12 grow to 12 and 14.
    std::vector<Step> steps;
    ipTLSelectEach(sel, [&](IPVis* ch, tline* line, int32_t index) {
      // Soft hyphens and objects that are not text are left out, as they have no size of their own
      // to step.
      if (ch && ch->type == IP_VIS_TEXT && !ipTLIsSoftHyphenAt(line, index))
        steps.push_back(Step{line, index, taviStepFontSize(ch->fontSize, grow != 0)});
      return 0;
    });
    for (const Step& step : steps) {
      IPTLSelection* one = ipTLSelectRange(step.line, step.index, step.line, step.index);
      if (!one) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
      int rc = ipTLSelectSetFontSize(one, step.size);
      free(one);
      if (rc) return rc;
    }
    return 0;
  }, &record);
}

// Asking for the state the text already has returns it to plain: superscript on superscript gives
// 0, while subscript on superscript goes straight to -1. A selection whose state cannot be read
// counts as plain.
int TextEditor::SetScript(IPTLSelection* selection, int superscript) {
  IPTLSelection* sel = selection ? selection : selection_;
  if (!sel) return 0;
  float rise = 0;
  int32_t state = 0;
  if (!ipTLSelectGetRise(sel, &rise, &state)) {
    kvoClearError();
    state = 0;
  }
  int32_t target = superscript ? (state == 1 ? 0 : 1) : (state == -1 ? 0 : -1);
  TextCommand record;
  record.label = target == 0 ? "plain text" : target == 1 ? "super script" : "sub script";
  return ApplyToSelection(sel, [target](IPDoc*, IPTLSelection* s, TextCommand*) {
    return ipTLSelectSetSuperScript(s, target);
  }, &record);
}

namespace {
// The font's display name (no subset prefix); empty without one.
std::string fontDisplayName(const IPFont* font) {
  char name[128] = "";
  if (font) ipFontGetDisplayName(font, name, sizeof name);
  return name;
}

// The font of the first selected char, or null.
IPFont* selectionFont(IPTLSelection* selection) {
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(selection, &line, &index);
  IPVis* ch = line && index >= 0 && index < line->count ? line->chars[index] : nullptr;
  return ch && ch->type == IP_VIS_TEXT ? ch->u.text.font : nullptr;
}
}  // namespace

// Changes the font of the selection. If the font lacks some of the characters, the user is asked
// first: answer 1 with a chosen font uses that one, 5 lets the characters that cannot be shown
// keep their own font, and anything else cancels. Without a view the answer is taken as 5.
int TextEditor::ChangeFont(IPFont* font, IPTLSelection* selection, int flags) {
  IPTLSelection* sel = selection ? selection : selection_;
  if (!font || !sel || !caretLine_) return 0;
  int keepOwn = flags & 1;
  if (!ipTLSelectFontCanShow(sel, font)) {
    kvoClearError();
    IPFont* chosen = nullptr;
    int answer = view_ ? view_->AskMissingChars(sel, fontDisplayName(font), false, &chosen) : 5;
    // Shift may be released while the question is up, without OnKeyUp learning of it, so the
    // extending state is dropped.
    extend_ = 0;
    if (answer == 1 && chosen) font = chosen;
    else if (answer == 5) keepOwn = 1;
    else return 0;  // cancelled: nothing changes
  }
  TextCommand record;
  record.label = "font change";
  int rc = ApplyToSelection(sel, [font, keepOwn](IPDoc*, IPTLSelection* s, TextCommand*) {
    int changed = 0;
    return ipTLSelectSetFontEx(s, font, 0, 0, &changed, keepOwn);
  }, &record);
  // Results other than 1 are failures or refusals; they are shown only if there is a reason to
  // give.
  if (rc != 1 && view_ && !problem_.empty()) view_->ShowMessage("Change font\n" + problem_);
  return rc;
}

// Ends the typing run. It returns 1 when nothing was missing and the key or press may go on, and 0
// when the user was asked, which uses up that key or press.
int TextEditor::CheckTypingRun() {
  if (!typingRunPending_) return 1;
  // Both flags are reset before anything else, so the font change further down cannot set off the
  // same question again.
  typingRunPending_ = 0;
  const bool missing = runMissing_;
  runMissing_ = false;
  if (!caretLine_ || !runStartLine_ || !missing) return 1;
  // The run: from its start to the char before the caret.
  tline* endLine = caretLine_;
  int32_t end = std::min(caretIndex_, caretLine_->count);
  // The range names characters, so the position behind the last typed one steps back by one.
  if (!ipTLPrevPos(&endLine, &end)) return 1;
  IPTLSelection* run = ipTLSelectRange(endLine, end, runStartLine_, runStartIndex_);
  if (!run) {
    kvoClearError();
    return 1;
  }
  HideCaret();
  selectionStore_ = *run;
  free(run);
  // The run is highlighted while the question is shown, so the user sees which characters are
  // meant. The selection is removed again at the end.
  selection_ = &selectionStore_;
  // A separate copy, because ChangeFont ends in ApplyToSelection, which writes to the editor's own
  // store.
  IPTLSelection runSelection = selectionStore_;
  IPFont* chosen = nullptr;
  int answer = view_ ? view_->AskMissingChars(&runSelection, fontDisplayName(selectionFont(&runSelection)), false, &chosen)
                     : 5;
  if (answer == 1 && chosen) ChangeFont(chosen, &runSelection, 0);
  ClearSelection();
  extend_ = 0;
  ShowCaret();
  UpdateStyleUI();
  return 0;
}

// Puts the question of a typing run to any selected text, for instance after a paste. It sets up
// the run fields from the selection, lets CheckTypingRun do the work, and puts caret and selection
// back. The result is that of CheckTypingRun, or 1 when there is nothing to check.
int TextEditor::CheckRunFromSelection(IPTLSelection* selection) {
  IPTLSelection* given = selection ? selection : selection_;
  if (!given || !caretLine_) return 1;
  IPTLSelection kept = *given;
  tline* start = nullptr;
  int32_t startIndex = 0;
  tline* end = nullptr;
  int32_t endIndex = 0;
  ipTLSelectGetStart(&kept, &start, &startIndex);
  ipTLSelectGetEnd(&kept, &end, &endIndex);
  if (!start || !end) return 1;
  // A char none of whose fonts shows it makes the run ask.
  bool missing = false;
  tline* l = start;
  int32_t i = startIndex;
  // Tests the characters one by one, each against its own font, and stops at the first that cannot
  // be shown. Markers have no glyph and are passed over.
  for (int32_t guard = 0; !missing && guard < 1000000 && !(l == end && i >= endIndex); guard++) {
    if (i < l->count && l->chars[i]->type == IP_VIS_TEXT && !ipTLIsMarkerAt(l, i)) {
      IPTLSelection* one = ipTLSelectRange(l, i, l, i);
      missing = one && !ipTLSelectFontCanShow(one, l->chars[i]->u.text.font);
      free(one);
    }
    if (!ipTLNextPos(&l, &i)) break;
  }
  kvoClearError();
  const bool hadSelection = selection_ != nullptr;
  selection_ = nullptr;
  tline* caret = caretLine_;
  const int32_t caretIndex = caretIndex_;
  runStartLine_ = start;
  runStartIndex_ = startIndex;
  caretLine_ = end;
  caretIndex_ = endIndex;
  typingRunPending_ = 1;
  runMissing_ = missing;
  const int result = CheckTypingRun();
  caretLine_ = caret;
  caretIndex_ = caretIndex;
  selectionStore_ = kept;
  // The selection comes back if there was one or if one was passed in; in the second case it
  // becomes the editor's own.
  if (hadSelection || selection) {
    selection_ = &selectionStore_;
    SetCaretFromSelection(selection_);
  }
  return result;
}

int TextEditor::ToggleStyle(IPTLSelection* selection, int bit) {
  IPTLSelection* sel = selection ? selection : selection_;
  if (!sel) return 0;
  // Bit 1 stands for bold and bit 2 for italic. If the selection has the style already, the
  // command removes it, otherwise it sets it. This is decided before any change, so the whole
  // selection goes the same way.
  const bool all = bit == 1 ? ipTLSelectIsBold(sel) : ipTLSelectIsItalic(sel);
  kvoClearError();
  TextCommand record;
  record.label = "font weight";
  int rc = ApplyToSelection(sel, [bit, all](IPDoc* doc, IPTLSelection* s, TextCommand* r) {
    int ok = 1;
    int status = ipTLSelectSetFontStyle(doc, s, bit, all ? 0 : bit, &ok);
    // The engine reports success separately from whether a suitable face was found. Once ok is 0,
    // the result stays 0.
    r->result &= ok;
    return status;
  }, &record);
  if (rc == 1 && !record.result && problem_.empty())
    problem_ = bit == 1 ? "The font has no bold face" : "The font has no italic face";  // nothing changed
  // A run that worked technically but found no face returns 0, with the reason in problem_, so
  // that the button does not appear to have worked.
  return rc == 1 ? record.result : rc;
}

int TextEditor::ToggleBold(IPTLSelection* selection) { return ToggleStyle(selection, 1); }
int TextEditor::ToggleItalic(IPTLSelection* selection) { return ToggleStyle(selection, 2); }

namespace {
const char* paragraphLabel(const char* key) {
  static const struct {
    const char* key;
    const char* label;
  } labels[] = {{"SpaceAfter", "space after"},      {"Font", "font"},
                {"FontSize", "font size"},          {"ListType", "list"},
                {"TextIndent", "first line indent"}, {"StartIndent", "left indent"},
                {"EndIndent", "right indent"},      {"TextAlign", "align"},
                {"LeadingMode", "leading"},         {"Leading", "leading"},
                {"AtLeast", "leading"},             {"Exactly", "leading"},
                {"Auto", "leading"}};
  // A key that is not listed serves as its own label, so the returned pointer is then the caller's
  // string. The five keys for line spacing share one label, because the user sees them as one
  // setting.
  for (const auto& l : labels)
    if (std::strcmp(l.key, key) == 0) return l.label;
  return key;
}
}  // namespace

int TextEditor::SetParagraphAttribute(const char* key, const IPObj* value) {
  if (!key || !value) return 0;
  TextCommand record;
  record.label = paragraphLabel(key);
  record.caretChar = true;
  // The captured pointers need to live only until this call returns, since ApplyToSelection runs
  // the callback before it comes back. That applies to the other commands with captured pointers
  // too.
  return ApplyToSelection(nullptr, [key, value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetParaAttr(sel, key, value, 0);
  }, &record);
}

int TextEditor::SetParagraphNumber(float value, const char* key) {
  if (!caretLine_ || !key) return 0;
  TextCommand record;  // no step of its own: the caller's
  record.caretChar = true;
  return ApplyToSelection(nullptr, [key, value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    // Rounds to thousandths, so 1.23456 is stored as 1.235 and small floating-point remainders do
    // not end up in the document.
    return ipTLSelectSetParaReal(sel, key, std::round(value * 1000) / 1000);
  }, &record);
}

int TextEditor::SetLeadingByName(const std::string& name, bool exact) {
  // The named spacings are factors of the size under "Auto": 1.2 is single, 2.4 is double, and any
  // other name containing "Line" gives 1.8, one and a half times single.
  const char* mode = "Auto";
  float value = 0;
  if (name == "Single") value = 1.2f;
  else if (name == "Double") value = 2.4f;
  else if (name.find("Line") != std::string::npos) value = 1.8f;
  else {
    char* end = nullptr;
    value = std::strtof(name.c_str(), &end);
    // strtof leaves end at the beginning when there is no number at all. Text behind a number is
    // accepted, so "14 pt" is read as 14, while zero and negative values are refused.
    if (end == name.c_str() || value <= 0) {
      problem_ = "the line spacing is not a number of points";
      return 0;
    }
    mode = exact ? "Exactly" : "AtLeast";
  }
  TextCommand record;
  record.label = "leading";
  record.caretChar = true;
  return ApplyToSelection(nullptr, [mode, value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    // The mode is set before the value, because the value means a factor or points depending on
    // it. If the mode fails, the value is not touched.
    if (int rc = ipTLSelectSetLeadingMode(sel, mode)) return rc;
    return ipTLSelectSetParaReal(sel, "Leading", value);
  }, &record);
}

// Works paragraph by paragraph instead of through ApplyToSelection, because the new value depends
// on the mode and the old value of each paragraph. Without a selection it is the paragraph at the
// caret.
int TextEditor::StepLeading(int more) {
  problem_.clear();
  if (!caretLine_ || !(rights_ & 8)) return 0;
  tline* first = caretLine_;
  tline* last = caretLine_;
  int32_t index = 0;
  if (selection_) {
    IPTLSelection sel = *selection_;
    ipTLSelectGetStart(&sel, &first, &index);
    ipTLSelectGetEnd(&sel, &last, &index);
    if (!first) first = caretLine_;
    if (!last) last = first;
  }
  if (UndoBegin("leading")) {
    kvoClearError();
    return 0;
  }
  HideCaret();
  int rc = 0;
  int32_t guard = 0;
  for (tline* para = ipTLGetParaStart(first); para && !rc && guard < 100000; guard++) {
    const char* mode = ipTLGetLeadingMode(para);
    float value = ipTLGetParaReal(para, "Leading");
    if (mode && value > 0) {
      // Spacings in points change by 1, automatic ones by a tenth: 14 points grow to 15, and a
      // factor of 1.2 grows to 1.32.
      if (!strcmp(mode, "AtLeast") || !strcmp(mode, "Exactly")) value += more ? 1.0f : -1.0f;
      else if (!strcmp(mode, "Auto")) value *= more ? 1.1f : 0.9f;
      // A step that would reach 0 or less is left out: a spacing of 1 point stays at 1 when it is
      // narrowed.
      if (value > 0) rc = ipTLSetParaReal(para, "Leading", value);
    }
    // The paragraph holding the last line ends the walk.
    tline* next = ipTLGetNextPara(para);
    bool holdsLast = false;
    // The last line may lie in the middle of its paragraph, so the paragraph's lines are searched
    // up to the start of the next one.
    for (tline* l = para; l && l != next && !holdsLast; l = ipTLGetNext(l)) holdsLast = l == last;
    if (holdsLast) break;
    para = next;
  }
  return EndParagraphStep(rc, "the leading could not be changed");
}

int TextEditor::SetGalleyAttribute(const char* key, const IPObj* value) {
  problem_.clear();
  galley* box = caretLine_ ? ipTLGetGalley(caretLine_) : nullptr;
  if (!box || !key || !value || !(rights_ & 8)) return 0;
  if (UndoBegin(paragraphLabel(key))) {
    kvoClearError();
    return 0;
  }
  HideCaret();
  int rc = 0;
  int32_t guard = 0;
  // Each paragraph starting in the box; a paragraph running in from the box before is the
  // box's too (its lines here are laid out by it).
  for (tline* para = ipTLGetParaStart(ipTLGalleyGetFirstLine(box)); para && !rc && guard < 100000; guard++) {
    rc = ipTLSetParaAttr(para, key, value);
    tline* next = ipTLGetNextPara(para);
    // The walk ends at the chain's last paragraph, at one that starts in another box, and at a
    // next pointer that leads back to the same line.
    if (!next || next == para || ipTLGetGalley(next) != box) break;
    para = next;
  }
  return EndParagraphStep(rc, "the text box could not be changed");
}

// The common ending of the paragraph commands that open their own undo step; the caller must have
// opened it. The reflow also runs after a failure, because earlier paragraphs may already have
// been changed. It turns the engine's result into 1 for success and 0 for failure.
int TextEditor::EndParagraphStep(int rc, const char* failure) {
  if (rc) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : failure;
    kvoClearError();
  } else {
    Edited();
  }
  if (ReflowText(2)) kvoClearError();
  UndoEnd();
  ShowCaret();
  UpdateStyleUI();
  return rc ? 0 : 1;
}

namespace {
// An object's box grown by 2 pixels at the zoom.
KVORect grownBox(const IPVis* object, float zoom) {
  KVORect r = ipRectNormalised(object->bbox);
  // The margin is 2 screen pixels in page units, so at zoom 2 the box grows by 1 on each side. A
  // zoom of 0 or less counts as 1.
  const float grow = 2 / (zoom > 0 ? zoom : 1);
  r.left -= grow;
  r.bottom -= grow;
  r.right += grow;
  r.top += grow;
  return r;
}
}  // namespace

// Puts a background object behind the caret's box. The undo step is closed whether or not the
// object was made, and an empty step disappears. No reflow is needed, as the text itself does not
// change.
int TextEditor::AddBackground(const IPColour* colour) {
  problem_.clear();
  if (!caretLine_ || !caretLine_->gal || !colour || !(rights_ & 8)) return 0;
  IPPage* page = ipTLGetPage(caretLine_);
  if (!page || UndoBegin("add Background")) {
    kvoClearError();
    return 0;
  }
  IPVis* made = ipTLGalleyAddBackground(page, caretLine_->gal, 0, 2, colour, 1);
  if (made) Edited();
  UndoEnd();
  if (!made) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the background could not be added";
    kvoClearError();
    return 0;
  }
  if (view_) {
    // Repaints the area of the new object with the margin, so that its softened edges are covered
    // as well.
    view_->Invalidate(page->index, grownBox(made, view_->GetZoom()));
    view_->MarkModified();
  }
  return 1;
}

int TextEditor::RemoveBackground() {
  if (!caretLine_ || !caretLine_->gal || !(rights_ & 8)) return 0;
  IPPage* page = ipTLGetPage(caretLine_);
  IPVis* background = ipTLGalleyGetBackground(caretLine_->gal, 2);
  if (!page || !background) return 0;
  // The area is computed before the removal, since the object must not be read once it has gone.
  const KVORect area = grownBox(background, view_ ? view_->GetZoom() : 1);
  if (!ipTLGalleyRemoveBackground(page, caretLine_->gal, 2)) return 0;
  Edited();
  if (view_) {
    view_->Invalidate(page->index, area);
    view_->MarkModified();
  }
  return 1;
}

// Stamps the caret's box. DrawGalleyFrame reads the same key and fills such boxes with a hatched
// pattern when the preference for it is on.
int TextEditor::MarkForExport() {
  if (!caretLine_ || !caretLine_->gal) return 0;
  if (ipTLGalleySetStamp(caretLine_->gal, "MarkForExport", 1)) {
    kvoClearError();
    return 0;
  }
  if (doc_) ipDocSetModified(doc_);
  if (view_) view_->MarkModified();
  return 1;
}

int TextEditor::SetListType(IPTLSelection* selection, int type) {
  TextCommand record;
  record.label = "list";
  record.caretChar = true;
  return ApplyToSelection(selection, [type](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetListType(sel, type);
  }, &record);
}

int TextEditor::ToggleDecoration(IPTLSelection* selection, int kind) {
  IPTLSelection* sel = selection ? selection : selection_;
  if (!sel || (kind != 0 && kind != 1)) return 0;
  // Kind 0 is the underline and 1 the strikethrough. The present state is read first, so the whole
  // selection is switched in one direction.
  const bool on = ipTLSelectHasDecoration(sel, kind);
  kvoClearError();
  TextCommand record;
  record.label = kind == 0 ? "Underline" : "Strikethrough";
  return ApplyToSelection(sel, [kind, on](IPDoc*, IPTLSelection* s, TextCommand*) {
    return ipTLSelectSetDecorKind(s, kind, on ? 0 : 1);
  }, &record);
}

int TextEditor::SetDecoration(IPTLSelection* selection, const IPTextDecoration* record, int kind, const char* label) {
  if (!record || (kind != 0 && kind != 1)) return 0;
  TextCommand command;
  command.label = label;
  command.editOnly = true;
  return ApplyToSelection(selection, [record, kind](IPDoc*, IPTLSelection* s, TextCommand*) {
    return ipTLSelectSetDecoration(s, record, kind);
  }, &command);
}

namespace {
// A command that changes only the look of the selected chars: edit right, no reflow.
TextEditor::TextCommand lookCommand(const char* label) {
  TextEditor::TextCommand record;
  record.label = label;
  record.editOnly = true;
  // Colours and line widths do not alter any advance, so the lines can stay where they are.
  // Skipping the reflow also rules out a change of the line breaks.
  record.reflow = false;
  return record;
}
}  // namespace

int TextEditor::SetFillColour(const IPColour* colour, int option) {
  if (!colour) return 0;
  TextCommand record = lookCommand(nullptr);  // the engine's own step "change colour"
  return ApplyToSelection(nullptr, [colour, option](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetFillColour(sel, colour, option);
  }, &record);
}

int TextEditor::SetStrokeColour(const IPColour* colour, int option) {
  if (!colour) return 0;
  TextCommand record = lookCommand(nullptr);  // the engine's own step "stroke colour"
  return ApplyToSelection(nullptr, [colour, option](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetStrokeColour(sel, colour, option);
  }, &record);
}

int TextEditor::RemoveFillColour() {
  TextCommand record = lookCommand("change colour");
  return ApplyToSelection(nullptr, [](IPDoc*, IPTLSelection* sel, TextCommand*) { return ipTLSelectRemoveFill(sel); },
                          &record);
}

int TextEditor::RemoveStrokeColour() {
  TextCommand record = lookCommand("remove colour");
  return ApplyToSelection(nullptr, [](IPDoc*, IPTLSelection* sel, TextCommand*) { return ipTLSelectRemoveStroke(sel); },
                          &record);
}

// A width of 0 is allowed, negative ones are refused. The command has no label here, so no undo
// step is opened by ApplyToSelection.
int TextEditor::SetLineWidth(float width) {
  if (width < 0) return 0;
  TextCommand record = lookCommand(nullptr);
  return ApplyToSelection(nullptr, [width](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetStrokeWidth(sel, width);
  }, &record);
}

int TextEditor::SetLetterSpacing(float value) {
  TextCommand record;
  record.label = "letter space";
  record.editOnly = true;
  return ApplyToSelection(nullptr, [value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetCharSpace(sel, 2, value, 0);
  }, &record);
}

int TextEditor::StepLetterSpacing(int wider) {
  TextCommand record;
  record.label = "letter space";
  record.editOnly = true;
  // The step is passed as a change, with 0 as the value, while SetLetterSpacing does it the other
  // way round: value given, change 0. Each character can thus be widened from the spacing it has.
  const float delta = wider ? 5.0f : -5.0f;
  return ApplyToSelection(nullptr, [delta](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetCharSpace(sel, 2, 0, delta);
  }, &record);
}

int TextEditor::SetWordSpacing(float value) {
  TextCommand record;
  record.label = "word space";
  record.editOnly = true;
  return ApplyToSelection(nullptr, [value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetWordSpace(sel, 2, value);
  }, &record);
}

int TextEditor::SetHorizontalScale(IPTLSelection* selection, float percent) {
  if (percent <= 0) return 0;
  TextCommand record;
  record.label = "Horizontal Scale";
  record.editOnly = true;
  return ApplyToSelection(selection, [percent](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetHorizScale(sel, percent);
  }, &record);
}

int TextEditor::SetRise(IPTLSelection* selection, float value) {
  TextCommand record;
  record.label = "text rise";
  record.editOnly = true;
  return ApplyToSelection(selection, [value](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectSetRise(sel, value);
  }, &record);
}

int TextEditor::ChangeIndent(float amount, IPTLSelection* selection) {
  TextCommand record;
  record.label = "indent";
  record.caretChar = true;
  record.editOnly = true;
  return ApplyToSelection(selection, [amount](IPDoc*, IPTLSelection* sel, TextCommand*) {
    return ipTLSelectChangeIndent(sel, amount);
  }, &record);
}

int TextEditor::SetLeading(float value, const char* mode) {
  if (value <= 0) return 0;
  // "Auto" takes a factor of the single spacing (1.2 times the size); 1000000 only reflows.
  const bool reflowOnly = value == 1000000.0f;
  // A factor of 1.5 under "Auto" is stored as 1.8, that is 1.5 times the single spacing of 1.2.
  // The other modes take the value as points, unchanged.
  if (mode && std::strcmp(mode, "Auto") == 0 && !reflowOnly) value *= 1.2f;
  TextCommand record;
  record.label = "leading";
  record.caretChar = true;
  record.editOnly = true;
  return ApplyToSelection(nullptr, [value, mode, reflowOnly](IPDoc*, IPTLSelection* sel, TextCommand*) {
    if (mode)
      if (int rc = ipTLSelectSetLeadingMode(sel, mode)) return rc;
    return reflowOnly ? 0 : ipTLSelectSetParaReal(sel, "Leading", std::round(value * 1000) / 1000);
  }, &record);
}

int TextEditor::GetSelectionColours(IPColour* fill, IPColour* stroke, int32_t states[2], float* width) {
  // The states begin at -1 and are overwritten by the engine. fill and stroke are written only for
  // the state -3, so on return the caller has to look at the state before using a colour.
  states[0] = states[1] = -1;
  *width = 0;
  if (!selection_) return KVO_ERR_TYPE_CHECK;  // the engine's "No Text Selection"
  IPColour f{}, s{};
  int32_t hasStroke = 0;
  if (int rc = ipTLSelectGetColours(selection_, &f, &s, &states[0], &states[1], &hasStroke)) return rc;
  if (states[0] == -3) *fill = f;
  if (states[1] == -3) *stroke = s;
  return ipTLSelectGetStrokeWidth(selection_, width);
}

// ---- mouse and keys ----

namespace {
// The time in which another click still belongs to the one before: the third click for the line,
// and the second double click for the paragraph.
constexpr long long kMultiClickMs = 500;
}

// A clock that was set from outside takes the place of the real one. The steady clock is used
// because only differences matter and it does not jump when the system time is changed.
long long TextEditor::NowMs() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Looks in the open chain's boxes on its current page alone. Null therefore means either no text
// there or another chain, and the callers then try OpenChainAt.
tline* TextEditor::ChainLineAt(int page, const KVOPoint& point) const {
  if (!caretLine_ || page != pageIndex_ || !pageBuffer_) return nullptr;
  int32_t count = 0;
  galley** galleys = ipTLGetGalleysOnPage(caretLine_, page, &count);
  tline* found = nullptr;
  for (int32_t i = 0; galleys && i < count && !found; i++)
    if (galleys[i]->first && ipTLGalleyAtPoint(galleys[i]->first, pageBuffer_, &point, 2.0f))
      found = ipTLFindLineAtPoint(galleys[i]->first, pageBuffer_, &point);
  free(galleys);
  kvoClearError();
  return found;
}

// Takes ownership of the record: it is copied into the store and freed, so the caller must not use
// it afterwards. Null is ignored and leaves the caret where it was.
void TextEditor::SetSelectionFrom(IPTLSelection* made) {
  if (!made) return;
  SetCaretFromSelection(made);
  selectionStore_ = *made;
  selection_ = &selectionStore_;
  free(made);
}

// Moves the caret and keeps the anchor. With an anchor elsewhere this extends the selection;
// without one it is a plain move.
void TextEditor::MoveCaretTo(tline* line, int32_t index) {
  ClearHighlight();
  caretLine_ = line;
  caretIndex_ = index;
  HighlightFromAnchor();
}

// Handles a press in this order: pending typing run, frame handle, third click, tick box, open
// chain, another chain, new box. It returns 1 when the press was used for editing. The state it
// sets is read by OnMouseMove and OnLButtonUp until the button is released.
int TextEditor::OnLButtonDown(int flags, int page, const KVOPoint& point) {
  problem_.clear();
  if (page < 0) return 0;
  // A pending typing run is examined first; a press that brought the dialog up is consumed.
  if (typingRunPending_ && CheckTypingRun() == 0) return 1;
  // The traces of an earlier press are cleared before the new one is judged, so a release that got
  // lost cannot leave a band or a held press behind.
  pressed_ = 1;
  rubberBand_ = 0;
  pressFoundNoText_ = false;
  holdArmed_ = false;
  pressPoint_ = point;
  // A press on a handle of the open chain's frames drags it.
  if (view_ && caretLine_ && page == pageIndex_ && HitHandle(view_->PageToClient(page, point))) return 1;
  extend_ = (flags & kFlagShift) ? 1 : 0;
  // A third click soon after the double click that selected a word selects the line.
  if (!extend_ && anchorLine_ && caretLine_ && lastWordClick_ && NowMs() - lastWordClick_ <= kMultiClickMs) {
    // The time is renewed, so that a further click soon after selects the line once more instead
    // of just placing the caret.
    lastWordClick_ = NowMs();
    ClearSelection();
    SelectLine();
    return 1;
  }
  HideCaret();
  tline* line = ChainLineAt(page, point);
  if (typewriter_ && view_) {
    // The page's text boxes made (the view keeps its shown pages loaded), then the area found.
    if (IPPage* editable = EditablePage(page)) ipPageRelease(editable);
    // Brings hoverGalley_ and the tick box state up to date for this very point; the branches
    // below decide by them, and the last mouse move may have been elsewhere.
    TrackHover(view_->PageToClient(page, point));
  }
  if (typewriter_ && hoverIsTickBox_ && hoverGalley_ && hoverGalley_->first) {
    // A press on a ticked box toggles its tick.
    LeaveTextMode();
    // The chain is left first, because ToggleTick borrows the caret fields for its own box and
    // clears them when it is done.
    ToggleTick(hoverGalley_->first);
    return 0;
  }
  if (!line) {
    // Another chain, or none: the one under the point opens with the caret at the press.
    if (!OpenChainAt(page, point)) {
      LeaveTextMode();
      // In typewriter mode a press on a free place makes a box at once. The 0 returned means that
      // no existing text took the press.
      if (typewriter_ && !hoverGalley_) {
        CreateAtWritingArea(page, point, view_ ? view_->PageToClient(page, point) : point, flags);
        return 0;
      }
      // The message about missing text waits until the button is released, because the press may
      // still turn into a drag that pulls a new box.
      pressFoundNoText_ = true;
      return 0;
    }
    if (!extend_) SetAnchorAtCaret();
    UpdateStyleUI();
    return 1;
  }
  if (line->count == 0) return 0;
  if (!extend_) ClearSelection();
  ClearHighlight();
  // With Shift held, the anchor was kept above, so moving the caret and calling
  // HighlightFromAnchor extends the selection to the press.
  caretLine_ = line;
  caretIndex_ = CharIndexAt(line, point);
  ipTLValidatePos(&caretLine_, &caretIndex_);
  if (!extend_ || !anchorLine_) {
    if (!extend_) SetAnchorAtCaret();
  }
  HighlightFromAnchor();
  ShowCaret();
  UpdateStyleUI();
  if (!editingStarted_) return BeginEditing();
  // Held still, the press picks the text object up (OnHoldTimer).
  holdArmed_ = true;
  heldFlags_ = flags;
  heldPage_ = page;
  heldPoint_ = point;
  return 1;
}

// Hands the held press over to the caller and ends it here. pressed_ is cleared so that the moves
// that follow no longer select text. Each output pointer may be null.
int TextEditor::OnHoldTimer(int* flags, int* page, KVOPoint* point) {
  if (!holdArmed_) return 0;
  holdArmed_ = false;
  pressed_ = 0;
  if (flags) *flags = heldFlags_;
  if (page) *page = heldPage_;
  if (point) *point = heldPoint_;
  return 1;
}

// Continues whichever drag is going on: a band for a new box, a frame handle, or a text selection.
// The result is 0 in every case; the effect lies in the state.
int TextEditor::OnMouseMove(int page, const KVOPoint& point) {
  holdArmed_ = false;
  if (page < 0 || !pressed_) return 0;
  if (!caretLine_ && !rubberBand_ && !typewriter_) {
    // A drag on no text pulls a band for a new text box from the press, snapped to the page's
    // guides and grid.
    KVOPoint at = pressPoint_;
    if (IPPage* p = doc_ ? ipDocGetLoadedPage(doc_, page) : nullptr) ipPageSnapPoint(p, &at);
    kvoClearError();
    rubberBand_ = 1;
    bandPage_ = page;
    // The band starts with no extent. If it still has none at the release, OnLButtonUp takes the
    // press for a click.
    band_.left = band_.right = at.x;
    band_.bottom = band_.top = at.y;
  }
  if (rubberBand_) {
    // A band belongs to the page it began on; while the mouse is over another page it keeps its
    // last size.
    if (page != bandPage_) return 0;
    if (std::fabs(point.x - band_.right) >= 0.0005f || std::fabs(point.y - band_.top) >= 0.0005f) {
      KVOPoint at = point;
      if (IPPage* p = doc_ ? ipDocGetLoadedPage(doc_, page) : nullptr) ipPageSnapPoint(p, &at);
      kvoClearError();
      // Left and bottom stay at the press, right and top follow the mouse. The band may therefore
      // be turned over, and CreateTextBox puts the sides in order.
      band_.right = at.x;
      band_.top = at.y;
    }
    return 0;
  }
  if (GalleyFrameRect* frame = TrackedHandle()) {
    const KVOPoint client = view_->PageToClient(page, point);
    // Dragging the frame as a whole moves it, any other handle changes its size. The text box
    // itself is not touched until EndHandleDrag, so a drag costs no reflow.
    if (frame->GetDragKind() == TarvoSelectRect::kMove) frame->MoveTo(client);
    else frame->ResizeTo(client);
    dragPoint_ = client;
    return 0;
  }
  tline* line = ChainLineAt(page, point);
  if (!line) return 0;
  int32_t index = CharIndexAt(line, point);
  ipTLValidatePos(&line, &index);
  if (!anchorLine_) SetAnchorAtCaret();
  // Small moves inside the same character are ignored, which avoids building the same selection
  // again for each mouse message.
  if (line != caretLine_ || index != caretIndex_) {
    HideCaret();
    MoveCaretTo(line, index);
    ShowCaret();
  }
  UpdateStyleUI();
  return 0;
}

int TextEditor::OnLButtonUp(int flags, int page, const KVOPoint& point) {
  (void)flags;
  holdArmed_ = false;
  // The release point is treated as a last move, so that a band or a selection reaches it even if
  // no move message came for it.
  if (pressed_ && page >= 0) OnMouseMove(page, point);
  pressed_ = 0;
  // A band that never grew was a click.
  const bool banded = rubberBand_ && !(band_.left == band_.right && band_.bottom == band_.top);
  rubberBand_ = 0;
  const bool noText = pressFoundNoText_;
  pressFoundNoText_ = false;
  if (!banded) {
    // A handle drag ends here. It comes before the message about missing text, which belongs to a
    // plain click.
    if (TrackedHandle()) return EndHandleDrag();
    // A click that found no editable text tells why when the page has none.
    if (noText) ReportNoEditableText();
    return 0;
  }
  HideCaret();
  const tline* before = caretLine_;
  // Uses the band as left by the last move. Since CreateTextBox also returns 0 when it makes
  // nothing, the caret line is compared to find out whether a box really opened.
  int rc = CreateTextBox(1);
  ShowCaret();
  return rc == 0 && caretLine_ && caretLine_ != before ? 1 : 0;
}

void TextEditor::EndRubberBand() {
  rubberBand_ = 0;
  pressed_ = 0;
}

bool TextEditor::GetRubberBand(KVORect* band, int* page) const {
  if (!rubberBand_) return false;
  if (band) *band = band_;
  if (page) *page = bandPage_;
  return true;
}

// Selects the word under the point and opens the chain first if necessary. The time is kept for
// the clicks that may follow: a single one selects the line, another double click the paragraph.
int TextEditor::OnLButtonDblClk(int flags, int page, const KVOPoint& point) {
  if (page < 0) return 0;
  pressed_ = 0;
  tline* line = ChainLineAt(page, point);
  if (line) {
    extend_ = (flags & kFlagShift) ? 1 : 0;
    // A second double click soon after the word selects the paragraph.
    if (!extend_ && anchorLine_ && lastWordClick_ && NowMs() - lastWordClick_ <= kMultiClickMs) {
      SelectParagraph();
      UpdateStyleUI();
      // Ends the series of clicks, so the next double click selects a word again.
      lastWordClick_ = 0;
      return 1;
    }
  } else {
    if (!OpenChainAt(page, point)) return 0;
    line = caretLine_;
  }
  HideCaret();
  ClearSelection();
  caretLine_ = line;
  // No position is valid until the word or the fallback has set one. If no word is found, the
  // caret goes to the nearest character.
  caretIndex_ = -1;
  IPTLSelection* word = ipTLSelectWordAtPoint(line, point.x, point.y);
  kvoClearError();
  if (word) {
    SetSelectionFrom(word);
  } else {
    caretIndex_ = CharIndexAt(line, point);
    ipTLValidatePos(&caretLine_, &caretIndex_);
  }
  ShowCaret();
  UpdateStyleUI();
  lastWordClick_ = NowMs();
  // Zero stands for "no recent word" in the tests above, so a clock that happens to read 0 is
  // stored as 1.
  if (lastWordClick_ == 0) lastWordClick_ = 1;
  return 1;
}

int TextEditor::OnKeyUp(int key) {
  if (key == kShift && caretLine_) {
    extend_ = 0;
    return 1;
  }
  return 0;
}

// Takes a typed character for the open chain. Backspace arrives here as a character; Escape is
// left to the key handler. Returns 1 when the text was changed or Backspace was handled.
int TextEditor::OnChar(uint32_t code, int flags) {
  problem_.clear();
  if (code == kEscape || !caretLine_) return 0;
  if (!(rights_ & (8 | 256))) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  // Lets 8, 9, 10 and 13 through among the control codes, that is Backspace, Tab and the two line
  // ends. The others come from Ctrl combinations and are not text.
  if (code < 8 || code == 11 || code == 12 || (code >= 14 && code < 32)) return 0;
  if (code == kBackspace) {
    Backspace();
    return 1;
  }
  // Return alone becomes 10, which insertChar treats as a paragraph break. With Shift it keeps its
  // code and goes in as a single record, a break within the paragraph.
  if (code == kReturn && !(flags & kFlagShift)) code = 10;
  int typed = insertChar(code);
  UpdateStyleUI();
  return typed;
}

// The larger moves: start and end of the whole chain, and word by word. extend works like a held
// Shift key: the anchor is set at the old position before the caret moves.
int TextEditor::MoveByCommand(int key, int extend) {
  if (!caretLine_) return 0;
  HideCaret();
  extend_ = extend ? 1 : 0;
  if (extend_ && !anchorLine_) SetAnchorAtCaret();
  if (!extend_) ClearSelection();
  tline* line = caretLine_;
  int32_t index = caretIndex_;
  switch (key) {
    case kEnd: {
      line = ipTLGetLast(caretLine_);
      // An empty last line has no character to stand at, so the last line with text is taken. If
      // the chain has none at all, its last line serves with index 0.
      if (line && line->count == 0) line = ipTLGetPrevNonEmpty(line);
      if (!line) line = ipTLGetLast(caretLine_);
      index = std::max<int32_t>(line->count - 1, 0);
      break;
    }
    case kHome: line = ipTLGetFirst(caretLine_), index = 0; break;
    case kLeft: (void)ipTLPrevWordPos(&line, &index); break;
    case kRight: (void)ipTLNextWordPos(&line, &index); break;
    default: ShowCaret(); return 0;
  }
  MoveCaretTo(line, index);
  ShowCaret();
  UpdateStyleUI();
  return 1;
}

int TextEditor::LineDown() {
  if (!caretLine_) return 0;
  tline* next = ipTLGetNextNonEmpty(caretLine_);
  if (!next) return 0;
  HideCaret();
  // The caret keeps its index, not its horizontal place. From index 20 into a line of 8 records it
  // goes to 7, in front of the last record, which may be the closing mark.
  MoveCaretTo(next, std::max<int32_t>(std::min<int32_t>(caretIndex_, next->count - 1), 0));
  ShowCaret();
  return 1;
}

int TextEditor::LineUp() {
  if (!caretLine_) return 0;
  tline* prev = ipTLGetPrevNonEmpty(caretLine_);
  if (!prev) return 0;
  HideCaret();
  MoveCaretTo(prev, std::max<int32_t>(std::min<int32_t>(caretIndex_, prev->count - 1), 0));
  ShowCaret();
  return 1;
}

// The common path of the commands that select a unit round the caret. If the engine finds nothing,
// SetSelectionFrom ignores the null and the result is 0, with the caret left in place.
int TextEditor::SelectWith(IPTLSelection* (*select)(tline* line)) {
  if (!caretLine_) return 0;
  HideCaret();
  ClearSelection();
  SetSelectionFrom(select(caretLine_));
  kvoClearError();
  ShowCaret();
  UpdateStyleUI();
  return selection_ ? 1 : 0;
}

// The caret ends up at the end of the chain, so the view scrolls there.
int TextEditor::SelectAll() {
  int selected = SelectWith(ipTLSelectAll);
  ScrollCaretIntoView();
  return selected;
}
int TextEditor::SelectLine() { return SelectWith(ipTLSelectLineWords); }
int TextEditor::SelectParagraph() { return SelectWith(ipTLSelectPara); }

// Returns a selection with one character as both ends, the one at the index or the nearest real
// one before it. The caller has to free it. Null is returned for an empty line.
IPTLSelection* TextEditor::SelectWordAt(tline* line, int index) {
  if (!line || line->count == 0) return nullptr;
  int32_t i = std::min<int32_t>(index, line->count - 1);
  tline* l = line;
  // Back over line and paragraph marks to the nearest real char, but not into the paragraph
  // before.
  while (ipTLIsMarkerAt(l, i)) {
    tline* pl = l;
    int32_t pi = i;
    // Stops at the paragraph border: stepping further would name a character of the paragraph
    // before. The index then stays on the mark.
    if (!ipTLPrevPos(&pl, &pi) || ipTLIsParaBreakAt(pl, pi)) break;
    l = pl;
    i = pi;
  }
  // (An empty paragraph names itself by its own mark.)
  IPVis* ch = l->chars[i];
  IPTLSelection* made = ipTLCreateSelection(l, ch, ch);
  kvoClearError();
  return made;
}

// Returns an empty selection, with count 0, at the index, and through paragraph the selection of
// the whole paragraph. Both are allocated and belong to the caller; paragraph may be null if it is
// not wanted.
IPTLSelection* TextEditor::SelectParagraphAt(tline* line, int index, IPTLSelection** paragraph) {
  if (paragraph) *paragraph = nullptr;
  if (!line) return nullptr;
  auto* empty = static_cast<IPTLSelection*>(calloc(1, sizeof(IPTLSelection)));
  if (!empty) return nullptr;
  empty->tline = line;
  empty->first = index >= 0 && index < line->count ? line->chars[index] : nullptr;
  empty->last = empty->first;
  empty->count = 0;
  if (paragraph) *paragraph = ipTLSelectPara(line);
  kvoClearError();
  return empty;
}

void TextEditor::ToggleTick(tline* first) {
  if (!first || !doc_) return;
  // "X" goes in unless the box holds it, else "."; the old char goes.
  const bool ticked = first->count > 0 && ipTLGetUnicode(first, 0) == 'X';
  caretLine_ = first;
  caretIndex_ = 0;
  // The caret fields are borrowed here because the insertion helpers, ReflowText and Edited work
  // through them. They are cleared again at the end.
  pageIndex_ = ipTLGetPage(first) ? ipTLGetPage(first)->index : pageIndex_;
  ClearSelection();
  if (UndoBegin("edit") == 0) {
    IPInsertCharInfo keys[2]{};
    keys[0].code = ticked ? '.' : 'X';
    keys[0].style = ipTLInsertStyleAt(first, 0);
    // The new character goes in before the old one is deleted, so the style at position 0 can be
    // read from the old one and the box is at no time empty. The old character then stands at
    // index 1.
    if (ipTLInsertChars(first, 0, keys) > 0 && first->count > 1) {
      IPTLSelection* old = ipTLSelectRange(first, 1, first, 1);
      if (old) ipTLSelectDelete(old);
      free(old);
    }
    kvoClearError();
    ReflowText(2);
    Edited();
    UndoEnd();
  }
  kvoClearError();
  typingRunPending_ = 0;
  // The user has ticked a box, not opened it: no caret stays there, and no page counts as being
  // edited.
  ClearCaret();
  caretIndex_ = -1;
  pageIndex_ = -1;
}

void TextEditor::WidenToPageMargin(int page) {
  IPPage* ip = doc_ ? ipDocGetLoadedPage(doc_, page) : nullptr;
  if (!ip) {
    kvoClearError();
    return;
  }
  // Upright pages only: on a turned page the displayed right edge is another side of the box.
  if (ipPageGetRotation(ip) % 4 != 0) return;
  KVORect crop{};
  ipPageGetCropBox(ip, &crop);
  // Stays 36 units away from the crop box's right side: on a page 612 wide the edge is 576. The
  // band is widened only if it then exceeds 72 units, so a press at 500 gets a box up to 576 and a
  // press at 510 keeps the 72 it has.
  const float margin = 36, right = std::max(crop.left, crop.right) - margin;
  if (right > band_.left + 72) band_.right = right;
}

// Makes a typewriter box for a press outside existing boxes. The page's drawn lines may offer a
// writing area; Ctrl alone skips that search, and Ctrl with Shift forces a tick box. Returns 0, or
// the error of CreateTextBox.
int TextEditor::CreateAtWritingArea(int page, const KVOPoint& point, const KVOPoint& client, int flags) {
  (void)client;
  if (!doc_ || page < 0) return 0;
  const bool ctrl = (flags & kFlagCtrl) != 0, shift = (flags & kFlagShift) != 0;
  const bool force = ctrl && shift;
  bandPage_ = page;
  // The starting band is 72 units wide and has no height. It is used as it is when no area is
  // found, and CreateTextBox then gives it the height of a line.
  band_.left = point.x;
  band_.right = point.x + 72;
  band_.top = band_.bottom = point.y;
  const float size = DefaultFontSize();
  int found = 0, second = 0, tick = 0;
  if (!(ctrl && !shift)) {
    KVORect area{};
    galley* gal = nullptr;
    IPPage* ip = ipDocGetLoadedPage(doc_, page);
    found = ip ? ipTLFindWritingArea(&area, &second, &tick, size, force ? 1 : 0, &gal, ip, &point) : 0;
    kvoClearError();
    // The area found on the page replaces the band, so the box fits the form field or the ruled
    // space that is drawn there.
    if (found) band_ = area;
  }
  HideCaret();
  EraseOverlay(1);
  // A forced tick box is as wide as the font size, whatever the width of the area found.
  if (force) band_.right = std::min(band_.left, band_.right) + size;
  // A box where the page has no writing area runs to the page's right margin (half an inch
  // from the edge), so that typing wraps where a page of text does, not every word or two;
  // it grows down as lines are added.
  if (!found && !force) WidenToPageMargin(page);
  // A tick box keeps the height of its area (flag 0); other boxes are raised to at least a line's
  // height (flag 1).
  if (int rc = CreateTextBox(tick ? 0 : 1)) return rc;
  if (!caretLine_) return 0;
  galley* made = ipTLGetGalley(caretLine_);
  // In an area of the second kind the box may not grow, and its text is set to the bottom. In the
  // others it grows with the text.
  ipTLGalleySetNoGrow(made, second ? 1 : 0);
  kvoClearError();
  if (second) {
    ipTLGalleySetVAlign(made, 'B');
    DrawOverlay(1);
    ShowCaret();
    return 0;
  }
  if (!tick && !force) {
    DrawOverlay(1);
    ShowCaret();
    return 0;
  }
  // A tick box: a centred "X" as tall as the box allows.
  insertChar('X');
  // The "X" was not typed by the user, so its run is closed and no question about a missing glyph
  // can follow from it.
  typingRunPending_ = 0;
  made = caretLine_ ? ipTLGetGalley(caretLine_) : made;
  ipTLGalleySetCheckBox(made);
  IPObj centre;
  SetParagraphAttribute("TextAlign", ipObjSetName("Center", &centre));
  ipTLGalleySetVAlign(made, 'M');
  IPAutoFit fit;
  ipTLAutoFitInit(&fit);
  fit.doShrink = fit.shrinkFonts = fit.shrinkLeading = 1;
  ipTLGalleyAutoFit(&fit, made);
  kvoClearError();
  SelectParagraph();
  const float height = std::fabs(band_.top - band_.bottom);
  // The letter is 3 units smaller than the box is high, but at least 3: a box of 14 gives size 11,
  // one of 5 gives size 3.
  SetFontSize(std::max(3.0f, height - 3));
  ClearSelection();
  // The finished tick box is not left open for typing; later presses go to ToggleTick.
  ClearCaret();
  caretIndex_ = -1;
  return 0;
}

KVORect TextEditor::HoverPixels() const {
  KVORect px{};
  if (!view_) return px;
  const KVOPoint corners[4] = {{hoverRect_.left, hoverRect_.bottom},
                               {hoverRect_.right, hoverRect_.bottom},
                               {hoverRect_.left, hoverRect_.top},
                               {hoverRect_.right, hoverRect_.top}};
  // The starting values lie outside any real pixel, so the first corner replaces them. All four
  // corners are converted because on a turned page the rectangle's left bottom may appear as any
  // corner on the screen.
  px = {1e9f, 1e9f, -1e9f, -1e9f};
  for (const KVOPoint& c : corners) {
    const KVOPoint q = view_->PageToClient(hoverPage_, c);
    px.left = std::min(px.left, std::round(q.x));
    px.right = std::max(px.right, std::round(q.x));
    px.top = std::min(px.top, std::round(q.y));
    px.bottom = std::max(px.bottom, std::round(q.y));
  }
  return px;
}

// Finds the writing area under the mouse and puts the moving frame round it. The hover fields it
// sets are also read by the press handler, so they are kept up to date even when no frame is
// shown.
void TextEditor::TrackHover(const KVOPoint& client) {
  if (!view_ || !doc_) return;
  const int page = view_->PageAtPoint(client);
  KVOPoint at{};
  IPPage* ip = page >= 0 && view_->ClientToPage(page, client, &at) ? ipDocGetLoadedPage(doc_, page) : nullptr;
  KVORect area{};
  int second = 0, tick = 0;
  galley* gal = nullptr;
  if (!ip || !ipTLFindWritingArea(&area, &second, &tick, DefaultFontSize(), 0, &gal, ip, &at)) {
    kvoClearError();
    StopMarchingAnts();
    hoverGalley_ = nullptr;
    hoverIsTickBox_ = 0;
    return;
  }
  // Still the same area: the running frame goes on undisturbed, since stopping and starting it on
  // each mouse move would make it flicker.
  if (page == hoverPage_ && std::memcmp(&area, &hoverRect_, sizeof area) == 0) {
    hoverGalley_ = gal;
    hoverIsTickBox_ = tick;
    return;
  }
  // The old frame has to be erased before the hover fields change, as it is taken away by drawing
  // it a second time.
  StopMarchingAnts();
  hoverPage_ = page;
  hoverGalley_ = gal;
  hoverRect_ = area;
  hoverIsTickBox_ = tick;
  if (caretLine_) {
    // Never round the text being edited.
    galley* edited = ipTLGetGalley(caretLine_);
    if (gal == edited) return;
    KVORect box{};
    ipTLGalleyGetBBox(edited, &box);
    const float l = std::max(std::min(box.left, box.right), std::min(area.left, area.right));
    const float r = std::min(std::max(box.left, box.right), std::max(area.left, area.right));
    const float b = std::max(std::min(box.bottom, box.top), std::min(area.bottom, area.top));
    const float t = std::min(std::max(box.bottom, box.top), std::max(area.bottom, area.top));
    const float areaSize = std::fabs((area.right - area.left) * (area.top - area.bottom));
    // Compares the overlap with the area's size. For an area of 100 by 20 and an overlap of 80 by
    // 20 that is 1600 against 1400, so it counts as the text being edited and gets no frame.
    if (r > l && t > b && areaSize > 0 && (r - l) * (t - b) > 0.7f * areaSize) return;
  }
  StartMarchingAnts(page);
}

void TextEditor::TrackHoverAtCursor(const KVOPoint& client) {
  antsDrawn_ = false;  // the repaint emptied the layer
  // The frame is drawn afresh with newly computed pixels, because the repaint may follow a zoom or
  // a scroll. It must not be erased first: on the emptied layer that would draw it.
  if (antsRunning_) {
    antsPixels_ = HoverPixels();
    DrawAntsFrame(antsPixels_, antsPhase_);
    antsDrawn_ = true;
  }
  TrackHover(client);
}

void TextEditor::StartMarchingAnts(int page) {
  if (antsRunning_ || !typewriter_ || (!hoverGalley_ && !hoverIsTickBox_) || !view_) return;
  if (caretLine_ && hoverGalley_ == ipTLGetGalley(caretLine_)) return;
  hoverPage_ = page;
  antsPixels_ = HoverPixels();
  // The pixels are remembered as drawn. Erasing later uses the remembered ones and not a new
  // calculation, which could differ after a scroll.
  DrawAntsFrame(antsPixels_, antsPhase_);
  antsDrawn_ = true;
  antsRunning_ = 1;
  // The timer drives OnAntsTimer. The same number is used to stop it in StopMarchingAnts and
  // KillAntsTimer.
  view_->StartToolTimer(550461, 100);
}

void TextEditor::StopMarchingAnts() {
  if (!antsRunning_) return;
  // The frame is drawn by exclusive-or, so the same pixels and phase drawn again remove it.
  // Neither may change in between.
  if (antsDrawn_) DrawAntsFrame(antsPixels_, antsPhase_);
  antsDrawn_ = false;
  antsRunning_ = 0;
  if (view_) view_->StopToolTimer(550461);
}

void TextEditor::OnAntsTimer() {
  if (!typewriter_) {
    KillAntsTimer();
    return;
  }
  if (!antsRunning_) return;
  // Erases the frame in its old phase, moves on by one and draws it again. Each step shifts the
  // pattern by one pixel round the frame.
  if (antsDrawn_) DrawAntsFrame(antsPixels_, antsPhase_);
  antsPhase_++;
  DrawAntsFrame(antsPixels_, antsPhase_);
  antsDrawn_ = true;
}

// Used when the typewriter mode ends. Unlike StopMarchingAnts it also forgets the area, so the
// next hover starts from nothing, and it stops the timer even if no frame was running.
void TextEditor::KillAntsTimer() {
  if (antsRunning_ && antsDrawn_) DrawAntsFrame(antsPixels_, antsPhase_);
  antsDrawn_ = false;
  antsRunning_ = 0;
  hoverIsTickBox_ = 0;
  hoverRect_ = KVORect{};
  if (view_) view_->StopToolTimer(550461);
}

void TextEditor::DrawAntsFrame(const KVORect& px, int phase) {
  if (!view_) return;
  // Runs of 2 drawn pixels and 3 skipped round the frame (top left to right, right down,
  // bottom right to left, left up), each drawn pixel in colour outside and grey inside.
  const int left = static_cast<int>(px.left), right = static_cast<int>(px.right);
  const int top = static_cast<int>(px.top), bottom = static_cast<int>(px.bottom);
  if (right <= left || bottom <= top) return;
  struct Edge {
    int x0, y0, dx, dy, steps;
    int cx, cy, gx, gy;  // offsets of the colour and the grey pixel across the edge
  } edges[4] = {{left, top, 1, 0, right - left, 0, -1, 0, 0},
                {right, top, 0, 1, bottom - top, 0, 0, 1, 0},
                {right, bottom, -1, 0, right - left, 0, 0, 0, 1},
                {left, bottom, 0, -1, bottom - top, -1, 0, 0, 0}};
  // Brings the phase into 0 to 4, also for negative values. The counter is not reset between the
  // edges, so the pattern runs on round the corners without a break.
  int step = ((phase % 5) + 5) % 5;
  for (const Edge& e : edges) {
    for (int i = 0; i < e.steps; i++, step++) {
      // Two of five positions are drawn. At phase 0 those are the pixels 0, 1, 5, 6 and so on
      // along the frame.
      if (step % 5 >= 2) continue;
      const int x = e.x0 + e.dx * i, y = e.y0 + e.dy * i;
      for (int k = 0; k < 2; k++) {
        TaviXorShape dot;
        dot.kind = TaviXorShape::kPolygon;
        dot.filled = true;
        dot.rgb = k == 0 ? 0x50C8DC : 0x808080;
        const float px0 = static_cast<float>(x + (k == 0 ? e.cx : e.gx));
        const float py0 = static_cast<float>(y + (k == 0 ? e.cy : e.gy));
        // Each dot is a filled square of one pixel, drawn twice side by side across the edge: in
        // colour first, then in grey.
        dot.points = {{px0, py0}, {px0 + 1, py0}, {px0 + 1, py0 + 1}, {px0, py0 + 1}};
        view_->XorDraw(dot);
      }
    }
  }
}

// Makes a text box from band_ on bandPage_ and opens it with the caret inside. It returns an error
// code, or 0, which also covers the cases where nothing was made because the band is too narrow or
// no font is there; callers look at caretLine_ to tell these apart.
int TextEditor::CreateTextBox(int flag) {
  problem_.clear();
  if (!doc_ || bandPage_ < 0) return 0;
  const float size = DefaultFontSize();
  KVORect box{};
  // The band may have been pulled in any direction, so its sides are put in order first.
  box.left = std::min(band_.left, band_.right);
  box.right = std::max(band_.left, band_.right);
  box.bottom = std::min(band_.bottom, band_.top);
  box.top = std::max(band_.bottom, band_.top);
  if (box.right - box.left < 5) return 0;
  IPPage* ip = EditablePage(bandPage_);
  if (!ip) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  IPFont* font = GetTypingFont();
  if (!font) {
    ipPageRelease(ip);
    return 0;
  }
  if (int rc = UndoBegin("New Text Box")) {
    ipPageRelease(ip);
    return rc;
  }
  // With flag 1 the box holds at least one line: at size 10 it is 14 units high or more. The
  // bottom stays and the top moves up.
  if (flag == 1 && box.top - box.bottom < 1.4f * size) box.top = box.bottom + 1.4f * size;
  tline* first = ipTLGalleyCreateInRect(ip, &box, size, font, nullptr);
  if (!first) {
    int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the text box cannot be made";
    kvoClearError();
    UndoEnd();
    ipPageRelease(ip);
    return rc;
  }
  // The old chain is left only after the new box exists, so a failure leaves it open.
  // LeaveTextMode resets pageIndex_, which is set again below.
  if (caretLine_ && ipTLGetFirst(caretLine_) != first) LeaveTextMode();
  // As in OpenChainAt, the page use is either kept by the buffer or released, so that one remains.
  if (ip != pageBuffer_) {
    ReleasePageBuffer();
    pageBuffer_ = ip;
  } else {
    ipPageRelease(ip);
  }
  EndEditingSingleText();
  ClearSelection();
  caretLine_ = first;
  caretIndex_ = 0;
  SetAnchorAtCaret();
  pageIndex_ = bandPage_;
  BeginEditing();
  // Marks the box as made by the typewriter. OpenChainAt opens only such boxes in that mode, and
  // SetTypewriterMode leaves the others.
  if (typewriter_) ipTLGalleySetTextPlus(ipTLGetGalley(first), 1);
  ipPageSetModified(ip);
  UndoEnd();
  ShowCaret();
  return 0;
}

// ---- text clipboard ----

std::string taviHtmlFormatBlock(const std::string& fragment) {
  // The offsets are byte positions written with eight digits, which keeps the header at 97 bytes
  // whatever the length. The opening tags take 37 more, so the fragment starts at 134, and 36
  // bytes follow it. For a fragment of 5 bytes it ends at 139 and the HTML at 175. A change to any
  // of these texts has to be matched in the numbers.
  const size_t n = fragment.size();
  char header[160];
  snprintf(header, sizeof header,
           "Version:0.9\r\nStartHTML:%08zu\r\nEndHTML:%08zu\r\nStartFragment:%08zu\r\nEndFragment:%08zu\r\n",
           static_cast<size_t>(97), 170 + n, static_cast<size_t>(134), 134 + n);
  std::string block = header;
  block += "<html><body>\r\n<!--StartFragment -->\r\n";
  block += fragment;
  block += "<!--EndFragment-->\r\n</body>\r\n</html>";
  return block;
}

const char* ClipboardFormatName(int format) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {{1, "CF_TEXT"},          {2, "CF_BITMAP"},          {3, "CF_METAFILEPICT"},     {4, "CF_SYLK"},
                {5, "CF_DIF"},           {6, "CF_TIFF"},            {7, "CF_OEMTEXT"},          {8, "CF_DIB"},
                {9, "CF_PALETTE"},       {10, "CF_PENDATA"},        {11, "CF_RIFF"},            {12, "CF_WAVE"},
                {13, "CF_UNICODETEXT"},  {14, "CF_ENHMETAFILE"},    {15, "CF_HDROP"},           {16, "CF_LOCALE"},
                {18, "CF_MAX"},          {128, "CF_OWNERDISPLAY"},  {129, "CF_DSPTEXT"},        {130, "CF_DSPBITMAP"},
                {131, "CF_DSPMETAFILEPICT"}, {142, "CF_DSPENHMETAFILE"}};
  for (const auto& k : kNames)
    if (k.number == format) return k.name;
  return "Unknown";
}

namespace {
bool containsNoCase(const std::string& text, const char* part) {
  // Works on lowered copies. The cast to unsigned char is needed because tolower is undefined for
  // negative values, which bytes above 127 have where char is signed.
  std::string a(text), b(part);
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

// The first format whose name holds one of the parts.
std::string formatNamed(UiClipboard* clipboard, std::initializer_list<const char*> parts) {
  if (!clipboard) return std::string();
  // The clipboard's own order decides: the first name that contains any of the parts is returned,
  // and the order of the parts plays no role. An empty string means that none was found.
  for (const std::string& name : clipboard->FormatNames())
    for (const char* part : parts)
      if (containsNoCase(name, part)) return name;
  return std::string();
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. A replacement that contains the text looked for,
  // such as "</p>" followed by a line end, would otherwise be found again without end.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// The HTML of "HTML Format" from StartHTML on; other targets as they are.
std::string htmlFromClipboardBlock(const std::string& data) {
  if (data.compare(0, 8, "Version:") != 0) return data;
  size_t at = data.find("StartHTML:");
  if (at == std::string::npos) return data;
  // Reads the number behind the ten characters of "StartHTML:"; strtol stops at the line end. A
  // start outside the data gives the block back unchanged.
  long start = std::strtol(data.c_str() + at + 10, nullptr, 10);
  if (start < 0 || static_cast<size_t>(start) >= data.size()) return data;
  return data.substr(static_cast<size_t>(start));
}
}  // namespace

bool ClipboardHasRichText(UiClipboard* clipboard) { return !formatNamed(clipboard, {"Rich", "RTF"}).empty(); }

bool ClipboardHasHTML(UiClipboard* clipboard) { return !formatNamed(clipboard, {"HTML"}).empty(); }

// Keeps a clip with full formatting for pasting within this program and puts plain text and HTML
// on the clipboard for others. Copying needs right bit 16 or 256. The result is that of the
// clipboard; the clip is kept either way.
int TextEditor::Copy() {
  problem_.clear();
  if (!selection_) return 0;
  if (!(rights_ & (16 | 256))) {
    problem_ = "The permissions set for this document do not allow copying";
    return 0;
  }
  IPTLClip* clip = ipTLCopy(selection_);
  if (!clip) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "copy failed";
    kvoClearError();
    return 0;
  }
  // The old clip is freed only now that a new one exists, so a failed copy leaves the earlier one
  // usable.
  free(copiedClip_);
  copiedClip_ = clip;
  istr text = ipTLClipGetText(clip);
  istr html = ipTLClipGetHtml(clip, caretLine_ ? caretLine_->page : nullptr);
  char* fragment = html ? istrtoUTF8Alloc(html) : nullptr;
  std::u16string plain = text ? std::u16string(text) : std::u16string();
  int rc = PutHTMLOnClipboard(fragment ? fragment : "", plain);
  // The strings were allocated by the engine for this call. The clipboard has its own copies by
  // now, as they were passed on as std::string objects.
  free(fragment);
  free(html);
  free(text);
  kvoClearError();
  return rc;
}

int TextEditor::PutHTMLOnClipboard(const std::string& fragment, const std::u16string& text) {
  if (!clipboard_) return 0;
  char* utf8 = istrtoUTF8Alloc(text.c_str());
  std::string plain = utf8 ? utf8 : "";
  free(utf8);
  kvoClearError();
  // Other programs of this system read "text/html" from its <html> on; the framed block goes
  // under its own name.
  const std::string block = taviHtmlFormatBlock(fragment);
  // Offers the same content under several names in one call. The plain HTML target starts at byte
  // 97, where the header ends. The owner stamp is what Paste looks for to find out whether the
  // clipboard still holds this program's copy.
  return clipboard_->Put({{"UTF8_STRING", plain},
                          {"text/html", block.substr(97)},
                          {"HTML Format", block},
                          {kUiOwnerStampFormat, uiOwnerStamp()}})
             ? 1
             : 0;
}

// Copies and then deletes, in one undo step. The text is deleted only if the copy reached the
// clipboard, so a failure cannot lose it; the step is then empty and is dropped. Cutting needs
// right bit 8.
int TextEditor::Cut() {
  problem_.clear();
  if (!selection_) return 0;
  if (!(rights_ & 8)) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  if (UndoBegin("cut") != 0) {
    kvoClearError();
    return 0;
  }
  int copied = Copy();
  if (copied) {
    DeleteSelection();
    if (ReflowText(2)) {
      problem_ = kvoErrorMessage() ? kvoErrorMessage() : "reflow failed";
      kvoClearError();
    }
  }
  UndoEnd();
  ShowCaret();
  return copied;
}

int TextEditor::CanPaste() {
  if (!caretLine_) return 0;
  // A clip of the editor's own is enough for a yes. Otherwise the clipboard must offer some kind
  // of text.
  if (copiedClip_) return 1;
  return formatNamed(clipboard_, {"UTF8_STRING", "text/plain", "TEXT"}).empty() ? 0 : 1;
}

std::u16string TextEditor::GetClipboardText() {
  std::string bytes;
  if (!clipboard_ || !clipboard_->Get("UTF8_STRING", &bytes)) return std::u16string();
  ichar* text = utf8toistrAlloc(bytes.c_str());
  std::u16string out = text ? std::u16string(text) : std::u16string();
  free(text);
  kvoClearError();
  return out;
}

// Pastes the editor's own clip when the clipboard still carries this program's stamp, and
// otherwise whatever other programs have left there. lastPasteKind_ tells afterwards which way was
// taken, and is empty after a failure. Returns 1 when something was pasted.
int TextEditor::Paste() {
  problem_.clear();
  lastPasteKind_ = "";
  if (!caretLine_) return 0;
  if (!(rights_ & (8 | 256))) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  std::string stamp;
  // The stamp is compared because another program may have copied something since. The stored clip
  // would then be out of date although it still exists.
  if (copiedClip_ && clipboard_ && clipboard_->Get(kUiOwnerStampFormat, &stamp) && stamp == uiOwnerStamp()) {
    if (UndoBegin("Paste") != 0) {
      kvoClearError();
      return 0;
    }
    if (selection_) DeleteSelection();
    HideCaret();
    tline* line = caretLine_;
    int32_t index = std::min(caretIndex_, line->count);
    // The char before the caret pins the place; the caret goes behind the pasted chars.
    tline* pinLine = line;
    int32_t pinIndex = index;
    // The character in front of the caret is remembered, since the insertion and the reflow may
    // put it on another line. At the start of the chain there is none, and the caret is found from
    // the chain's first line.
    IPVis* pin = ipTLPrevPos(&pinLine, &pinIndex) && pinIndex < pinLine->count ? pinLine->chars[pinIndex] : nullptr;
    int rc = ipTLInsertClip(line, index, copiedClip_);
    if (rc) {
      problem_ = kvoErrorMessage() ? kvoErrorMessage() : "paste failed";
      kvoClearError();
    } else {
      Edited();
    }
    int32_t pasted = 0;
    // Counts the caret steps the clip is worth. An empty entry counts if the entry before it is
    // filled, so a run of empty entries counts once: filled, empty, empty, filled gives 3.
    for (int32_t k = 0; k < copiedClip_->count; k++)
      if (copiedClip_->chars[k] || (k > 0 && copiedClip_->chars[k - 1])) pasted++;
    // Find the start again (the insertion may have re-broken the lines) and step over the clip.
    int32_t i = 0;
    tline* at = pin ? ipTLFindChar(pinLine, pin, &i) : nullptr;
    if (at) caretLine_ = at, caretIndex_ = i + 1;
    else caretLine_ = ipTLGetFirst(line), caretIndex_ = 0;
    // The reflow comes before the caret is moved over the pasted text, so the steps below follow
    // the final lines.
    ReflowText(2);
    kvoClearError();
    for (int32_t k = 0; k < pasted; k++) {
      // Steps over the pasted characters one at a time. Soft hyphens in between are not part of
      // the count and are passed in addition. The walk ends early at the end of the chain.
      if (!ipTLNextPos(&caretLine_, &caretIndex_)) break;
      if (caretIndex_ < caretLine_->count && ipTLIsSoftHyphenAt(caretLine_, caretIndex_))
        (void)ipTLNextPos(&caretLine_, &caretIndex_);
    }
    UndoEnd();
    SetAnchorAtCaret();
    ShowCaret();
    lastPasteKind_ = rc ? "" : "clip";
    return rc ? 0 : 1;
  }
  return PasteFromSystem();
}

// The list of records ends with a zero record, so it holds real text only from two entries on.
// Otherwise the plain text is inserted, if there is any.
int TextEditor::InsertRecords(const std::vector<IPInsertCharInfo>& records, const std::u16string& plain) {
  if (records.size() > 1) return InsertText(nullptr, records.data()) == 0 ? 1 : 0;
  if (plain.empty()) return 0;
  return InsertText(plain.c_str(), nullptr) == 0 ? 1 : 0;
}

int TextEditor::PasteFromSystem() {
  lastPasteKind_ = "";
  if (!caretLine_ || !clipboard_) return 0;
  std::u16string plain = GetClipboardText();
  // Line ends of other programs: CR LF and CR alone become one paragraph break.
  std::u16string text;
  for (size_t k = 0; k < plain.size(); k++) {
    // "a", CR, LF, "b", CR, "c" becomes three paragraphs without empty ones between. Of the other
    // control characters only the tab is kept.
    if (plain[k] == u'\r') {
      text.push_back(u'\n');
      if (k + 1 < plain.size() && plain[k + 1] == u'\n') k++;
    } else if (plain[k] >= 32 || plain[k] == u'\n' || plain[k] == u'\t') {
      text.push_back(plain[k]);
    }
  }
  std::vector<IPInsertCharInfo> records;
  const char* kind = "plain";
  if (pasteWithFormatting_) {
    // Rich text is preferred to HTML when both are offered. If the chosen one yields no records,
    // the kind goes back to plain and InsertRecords uses the text prepared above.
    if (ClipboardHasRichText(clipboard_)) records = ReadRichText(), kind = "rtf";
    else if (ClipboardHasHTML(clipboard_)) records = ReadHTML(), kind = "html";
    if (records.size() <= 1) kind = "plain";
  }
  int done = InsertRecords(records, text);
  if (done) lastPasteKind_ = kind;
  return done;
}

std::vector<IPInsertCharInfo> TextEditor::ReadRichText() {
  std::string name = formatNamed(clipboard_, {"Rich", "RTF"});
  std::string data;
  if (name.empty() || !clipboard_->Get(name, &data)) return {};
  return RichTextRecords(data);
}

// Turns the characters read from RTF into the records that ipTLInsertChars takes, with style,
// font, size, rise and colour. The list ends with a zero record if it holds anything.
std::vector<IPInsertCharInfo> TextEditor::RichTextRecords(const std::string& rtf) {
  std::vector<RtfChar> chars = rtfReadChars(rtf.data(), rtf.size());
  std::vector<IPInsertCharInfo> out;
  std::string lastFace;
  IPFont* lastFont = nullptr;
  for (const RtfChar& c : chars) {
    IPInsertCharInfo r{};
    // The reader's 13 is a paragraph end, which the layout knows as 10. The record carries the
    // style alone, without font or size.
    if (c.code == 13) {
      r.code = 10;
      r.style = static_cast<uint16_t>(c.style);
      out.push_back(r);
      continue;
    }
    r.style = static_cast<uint16_t>(c.style);
    if (!c.font.empty() && doc_) {
      // Neighbouring characters mostly share a font, so the name is looked up only when it
      // changes. A font that is not found stays null in the record.
      if (c.font != lastFace) {
        lastFace = c.font;
        lastFont = ipDocFindFontByName(doc_, c.font.c_str(), 1, 0);
        kvoClearError();
      }
      r.font = lastFont;
    }
    r.size = c.size;
    r.shift = c.rise;
    if (c.coloured) ipColourFromRGB24(&r.fill, (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue);
    // The line break within a paragraph arrives as 11 and is stored as 13, the code that Shift
    // with Return produces as well.
    uint32_t code = c.code == 11 ? 13 : c.code;
    // Records hold 16 bits, so a larger value is split into two surrogates with the same format.
    // U+1F600 becomes D83D and DE00. The first is added here, the second below.
    if (code > 0xFFFF) {
      r.code = static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10));
      out.push_back(r);
      r.code = static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      r.code = static_cast<uint16_t>(code);
    }
    if (r.code) out.push_back(r);
  }
  if (!out.empty()) out.push_back(IPInsertCharInfo{});
  return out;
}

// Turns any HTML into well-formed XML, which the XML parser needs. An empty string means that it
// could not be repaired.
std::string TextEditor::CleanHTML(const std::string& html) {
  TidyDoc tdoc = tidyCreate();
  TidyBuffer output;
  TidyBuffer errors;
  tidyBufInit(&output);
  tidyBufInit(&errors);
  std::string result;
  // The wrap length 0 turns off the breaking of long lines, which would put line ends into the
  // text. The options are joined by AND, so one that cannot be set leaves rc at -1, and nothing is
  // parsed.
  bool ok = tidyOptSetBool(tdoc, TidyXmlOut, yes) && tidyOptSetInt(tdoc, TidyWrapLen, 0) &&
            tidyOptSetBool(tdoc, TidyQuiet, yes) && tidyOptSetBool(tdoc, TidyShowWarnings, no) &&
            tidyOptSetValue(tdoc, TidyCharEncoding, "utf8");
  int rc = ok ? tidySetErrorBuffer(tdoc, &errors) : -1;
  if (rc >= 0) rc = tidyParseString(tdoc, html.c_str());
  if (rc >= 0) rc = tidyCleanAndRepair(tdoc);
  if (rc >= 0) rc = tidyRunDiagnostics(tdoc);
  // Above 1 means that the HTML has errors, for which tidy writes nothing unless told to. Pasted
  // fragments are often faulty, so the output is forced.
  if (rc > 1) rc = tidyOptSetBool(tdoc, TidyForceOutput, yes) ? rc : -1;
  if (rc >= 0) rc = tidySaveBuffer(tdoc, &output);
  if (rc >= 0 && output.bp) result.assign(reinterpret_cast<const char*>(output.bp), output.size);
  // Both buffers and the document are released on every path, as the failures above only skip
  // steps and do not return.
  tidyBufFree(&output);
  tidyBufFree(&errors);
  tidyRelease(tdoc);
  return result;
}

std::vector<IPInsertCharInfo> TextEditor::ReadHTML() {
  std::string name = formatNamed(clipboard_, {"HTML"});
  std::string data;
  if (name.empty() || !clipboard_->Get(name, &data)) return {};
  return HtmlRecords(htmlFromClipboardBlock(data));
}

// Reads HTML in four stages: cleaning, marking the block ends as control characters, flattening
// the tree into text with spans, and turning these into records. Any stage that fails gives an
// empty list, and the paste then falls back to plain text.
std::vector<IPInsertCharInfo> TextEditor::HtmlRecords(const std::string& source) {
  std::string html = source;
  // A fragment (as programs here put it) is framed first, so that it is cleaned as a page.
  size_t at = html.find("<html");
  if (at == std::string::npos) html = "<html><body>" + html + "</body></html>", at = 0;
  html = CleanHTML(html.substr(at));
  size_t body = html.find("<body>");
  size_t bodyEnd = html.find("</body>");
  if (body == std::string::npos || bodyEnd == std::string::npos || bodyEnd < body) return {};
  // The 7 is the length of the closing body tag, which is kept, because the text is later wrapped
  // into a html element and has to be balanced.
  std::string raw = html.substr(body, bodyEnd + 7 - body);
  std::string text;
  for (char c : raw) {
    // Line ends and tabs in the source are only layout there. They are removed before the code
    // puts in its own, which do have a meaning.
    if (c == '\t' || c == '\r' || c == '\n') continue;
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text.push_back(c);
  }
  for (const char* tag : {"</p>", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>", "</h6>", "</div>", "</tr>", "</li>",
                          "<hr />"})
    replaceAll(&text, tag, std::string(tag) + "\n");
  replaceAll(&text, "<br />", "\r");
  replaceAll(&text, "</td>", "</td>\t");
  // Nested blocks that close together are to give one paragraph break, not several. The 14 is the
  // length of two closing div tags with their line ends. The loop repeats until no such pair is
  // left, so three in a row also end up with one.
  for (size_t k; (k = text.find("</div>\n</div>\n")) != std::string::npos;) text.replace(k, 14, "</div></div>\n");
  replaceAll(&text, "\n</body>", "</body>");
  text = "<html>" + text + "</html>";
  // The parser works inside the buffer it is given and changes it, so it gets a writable copy with
  // a final zero. The tree points into that buffer, which therefore has to live until the tree is
  // freed.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  ezxml* tree = ezxml_parse_str(buffer.data(), text.size());
  KVOBuffer* spans = kvoBufferCreateX();
  char* flat = tree && spans ? ipTLRichTextFromXml(tree, spans) : nullptr;
  std::vector<IPInsertCharInfo> out;
  if (!flat) {
    if (tree && spans) IP_ERR(12, "Parsing clipboard html failed");
  } else {
    ichar* units = utf8toistrAlloc(flat);
    const auto* s = reinterpret_cast<const IPRichSpan*>(kvoBufferGetData(spans));
    // The span buffer holds plain IPRichSpan records one after the other, so their number follows
    // from its length in bytes.
    const int32_t n = static_cast<int32_t>(kvoBufferGetLength(spans) / sizeof(IPRichSpan));
    const int32_t length = units ? static_cast<int32_t>(istrlen(units)) : 0;
    std::string lastFamily;
    IPFont* lastFont = nullptr;
    uint32_t previous = 0;
    for (int32_t k = 0; units && k < n; k++) {
      const IPRichSpan& span = s[k];
      static const struct {
        const char* tag;
        float factor;
      } kHeadings[] = {{"h1", 2}, {"h2", 1.5f}, {"h3", 1.17f}, {"h4", 1}, {"h5", 0.83f}, {"h6", 0.67f}};
      float factor = 0;
      for (const auto& h : kHeadings)
        if (std::strcmp(span.tag, h.tag) == 0) factor = h.factor;
      IPInsertCharInfo r{};
      // A heading is bold without saying so, as is the text of a b tag; the i tag gives italic.
      // The bits are those of TypingStyle.
      r.style = static_cast<uint16_t>((span.bold || factor > 0 || std::strcmp(span.tag, "b") == 0 ? 1 : 0) |
                                      (span.italic || std::strcmp(span.tag, "i") == 0 ? 2 : 0) |
                                      (span.underline ? 32 : 0));
      // The size is absolute if given, else 12 times the relative size, and headings multiply it.
      // An h1 without a size is 24, an h3 is about 14.
      r.size = span.size > 0 ? span.size : 12 * (span.relSize > 0 ? span.relSize : 1);
      if (factor > 0) r.size *= factor;
      if (span.family[0] && doc_) {
        if (lastFamily != span.family) {
          lastFamily = span.family;
          lastFont = ipDocFindFontByName(doc_, span.family, 1, 0);
          kvoClearError();
        }
        r.font = lastFont;
      }
      if (span.colourGiven) ipColourFromRGB24(&r.fill, span.colour);
      // The end of a span is inclusive. Start and end are limited to the text, so a span that
      // reaches beyond it does no harm.
      for (int32_t u = std::max(span.start, 0); u <= span.end && u < length; u++) {
        uint32_t code = units[u];
        // Runs of spaces (and spaces after control chars) collapse, but never the first char.
        if (code == 32 && !out.empty() && previous <= 32) continue;
        previous = code;
        r.code = static_cast<uint16_t>(code);
        // A paragraph mark's style bits are its alignment, which HTML text does not give.
        IPInsertCharInfo put = r;
        if (code == 10) put.style = 0;
        out.push_back(put);
      }
    }
    free(units);
    free(flat);
    // The final zero record ends the list for the insertion. An empty list stays empty, so the
    // caller can see that nothing was read.
    if (!out.empty()) out.push_back(IPInsertCharInfo{});
  }
  kvoBufferFree(spans);
  if (tree) ezxml_free(tree);
  return out;
}

// ---- frames of the open chain's boxes ----

void TextEditor::SetToolView(TaviToolView* view) {
  // The frames were drawn on the old view and have to be taken off there, which is why they go
  // before view_ changes. The bar belongs to the old view as well and is asked for again later.
  if (view == view_) return;
  FreeGalleyRects();
  if (formatBar_ && formatBar_->editor == this) formatBar_->editor = nullptr;
  formatBar_ = nullptr;
  view_ = view;
}

// Hides each frame before dropping it, since a frame that is merely deleted would stay on the
// screen. The page index of -1 makes the next use build new ones.
void TextEditor::FreeGalleyRects() {
  for (auto& frame : handles_) frame->Hide();
  handles_.clear();
  handlesPage_ = -1;
  handleKind_ = 0;
  overlayDrawn_ = false;
}

// Draws the box frames and the handles. The flag matters because drawing is by exclusive-or: a
// second call without an erase in between would remove what the first one drew. handles 0 draws
// only the marked boxes.
void TextEditor::DrawOverlay(int handles) {
  if (overlayDrawn_ || !view_) return;
  const CorvanPreferences* prefs = getCorvanPreferences();
  const bool markDisplay = prefs && prefs->markForExport;
  if ((handles && prefs && prefs->showTextBoxes) || markDisplay) DrawGalleyFrames(handles);
  if (!handles || !caretLine_ || !caretAllowed_ || pageIndex_ < 0) return;
  if (handlesPage_ != pageIndex_) FreeGalleyRects();
  if (handles_.empty()) BuildGalleyRects();
  // The chain goes on from its last box: that frame shows the link square.
  const galley* last = ipTLGetGalley(ipTLGetLast(caretLine_));
  // Geometry and link square are refreshed for the frames at rest. A frame that is being dragged
  // keeps the shape the mouse has given it.
  for (auto& frame : handles_) {
    UpdateGalleyRect(frame.get());
    if (frame->GetDragKind() == TarvoSelectRect::kNoDrag) frame->SetLinkShown(frame->GetGalley() == last);
    frame->Draw(false);
  }
  overlayDrawn_ = true;
  handlesPage_ = pageIndex_;
}

void TextEditor::EraseOverlay(int all) {
  const CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs && (prefs->showTextBoxes || prefs->markForExport)) EraseGalleyFrames();
  if (!overlayDrawn_ || !caretAllowed_ || !caretLine_ || !view_) return;
  // With all 0, a frame that is being dragged stays on the screen, and only those at rest are
  // hidden.
  for (auto& frame : handles_)
    if (all || frame->GetDragKind() == TarvoSelectRect::kNoDrag) frame->Hide();
  overlayDrawn_ = false;
}

void TextEditor::RepaintOverlay() {
  // The view's layer was emptied by its repaint: nothing of the overlay is on screen.
  for (auto& frame : handles_) frame->Forget();
  // The list is emptied without drawing. EraseGalleyFrames would draw the shapes once more, and on
  // the empty layer they would then appear instead of vanishing.
  frames_.clear();
  overlayDrawn_ = false;
  DrawOverlay(1);
}

// Draws frames round the open chain's boxes, or without handles round every box of the pages
// shown. Frames from before are erased first, so each is on the screen once.
void TextEditor::DrawGalleyFrames(int handles) {
  EraseGalleyFrames();
  if (!view_ || !doc_) return;
  const CorvanPreferences* prefs = getCorvanPreferences();
  const bool markDisplay = prefs && prefs->markForExport;
  for (int page : view_->ShownPages()) {
    IPPage* p = ipDocGetLoadedPage(doc_, page);
    if (!p) {
      kvoClearError();
      return;
    }
    if (handles) {
      if (!caretLine_) continue;
      int32_t count = 0;
      galley** chain = ipTLGetGalleysOnPage(caretLine_, page, &count);
      for (int32_t i = 0; chain && i < count; i++) DrawGalleyFrame(chain[i], page, markDisplay);
      free(chain);
      kvoClearError();
    } else {
      for (galley* g = ipTLPageGetGalleys(p); g; g = g->next)
        if (!g->deleted) DrawGalleyFrame(g, page, markDisplay);
    }
  }
}

void TextEditor::EraseGalleyFrames() {
  // Drawing the same shapes again erases them. frames_ therefore has to hold exactly what was
  // drawn, even if the boxes have changed since.
  if (view_)
    for (const TaviXorShape& shape : frames_) view_->XorDraw(shape);
  frames_.clear();
}

void TextEditor::DrawGalleyFrame(galley* gal, int page, bool markDisplay) {
  KVORect box{};
  if (!view_ || !gal || !ipTLGalleyGetPageBBox(gal, &box)) return;
  const KVOQuad quad = taviScreenQuad(view_, page, box);
  TaviXorShape frame;
  for (const KVOPoint& corner : quad.p) frame.points.push_back(view_->PageToClient(page, corner));
  // A marked box is filled with a hatched pattern, any other gets a dotted outline. The mark
  // counts only while its display is switched on.
  if (markDisplay && ipTLGalleyGetInt(gal, "MarkForExport")) {
    frame.rgb = 0x6EE6FF;  // 110, 230, 255
    frame.filled = true;
    frame.style = TaviXorShape::kHatched;
  } else {
    frame.rgb = 0x8C8CBE;  // 140, 140, 190
    frame.style = TaviXorShape::kDotted;
  }
  std::vector<TaviXorShape> shapes{frame};
  if (ipTLGalleyIsOverset(gal)) {
    // The overset mark: a red square of 7 pixels about its centre.
    const KVOPoint c = oversetMarkCentre(frame.points);
    TaviXorShape mark;
    mark.rgb = 0xFF0000;
    mark.filled = true;
    mark.points = {{c.x - 3, c.y - 3}, {c.x + 4, c.y - 3}, {c.x + 4, c.y + 4}, {c.x - 3, c.y + 4}};
    shapes.push_back(mark);
  }
  kvoClearError();
  for (const TaviXorShape& shape : shapes) {
    view_->XorDraw(shape);
    frames_.push_back(shape);
  }
}

// The next DrawOverlay or HitHandle sees the wrong page index and builds the frames anew. The
// present ones stay on the screen until then.
void TextEditor::InvalidateHandles() { handlesPage_ = -1; }

bool TextEditor::GetCaretBoxRect(KVORect* box) const {
  const galley* gal = caretLine_ ? ipTLGetGalley(caretLine_) : nullptr;
  return gal && ipTLGalleyGetPageBBox(gal, box);
}

void TextEditor::UpdateGalleyRect(GalleyFrameRect* frame) {
  // A frame in the middle of a drag is left alone, as its size is set by the mouse and not by the
  // box.
  if (!frame || !view_ || frame->GetDragKind() != TarvoSelectRect::kNoDrag) return;
  KVORect box{};
  if (!ipTLGalleyGetPageBBox(static_cast<galley*>(frame->GetGalley()), &box)) return;
  const int page = frame->GetPage();
  KVOQuad quad = taviScreenQuad(view_, page, box);
  // Corners 1 and 3 lie opposite each other, so they are enough for the extent. Which of them is
  // left or top depends on the page's rotation, hence the minimum and maximum.
  KVOPoint a = view_->PageToClient(page, quad.p[1]), b = view_->PageToClient(page, quad.p[3]);
  frame->SetGeometry(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), quad);
}

// Makes a frame for each of the chain's boxes on its current page. They are set up empty and get
// their geometry from UpdateGalleyRect, the same way as later refreshes.
void TextEditor::BuildGalleyRects() {
  FreeGalleyRects();
  if (!view_ || !caretLine_ || pageIndex_ < 0) return;
  int32_t count = 0;
  galley** galleys = ipTLGetGalleysOnPage(caretLine_, pageIndex_, &count);
  for (int32_t i = 0; galleys && i < count; i++) {
    auto frame = std::make_unique<GalleyFrameRect>();
    frame->Init(view_, galleys[i], pageIndex_, KVORect{}, KVOQuad{});
    UpdateGalleyRect(frame.get());
    handles_.push_back(std::move(frame));
  }
  free(galleys);
  kvoClearError();
  handlesPage_ = pageIndex_;
}

// The frame that is being dragged at the moment, or null. Several methods use it to tell a handle
// drag from a text selection.
GalleyFrameRect* TextEditor::TrackedHandle() const {
  for (const auto& frame : handles_)
    if (frame->GetDragKind() != TarvoSelectRect::kNoDrag) return frame.get();
  return nullptr;
}

// Starts a drag if the point lies on a handle. Both the editor and the view must grant right bit
// 8. The frames are refreshed first, because the boxes may have changed since they were drawn.
int TextEditor::HitHandle(const KVOPoint& client) {
  handleKind_ = 0;
  if (!view_ || !caretLine_ || !(rights_ & 8) || !view_->HasRight(8)) return 0;
  if (handles_.empty() || handlesPage_ != pageIndex_) BuildGalleyRects();
  for (auto& frame : handles_) {
    UpdateGalleyRect(frame.get());
    if (frame->Track(client)) {
      handleKind_ = frame->GetLastHit();
      if (handleKind_ == 9) linkSource_ = static_cast<galley*>(frame->GetGalley());
      // The start is remembered twice: dragPoint_ follows the mouse, handlePress_ stays.
      // EndHandleDrag compares the two to see whether anything moved.
      dragPoint_ = handlePress_ = client;
      return 1;
    }
  }
  return 0;
}

int TextEditor::HandleKindAtPoint(const KVOPoint& client) {
  if (!view_ || handles_.empty() || !(rights_ & 8) || !view_->HasRight(8)) return 0;
  // During a drag the active handle is reported wherever the mouse is, so the cursor does not
  // change when it runs ahead of the frame.
  if (GalleyFrameRect* frame = TrackedHandle()) return frame->GetActiveHandle();
  for (auto& frame : handles_)
    if (int kind = frame->HitTest(client)) return kind;
  return 0;
}

void TextEditor::TrackHandleToEdge(int edge) {
  GalleyFrameRect* frame = TrackedHandle();
  if (!frame || !view_) return;
  KVOPoint p = dragPoint_;
  // The view moves the point to the edge asked for. If it finds none, or the point is there
  // already, the frame stays as it is.
  if (!view_->PointToEdge(edge, 0, &p) || (p.x == dragPoint_.x && p.y == dragPoint_.y)) return;
  frame->ResizeTo(p);
  dragPoint_ = p;
}

// Turns the dragged frame into the box's new size, as one undo step with the reflow. It returns 1
// when a drag was going on, even if the box did not change or could not be resized, because the
// release was used up by it.
int TextEditor::EndHandleDrag() {
  GalleyFrameRect* frame = TrackedHandle();
  if (!frame) return 0;
  galley* gal = static_cast<galley*>(frame->GetGalley());
  KVORect box{}, old{};
  // The new size is read from the frame before the drag ends, and the box's old area before it is
  // resized; the second is needed to repaint the place it leaves.
  kvoQuadBBox(&box, &frame->GetQuad());
  frame->EndResize(false);
  (void)ipTLGalleyGetPageBBox(gal, &old);
  // A handle that did not move leaves the box as it was.
  if (std::fabs(dragPoint_.x - handlePress_.x) < 0.0005f && std::fabs(dragPoint_.y - handlePress_.y) < 0.0005f)
    return 1;
  // The frames go before the box changes, since they show its old shape.
  FreeGalleyRects();
  if (UndoBegin("resize") != 0) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the box cannot be resized";
    kvoClearError();
    return 1;
  }
  // The caret's char is pinned: the lines are laid out anew in the new box.
  bool after = false;
  IPVis* pin = caretPin(caretLine_, caretIndex_, &after);
  ClearSelection();
  // A result of 0 is success, and each further step runs only after the one before has worked.
  int rc = ipTLGalleyResize(gal, &box);
  // The box keeps the size it was given: the text no longer grows it.
  if (rc == 0) rc = ipTLGalleySetCanGrow(gal, 0);
  // The resizing may have replaced the lines, so the caret is found again from the box itself.
  // ReflowText starts from caretLine_, which must be valid by then. Without a pin the caret goes
  // to the end of the first line.
  tline* first = gal->first ? ipTLGetFirst(gal->first) : nullptr;
  int32_t i = 0;
  tline* found = pin && first ? ipTLFindChar(first, pin, &i) : nullptr;
  if (found) {
    caretLine_ = found;
    caretIndex_ = after ? i + 1 : i;
  } else if (first) {
    caretLine_ = first;
    caretIndex_ = std::max<int32_t>(first->count - 1, 0);
  }
  if (rc == 0) rc = ReflowText(2);
  Edited();
  UndoEnd();
  if (rc) {
    problem_ = kvoErrorMessage() ? kvoErrorMessage() : "the box cannot be resized";
    kvoClearError();
  }
  if (view_) {
    // Both the old and the new area are repainted; when a box shrinks, the new one alone would
    // leave remains of the old.
    view_->Invalidate(pageIndex_, old);
    view_->Invalidate(pageIndex_, box);
    view_->MarkModified();
  }
  return 1;
}

// Explains a click that found nothing to edit. Where the page has text or boxes, the click simply
// missed them and at most the invisible text is mentioned. Where it has none, text recognition is
// offered. In typewriter mode a click on a free place is normal, so nothing is said.
void TextEditor::ReportNoEditableText() {
  if (!view_ || !doc_ || typewriter_) return;
  const int page = view_->GetCurrentPage();
  IPPage* p = page >= 0 ? ipDocGetPage(doc_, page) : nullptr;
  if (!p) {
    kvoClearError();
    return;
  }
  int32_t visible = 0;
  int32_t texts = ipPageCountTextObjects(p, &visible);
  const bool boxes = ipTLPageGetGalleys(p) != nullptr;
  ipPageRelease(p);
  kvoClearError();
  if (texts > 0 || boxes) {
    if (texts > 0 && visible < texts) {
      view_->StopAutoScroll();
      // This message comes once per document; SetDocument resets the flag.
      if (!invisibleWarned_) {
        invisibleWarned_ = true;
        view_->ShowMessage(
            "Some of the text on this page is invisible and may be difficult to edit.\nThe page may have been "
            "created from a scanned image.\nUse the OCR Corrections facility on the Document menu to edit this "
            "text.");
      }
    }
    return;
  }
  view_->StopAutoScroll();
  // The question is put only when the page holds neither text objects nor boxes. A yes posts the
  // command instead of running it, so the mouse handling can finish first.
  if (view_->AskYesNo("There is no editable text on this page. \nIf you can see text it may be a scanned image\nor "
                      "text outlines (drawings).\n\nWould you like to convert to editable text (OCR)?"))
    view_->PostCommand(4726);
}

// ---- the way into editing from outside ----

int TextEditor::TakeSelection(const IPTLSelection* selection) {
  if (!selection || typewriter_) return 0;
  // The caller's record may be the editor's own, which opening the chain clears.
  const IPTLSelection taken = *selection;
  tline* start = nullptr;
  int32_t startIndex = 0;
  ipTLSelectGetStart(&taken, &start, &startIndex);
  // OpenChain puts the caret at the chain's start and clears the selection, so the selection is
  // set afterwards. In typewriter mode nothing is taken over, in keeping with OpenChain.
  if (!start || !OpenChain(start)) {
    kvoClearError();
    return 0;
  }
  HideCaret();
  selectionStore_ = taken;
  selection_ = &selectionStore_;
  SetCaretFromSelection(selection_);
  UpdateStyleUI();
  ShowCaret();
  return 1;
}

KVORect TextEditor::CentreArea(const std::vector<KVORect>& lines, float maxWidth, float maxHeight) {
  if (lines.empty()) return KVORect{};
  KVORect all = ipRectNormalised(lines[0]);
  for (size_t i = 1; i < lines.size(); i++) {
    // The size is tested before the next line is joined, so the result may be larger than the
    // window by one line. With lines of 20 and a height of 50 the area grows over 40 to 60 and
    // then stops. The start of a long selection is thus what gets centred.
    if (all.right - all.left > maxWidth || all.top - all.bottom > maxHeight) break;
    KVORect joined{};
    KVORect next = ipRectNormalised(lines[i]);
    kvoRectUnion(&joined, &all, &next);
    all = joined;
  }
  return all;
}

void TextEditor::CentreSelection(IPTLSelection* selection, int exact) {
  IPTLSelection* sel = selection ? selection : selection_;
  tline* start = nullptr;
  int32_t startIndex = 0;
  if (sel) ipTLSelectGetStart(sel, &start, &startIndex);
  if (!view_ || !start) return;
  const int page = linePage(start);
  int32_t count = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(sel, page, &count);
  if (boxes && count > 0) {
    const KVORect client = view_->VisibleClientRect();
    const float zoom = view_->GetZoom() > 0 ? view_->GetZoom() : 1;
    std::vector<KVORect> lines(boxes, boxes + count);
    // The window's size is in pixels and the boxes are in page units, so it is divided by the
    // zoom: 800 pixels at zoom 2 show 400 units.
    view_->CentreArea(page, CentreArea(lines, (client.right - client.left) / zoom, (client.bottom - client.top) / zoom),
                      exact);
  }
  free(boxes);
  kvoClearError();
}

void TextEditor::FindReplaceFontSize(std::string* fontName, float* found) const {
  std::string name;
  float size = 0;
  if (selection_) {
    // A common font and size exist only if the whole selection shares them. Without a selection or
    // without a common font the name stays empty, and a size of 0 is reported as 0. Sizes are
    // rounded to tenths, so 11.96 is given as 12.
    if (IPFont* font = ipTLSelectGetCommonFont(selection_, &size)) {
      char display[128] = {0};
      ipFontGetDisplayName(font, display, sizeof display);
      name = display;
    }
    kvoClearError();
  }
  *fontName = name;
  *found = size > 0 ? std::round(size * 10) / 10 : 0;
}
