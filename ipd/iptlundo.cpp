// Text-layout undo: saving object entries on the selection's undo stack.
#include "ipd/iptlundo.h"
#include "ipd/iptlreflow.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptextops.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlservices.h"
#include "ipd/iptltab.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgroup.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfont.h"
#include "ipd/ippageops.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/gstr.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

// A paragraph or line-break marker: code 10 or 13 in the own Unicode font.
bool isBreakMarker(const IPVis* v) {
  // Null and non-text objects are never markers, so a caller can pass in whatever it holds.
  if (!v || v->type != IP_VIS_TEXT) return false;
  const IPText& t = v->u.text;
  // In any other font, code 10 or 13 is taken for an ordinary glyph code and the object counts as
  // normal text.
  if (!(v->ownFont || (t.font && (t.font->kind & IP_FONT_UNICODE)))) return false;
  int32_t code = -1;
  // The code string is asked before the glyph array. With neither, code stays -1 and the object is
  // no marker.
  if (t.codes && t.codes->count > 0) code = t.codes->chars[0].code;
  else if (v->glyphs && v->glyphCount > 0) code = v->glyphs[0].code;
  return code == IP_TL_MARK_PARA || code == IP_TL_MARK_LINE;
}

// A line-chars entry whose chars share their matrix but for its origin (as the chars of a
// laid-out line do) keeps the shared part once and each char's origin (entry value2 1): half
// the size of a whole matrix per char.
struct SharedMatrix {
  // This heads the arena block and the origins follow it directly. Four floats make 16 bytes, so
  // the pointers in the CharOrigin array behind it stay aligned. With 8-byte pointers a line of 80
  // chars takes 16 + 80 * 16 = 1296 bytes.
  float a, b, c, d;
};
// One element per char of the line, in the order of the payload; ch may be null or no text, and
// the undo then passes over it.
struct CharOrigin {
  IPVis* ch;
  float e, f;
};

// A null or non-text char gives the default matrix, so a mixed list can still be compared and
// saved without a test at each use.
IPMatrix matrixOfChar(const IPVis* c) { return c && c->type == IP_VIS_TEXT ? c->u.text.matrix : IPMatrix{}; }

// Whether every char has the first one's a, b, c and d, bit for bit (undo puts back the very
// values).
bool shareMatrix(IPVis* const* chars, int32_t count) {
  // Reads the first char at once, so count must be at least 1; ipTLUndoSave turns empty lists away
  // before it calls.
  const IPMatrix first = matrixOfChar(chars[0]);
  const float want[4] = {first.a, first.b, first.c, first.d};
  for (int32_t i = 1; i < count; i++) {
    const IPMatrix m = matrixOfChar(chars[i]);
    const float have[4] = {m.a, m.b, m.c, m.d};
    // Compares bytes, not values: 0.0 and -0.0 are equal as floats but differ here, which sends
    // the line to the full form and keeps each sign.
    if (memcmp(want, have, sizeof want) != 0) return false;
  }
  return true;
}

// Copies a payload into the selection's arena, so callers may pass a record from their stack or a
// block they free right after. On failure the error is set, null returned and nothing copied.
void* copyToArena(IPSelect* s, const void* bytes, size_t n) {
  void* p = kvoChainAlloc(s->arena, n);
  if (!p) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLUndoSave");
    return nullptr;
  }
  memcpy(p, bytes, n);
  return p;
}

}  // namespace

// Builds one entry from the object's present state, so it has to be called before the change it
// guards. What payload and length mean depends on the kind: a byte block by default, a char array
// with a count of chars for IP_TLUNDO_LINE_CHARS, a bare pointer for IP_TLUNDO_PARA_STYLE. A
// return of 0 does not prove that an entry was pushed; callers that go on to touch the new entry
// compare undoTop first.
int ipTLUndoSave(IPSelect* select, IPVis* object, const void* payload, int32_t length, uint16_t kind,
                 int32_t pageIndex) {
  // A suspended selection is tested before the object, so while recording is off even a missing
  // object is no error.
  if (!select || select->suspended > 0) return 0;
  if (!object) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No Vis object array for ipTLUndoSave");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The deletion of a break marker leaves no entry; the caller still gets success.
  if (kind == IP_TLUNDO_DELETE_OBJECT && isBreakMarker(object)) return 0;
  // Remembers whether an error was already pending: a failed page lookup may be cleared below only
  // if it did not hide an earlier error.
  int before = kvoErrorCode();
  IPPage* page = ipDocGetLoadedPage(select->doc, pageIndex);
  if (!page) {
    // The undo of a deletion links the object back into its page, so without the page the save
    // fails. The other kinds go on with a null page.
    if (kind == IP_TLUNDO_DELETE_OBJECT) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_READY;
    if (!before) kvoClearError();
  }
  // The entry is filled here and pushed by the last statement, so an error return from the switch
  // leaves no half-filled entry for the undo to meet.
  IPUndoEntry* e = ipSelectUndoNewObjectEntry(select, kind, "", object, pageIndex, page);
  if (!e) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // Box and matrix are taken for all kinds alike: many undo cases repaint this box, and those that
  // move glyphs go back to this matrix.
  e->rect = object->bbox;
  if (object->type == IP_VIS_TEXT) e->matrix = object->u.text.matrix;
  switch (kind) {
    case IP_TLUNDO_CONTENT_ID:
      if (object->type == IP_VIS_TEXT) e->value2 = object->u.text.contentId;
      break;
    case IP_TLUNDO_COLOURS: {
      IPUndoColours* colours = ipSelectUndoEntryColours(select, e);
      if (!colours) return KVO_ERR_MEMORY;
      colours->fill = object->fill;
      colours->stroke = object->stroke;
      // Text: the render mode without the show-invisibles bit, and bit 8 drawn bold; paths:
      // the paint kind.
      e->value2 = object->type == IP_VIS_TEXT
                      ? ((object->textRender & ~0x10) | (object->u.text.simulatedBold ? 0x100 : 0))
                      : object->paint;
      e->value = object->lineWidth;
      break;
    }
    case IP_TLUNDO_PARA_STYLE:
      // The pointer itself is kept, not a copy, so the dictionary has to outlive the entry. Null
      // is a valid payload and means the object had no style.
      e->side = const_cast<void*>(payload);
      break;
    case IP_TLUNDO_DECORATION:
      // Always one whole record: a shorter payload would be read past its end.
      if (payload) {
        // A length of 0 or less passes the test and stands for one whole record; a longer payload
        // is accepted too, but just one record is copied.
        if (length > 0 && static_cast<size_t>(length) < sizeof(IPTextDecoration)) {
          IP_ERR(KVO_ERR_INVALID_ARG, "Partial decoration record for ipTLUndoSave");
          return KVO_ERR_INVALID_ARG;
        }
        if (!(e->side = copyToArena(select, payload, sizeof(IPTextDecoration)))) return KVO_ERR_MEMORY;
        e->count = static_cast<int32_t>(sizeof(IPTextDecoration));
      }
      break;
    case IP_TLUNDO_LINE_CHARS: {
      IPVis* const* chars = static_cast<IPVis* const*>(payload);
      // An empty list still pushes an entry, without side data; its undo moves no char and merely
      // sets the page.
      if (!chars || length <= 0) break;
      // The compact form is tried first. It fits when the chars differ in nothing but e and f, as
      // when they stand side by side on one baseline at one size.
      if (shareMatrix(chars, length)) {
        void* block =
            kvoChainAlloc(select->arena, sizeof(SharedMatrix) + sizeof(CharOrigin) * static_cast<size_t>(length));
        if (!block) {
          IP_ERR(KVO_ERR_MEMORY, "ipTLUndoSave");
          return KVO_ERR_MEMORY;
        }
        const IPMatrix first = matrixOfChar(chars[0]);
        auto* shared = static_cast<SharedMatrix*>(block);
        *shared = SharedMatrix{first.a, first.b, first.c, first.d};
        auto* origins = reinterpret_cast<CharOrigin*>(shared + 1);
        for (int32_t i = 0; i < length; i++) {
          const IPMatrix m = matrixOfChar(chars[i]);
          origins[i] = CharOrigin{chars[i], m.e, m.f};
        }
        e->side = block;
        e->count = length;
        // Tells the undo which of the two layouts side points to. The full form below leaves
        // value2 alone, and reading one layout as the other would take floats for pointers.
        e->value2 = 1;
        break;
      }
      // The full form, for a line whose chars differ in scale or slant: six floats for each char
      // beside its pointer.
      auto* list = static_cast<IPTLCharMatrix*>(kvoChainAlloc(select->arena, sizeof(IPTLCharMatrix) * length));
      if (!list) {
        IP_ERR(KVO_ERR_MEMORY, "ipTLUndoSave");
        return KVO_ERR_MEMORY;
      }
      for (int32_t i = 0; i < length; i++) {
        const IPVis* c = chars[i];
        list[i].ch = chars[i];
        const IPMatrix m = c && c->type == IP_VIS_TEXT ? c->u.text.matrix : IPMatrix{};
        const float values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        memcpy(list[i].m, values, sizeof values);
      }
      e->side = list;
      e->count = length;
      break;
    }
    default:
      // Here count is in bytes. The undo of the list kinds divides it by the size of one element
      // to get the number of elements back.
      if (payload && length > 0) {
        if (!(e->side = copyToArena(select, payload, static_cast<size_t>(length)))) return KVO_ERR_MEMORY;
        e->count = length;
      }
      break;
  }
  return ipSelectUndoPush(select, e);
}

