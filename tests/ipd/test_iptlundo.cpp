// Text-layout undo over hand-built lines: deleted chars come back in order, typed chars cost
// one entry each, a forced galley snapshot restores line breaks, baselines and char matrices,
// object entries restore colours and sizes, and the step's bounds (missing begin mark, entries
// of a released page).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipselect.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlundo.h"
#include "ipd/ipundo.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipvisual.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class TLUndo : public TextLines {
 protected:
  IPSelect* sel() { return ipDocGetSelect(doc); }
  // Undoes the top step; the result's reflow flag through reflow (may be null).
  int undo(int* reflow = nullptr) {
    IPUndoInfo* info = ipSelectUndo(sel());
    if (!info) return kvoErrorCode() ? kvoErrorCode() : -1;
    if (reflow) *reflow = info->reflow;
    ipUndoInfoFree(info);
    return 0;
  }
};

TEST_F(TLUndo, DeletedCharsComeBackInOrder) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abcdef", 10, 200);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Delete"), 0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(ipTLRemoveChar(l, 2), 0);  // each removal records itself
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(text(l), u"abf");
  int reflow = 0;
  ASSERT_EQ(undo(&reflow), 0);
  EXPECT_EQ(text(l), u"abcdef");
  EXPECT_EQ(reflow, 1);
  EXPECT_EQ(ipSelectUndoCount(sel()), 0);
  for (int32_t i = 0; i < l->count; i++) EXPECT_EQ(l->chars[i]->line, l);

  // Inserted chars are taken out again.
  IPVis* x = l->chars[5];
  ASSERT_EQ(ipTLRemoveChar(l, 5), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Typing"), 0);
  ASSERT_EQ(ipTLPlaceChar(l, 1, x), 0);
  ASSERT_EQ(ipTLRecordCharPos(IP_TLREC_INSERT, l, 1, x), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(text(l), u"afbcde");
  ASSERT_EQ(undo(), 0);
  EXPECT_EQ(text(l), u"abcde");
}

// Typed chars cost one entry each, their insert records: the change identifier of a char just
// typed is not kept beside it (the undo takes the char out), while that of a char already on
// the line still is. Undone, the line and its chars are as before.
TEST_F(TLUndo, TypedCharsCostOneEntryEach) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abc", 10, 200);
  IPVis* b = l->chars[1];
  b->u.text.contentId = 7;
  IPInsertCharInfo keys[4]{};
  keys[0].code = 'x';
  keys[1].code = 'y';
  keys[2].code = 'z';
  const int32_t before = sel()->undoTop;
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Typing"), 0);
  ASSERT_EQ(ipTLInsertChars(l, 1, keys), 3);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(text(l), u"axyzbc");
  EXPECT_EQ(sel()->undoTop - before, 2 + 3);  // the two marks and one record per char
  ASSERT_EQ(undo(), 0);
  EXPECT_EQ(text(l), u"abc");
  EXPECT_EQ(l->chars[1], b);
  EXPECT_EQ(b->u.text.contentId, 7);
  EXPECT_EQ(sel()->undoTop, before);

  // A char of the line: its identifier is recorded and given back.
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Edit"), 0);
  ipTLSaveCharUndo(l, 1);
  b->u.text.contentId = 9;
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(sel()->undoTop - before, 3);
  ASSERT_EQ(undo(), 0);
  EXPECT_EQ(b->u.text.contentId, 7);
}

