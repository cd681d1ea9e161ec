// Text fields over hand-built text boxes: field numbering, marking a selection, the run a
// field selects, trailing spaces and marks, the walk from field to field, the pages that list
// a field, and the widgets a copied page gives up.
#include <string>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlselect.h"
#include "dmtest.h"
#include "tlinefixture.h"

namespace {

using doctest::DocTest;
using tlinetest::TextLines;

class Fields : public TextLines {
 protected:
  int extraPages() const override { return 2; }
  // Gives chars from..to of the line the field's ID.
  IPTLSelection* mark(IPDict* field, tline* l, int32_t from, int32_t to) {
    IPTLSelection* sel = ipTLCreateSelection(l, l->chars[from], l->chars[to]);
    EXPECT_NE(sel, nullptr);
    EXPECT_EQ(ipTLSelectSetField(field, sel), sel);
    return sel;
  }
  static std::u16string selText(IPTLSelection* sel) {
    std::u16string out;
    ipTLSelectEnumChars(
        sel,
        [](IPVis*, tline* line, int32_t i, void* user) {
          static_cast<std::u16string*>(user)->push_back(static_cast<char16_t>(ipTLGetUnicode(line, i)));
          return 0;
        },
        &out);
    return out;
  }
};

TEST_F(Fields, IdsFollowTheHighestInUse) {
  IPDict* a = ipTLFieldCreateDict(page, "callout");
  ASSERT_NE(a, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipTLFieldGetID(a), 1);
  EXPECT_STREQ(ipdm::nameOf(a, "Type"), "Field");
  EXPECT_EQ(ipTLFieldCreateDict(nullptr, nullptr), nullptr);
  // With fields 3 and 7 present the next is 8.
  ASSERT_EQ(ipdm::putInt(a, "ID", 3), 0);
  IPDict* b = ipTLFieldCreateDict(page, nullptr);
  ASSERT_EQ(ipdm::putInt(b, "ID", 7), 0);
  EXPECT_EQ(ipTLFieldGetID(ipTLFieldCreateDict(page, nullptr)), 8);
  EXPECT_EQ(ipTLFieldGetID(nullptr), 0);
}

// Fields numbered and found one after another while others are removed, added past the
// numbering (as a file's fields are) or renumbered: the next ID stays 1 + the largest in use and
// a lookup finds the field that holds the ID now.
TEST_F(Fields, IdsAndLookupsFollowTheFieldsAsTheyComeAndGo) {
  IPDict* f[6] = {};
  for (int32_t i = 1; i <= 5; i++) {
    f[i] = ipTLFieldCreateDict(page, nullptr);
    ASSERT_NE(f[i], nullptr) << kvoErrorMessage();
    ASSERT_EQ(ipTLFieldGetID(f[i]), i);
    ASSERT_EQ(ipDocFindField(doc, i), f[i]);
  }
  IPArray* array = ipDocGetStyleArray(doc, ipNameFromStr("Field"));
  ASSERT_EQ(ipArrayGetCount(array), 5);
  auto next = [&] { return ipTLFieldGetID(ipTLFieldCreateDict(page, nullptr)); };

  // The last two removed: 4 is free again, 5 is found no more.
  ASSERT_EQ(ipArrayDelete(array, 4), 0);
  ASSERT_EQ(ipArrayDelete(array, 3), 0);
  EXPECT_EQ(next(), 4);
  EXPECT_EQ(ipDocFindField(doc, 5), nullptr);
  EXPECT_NE(ipDocFindField(doc, 4), f[4]);

  // Field 2 removed and one added past the numbering (the array keeps its count): a direct
  // dictionary with ID 9, as a file's are.
  auto direct = [&](int32_t id) {
    IPDict* d = ipDictCreate(doc);
    IPObj v;
    EXPECT_EQ(id ? ipdm::putInt(d, "ID", id) : 0, 0);
    EXPECT_EQ(ipArrayAppend(array, ipObjSetDict(d, &v)), 0);
    return d;
  };
  ASSERT_EQ(ipArrayDelete(array, 1), 0);
  IPDict* nine = direct(9);
  ASSERT_EQ(ipArrayGetCount(array), 4);
  EXPECT_EQ(next(), 10);
  EXPECT_EQ(ipDocFindField(doc, 2), nullptr);
  EXPECT_EQ(ipDocFindField(doc, 9), nine);
  EXPECT_EQ(ipDocFindField(doc, 3), f[3]);

  // The same past the holder of the largest ID (10), which stays where it is: an entry without
  // an ID replaced by one with ID 12.
  direct(0);
  ASSERT_EQ(ipDocFindField(doc, 10), ipDocFindField(doc, 10));
  ASSERT_EQ(ipArrayDelete(array, ipArrayGetCount(array) - 1), 0);
  IPDict* twelve = direct(12);
  EXPECT_EQ(next(), 13);
  EXPECT_EQ(ipDocFindField(doc, 12), twelve);

  // The holder (13) renumbered lower: the next follows the largest left (12); then 12 renumbered
  // 1 and the last field removed: the next follows 10, and of the two fields numbered 1 the
  // newer is found.
  IPDict* top = ipDocFindField(doc, 13);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(ipdm::putInt(top, "ID", 6), 0);
  EXPECT_EQ(ipDocFindField(doc, 13), nullptr);
  EXPECT_EQ(ipDocFindField(doc, 6), top);
  EXPECT_EQ(next(), 13);
  ASSERT_EQ(ipdm::putInt(twelve, "ID", 1), 0);
  ASSERT_EQ(ipArrayDelete(array, ipArrayGetCount(array) - 1), 0);
  EXPECT_EQ(next(), 11);
  EXPECT_EQ(ipDocFindField(doc, 1), twelve);
  EXPECT_EQ(ipDocFindField(doc, 0), nullptr);
}

TEST_F(Fields, MarkingASelectionListsThePageAndSelectsTheRun) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"Hello world\n", 10, 200);
  IPDict* field = ipTLFieldCreateDict(page, nullptr);
  int32_t id = ipTLFieldGetID(field);
  IPTLSelection* sel = mark(field, l, 6, 10);
  for (int32_t i = 0; i < l->count; i++) EXPECT_EQ(ipTLCharGetFieldID(l->chars[i]), i >= 6 && i <= 10 ? id : -1) << i;
  EXPECT_EQ(ipTLCharGetField(l->chars[7]), field);
  EXPECT_EQ(ipTLSelectGetField(sel), field);
  EXPECT_TRUE(ipTLPageHasFieldID(page, id));
  EXPECT_EQ(ipTLDocFindFieldPage(doc, field), 0);

  // The field's run, asked at any of its chars; a char outside a field selects nothing.
  IPTLSelection* run = ipTLSelectField(l, 8);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(selText(run), u"world");
  EXPECT_EQ(run->count, 5);
  EXPECT_EQ(ipTLSelectField(l, 2), nullptr);

  // The field's colour: its own Colour, else the colour of its number.
  IPColour c{}, want{};
  ipTLFieldGetColour(field, &c);
  ipColourFromIndex(&want, id);
  EXPECT_EQ(c.c[0], want.c[0]);
  IPArray* rgb = ipArrayCreate(doc, 0);
  IPObj v;
  for (float x : {1.0f, 0.5f, 0.0f}) ipArrayAppend(rgb, ipObjSetReal(x, &v));
  ASSERT_EQ(ipdm::putArray(field, "Colour", rgb), 0);
  ipTLFieldGetColour(field, &c);
  EXPECT_FLOAT_EQ(c.c[1], 0.5f);

  // A field without an ID changes nothing; a null field takes the chars out.
  IPDict* noId = ipDictCreate(doc);
  EXPECT_EQ(ipTLSelectSetField(noId, sel), nullptr);
  EXPECT_EQ(ipTLCharGetFieldID(l->chars[6]), id);
  EXPECT_EQ(ipTLSelectSetField(nullptr, sel), sel);
  EXPECT_EQ(ipTLCharGetFieldID(l->chars[6]), -1);
  EXPECT_EQ(ipTLSelectGetField(sel), nullptr);
  free(run);
  free(sel);
}