// ---- list and glyph savers ----

namespace {

// Gives -1 when the char is null, stands on no line, or its line has no page.
int32_t pageIndexOfChar(const IPVis* v) {
  return v && v->line && v->line->page ? v->line->page->index : -1;
}

}  // namespace

// One entry covers the whole list: the first element supplies the entry's object and page, and the
// list travels as plain bytes. So list[0].text must not be null, or ipTLUndoSave reports a missing
// object.
int ipTLUndoSaveCharSpacing(IPSelect* select, const IPTLCharSpacing* list, int32_t count) {
  if (!select || select->suspended > 0) return 0;
  // Tested after the suspended check, so an empty list is an error just while recording is on.
  if (!list || count <= 0) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipTLUndoSaveCharSpacing");
    return KVO_ERR_MISSING_ARGS;
  }
  int32_t bytes = static_cast<int32_t>(sizeof(IPTLCharSpacing)) * count;
  return ipTLUndoSave(select, list[0].text, list, bytes, IP_TLUNDO_CHAR_SPACING, pageIndexOfChar(list[0].text));
}

// Works as ipTLUndoSaveCharSpacing does, with the scales as elements; the undo hands each one to
// ipTextSetHorizontalScale instead of writing the field itself.
int ipTLUndoSaveHorizScale(IPSelect* select, const IPTLHorizScale* list, int32_t count) {
  if (!select || select->suspended > 0) return 0;
  if (!list || count <= 0) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipTLUndoSaveHorizScale");
    return KVO_ERR_MISSING_ARGS;
  }
  int32_t bytes = static_cast<int32_t>(sizeof(IPTLHorizScale)) * count;
  return ipTLUndoSave(select, list[0].text, list, bytes, IP_TLUNDO_HORIZ_SCALE, pageIndexOfChar(list[0].text));
}

namespace {
// Payload of a glyph entry (0x8034).
struct GlyphSave {
  // Only the first code of the text is kept, which is enough for objects that hold a single char.
  IPFont* font;
  CodeChar first;
  KVOQuad quad;
};
}  // namespace

int ipTLUndoSaveGlyph(IPSelect* select, IPVis* text) {
  if (!select || select->suspended > 0) return 0;
  // Passing a null object on lets ipTLUndoSave set and return its missing-object error, so that
  // message exists in one place.
  if (!text || text->type != IP_VIS_TEXT) return ipTLUndoSave(select, nullptr, nullptr, 0, IP_TLUNDO_GLYPH, -1);
  // Starts zeroed, so a text without codes carries a zero first code; the undo writes it back only
  // if the text has codes by then.
  GlyphSave g{};
  g.font = text->u.text.font;
  if (text->u.text.codes && text->u.text.codes->count > 0) g.first = text->u.text.codes->chars[0];
  g.quad = text->quad;
  return ipTLUndoSave(select, text, &g, sizeof g, IP_TLUNDO_GLYPH, pageIndexOfChar(text));
}

namespace {
// Payload of a text-state entry (0x8035).
struct TextStateSave {
  uint16_t flags;
  // The number of codes, not the codes themselves: the undo can lengthen a shortened string again
  // but cannot bring back overwritten codes.
  int32_t codes;
  float tabAdvance;
  float charSpacing, setCharSpacing, wordSpacing, setWordSpacing;
};
}  // namespace

// Must run before the codes are cut or the spacings changed. Unlike ipTLUndoSaveGlyph, a null or
// non-text object is passed over with 0, and the page index comes from the caller.
int ipTLUndoSaveTextState(IPSelect* select, IPVis* text, int32_t pageIndex) {
  if (!select || select->suspended > 0 || !text || text->type != IP_VIS_TEXT) return 0;
  const IPText& t = text->u.text;
  TextStateSave state{t.flags, t.codes ? t.codes->count : 0, t.tabAdvance, t.charSpacing, t.setCharSpacing,
                      t.wordSpacing, t.setWordSpacing};
  return ipTLUndoSave(select, text, &state, sizeof state, IP_TLUNDO_TEXT_STATE, pageIndex);
}

// ---- recorders ----

namespace {

// Gives null for a null line or one without a document; recording() accepts that null, so the
// recorders need no test of their own between the two calls.
IPSelect* stackOf(const tline* line) {
  IPDoc* doc = line ? ipTLGetDoc(line) : nullptr;
  return doc ? ipDocGetSelect(doc) : nullptr;
}

bool recording(const IPSelect* s) { return s && s->suspended <= 0; }

// The entry object of a record about the line: its first char, else its galley's group, else
// the page's last object.
IPVis* objectOf(const tline* line) {
  // The result can still be null, for an empty line without a galley on a page without objects;
  // ipTLUndoSave then reports the missing object.
  if (!line) return nullptr;
  if (line->count > 0) return line->chars[0];
  if (line->gal) return &line->gal->group;
  return line->page ? line->page->last : nullptr;
}

// Pushes the record as a 0x802B entry about the object on the line's page; a record pointing
// into a second page is forgotten with that page too.
int pushRecord(IPSelect* s, const tline* line, IPVis* object, const void* rec, size_t size, const IPPage* second) {
  // With recording off this is a quiet success, so recorders can be called from any edit without
  // asking first.
  if (!recording(s) || !line) return 0;
  IPPage* page = line->page;
  int32_t index = page ? page->index : -1;
  // ipTLUndoSave can return 0 without pushing. Comparing the top before and after keeps the code
  // below from naming pages on an older entry that happens to lie on top.
  int32_t before = s->undoTop;
  int rc = ipTLUndoSave(s, object, rec, static_cast<int32_t>(size), IP_TLUNDO_RECORD, index);
  if (rc || s->undoTop == before) return rc;
  IPUndoEntry* e = ipSelectUndoPeek(s);
  if (e) {
    if (!e->pageRecord) e->pageRecord = page;
    // The second page is named only if it differs from the first, so an entry within one page has
    // one page to answer for.
    if (second && second != page) e->pageRecord2 = const_cast<IPPage*>(second);
    // Marks the pages that an entry now points to, alongside the pointers in the entry.
    if (e->pageRecord) e->pageRecord->undoNamed = 1;
    if (e->pageRecord2) e->pageRecord2->undoNamed = 1;
  }
  return 0;
}

// The rest of the record is zeroed, so the undo can read null neighbours, galley or second line as
// "not recorded".
IPTLUndoRecord newRecord(uint8_t kind, tline* line) {
  IPTLUndoRecord r{};
  r.kind = kind;
  r.line = line;
  return r;
}

// The char after and before a position, a soft hyphen passed once more.
IPVis* neighbourChar(tline* line, int32_t index, bool forward) {
  // Steps on copies, so the caller's line and index stay put. Going forward from index 1 in c, o,
  // soft hyphen, o, p, the first step reaches the hyphen at 2 and the second returns the o at 3.
  // Of two hyphens in a row the second one is returned; running off the text gives null.
  tline* l = line;
  int32_t i = index;
  if (!(forward ? ipTLNextPos(&l, &i) : ipTLPrevPos(&l, &i))) return nullptr;
  if (i >= 0 && i < l->count && ipTextIsSoftHyphen(l->chars[i]) &&
      !(forward ? ipTLNextPos(&l, &i) : ipTLPrevPos(&l, &i)))
    return nullptr;
  return i >= 0 && i < l->count ? l->chars[i] : nullptr;
}

}  // namespace