// Deleting a paragraph mark gives the next paragraph's mark the first style; undone, both
// paragraphs have their own styles again.
TEST_F(TLUndo, DeletedParagraphMarkComesBackWithBothStyles) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab\n", 10, 200);
  tline* b = line(g, u"cd\n", 10, 185);
  IPDict* first = ipDictCreate(doc);
  IPDict* second = ipDictCreate(doc);
  ASSERT_EQ(ipTLSetParaStyle(a, first), 0);
  ASSERT_EQ(ipTLSetParaStyle(b, second), 0);
  ASSERT_EQ(ipTLSetAlign(a, 'C'), 0);
  ASSERT_EQ(ipTLSetAlign(b, 'R'), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Delete"), 0);
  ASSERT_EQ(ipTLDeleteChar(a, 2), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(ipTLGetParaAlign(b), 'C');
  ASSERT_EQ(undo(), 0);
  // The undo may give the galley its lines anew: they are taken from it again.
  a = g->first;
  ASSERT_NE(a, nullptr);
  b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(text(a), u"ab\n");
  EXPECT_EQ(text(b), u"cd\n");
  EXPECT_EQ(ipTLGetParaAlign(a), 'C');
  EXPECT_EQ(ipTLGetParaAlign(b), 'R');
}

TEST_F(TLUndo, ForcedSnapshotRestoresBreaksAndBaselines) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abc", 10, 200);
  tline* b = line(g, u"de", 10, 185);
  // Line a's chars differ in size, line b's only in their origins (each kept its own way).
  a->chars[1]->u.text.matrix.a = 14;
  std::vector<IPMatrix> drawn;
  for (tline* l : {a, b})
    for (int32_t i = 0; i < l->count; i++) drawn.push_back(l->chars[i]->u.text.matrix);
  // Unforced snapshots only of a galley as read.
  g->layoutCount = 1;
  int32_t before = ipSelectUndoCount(sel());
  EXPECT_EQ(ipTLRecordSnapShot(g, 0), 0);
  EXPECT_EQ(ipSelectUndoCount(sel()), before);

  ASSERT_EQ(ipSelectUndoBegin(sel(), "Layout"), 0);
  ASSERT_EQ(ipTLRecordSnapShot(g, 1), 0);
  EXPECT_EQ(g->layoutCount, 2);
  // A new layout: "c" moves down, the baselines move and a third line appears.
  IPVis* c = a->chars[2];
  ASSERT_EQ(ipTLRemoveCharAt(a, 2), 0);
  ASSERT_EQ(ipTLPlaceChar(b, 0, c), 0);
  IPVis* e = b->chars[2];
  ASSERT_EQ(ipTLRemoveCharAt(b, 2), 0);
  tline* extra = ipTLGalleyAddLine(g);
  ASSERT_EQ(ipTLPlaceChar(extra, 0, e), 0);
  a->baseline = 150;
  b->baseline = 130;
  for (tline* l : {a, b, extra})
    for (int32_t i = 0; i < l->count; i++) l->chars[i]->u.text.matrix.f -= 40;
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(text(b), u"cd");

  int reflow = 1;
  ASSERT_EQ(undo(&reflow), 0);
  EXPECT_EQ(reflow, 0);
  EXPECT_EQ(text(a), u"abc");
  EXPECT_EQ(text(b), u"de");
  EXPECT_EQ(a->baseline, 200);
  EXPECT_EQ(b->baseline, 185);
  EXPECT_EQ(g->layoutCount, 1);
  EXPECT_EQ(ipTLGalleyCountLines(g), 2);
  EXPECT_EQ(b->next, nullptr);
  ASSERT_EQ(g->spare, extra);
  EXPECT_EQ(extra->count, 0);
  EXPECT_EQ(c->line, a);
  EXPECT_EQ(e->line, b);
  // Every char's matrix as drawn, bit for bit.
  size_t k = 0;
  for (tline* l : {a, b})
    for (int32_t i = 0; i < l->count && k < drawn.size(); i++, k++)
      EXPECT_EQ(memcmp(&l->chars[i]->u.text.matrix, &drawn[k], sizeof(IPMatrix)), 0) << k;
  EXPECT_EQ(k, drawn.size());
  // The chars stand in the galley group in line order.
  IPVis* v = g->group.child;
  for (const char16_t* want = u"abcde"; *want; want++, v = v ? v->next : nullptr) {
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->u.text.codes->chars[0].code, *want);
  }
}