TEST_F(Fields, ATrailingSpaceAndAParagraphMarkLeaveTheField) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"Hello\xE001x\n", 10, 200);
  IPDict* field = ipTLFieldCreateDict(page, nullptr);
  int32_t id = ipTLFieldGetID(field);
  free(mark(field, l, 0, 5));
  ipTLTrimFieldSpaces(l);
  EXPECT_EQ(ipTLCharGetFieldID(l->chars[4]), id);
  EXPECT_EQ(ipTLCharGetFieldID(l->chars[5]), -1);

  // A field of only the paragraph mark gives no selection; trailing marks are dropped.
  tline* m = line(g, u"ab\n", 10, 185, 12, nullptr);
  IPDict* only = ipTLFieldCreateDict(page, nullptr);
  free(mark(only, m, 2, 2));
  EXPECT_EQ(ipTLFindFieldSelection(page, ipTLFieldGetID(only), nullptr), nullptr);
  IPDict* two = ipTLFieldCreateDict(page, nullptr);
  free(mark(two, m, 1, 2));
  IPTLSelection* sel = ipTLFindFieldSelection(page, ipTLFieldGetID(two), nullptr);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(selText(sel), u"b");
  free(sel);
  ipTLClearFieldOnBreak(m);
  EXPECT_EQ(ipTLCharGetFieldID(m->chars[2]), -1);
  EXPECT_EQ(ipTLCharGetFieldID(m->chars[1]), ipTLFieldGetID(two));
}