// Nothing of the layout is stored here. The undo marks the line as changed and asks for a new
// reflow with the low byte of mode.
int ipTLRecordReflow(const IPTLSelection* selection, int32_t mode) {
  if (!selection || !selection->tline) return 0;
  IPSelect* s = stackOf(selection->tline);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_REFLOW, selection->tline);
  r.selection = *selection;
  r.mode = mode;
  return pushRecord(s, r.line, objectOf(r.line), &r, sizeof r, nullptr);
}

int ipTLRecordLineReflow(tline* line) {
  if (!line) return 0;
  IPTLSelection sel{};
  sel.tline = line;
  // An empty line gives null chars; the record then rests on the line alone.
  sel.first = sel.last = line->count > 0 ? line->chars[0] : nullptr;
  sel.count = 0;
  return ipTLRecordReflow(&sel, 0);
}

// Serves the kinds whose undo needs a place in the text. The neighbours are read now, so for a
// deletion the char must still stand at index: after and before are what the undo searches for, as
// lines and indexes may have shifted by then.
int ipTLRecordCharPos(int kind, tline* line, int32_t index, IPVis* ch) {
  if (!line || !ch) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(static_cast<uint8_t>(kind), line);
  r.index = index;
  r.ch = ch;
  r.after = neighbourChar(line, index, true);
  r.before = neighbourChar(line, index, false);
  return pushRecord(s, line, ch, &r, sizeof r, nullptr);
}

int ipTLRecordSelection(const IPTLSelection* selection) {
  if (!selection || !selection->tline) return 0;
  IPSelect* s = stackOf(selection->tline);
  if (!recording(s)) return 0;
  tline* start = selection->tline;
  int32_t i = 0;
  // The entry is filed under the line where the selection starts, which need not be
  // selection->tline; the selection itself is stored unchanged and comes back as the caret.
  ipTLSelectGetStart(selection, &start, &i);
  IPTLUndoRecord r = newRecord(IP_TLREC_SELECTION, start);
  r.selection = *selection;
  return pushRecord(s, start, objectOf(start), &r, sizeof r, nullptr);
}

int ipTLRecordCaret(tline* line, int32_t index) {
  if (!line || line->count <= 0) return 0;
  IPTLSelection sel{};
  sel.tline = line;
  // Brings the index into the line: with 5 chars, -3 becomes 0 and 9 becomes 4. The empty line was
  // turned away above, so there is always a char to name.
  int32_t i = index < 0 ? 0 : index >= line->count ? line->count - 1 : index;
  sel.first = sel.last = line->chars[i];
  sel.count = 0;
  return ipTLRecordSelection(&sel);
}

// Has to be called before the box changes. The quad is not stored: the undo makes it anew from the
// box.
int ipTLRecordGalleyBBox(IPSelect* select, galley* gal) {
  if (!gal || !gal->first || !recording(select)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_GALLEY_BBOX, gal->first);
  r.gal = gal;
  r.box = gal->group.bbox;
  return pushRecord(select, gal->first, &gal->group, &r, sizeof r, nullptr);
}

int ipTLRecordGalleyLink(tline* a, tline* b) {
  if (!a && !b) return 0;
  // From a back to the nearest line with chars.
  int32_t guard = 0;
  while (a && a->count <= 0 && guard++ < (1 << 22)) a = a->prev;
  // When no line with chars was found going back, the record is filed under b. If b is null as
  // well, stackOf gives null and nothing is recorded.
  const tline* base = a ? a : b;
  IPSelect* s = stackOf(base);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_GALLEY_LINK, a);
  r.line2 = b;
  // Mode 1 notes that the link left from the galley's last text line. Reflows may make another
  // line the last one before the undo runs, so the undo then looks it up again instead of trusting
  // the stored line.
  r.mode = a && a->gal && ipTLGalleyGetLastTextLine(a->gal) == a ? 1 : 0;
  return pushRecord(s, base, objectOf(base), &r, sizeof r, a && b ? b->page : nullptr);
}

int ipTLRecordMakeSpares(tline* first, tline* last) {
  if (!first || !last) return 0;
  IPSelect* s = stackOf(first);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_MAKE_SPARES, first);
  // The two lines bound the run that goes to the spare list. The undo looks for the first one
  // there and takes everything up to the last one, so the run must stay linked in this order.
  r.line2 = last;
  IPVis* object = first->count > 0 ? first->chars[0] : (first->page ? first->page->last : nullptr);
  return pushRecord(s, first, object, &r, sizeof r, nullptr);
}

// line ends the first galley and next begins the second. The undo merges the second one back into
// the first, so both lines and the page of next are needed.
int ipTLRecordSplitGalleys(tline* line, tline* next) {
  if (!line || !next) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_SPLIT_GALLEYS, line);
  r.line2 = next;
  return pushRecord(s, line, objectOf(line), &r, sizeof r, next->page);
}

// Must run while the two galleys are still apart: it reads the second galley through line->next
// and the first one's box and quad before they grow over both.
int ipTLRecordJoinGalleys(tline* line) {
  if (!line || !line->next || !line->gal || !line->next->gal) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_JOIN_GALLEYS, line);
  r.line2 = line->next;
  r.gal = line->next->gal;
  // The object in front of the second galley's group tells the undo where in the page's drawing
  // order to insert the group again.
  r.before = ipVisGetPrev(&r.gal->group);
  r.box = line->gal->group.bbox;
  r.quad = line->gal->group.quad;
  return pushRecord(s, line, &line->gal->group, &r, sizeof r, line->next->page);
}

int ipTLRecordVAlign(galley* gal) {
  if (!gal || !gal->first) return 0;
  IPSelect* s = stackOf(gal->first);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_VALIGN, gal->first);
  r.letter = static_cast<char>(ipTLGalleyGetVAlign(gal));
  return pushRecord(s, gal->first, &gal->group, &r, sizeof r, nullptr);
}

int ipTLRecordTab(tline* line, IPDict* tab) {
  if (!line || !tab) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_TAB, line);
  // The dictionary is kept by pointer and its position, leader and type by value; the undo writes
  // the three values back into that same dictionary.
  r.tab = tab;
  r.value = ipTLTabGetPos(tab);
  r.level = ipTLTabGetLeader(tab);
  r.mode = ipTLTabGetType(tab);
  return pushRecord(s, line, objectOf(line), &r, sizeof r, nullptr);
}

int ipTLRecordIndent(tline* line, float delta) {
  if (!line) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_INDENT, line);
  r.value = delta;
  return pushRecord(s, line, objectOf(line), &r, sizeof r, nullptr);
}

int ipTLRecordExtents(tline* line) {
  if (!line) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_EXTENTS, line);
  // The record's box serves as a carrier for the two extents, and level for the runaround flag;
  // top and bottom stay zero.
  r.box.left = line->leftExtent;
  r.box.right = line->rightExtent;
  r.level = line->runaround;
  return pushRecord(s, line, objectOf(line), &r, sizeof r, nullptr);
}

int ipTLRecordList(tline* line, int32_t type, int32_t level) {
  if (!line) return 0;
  IPSelect* s = stackOf(line);
  if (!recording(s)) return 0;
  IPTLUndoRecord r = newRecord(IP_TLREC_LIST, line);
  r.mode = type;
  r.level = level;
  return pushRecord(s, line, objectOf(line), &r, sizeof r, nullptr);
}

// ---- snapshots ----

