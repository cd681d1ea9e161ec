// Text selections over hand-built lines: ordering and lengths, range normalisation, words
// (apostrophes, hyphens at line ends), paragraphs, galleys, fields, counts, a lost last char
// found again, and the enumerations.
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfobject.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

struct Sel {
  IPTLSelection* s;
  explicit Sel(IPTLSelection* p) : s(p) {}
  ~Sel() { free(s); }
  IPTLSelection* operator->() const { return s; }
  explicit operator bool() const { return s != nullptr; }
};

class Selections : public TextLines {
 protected:
  // Char properties that put a char into the text field of the id.
  IPDict* field(int32_t id) {
    IPDict* d = ipDictCreate(doc);
    IPObj v;
    EXPECT_EQ(ipDictPut(d, ipNameFromStr("FID"), ipObjSetInt(id, &v)), 0);
    return d;
  }
  // The selected text, a '|' at each line change.
  static std::u16string chars(IPTLSelection* s) {
    struct Acc {
      std::u16string out;
      tline* line = nullptr;
    } acc;
    ipTLSelectEnumChars(
        s,
        [](IPVis*, tline* l, int32_t i, void* user) {
          auto* a = static_cast<Acc*>(user);
          if (a->line && a->line != l) a->out += u'|';
          a->line = l;
          a->out += static_cast<char16_t>(ipTLGetUnicode(l, i));
          return 0;
        },
        &acc);
    return acc.out;
  }
};

TEST_F(Selections, CharsAreOrderedAndLengthsCountLineEnds) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abcd", 10, 200);
  tline* b = line(g, u"efg", 10, 185);
  Sel one(ipTLCreateSelection(b, a->chars[2], a->chars[1]));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, a->chars[1]);
  EXPECT_EQ(one->tline, a);
  EXPECT_EQ(one->count, 2);
  EXPECT_TRUE(ipTLSelectIsSingleLine(one.s));
  // The end position after a line's last char is on the next line.
  EXPECT_FALSE(ipTLSelectIsSingleLine(Sel(ipTLCreateSelection(a, a->chars[1], a->chars[3])).s));

  Sel two(ipTLCreateSelection(a, b->chars[1], a->chars[2]));
  ASSERT_TRUE(two);
  EXPECT_EQ(chars(two.s), u"cd|ef");
  EXPECT_EQ(two->count, 5);  // four chars and one line end
  EXPECT_EQ(ipTLSelectGetNumChars(two.s), 5);
  EXPECT_FALSE(ipTLSelectIsSingleLine(two.s));
  EXPECT_TRUE(ipTLSelectHasChar(two.s, b->chars[0]));
  EXPECT_FALSE(ipTLSelectHasChar(two.s, b->chars[2]));

  // A soft hyphen ending the first line counts no line end and is never an end itself.
  tline* c = line(g, u"hy-", 10, 170);
  tline* d = line(g, u"phen", 10, 155);
  ASSERT_EQ(ipVisSetAttrInt(doc, c->chars[2], "SoftHyphen", 1), 0);
  Sel across(ipTLCreateSelection(c, c->chars[0], d->chars[3]));
  EXPECT_EQ(across->count, 7);
  Sel fromHyphen(ipTLCreateSelection(c, c->chars[2], d->chars[1]));
  EXPECT_EQ(fromHyphen->first, c->chars[1]);
  Sel toHyphen(ipTLCreateSelection(c, c->chars[0], c->chars[2]));
  EXPECT_EQ(toHyphen->last, d->chars[0]);

  // Chars of another chain cannot be placed in this one.
  tline* other = line(nullptr, u"xy", 10, 50);
  kvoClearError();
  EXPECT_EQ(ipTLCreateSelection(a, other->chars[0], other->chars[1]), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);  // not found at all: no error
  ipTLChainFreeChars(other);

  Sel dup(ipTLSelectDup(two.s));
  EXPECT_TRUE(ipTLSelectEqual(dup.s, two.s));
  EXPECT_FALSE(ipTLSelectEqual(one.s, two.s));
}