// A search with an index answers as the walk does, walking the page once; a page changed
// since is read again only once the index forgets it.
TEST_F(Fields, AnIndexAnswersAsTheWalkDoes) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"one two three\n", 10, 200);
  tline* m = line(g, u"four five\n", 10, 185, 12, nullptr);
  IPDict* first = ipTLFieldCreateDict(page, nullptr);
  IPDict* second = ipTLFieldCreateDict(page, nullptr);
  free(mark(first, l, 4, 6));
  free(mark(second, l, 8, 12));
  IPTLSelection* more = ipTLCreateSelection(m, m->chars[0], m->chars[3]);
  ASSERT_EQ(ipTLSelectSetField(second, more), more);  // the field goes on over the next line
  free(more);
  IPTLFieldIndex index;
  IPTLFieldRequest request{nullptr, nullptr};
  request.index = &index;
  for (int32_t id : {ipTLFieldGetID(first), ipTLFieldGetID(second), 99, -1}) {
    SCOPED_TRACE(id);
    IPTLSelection* walked = ipTLFindFieldSelection(page, id, nullptr);
    IPTLSelection* indexed = ipTLFindFieldSelection(page, id, &request);
    EXPECT_EQ(walked == nullptr, indexed == nullptr);
    if (walked && indexed) {
      EXPECT_EQ(selText(indexed), selText(walked));
      EXPECT_EQ(indexed->first, walked->first);
      EXPECT_EQ(indexed->last, walked->last);
    }
    free(walked);
    free(indexed);
  }
  EXPECT_EQ(index.pages.size(), 1u);

  IPDict* third = ipTLFieldCreateDict(page, nullptr);
  free(mark(third, m, 5, 8));
  EXPECT_EQ(ipTLFindFieldSelection(page, ipTLFieldGetID(third), &request), nullptr);
  ipTLFieldIndexForget(&index, page);
  IPTLSelection* found = ipTLFindFieldSelection(page, ipTLFieldGetID(third), &request);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(selText(found), u"five");
  free(found);
}

TEST_F(Fields, TheWalkMeetsEachFieldOnceThenStartsAgain) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"aa bb cc\n", 10, 200);
  IPDict* f[3];
  for (int k = 0; k < 3; k++) {
    f[k] = ipTLFieldCreateDict(page, nullptr);
    free(mark(f[k], l, 3 * k, 3 * k + 1));
  }
  for (int round = 0; round < 2; round++) {
    for (int k = 0; k < 3; k++) {
      tline* at = nullptr;
      int32_t i = -1;
      ASSERT_EQ(ipTLPageNextField(page, &at, &i), 1) << round << k;
      EXPECT_EQ(at, l);
      EXPECT_EQ(i, 3 * k);
      EXPECT_TRUE(ipTLFieldIsVisited(f[k]));
    }
    EXPECT_EQ(ipTLPageNextField(page, nullptr, nullptr), 0);
    for (IPDict* d : f) EXPECT_FALSE(ipTLFieldIsVisited(d));
  }
}