int ipTLRecordSnapShot(galley* gal, int force) {
  if (!gal || !gal->first) return 0;
  // A galley is snapped at its first layout only, since the count goes up at the end of this
  // function. A forced call snaps the present state whatever the count is.
  if (gal->layoutCount > 0 && !force) return 0;
  IPSelect* s = stackOf(gal->first);
  if (!recording(s)) return 0;
  int32_t n = 0, c = 0;
  tline* last = gal->first;
  int32_t guard = 0;
  // The count of 1 << 22 steps (4194304) ends the walk even if the lines are linked in a ring.
  for (tline* l = gal->first; l && l->gal == gal && guard++ < (1 << 22); l = l->next) {
    n++;
    c += l->count;
    last = l;
  }
  // Header, then the char pointers, then counts and baselines. The pointers come first so that
  // they stay aligned. Lines of 10, 5 and 0 chars need 15 pointers, 3 counts and 3 baselines: 120
  // + 12 + 12 = 144 bytes behind the header with 8-byte pointers.
  size_t size = sizeof(IPTLSnapShot) + sizeof(IPVis*) * c + sizeof(int32_t) * n + sizeof(float) * n;
  auto* block = static_cast<IPTLSnapShot*>(kvoCalloc(size, "ipTLRecordSnapShot"));
  if (!block) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  block->kind = IP_TLREC_SNAPSHOT;
  block->first = gal->first;
  block->lines = n;
  block->chars = c;
  // Stored before the count is raised, so a first snapshot holds 0. That 0 later tells the undo
  // that the galley is back as it was read.
  block->layoutCount = gal->layoutCount;
  // The line after the galley's run, perhaps of another galley or null. The restore ends the run
  // there again.
  block->following = last->next;
  block->box = gal->group.bbox;
  block->quad = gal->group.quad;
  auto** chars = reinterpret_cast<IPVis**>(block + 1);
  auto* counts = reinterpret_cast<int32_t*>(chars + c);
  auto* baselines = reinterpret_cast<float*>(counts + n);
  int32_t k = 0, i = 0;
  guard = 0;
  // Walks the same lines in the same order as the counting pass; nothing may change between the
  // two, as the block is sized for exactly those chars.
  for (tline* l = gal->first; l && l->gal == gal && i < n && guard++ < (1 << 22); l = l->next, i++) {
    for (int32_t m = 0; m < l->count; m++) chars[k++] = l->chars[m];
    counts[i] = l->count;
    baselines[i] = l->baseline;
  }
  int32_t pageIndex = gal->first->page ? gal->first->page->index : -1;
  int32_t before = s->undoTop;
  int rc = ipTLUndoSave(s, &gal->group, block, static_cast<int32_t>(size), IP_TLUNDO_RECORD, pageIndex);
  // The same page naming as in pushRecord; the second page here is that of the following line.
  if (!rc && s->undoTop != before) {
    IPUndoEntry* e = ipSelectUndoPeek(s);
    if (e && !e->pageRecord) e->pageRecord = gal->first->page;
    if (e && block->following && block->following->page != gal->first->page) e->pageRecord2 = block->following->page;
    if (e && e->pageRecord) e->pageRecord->undoNamed = 1;
    if (e && e->pageRecord2) e->pageRecord2->undoNamed = 1;
  }
  // The entry holds its own copy in the arena by now, so the block is freed whether or not the
  // save worked.
  free(block);
  if (rc) return rc;
  // The char matrices of every line with chars.
  i = 0;
  // These entries are pushed after the snapshot and so undone before it: the chars get their old
  // matrices first, then the snapshot puts them back on their lines with the old boxes.
  guard = 0;
  for (tline* l = gal->first; !rc && l && l->gal == gal && i < n && guard++ < (1 << 22); l = l->next, i++)
    if (l->count > 0) rc = ipTLUndoSave(s, l->chars[0], l->chars, l->count, IP_TLUNDO_LINE_CHARS, pageIndex);
  if (rc) return rc;
  // Reached only when all entries were saved. From here on an unforced call for this galley does
  // nothing.
  gal->layoutCount++;
  return 0;
}

namespace {
int snapShotChain(tline* line, int force) {
  int32_t count = 0;
  // The array belongs to this function and is freed below; count stays 0 if the call finds no
  // galleys.
  galley** list = ipTLGetGalleys(line, -1, &count, 0);
  for (int32_t i = 0; i < count; i++) ipTLRecordSnapShot(list[i], force);
  free(list);
  return 0;
}
}  // namespace

int ipTLRecordSnapShots(tline* line) { return snapShotChain(line, 0); }
int ipTLRecordSnapShotsForced(tline* line) { return snapShotChain(line, 1); }
int ipTLSelectRecordSnapShots(const IPTLSelection* selection) {
  return selection ? snapShotChain(selection->tline, 0) : 0;
}

// ---- undoing ----