TEST_F(Selections, RangesNormaliseIndexesAndReverse) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abcd", 10, 200);
  tline* b = line(g, u"ef", 10, 185);
  struct Case {
    tline* end;
    int32_t endIndex;
    tline* start;
    int32_t startIndex;
    const char16_t* text;  // null: no selection
  };
  const Case cases[] = {
      {a, 2, a, 1, u"bc"},
      {b, 9, a, 3, u"d|ef"},      // past the end of the chain: clamped to the last char
      {b, 0, a, 4, u"e"},         // start past its line: the next line's first char
      {a, -1, a, 3, u"abc"},      // end before the chain's start: reversed
      {a, -1, a, 0, nullptr},     // nothing left
      {b, -1, a, 1, u"bcd"},      // -1 steps back to the previous line's last char
  };
  for (const Case& c : cases) {
    Sel s(ipTLSelectRange(c.end, c.endIndex, c.start, c.startIndex));
    if (!c.text) {
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s) << std::string(c.text, c.text + 1).size();
    EXPECT_EQ(chars(s.s), c.text);
  }
  Sel between(ipTLSelectBetween(b, 1, a, 2));
  EXPECT_EQ(chars(between.s), u"cd|e");
  EXPECT_FALSE(Sel(ipTLSelectBetween(a, 2, a, 2)));
}

TEST_F(Selections, WordsAcrossApostrophesSpacesAndHyphens) {
  galley* g = box(0, 0, 400, 300);
  tline* a = line(g, u"it's ok''no hy-", 10, 200);
  tline* b = line(g, u"phen well-", 10, 185);
  tline* c = line(g, u"known x", 10, 170);
  ASSERT_EQ(ipVisSetAttrInt(doc, a->chars[14], "SoftHyphen", 1), 0);
  struct Case {
    tline* l;
    int32_t i;
    const char16_t* word;
  };
  const Case cases[] = {
      {a, 1, u"it's"},          // inner apostrophe
      {a, 4, u"it's"},          // at a space: the word before
      {a, 9, u"'no"},           // two apostrophes end a word
      {a, 12, u"hy-|phen"},     // split by a soft hyphen, from the first half
      {b, 1, u"hy-|phen"},      // ... and from the second
      {c, 1, u"known"},         // after a hard hyphen: starts at the line start
      {c, 6, u"x"},
  };
  for (const Case& k : cases) {
    Sel s(ipTLSelectWord(k.l, k.i));
    ASSERT_TRUE(s) << k.i;
    EXPECT_EQ(chars(s.s), k.word) << k.i;
  }
  EXPECT_FALSE(Sel(ipTLSelectWord(a, -1)));

  Sel w(ipTLSelectWord(a, 9));
  EXPECT_EQ(ipTLSelectTrimWord(w.s), 12);  // the "h" after the word
  EXPECT_EQ(chars(w.s), u"no");
  Sel well(ipTLSelectWord(b, 7));
  EXPECT_EQ(chars(well.s), u"well");
  EXPECT_EQ(ipTLSelectTrimWord(well.s), b->count);
}