TEST_F(Fields, PagesAreFoundByTheirListsInEitherSign) {
  IPPage* third = others[1];
  IPObj v;
  ASSERT_EQ(ipTLPageAddFieldID(third, -5), 0);
  ASSERT_EQ(ipTLPageAddFieldID(third, 5), 0);  // present as -5: not added again
  EXPECT_EQ(ipArrayGetCount(third->fieldIds), 1);
  EXPECT_EQ(ipTLFindFieldPage(page, 5), third);
  EXPECT_EQ(ipTLFindFieldPage(page, 6), nullptr);
  // From the last page the search wraps to the first.
  ASSERT_EQ(ipTLPageAddFieldID(page, 9), 0);
  EXPECT_EQ(ipTLFindFieldPage(third, 9), page);
  IPDict* d = ipDictCreate(doc);
  ASSERT_EQ(ipdm::put(d, "ID", ipObjSetInt(5, &v)), 0);
  EXPECT_EQ(ipTLDocFindFieldPage(doc, d), 2);
  EXPECT_EQ(ipTLDocFindFieldPage(doc, ipDictCreate(doc)), -1);

  // A page without text boxes is offered to the request, which may refuse.
  struct Asked {
    int32_t page = 0;
  } asked;
  IPTLFieldRequest request{[](void* user, int32_t n) {
                             static_cast<Asked*>(user)->page = n;
                             return 1;
                           },
                           &asked};
  EXPECT_EQ(ipTLFindFieldSelection(page, 5, &request), nullptr);
  EXPECT_EQ(asked.page, 3);
}

// The search reads the lists of pages not loaded from their dictionaries: only the page it
// answers with is loaded, and it comes with a use for the caller.
TEST_F(DocTest, FieldPagesNotLoadedAreFoundFromTheirDictionaries) {
  std::vector<std::string> b = dmtest::pagesDoc(4);
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /FIDArray [7] >>";
  b[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /FIDArray [7 4] >>";
  b[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /FIDArray [-9] >>";
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_NE(d, nullptr);
  IPPage* first = ipDocGetPage(d, 0);
  ASSERT_NE(first, nullptr);
  struct Case {
    int32_t id;
    int32_t page;  // 0-based, -1 none
  } cases[] = {{7, 1}, {4, 2}, {9, 3}, {-9, 3}, {8, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    IPPage* found = ipTLFindFieldPage(first, c.id);
    for (int32_t i = 1; i < 4; i++)
      if (i != c.page) EXPECT_EQ(d->pages[i], nullptr) << "page " << i + 1 << " loaded";
    if (c.page < 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index, c.page);
    EXPECT_EQ(d->pages[c.page], found);
    ipPageRelease(found);
  }
  // From the last page the search wraps round past the first to the second.
  IPPage* last = ipDocGetPage(d, 3);
  ASSERT_NE(last, nullptr);
  IPPage* found = ipTLFindFieldPage(last, 7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->index, 1);
  ipPageRelease(found);
  ipPageRelease(last);
  ipPageRelease(first);
}

TEST_F(Fields, CopyingGathersThePrivateWidgets) {
  IPObj v;
  IPArray* annots = ipArrayCreate(doc, 0);
  IPDict* widget = ipDocNewDictObj(doc);
  IPDict* plain = ipDocNewDictObj(doc);
  ASSERT_EQ(ipdm::putBool(widget, "AcroFormWidget", 1), 0);
  for (IPDict* d : {widget, plain, widget}) {
    IPObj r{};
    r.type = IP_REF;
    r.u.ref = d->ref;
    ipArrayAppend(annots, &r);
  }
  ASSERT_EQ(ipdm::putArray(page->dict, "Annots", annots), 0);
  IPDict* form = ipDictCreate(doc);
  ASSERT_EQ(ipdm::putDict(page->dict, "AcroForm", form), 0);
  EXPECT_TRUE(ipTLIsWidgetAnnot(widget));
  EXPECT_FALSE(ipTLIsWidgetAnnot(plain));

  IPWidgetCollection got{};
  ASSERT_EQ(ipTLCollectPageWidgets(doc, page, &got), 0);
  annots = ipdm::probeQuietArray(page->dict, "Annots");
  ASSERT_EQ(ipArrayGetCount(annots), 2);  // the flag went with the first move
  EXPECT_EQ(ipArrayGetRaw(annots, 0)->u.ref, plain->ref);
  ASSERT_EQ(kvoBufferGetLength(got.refs), 4u);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(kvoBufferGetData(got.refs)), widget->ref);
  EXPECT_EQ(got.form, form);
  EXPECT_EQ(ipdm::probeQuiet(page->dict, "AcroForm"), nullptr);
  EXPECT_FALSE(ipTLIsWidgetAnnot(widget));
  (void)v;
  kvoBufferFree(got.refs);
}

}  // namespace