namespace {

void unite(KVORect* acc, const KVORect* box) { ipRectAddBox(acc, box); }

// Restores the text matrix and places the glyphs along it again.
void restoreMatrix(IPVis* v, const IPMatrix& m) {
  if (!v || v->type != IP_VIS_TEXT) return;
  v->u.text.matrix = m;
  // The positioning works on a copy, and the matrix is set once more afterwards, so the recorded
  // values stand exactly whatever the positioning does to either.
  IPMatrix start = m;
  ipTextPositionChars(v, &start);
  v->u.text.matrix = m;
}

IPVis* textOrNull(IPVis* v) { return v && v->type == IP_VIS_TEXT ? v : nullptr; }

// Overwrites the page at each call: within a step, the last entry undone through here decides it.
void takePageOnce(IPUndoInfo* info, const IPUndoEntry* e) { info->page = e->page; }

// Merges the result of the selection's own undo of one entry.
void merge(IPUndoInfo* info, IPUndoInfo* other, uint16_t kind) {
  unite(&info->repaint, &other->repaint);
  unite(&info->second, &other->second);
  // The undo of another kind of entry takes back a text caret that an entry undone earlier in the
  // step had asked for.
  info->textCaret = 0;
  if (other->object) info->object = other->object;
  // Page 0 counts as not set yet. A page found earlier in the step is kept, except that a page
  // resize overrides it.
  if (info->page == 0 || kind == IP_UNDO_RESIZE_PAGE) info->page = other->page;
  info->pageGeometry |= other->pageGeometry;
  info->lock |= other->lock;
  info->colours |= other->colours;
  if (other->annotItem || other->annotObject) {
    info->annotItem = other->annotItem;
    info->annotObject = other->annotObject;
    info->annotType = other->annotType;
  }
  if (other->pageChange) {
    info->pageChange = 1;
    if (other->pages) {
      free(info->pages);
      // The page array changes owner. Clearing it in the source keeps ipUndoInfoFree from freeing
      // an array that info now holds; the one info held before is freed first.
      info->pages = other->pages;
      info->pageCount = other->pageCount;
      other->pages = nullptr;
    }
  }
}

// Undoes one object entry of the text layout's kinds. 0, or the error of a failing step.
int undoObjectEntry(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  IPVis* v = e->object;
  IPVis* t = textOrNull(v);
  switch (e->type) {
    case IP_TLUNDO_DELETE_OBJECT:
      if (!v) return 0;
      // The object goes back into its page before its glyphs are placed; the show-invisibles bit
      // is then cleared, as it is also left out of saved render modes.
      ipSelectUndoRelink(s, e, info);
      restoreMatrix(t, e->matrix);
      if (t) t->textRender &= static_cast<uint8_t>(~0x10);
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      return 0;
    case IP_TLUNDO_CHAR_SPACING: {
      auto* list = static_cast<const IPTLCharSpacing*>(e->side);
      // Count is in bytes. The applied and the set spacing both go back, and the chars' places are
      // left to the reflow asked for below.
      int32_t n = e->count / static_cast<int32_t>(sizeof(IPTLCharSpacing));
      for (int32_t i = 0; list && i < n; i++)
        if (IPVis* c = textOrNull(list[i].text)) {
          c->u.text.charSpacing = list[i].applied;
          c->u.text.setCharSpacing = list[i].set;
        }
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_WORD_SPACING: {
      auto* w = static_cast<const IPTLWordSpacingUndo*>(e->side);
      if (t && w) {
        t->u.text.setWordSpacing = w->set;
        t->u.text.wordSpacing = w->applied;
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_FONT_SIZE: {
      auto* size = static_cast<const float*>(e->side);
      // The payload is either a lone float or a whole IPTLSizeUndo; the entry's byte count tells
      // which, and the old size is read from the start of both.
      const IPTLSizeUndo* whole =
          e->count >= static_cast<int32_t>(sizeof(IPTLSizeUndo)) ? static_cast<const IPTLSizeUndo*>(e->side) : nullptr;
      // A missing or non-positive saved size changes nothing, which also rules out dividing by
      // zero below.
      if (t && size && *size > 0) {
        IPText& x = t->u.text;
        float current = t->fontSize != 0 ? t->fontSize : x.fontSize;
        // The ratio of present to old size scales the derived values back. From size 12 to 10, r
        // is 1.2: an effective size of 24 becomes 20 and a char spacing of 0.6 becomes 0.5.
        float r = current / *size;
        if (r > 0) {
          x.fontSize /= r;
          x.charSpacing /= r;
          x.setCharSpacing /= r;
          x.wordSpacing /= r;
          x.setWordSpacing /= r;
          x.nominalSize /= r;
        }
        t->fontSize = *size;
        // The base size too: a later layout sets every char back to its base size.
        if (whole) {
          x.baseSize = whole->baseSize;
          x.setSize = whole->setSize;
        }
        restoreMatrix(t, e->matrix);
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_FONT: {
      auto* f = static_cast<const IPTLFontUndo*>(e->side);
      if (t && f) {
        IPText& x = t->u.text;
        // The code goes into the code string and the glyph array alike, as code and as Unicode
        // value, so that the two agree whichever is read.
        if (x.codes && x.codes->count > 0) x.codes->chars[0].code = x.codes->chars[0].unicode = f->code;
        if (t->glyphs && t->glyphCount > 0) t->glyphs[0].code = t->glyphs[0].unicode = f->code;
        x.flags = f->flags;
        x.font = f->font;
        x.matrix = f->matrix;
        t->fontSize = f->size;
        x.fontSize = f->effective;
        // Runs last because it places the glyphs again, which should happen with the old font and
        // size already back; the entry's matrix is the one that stays.
        restoreMatrix(t, e->matrix);
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_ATTRIBUTE: {
      auto* a = static_cast<const IPTLAttrUndo*>(e->side);
      // The whole property dictionary was exchanged, so the old pointer is put back and no single
      // key is touched.
      if (a && a->properties) {
        if (t) t->u.text.properties = a->oldProperties;
        unite(&info->repaint, &e->rect);
        takePageOnce(info, e);
        info->reflow = 1;
        return 0;
      }
      // A char's own property (SuperScript) lives in its property dictionary; a paragraph
      // attribute in the style its marker holds.
      IPDict* props = t ? t->u.text.properties : nullptr;
      if (props && a && a->key &&
          (a->owner == props || ipdm::probeRaw(props, ipNameGetStr(a->key)) != nullptr)) {
        // The old value returns only if it came from this very dictionary. In other cases the key
        // was not there before the change, and removing it restores that state.
        if (a->owner == props && a->oldValue.type != IP_NULL) {
          if (int rc = ipDictPut(props, a->key, &a->oldValue)) return rc;
        } else {
          ipDictRemove(props, a->key);
        }
        unite(&info->repaint, &e->rect);
        takePageOnce(info, e);
        info->reflow = 1;
        return 0;
      }
      IPDict* own = t && t->attributes.type == IP_DICT ? t->attributes.u.dict : nullptr;
      if (own && a && a->key) {
        // If the style is still the dictionary that owned the old value, the value goes back in.
        // Otherwise the dictionary was made for the change, and the key is taken out.
        if (own == a->owner && a->oldValue.type != IP_NULL) {
          if (int rc = ipDictPut(own, a->key, &a->oldValue)) return rc;
        } else {
          ipDictRemove(own, a->key);
          // A style left with nothing but its Parent adds nothing of its own: {Parent, key}
          // without the key shrinks to {Parent}, and the text points to the parent again.
          if (ipDictGetCount(own) == 1) {
            IPObj* parent = ipDictGet(own, "Parent", IP_DICT);
            if (parent && parent->type == IP_DICT) ipObjSetDict(parent->u.dict, &t->attributes);
          }
        }
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_RISE: {
      auto* rise = static_cast<const float*>(e->side);
      if (t && rise) {
        t->u.text.rise = *rise;
        restoreMatrix(t, e->matrix);
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      info->reflow = 1;
      return 0;
    }
    // Splits value2 as ipTLUndoSave packed it: 0x102 on a text gives render mode 2 and simulated
    // bold; on a path the low byte is the paint kind.
    case IP_TLUNDO_COLOURS:
      if (v && e->colours) {
        v->fill = e->colours->fill;
        v->stroke = e->colours->stroke;
        v->lineWidth = e->value;
        if (v->type == IP_VIS_TEXT) {
          v->textRender = static_cast<uint8_t>(e->value2 & 0xFF);
          v->u.text.simulatedBold = (e->value2 & 0x100) ? 1 : 0;
        } else {
          v->paint = static_cast<uint8_t>(e->value2);
        }
        unite(&info->repaint, &v->bbox);
      }
      takePageOnce(info, e);
      return 0;
    case IP_TLUNDO_CONTENT_ID:
      if (t) t->u.text.contentId = static_cast<uint16_t>(e->value2);
      return 0;
    case IP_TLUNDO_PARA_STYLE:
      if (t) {
        // Null side data means there was no style, so the attributes become empty again.
        if (e->side) ipObjSetDict(static_cast<IPDict*>(e->side), &t->attributes);
        else t->attributes = IPObj{};
      }
      return 0;
    case IP_TLUNDO_DECORATION:
      if (t) {
        auto* now = static_cast<IPTextDecoration*>(t->u.text.decoration);
        // Without a saved record the text had no decoration. The present one is kept and both its
        // halves are switched off, so the pointer in the text stays valid.
        if (e->side) {
          if (now) memcpy(now, e->side, sizeof(IPTextDecoration));
        } else if (now) {
          now->half[0].on = 0;
          now->half[1].on = 0;
        }
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      return 0;
    case IP_TLUNDO_HORIZ_SCALE: {
      auto* list = static_cast<const IPTLHorizScale*>(e->side);
      int32_t n = e->count / static_cast<int32_t>(sizeof(IPTLHorizScale));
      for (int32_t i = 0; list && i < n; i++)
        if (IPVis* c = textOrNull(list[i].text)) ipTextSetHorizontalScale(c, list[i].scale);
      info->reflow = 1;
      return 0;
    }
    case IP_TLUNDO_GLYPH: {
      auto* g = static_cast<const GlyphSave*>(e->side);
      if (t && g) {
        t->u.text.font = g->font;
        // Written only if the text has a code string with at least one code, as the saved first
        // code is a plain zero otherwise.
        if (t->u.text.codes && t->u.text.codes->count > 0) t->u.text.codes->chars[0] = g->first;
        t->quad = g->quad;
        t->u.text.savedQuad = g->quad;
        // The glyph back (a redacted char was a space mark) has its own advance: the line is
        // laid out again from the char's line.
        if (t->line && !info->caret.tline) info->caret = IPTLSelection{t->line, t, t, 0};
        info->reflow = 1;
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      return 0;
    }
    case IP_TLUNDO_TEXT_STATE: {
      auto* state = static_cast<const TextStateSave*>(e->side);
      if (t && state) {
        IPText& x = t->u.text;
        x.flags = state->flags;
        // The glyphs taken off stay in the code string's storage: the count brings them back.
        if (x.codes && state->codes >= 0 && state->codes <= x.codes->capacity) x.codes->count = state->codes;
        x.tabAdvance = state->tabAdvance;
        x.charSpacing = state->charSpacing;
        x.setCharSpacing = state->setCharSpacing;
        x.wordSpacing = state->wordSpacing;
        x.setWordSpacing = state->setWordSpacing;
        info->reflow = 1;
      }
      unite(&info->repaint, &e->rect);
      takePageOnce(info, e);
      return 0;
    }
    case IP_TLUNDO_LINE_CHARS: {
      if (e->value2 == 1 && e->side) {
        const auto* shared = static_cast<const SharedMatrix*>(e->side);
        const auto* origins = reinterpret_cast<const CharOrigin*>(shared + 1);
        for (int32_t i = 0; i < e->count; i++) {
          IPVis* c = textOrNull(origins[i].ch);
          if (!c) continue;
          // The box is taken before the char moves, so that the place it leaves gets repainted.
          unite(&info->repaint, &c->bbox);
          restoreMatrix(c, IPMatrix{shared->a, shared->b, shared->c, shared->d, origins[i].e, origins[i].f});
        }
        takePageOnce(info, e);
        return 0;
      }
      auto* list = static_cast<const IPTLCharMatrix*>(e->side);
      // The full form; a null list, from an entry saved without chars, ends the loop at once.
      for (int32_t i = 0; list && i < e->count; i++) {
        IPVis* c = textOrNull(list[i].ch);
        if (!c) continue;
        unite(&info->repaint, &c->bbox);
        const float* m = list[i].m;
        restoreMatrix(c, IPMatrix{m[0], m[1], m[2], m[3], m[4], m[5]});
      }
      takePageOnce(info, e);
      return 0;
    }
    default:
      // An entry of an unlisted kind counts as undone, and the caller releases it.
      return 0;
  }
}

}  // namespace

int ipTLUndoStepDeferred(IPSelect* select, IPUndoInfo* info) {
  if (!select) return 0;
  IPDoc* doc = select->doc;
  // Reflows asked for during the step are held back and run together by the flush, which also
  // comes after a failing step so that the document is not left deferring.
  ipDocSetDeferReflow(doc, 1);
  int rc = ipTLUndoStep(select, info);
  ipDocFlushDeferredReflow(doc);
  return rc;
}

int ipTLUndoStep(IPSelect* select, IPUndoInfo* info) {
  if (!select || !info) return 0;
  int32_t level = -1;  // -1: open-ended
  // With an end mark on top, the step runs down to the begin mark of the same level. For begin 1,
  // a, begin 2, b, end 2, end 1 the level is 1: end 2 is dropped, b undone, begin 2 passed over
  // since 2 is not 1, a undone, and begin 1 ends the step.
  if (IPUndoEntry* top = ipSelectUndoPeek(select); top && top->type == IP_UNDO_END) {
    int32_t l = 0;
    if (int rc = ipSelectUndoGetMark(top, nullptr, &l)) return rc;
    level = l;
    ipSelectUndoPop(select);
    ipSelectUndoRelease(select, top);
  }
  for (;;) {
    // Without an end mark the step is the run of text-layout entries on top: an entry of
    // another kind below it belongs to an earlier change and stays.
    IPUndoEntry* next = ipSelectUndoPeek(select);
    if (level < 0 && next && next->type < IP_UNDO_TEXT_LAYOUT && next->type != IP_UNDO_BEGIN &&
        next->type != IP_UNDO_END && next->type != IP_UNDO_FORGOTTEN)
      return 0;
    IPUndoEntry* e = ipSelectUndoPop(select);
    // The stack ran out before a begin mark or a foreign entry ended the step; that is reported as
    // an error although the entries above are undone.
    if (!e) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_STACK_UNDERFLOW;
    // The undo of a record may set the repaint box afresh instead of adding to it. The area
    // gathered so far is kept here and united again afterwards.
    KVORect kept = info->repaint;
    if (e->type == IP_UNDO_BEGIN) {
      int32_t l = 0;
      ipSelectUndoGetMark(e, nullptr, &l);
      if (level < 0 || l == level) {
        // A begin mark carries the tool in its page field.
        info->tool = e->page;
        ipSelectUndoRelease(select, e);
        return 0;
      }
      ipSelectUndoRelease(select, e);
      continue;
    }
    if (e->type == IP_UNDO_END || e->type == IP_UNDO_FORGOTTEN) {
      ipSelectUndoRelease(select, e);
      continue;
    }
    if (e->type == IP_TLUNDO_RECORD) {
      // The entry is already popped, so the peek gives the one below it. The action uses that to
      // put off the reflow within a run of like records.
      int rc = ipTLUndoAction(e, info, ipSelectUndoPeek(select));
      unite(&info->repaint, &kept);
      if (rc) {
        // A failing entry goes back on the stack and the step stops there; the entries undone
        // before it stay undone.
        ipSelectUndoPush(select, e);
        return rc;
      }
      ipSelectUndoRelease(select, e);
      continue;
    }
    // Records were dealt with above, as undoObjectEntry has no case for them.
    if (e->type >= IP_UNDO_TEXT_LAYOUT) {
      int rc = undoObjectEntry(select, e, info);
      if (rc) {
        ipSelectUndoPush(select, e);
        return rc;
      }
      ipSelectUndoRelease(select, e);
      continue;
    }
    // Another kind: the selection's own undo of that entry alone.
    uint16_t kind = e->type;
    // ipSelectUndo takes its entry from the stack itself, so this one is put back first. Its kind
    // was read beforehand, as e must not be used once that call has run.
    if (int rc = ipSelectUndoPush(select, e)) return rc;
    IPUndoInfo* other = ipSelectUndo(select);
    if (!other) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    merge(info, other, kind);
    ipUndoInfoFree(other);
  }
}

const char* ipTLUndoRecordName(const void* record) {
  if (!record) return "<NULL>";
  // Both record structs are read through their first byte, so kind has to stay their first member.
  // Kinds without a name here yield "<unknown>", which touches only the progress message.
  switch (*static_cast<const uint8_t*>(record)) {
    case IP_TLREC_REFLOW: return "reflow";
    case IP_TLREC_DELETE: return "delete";
    case IP_TLREC_INSERT: return "insert";
    case IP_TLREC_SNAPSHOT: return "snap-shot";
    case IP_TLREC_SELECTION: return "selection";
    case IP_TLREC_GALLEY_BBOX: return "galley-bbox";
    case IP_TLREC_GALLEY_LINK: return "galley-link";
    case IP_TLREC_NEW_GALLEY: return "new-galley";
    case IP_TLREC_MAKE_SPARES: return "make spares";
    case IP_TLREC_SPLIT_GALLEYS: return "split-galleys";
    case IP_TLREC_JOIN_GALLEYS: return "join-galleys";
    case IP_TLREC_REBUILD_GALLEY: return "rebuild-galley";
    case IP_TLREC_INDENT: return "indent";
    case IP_TLREC_EXTENTS: return "extents";
    default: return "<unknown>";
  }
}

galley* ipPageRemoveGalley(IPPage* page, galley* gal) {
  if (!page || !gal) return nullptr;
  // Walks the links rather than the galleys, so taking out the head needs no case of its own. The
  // galley is unlinked, not freed; null means it was not on this page's list.
  galley** at = reinterpret_cast<galley**>(&page->galleys);
  for (int32_t guard = 0; *at && guard < (1 << 22); at = &(*at)->next, guard++) {
    if (*at != gal) continue;
    *at = gal->next;
    gal->next = nullptr;
    return gal;
  }
  return nullptr;
}

namespace {

// Tells whether the next entry down will do the same kind of work, so that a run of deletions or
// insertions is reflowed once, at its last member.
bool sameKind(const IPUndoEntry* e, uint8_t kind) {
  return e && e->type == IP_TLUNDO_RECORD && e->side && *static_cast<const uint8_t*>(e->side) == kind;
}

void galleyBox(const galley* g, KVORect* out) {
  if (g) ipRectAddBox(out, &g->group.bbox);
}

// Moves the galley's lines from `from` to the end of its run onto the head of its spare list.
void toSpares(galley* g, tline* from) {
  tline* last = ipTLGalleyGetLastTLine(g);
  if (!from || !last) return;
  int32_t n = 0;
  for (tline* l = from; l; l = l->next) {
    n++;
    if (l == last) break;
  }
  // Read before last->next is turned to the old spares. For lines A B C D followed by X, with from
  // at C: B is linked to X, the spares become C, D, then the old ones, and removedLines rises by
  // 2.
  tline* after = last->next;
  ipTLLink(from->prev, after);
  if (!after && from->prev) from->prev->next = nullptr;
  last->next = g->spare;
  from->prev = nullptr;
  g->spare = from;
  g->removedLines += n;
}

// Whether the line's galley is back as it was read (a snapshot taken before its first layout
// was restored): putting a char back or taking one out then leaves the line as drawn, with
// nothing to lay out.
bool asDrawn(const tline* l) { return l && l->gal && l->gal->layoutCount == 0; }

// Restores a galley snapshot (record kind 4).
int restoreSnapShot(IPTLSnapShot* snap, IPUndoInfo* info) {
  auto** chars = reinterpret_cast<IPVis**>(snap + 1);
  // The pointers are worked out inside the arena copy, in the order ipTLRecordSnapShot laid the
  // block out; a change to one layout must be made in both.
  snap->counts = reinterpret_cast<int32_t*>(chars + snap->chars);
  snap->baselines = reinterpret_cast<float*>(snap->counts + snap->lines);
  tline* first = snap->first;
  galley* g = first ? first->gal : nullptr;
  IPPage* page = first ? first->page : nullptr;
  // The snapshot is applied only while its first line still heads its galley; otherwise nothing is
  // touched.
  if (!g || !page || g->first != first) return 0;
  // Comes back first, so that for the entries undone after this one asDrawn() sees the galley in
  // its old state.
  g->layoutCount = snap->layoutCount;
  // Empties the group before filling it in recorded order. The next pointer is read first because
  // detaching may clear it.
  for (IPVis* c = g->group.child; c;) {
    IPVis* next = c->next;
    ipVisUnlink(page, c);
    ipVisDetach(c);
    c = next;
  }
  int32_t offset = 0;
  IPVis* previous = nullptr;
  tline* l = first;
  tline* stop = first;
  for (int32_t i = 0; l && i < snap->lines; i++) {
    stop = l;
    if (l->gal != g) break;
    int32_t n = snap->counts[i];
    if (n > 0 && offset + n <= snap->chars) {
      // The char buffer holds n entries again.
      while (l->count > n) ipTLRemoveCharAt(l, l->count - 1);
      // Appending serves to make room; the loop below then writes all n places, so the order of
      // the chars appended here does not matter.
      for (int32_t k = l->count; k < n; k++) ipTLAppendChar(l, chars[offset + k]);
      for (int32_t k = 0; k < n; k++) {
        IPVis* c = chars[offset + k];
        l->chars[k] = c;
        c->line = l;
        // A recorded char may still be linked elsewhere on the page; it has to leave that place
        // before it is inserted here.
        if (ipVisIsLinked(page, c)) ipVisUnlink(page, c);
        ipVisDetach(c);
        if (!previous) ipGroupInsertFirstChild(&g->group, c);
        else ipVisInsertAfter(page, previous, c);
        previous = c;
      }
    } else {
      while (l->count > 0) ipTLRemoveCharAt(l, l->count - 1);
    }
    offset += n;
    l->baseline = snap->baselines[i];
    // A galley snapped before its first layout is back as it was drawn: its lines stand as
    // read, and a reflow after the undo would set them again (other breaks, other places).
    l->changed = snap->layoutCount > 0 ? 1 : 0;
    ipTLComputeBox(l);
    if (i + 1 >= snap->lines) break;
    // The galley has fewer lines now than were recorded, so one is added for the next round.
    if (!l->next || l->next->gal != g) {
      tline* added = ipTLGalleyAddLine(g);
      if (!added) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    l = l->next;
  }
  // Lines after the recorded last one that are still the galley's become spares.
  tline* rest = stop->next;
  ipTLLink(stop, snap->following);
  if (!snap->following) stop->next = nullptr;
  for (int32_t guard = 0; rest && rest != snap->following && rest->gal == g && guard < (1 << 22); guard++) {
    tline* next = rest->next;
    while (rest->count > 0) ipTLRemoveCharAt(rest, rest->count - 1);
    rest->prev = nullptr;
    rest->next = g->spare;
    g->spare = rest;
    rest = next;
  }
  // The snapshot sets the whole layout, so a reflow asked for by entries undone earlier in the
  // step is called off.
  info->reflow = 0;
  ipGroupUpdateQuad(&g->group);
  // The recorded box and quad replace those just computed from the chars.
  g->group.bbox = snap->box;
  g->group.quad = snap->quad;
  return 0;
}

}  // namespace

int ipTLUndoAction(IPUndoEntry* entry, IPUndoInfo* info, IPUndoEntry* below) {
  if (!entry || !info || !entry->side) return 0;
  const char* name = ipTLUndoRecordName(entry->side);
  char16_t wide[32] = {};
  // Widens at most 31 letters, which leaves the last place as the terminator.
  for (int i = 0; name[i] && i < 31; i++) wide[i] = static_cast<unsigned char>(name[i]);
  kvoProgressMessage(ipGetProgress(), 0, ipGStrTranslate("Undoing %s"), wide);
  info->page = entry->page;
  uint8_t kind = *static_cast<const uint8_t*>(entry->side);
  // Tested before the cast below, since a snapshot is another struct than IPTLUndoRecord.
  if (kind == IP_TLREC_SNAPSHOT) return restoreSnapShot(static_cast<IPTLSnapShot*>(entry->side), info);
  auto* r = static_cast<IPTLUndoRecord*>(entry->side);
  tline* line = r->line;
  switch (kind) {
    case IP_TLREC_REFLOW:
      ipTLSetChanged(line);
      info->reflow = 1;
      info->reflowMode = r->mode & 0xFF;
      return 0;
    case IP_TLREC_DELETE: {
      // Before the recorded next char, else after the previous one, else at the line's start.
      int32_t at = 0;
      // The search starts at the recorded line but may end on another one. With b deleted from
      // "abc", c is found at index 1 and b goes in there.
      tline* l = r->after ? ipTLFindChar(line, r->after, &at) : nullptr;
      if (!l && r->before) {
        l = ipTLFindChar(line, r->before, &at);
        if (!l) return 0;
        at++;
      }
      if (!l && !r->after && !r->before) {
        l = line;
        at = 0;
      }
      if (!l) return 0;
      // In a box back as drawn the char returns to the line it was drawn on: after the previous
      // char when that stands on another line nearer the char's own baseline (a line's last
      // char), and keeps its drawn place.
      const bool drawn = asDrawn(l);
      int32_t beforeAt = 0;
      tline* lb = drawn && r->before ? ipTLFindChar(line, r->before, &beforeAt) : nullptr;
      IPVis* t0 = textOrNull(r->ch);
      if (lb && lb != l && t0 && textOrNull(r->before) && textOrNull(r->after)) {
        // Compares baselines: with the char at 700, the previous char at 700 and the next one at
        // 686, the distances are 0 and 14, so the char goes to the end of the previous char's
        // line.
        float y = t0->u.text.matrix.f;
        if (std::fabs(y - r->before->u.text.matrix.f) <= std::fabs(y - r->after->u.text.matrix.f)) {
          l = lb;
          at = beforeAt + 1;
        }
      }
      info->caret = IPTLSelection{l, r->ch, r->ch, 0};
      info->reflow = 1;
      if (IPVis* t = drawn ? nullptr : textOrNull(r->ch)) {
        KVOPoint o = l->origin;
        // The line's origin lies in the turned space of a rotated page and is turned back before
        // it goes into the text matrix.
        if (l->page && l->page->quadSpace && l->page->quadSpace->transform) kvoPointUnrotate(l->page->quadSpace, &o);
        // Only a char at the line's start takes x from the line; for the others the reflow finds x
        // from the chars before.
        if (at == 0) t->u.text.matrix.e = o.x;
        t->u.text.matrix.f = o.y;
      }
      if (int rc = ipTLPlaceChar(l, at, r->ch)) return rc;
      unite(&info->repaint, &r->ch->bbox);
      if (sameKind(below, IP_TLREC_DELETE)) {
        // More deletions follow below, so the reflow waits for the last of them. The step loop
        // adds the earlier repaint area back.
        info->repaint = r->ch->bbox;
        return 0;
      }
      // Mode 1 lays the paragraph out again in place (the lines it makes are no error);
      // otherwise the chain is reflowed from the line.
      int rc = 0;
      if (asDrawn(l))
        l->changed = 0;
      else if (info->reflowMode == 1)
        (void)ipTLRealignPara(l, l, 0);
      else
        rc = ipTLReflow(l, nullptr);
      info->repaint = r->ch->bbox;
      return rc;
    }
    case IP_TLREC_INSERT: {
      int32_t at = 0;
      // Searches for the char itself, since a reflow may have moved it off its recorded line and
      // index.
      tline* l = ipTLFindChar(line, r->ch, &at);
      if (!l) return 0;
      info->reflow = 1;
      ipTLRemoveChar(l, at);
      // The caret goes to the char before the insertion, past one soft hyphen. Index 4 gives char
      // 3, or 2 if 3 is a soft hyphen; index 0 gives -1, and no caret is set.
      int32_t c = r->index - 1;
      if (c >= 0 && c < line->count && ipTextIsSoftHyphen(line->chars[c])) c--;
      if (c >= 0 && c < line->count) {
        info->caret = IPTLSelection{line, line->chars[c], line->chars[c], 0};
        unite(&info->repaint, &line->chars[c]->bbox);
      }
      if (asDrawn(l)) {
        l->changed = 0;
        return 0;
      }
      if (!sameKind(below, IP_TLREC_INSERT)) return ipTLReflow(l, nullptr);
      return 0;
    }
    case IP_TLREC_SELECTION:
      info->clearCaret = 0;
      info->textCaret = 1;
      info->caret = r->selection;
      // An empty repaint box means that nothing undone so far has left a mark; the line's box,
      // turned back on a rotated page, is then repainted so that the caret shows.
      if (line && info->repaint.left == info->repaint.right && info->repaint.top == info->repaint.bottom) {
        KVORect b = line->box;
        if (line->page && line->page->quadSpace && line->page->quadSpace->transform) kvoRectUnrotate(line->page->quadSpace, &b);
        info->repaint = b;
      }
      return 0;
    case IP_TLREC_GALLEY_BBOX:
      info->reflow = 1;
      info->repaint = r->box;
      if (r->gal) {
        r->gal->group.bbox = r->box;
        kvoQuadFromRect(&r->gal->group.quad, &r->box);
      }
      return 0;
    case IP_TLREC_GALLEY_LINK: {
      tline* a = line;
      tline* b = r->line2;
      info->repaint = KVORect{};
      info->second = KVORect{};
      if (a) galleyBox(a->gal, &info->repaint);
      if (b) galleyBox(b->gal, &info->second);
      if (r->mode && a && a->gal) {
        tline* last = ipTLGalleyGetLastTextLine(a->gal);
        // The link must leave from the last line with text, so lines of the same galley behind it
        // go to the spares first. If no text line is left, only b's side is cut below.
        if (last && last->count > 0) {
          if (last->next && last->next->gal == a->gal) toSpares(a->gal, last->next);
          a = last;
        } else {
          a = nullptr;
        }
      }
      // One side alone was recorded, so there was no link here: both directions of the present one
      // are cut.
      if (a && !b) {
        if (tline* n = a->next) {
          n->prev = nullptr;
          galleyBox(n->gal, &info->repaint);
        }
        a->next = nullptr;
      } else if (!a && b) {
        if (tline* p = b->prev) {
          p->next = nullptr;
          galleyBox(p->gal, &info->repaint);
        }
        b->prev = nullptr;
      }
      if (a && b) ipTLLink(a, b);
      return 0;
    }
    case IP_TLREC_REBUILD_GALLEY: {
      // The box made from released chars goes: out of the page's galley list and its chain,
      // its chars (copies the rebuild made, or released chars) out of its group without being
      // freed; the entries below put the released chars back where they stood.
      galley* g = line ? line->gal : nullptr;
      IPPage* page = line ? line->page : nullptr;
      // Acts only if the line still heads its galley, as the whole run from it is about to leave
      // the chain.
      if (!g || !page || g->first != line) return 0;
      ipPageRemoveGalley(page, g);
      tline* last = ipTLGalleyGetLastTLine(g);
      if (line->prev) line->prev->next = nullptr;
      line->prev = nullptr;
      if (last && last->next) last->next->prev = nullptr;
      if (last) last->next = nullptr;
      info->repaint = g->group.bbox;
      for (IPVis* c = g->group.child; c;) {
        IPVis* next = c->next;
        ipVisUnlink(page, c);
        ipVisDetach(c);
        c = next;
      }
      ipTLChainFreeChars(line);
      if (g->spare) ipTLChainFreeChars(g->spare);
      ipVisUnlink(page, &g->group);
      g->deleted = 1;
      info->clearCaret = 1;
      return 0;
    }
    case IP_TLREC_NEW_GALLEY: {
      galley* g = line ? line->gal : nullptr;
      IPPage* page = line ? line->page : nullptr;
      if (!g || !page) return 0;
      // Takes the new galley to be the head of the page's list, which holds because later
      // additions are undone first.
      if (galley* head = ipTLPageGetGalleys(page)) ipPageRemoveGalley(page, head);
      if (line->prev) {
        line->prev->next = nullptr;
        line->prev = nullptr;
      }
      if (line->count > 0) ipPageRemoveVisObject(page, line->chars[0]);
      info->repaint = g->group.bbox;
      ipTLChainFreeChars(line);
      ipVisUnlink(page, &g->group);
      info->clearCaret = 1;
      return 0;
    }
    case IP_TLREC_MAKE_SPARES: {
      galley* g = line ? line->gal : nullptr;
      tline* last = r->line2;
      if (!g || !last) return 0;
      while (g->spare && g->spare != line) g->spare = g->spare->next;
      if (g->spare != line) return 0;
      // The spares behind the run stay spare; the run from line to last returns to the text.
      g->spare = last->next;
      if (g->spare) g->spare->prev = nullptr;
      tline* tail = ipTLGalleyGetLastTLine(g);
      tline* after = tail ? tail->next : nullptr;
      last->next = nullptr;
      // The end of the run is tied to what follows the galley, then the galley's tail to the run:
      // tail, line ... last, after. The tail and its successor were read before, as the new links
      // would change them.
      ipTLLink(last, after);
      ipTLLink(tail, line);
      return 0;
    }
    case IP_TLREC_SPLIT_GALLEYS: {
      tline* b = r->line2;
      if (!line || !b) return 0;
      galley* g1 = line->gal;
      galley* g2 = b->gal;
      ipTLLink(line, b);
      if (!g1 || !g2 || g1 == g2) return 0;
      // The test sees the old galley before the body changes it, so the loop runs to the end of
      // the second galley and no further.
      for (tline* l = b; l && l->gal == g2; l = l->next) l->gal = g1;
      g2->first = nullptr;
      ipPageRemoveGalley(g2->page ? g2->page : b->page, g2);
      IPPage* page = g2->page ? g2->page : b->page;
      for (IPVis* c = g2->group.child; c;) {
        IPVis* next = c->next;
        ipVisUnlink(page, c);
        ipVisDetach(c);
        ipGroupAppendChild(&g1->group, c);
        c = next;
      }
      ipVisUnlink(page, &g2->group);
      info->caret.tline = g1->first;
      // Grows the box over the merged lines; the quad is then made from the result so that the two
      // agree.
      for (tline* l = g1->first; l && l->gal == g1; l = l->next) ipRectAddBox(&g1->group.bbox, &l->box);
      kvoQuadFromRect(&g1->group.quad, &g1->group.bbox);
      return 0;
    }
    case IP_TLREC_JOIN_GALLEYS: {
      tline* b = r->line2;
      galley* g2 = r->gal;
      galley* g1 = line ? line->gal : nullptr;
      if (!b || !g2 || !g1) return 0;
      unite(&info->repaint, &g1->group.bbox);
      g2->first = b;
      g2->deleted = 0;
      info->caret.tline = g1->first;
      g1->group.bbox = r->box;
      g1->group.quad = r->quad;
      // From b on, the lines that now belong to the first galley go back to the second; this
      // relies on the joined lines still standing in one run.
      for (tline* l = b; l && l->gal == g1; l = l->next) l->gal = g2;
      ipTLLink(line, b);
      // G2 gathers its chars again and returns after the recorded object.
      IPPage* page = b->page;
      for (tline* l = b; l && l->gal == g2; l = l->next)
        for (int32_t k = 0; k < l->count; k++) {
          IPVis* c = l->chars[k];
          if (ipVisIsLinked(page, c)) ipVisUnlink(page, c);
          ipVisDetach(c);
          ipGroupAppendChild(&g2->group, c);
        }
      // The group returns behind the object recorded before the join, which restores the drawing
      // order; a group still linked is left in place.
      if (!ipVisIsLinked(page, &g2->group)) ipVisInsertAfter(page, r->before, &g2->group);
      if (!g2->page) g2->page = page;
      bool listed = false;
      // Looks through the page's list first, as adding a galley that is already there would link
      // the list into a ring.
      for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) listed = listed || g == g2;
      if (!listed) {
        g2->next = ipTLPageGetGalleys(page);
        page->galleys = g2;
      }
      return ipTLReflow(b, nullptr);
    }
    case IP_TLREC_VALIGN:
      if (line && line->gal) {
        ipTLGalleySetVAlign(line->gal, r->letter);
        info->repaint = line->gal->group.bbox;
      }
      info->reflow = 1;
      return 0;
    case IP_TLREC_GALLEY_DELETED:
      if (line && line->gal) line->gal->deleted = 0;
      info->caret.tline = line;
      return 0;
    case IP_TLREC_TAB:
      if (r->tab) {
        ipTLTabSetPos(r->tab, r->value);
        ipTLTabSetLeader(r->tab, static_cast<uint16_t>(r->level));
        ipTLTabSetType(r->tab, r->mode);
      }
      info->reflow = 1;
      ipTLSetChanged(line);
      return 0;
    case IP_TLREC_EXTENTS:
      if (line) {
        line->leftExtent = r->box.left;
        line->rightExtent = r->box.right;
        line->runaround = r->level ? 1 : 0;
      }
      info->reflow = 1;
      ipTLSetChanged(line);
      return 0;
    case IP_TLREC_INDENT:
    case IP_TLREC_LIST:
      info->reflow = 1;
      ipTLSetChanged(line);
      return 0;
    default:
      return 0;
  }
}