TEST_F(Selections, ParagraphsGalleysAndChains) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* b = line(g, u"cd\n", 10, 185);
  tline* c = line(g, u"ef\n", 10, 170);
  galley* h = box(0, 0, 300, 100);
  tline* d = line(h, u"gh", 10, 80);
  ipTLLink(c, d);
  Sel para(ipTLSelectPara(b));
  EXPECT_EQ(chars(para.s), u"ab|cd\n");
  EXPECT_EQ(para->count, 6);

  Sel part(ipTLCreateSelection(b, b->chars[1], c->chars[0]));
  Sel whole(ipTLSelectWholeParas(part.s));
  EXPECT_EQ(chars(whole.s), u"ab|cd\n|ef\n");

  EXPECT_EQ(chars(Sel(ipTLSelectGalley(c)).s), u"ab|cd\n|ef\n");
  EXPECT_EQ(chars(Sel(ipTLGalleySelectAll(h)).s), u"gh");
  EXPECT_EQ(chars(Sel(ipTLSelectAll(d)).s), u"ab|cd\n|ef\n|gh");

  std::vector<tline*> lines;
  ipTLSelectEnumLines(
      part.s, [](tline* l, void* u) { static_cast<std::vector<tline*>*>(u)->push_back(l); return 0; }, &lines);
  EXPECT_EQ(lines, (std::vector<tline*>{b, c}));

  // The paragraph styles of the widened range: one per paragraph mark.
  IPDict* style = ipTLGetParaStyle(b, nullptr);
  int styled = 0;
  ipTLSelectEnumParaStyles(part.s, [](tline*, IPDict*, void* u) { ++*static_cast<int*>(u); return 0; }, &styled);
  EXPECT_EQ(styled, style ? 2 : 0);

  // A caret on a marker; a selection whose chars are all hidden.
  Sel mark(ipTLCreateSelection(b, b->chars[2], b->chars[2]));
  EXPECT_TRUE(ipTLSelectIsMarker(mark.s));
  EXPECT_FALSE(ipTLSelectIsMarker(Sel(ipTLCreateSelection(b, b->chars[0], b->chars[0])).s));
  EXPECT_FALSE(ipTLSelectHasHiddenLine(part.s));
  for (int32_t i = 0; i < c->count; i++) c->chars[i]->u.text.flags |= IP_TL_CHAR_HIDDEN;
  EXPECT_TRUE(ipTLSelectHasHiddenLine(part.s));
}

// A word gap that analysis puts at a wrapped line's end carries no field of its own: the field
// goes on across it, but not into another field behind a gap.
TEST_F(Selections, FieldsPassOverGapsWithoutAField) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"cd\x01", 10, 200);
  tline* b = line(g, u"ef\x01gh", 10, 185);
  IPDict* five = field(5);
  for (IPVis* c : {a->chars[0], a->chars[1], b->chars[0], b->chars[1]}) c->u.text.properties = five;
  IPDict* six = field(6);
  for (IPVis* c : {b->chars[3], b->chars[4]}) c->u.text.properties = six;
  for (tline* from : {a, b}) {
    Sel s(ipTLSelectField(from, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, a->chars[0]);
    EXPECT_EQ(s->last, b->chars[1]);
  }
  Sel other(ipTLSelectField(b, 4));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->first, b->chars[3]);
  EXPECT_EQ(other->last, b->chars[4]);
}

TEST_F(Selections, FieldsCountsAndALostLastChar) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab cd", 10, 200);
  tline* b = line(g, u"ef gh", 10, 185);
  IPDict* seven = field(7);
  for (IPVis* c : {a->chars[3], a->chars[4], b->chars[0], b->chars[1]}) c->u.text.properties = seven;
  b->chars[3]->u.text.properties = field(8);
  EXPECT_EQ(chars(Sel(ipTLSelectField(b, 0)).s), u"cd|ef");
  EXPECT_EQ(chars(Sel(ipTLSelectField(b, 3)).s), u"g");
  EXPECT_FALSE(Sel(ipTLSelectField(a, 0)));
  EXPECT_FALSE(Sel(ipTLSelectField(a, 9)));

  IPTLSelection rec{};
  ipTLSelectSetFromCount(&rec, a, 3, 4);
  EXPECT_EQ(rec.first, a->chars[3]);
  EXPECT_EQ(rec.last, b->chars[1]);
  EXPECT_EQ(rec.count, 4);
  ipTLSelectSetFromCount(&rec, b, 1, -3);
  EXPECT_EQ(rec.first, a->chars[4]);
  EXPECT_EQ(rec.last, b->chars[1]);
  EXPECT_EQ(rec.count, 3);
  ipTLSelectSetFromCount(&rec, b, 3, 0);
  EXPECT_EQ(rec.first, b->chars[0]);
  EXPECT_EQ(rec.count, 0);

  // The last char is deleted: the end is found again from the first char and the length.
  Sel s(ipTLCreateSelection(a, a->chars[1], a->chars[3]));
  ASSERT_EQ(s->count, 3);
  IPVis* gone = a->chars[3];
  ASSERT_EQ(ipTLRemoveCharAt(a, 3), 0);
  tline* el = nullptr;
  int32_t ei = -1;
  ipTLSelectGetEnd(s.s, &el, &ei);
  EXPECT_NE(s->last, gone);
  EXPECT_EQ(s->last, a->chars[3]);  // "b", " ", "d": three again
  EXPECT_EQ(el, b);
  EXPECT_EQ(ei, 0);
  EXPECT_TRUE(ipTLSelectIsValid(s.s));
  s->first = gone;
  EXPECT_FALSE(ipTLSelectIsValid(s.s));
  EXPECT_EQ(ipTLSelectGetNumChars(s.s), 0);
}