TEST_F(TLUndo, ObjectEntriesRestoreColoursSizesAndCarets) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"ab", 10, 200);
  IPVis* p = rect(0, 0, 10, 10);
  IPColour red{};
  ipColourSetRGB(&red, 1, 0, 0);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Edit"), 0);
  ASSERT_EQ(ipTLUndoSave(sel(), p, nullptr, 0, IP_TLUNDO_COLOURS, 0), 0);
  uint8_t paint = p->paint;
  IPColour fill = p->fill;
  p->fill = red;
  p->paint = IP_PAINT_STROKE;

  // 12 -> 18: undoing divides the spacing by 1.5.
  IPVis* c = l->chars[0];
  float size = 12;
  ASSERT_EQ(ipTLUndoSave(sel(), c, &size, sizeof size, IP_TLUNDO_FONT_SIZE, 0), 0);
  c->fontSize = 18;
  c->u.text.fontSize = 18;
  c->u.text.charSpacing = c->u.text.setCharSpacing = 3;
  ASSERT_EQ(ipTLRecordCaret(l, 1), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);

  IPUndoInfo* info = ipSelectUndo(sel());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(p->paint, paint);
  EXPECT_EQ(p->fill.c[0], fill.c[0]);
  EXPECT_FLOAT_EQ(c->fontSize, 12);
  EXPECT_FLOAT_EQ(c->u.text.fontSize, 12);
  EXPECT_FLOAT_EQ(c->u.text.charSpacing, 2);
  EXPECT_FLOAT_EQ(c->u.text.setCharSpacing, 2);
  EXPECT_EQ(info->textCaret, 1);
  EXPECT_EQ(info->caret.first, l->chars[1]);
  EXPECT_EQ(info->reflow, 1);
  ipUndoInfoFree(info);
}

// A redacted word (its chars turned into space marks, which the layout places at their own
// width) undone: the glyphs come back and the undo asks for a layout from the word's line,
// even after entries that need none.
TEST_F(TLUndo, UndoneRedactionAsksForALayoutOfItsLine) {
  galley* g = box(0, 0, 400, 300);
  tline* l = line(g, u"The Quarterly report", 10, 200);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Redact"), 0);
  IPTLSelection* word = ipTLSelectRange(l, 12, l, 4);
  ASSERT_NE(word, nullptr);
  ASSERT_EQ(ipTLSelectRedact(sel(), word), 0);
  free(word);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  EXPECT_EQ(static_cast<uint32_t>(ipTLCharCode(l->chars[4])), IP_TL_SPACE_MARK);

  IPUndoInfo* info = ipSelectUndo(sel());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->reflow, 1);
  EXPECT_EQ(info->caret.tline, l);
  ipUndoInfoFree(info);
  EXPECT_EQ(text(l), u"The Quarterly report");
}

TEST_F(TLUndo, StepBoundsNamesAndReleasedPages) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"ab", 10, 200);
  // Text-layout entries without a begin mark run down to the stack's end: 21.
  ASSERT_EQ(ipTLRecordLineReflow(l), 0);
  kvoClearError();
  EXPECT_EQ(ipSelectUndo(sel()), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_STACK_UNDERFLOW);
  EXPECT_EQ(ipSelectUndoCount(sel()), 0);

  IPTLUndoRecord r{};
  struct Case {
    uint8_t kind;
    const char* name;
  };
  for (const Case& k : {Case{1, "reflow"}, Case{4, "snap-shot"}, Case{13, "join-galleys"}, Case{14, "<unknown>"},
                        Case{7, "<unknown>"}}) {
    r.kind = k.kind;
    EXPECT_STREQ(ipTLUndoRecordName(&r), k.name);
  }
  EXPECT_STREQ(ipTLUndoRecordName(nullptr), "<NULL>");

  // Deleting a paragraph mark records no object removal.
  tline* m = line(g, u"c\n", 10, 185);
  int32_t n = ipSelectUndoCount(sel());
  EXPECT_EQ(ipTLUndoSave(sel(), m->chars[1], nullptr, 0, IP_TLUNDO_DELETE_OBJECT, 0), 0);
  EXPECT_EQ(ipSelectUndoCount(sel()), n);

  // Entries pointing into a released page record are forgotten, not followed.
  ASSERT_EQ(ipTLRecordLineReflow(l), 0);
  ipSelectUndoForgetPage(sel(), page);
  EXPECT_EQ(ipSelectUndoPeek(sel())->type, IP_UNDO_FORGOTTEN);
  ipSelectUndoClear(sel());
  // Suspended: nothing recorded.
  ipSelectUndoSuspend(sel(), 1);
  EXPECT_EQ(ipTLRecordCharPos(IP_TLREC_DELETE, l, 0, l->chars[0]), 0);
  EXPECT_EQ(ipSelectUndoCount(sel()), 0);
  ipSelectUndoSuspend(sel(), 0);
  EXPECT_EQ(ipTLUndoSave(sel(), nullptr, nullptr, 0, IP_TLUNDO_RECORD, 0), KVO_ERR_NO_SUCH_OBJECT);
}

}  // namespace