// Page boxes of a selection, one per line, a lower line's top kept below the line above it.
TEST_F(TextLines, SelectionOrderLengthAndBoxes) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abcd", 10, 200);
  tline* b = line(g, u"efgh", 10, 190);  // boxes 197.6..209.6 and 187.6..199.6 overlap
  // Given last char first, the selection still runs from a to b; a line end counts one.
  IPTLSelection* sel = ipTLCreateSelection(b, b->chars[2], a->chars[1]);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->first, a->chars[1]);
  EXPECT_EQ(sel->last, b->chars[2]);
  EXPECT_EQ(sel->tline, a);
  EXPECT_EQ(sel->count, 3 + 1 + 3);
  EXPECT_EQ(ipTLSelectGetNumChars(sel), 7);
  tline* end = nullptr;
  int32_t i = -1;
  ipTLSelectGetEnd(sel, &end, &i);
  EXPECT_EQ(end, b);
  EXPECT_EQ(i, 3);

  int32_t n = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(sel, page->index, &n);
  ASSERT_EQ(n, 2);
  EXPECT_FLOAT_EQ(boxes[0].left, 16);     // from "b"
  EXPECT_FLOAT_EQ(boxes[0].right, 34);    // to the end of "d"
  EXPECT_FLOAT_EQ(boxes[0].bottom, 197.6f);
  EXPECT_FLOAT_EQ(boxes[1].top, 197.6f);  // lowered from 199.6
  EXPECT_FLOAT_EQ(boxes[1].right, 28);    // to the end of "g"
  free(boxes);
  EXPECT_EQ(ipTLSelectionGetBBoxes(sel, page->index + 1, &n), nullptr);
  EXPECT_EQ(n, 0);
  free(sel);

  IPTLSelection* one = ipTLCreateSelection(a, a->chars[0], a->chars[3]);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->count, 4);
  free(one);
  EXPECT_EQ(ipTLCreateSelection(a, nullptr, a->chars[0]), nullptr);
}

}  // namespace

namespace {

TEST_F(Selections, WordWalkVisitsEveryWordOnce) {
  galley* g = box(0, 0, 400, 300);
  tline* a = line(g, u"one, two", 10, 200);
  tline* b = line(g, u"three x", 10, 185);
  IPTLWordEnum* e = ipTLEnumWords(a, 0, b, b->count);
  ASSERT_NE(e, nullptr);
  std::vector<std::u16string> words;
  istr w = nullptr;
  IPTLSelection* s = nullptr;
  for (int guard = 0; guard < 20 && ipTLEnumNextWord(e, &w, &s); guard++) {
    if (w) words.push_back(w);
    free(w);
    free(s);
  }
  EXPECT_EQ(words, (std::vector<std::u16string>{u"one", u"two", u"three", u"x"}));
  ipTLSkipToWord(e, a, 3);  // from the comma on to "two"
  EXPECT_EQ(e->line, a);
  EXPECT_EQ(e->index, 5);
  free(e);

  // The font for typing at a selection's end comes from the char before that end.
  Sel sel(ipTLCreateSelection(a, a->chars[0], a->chars[2]));
  float size = 0;
  ipTLGetFontAt(b, 0, sel.s, &size);
  EXPECT_FLOAT_EQ(size, 12);
}

}  // namespace
