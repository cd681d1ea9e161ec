// A page's form-widget list: the Fields tree walked by each item's own P (no P skips the item
// with its kids, the null object removes it from Fields, another page's reference skips it),
// then the page's Annots from last to first for the widgets not yet listed; kinds and flags
// inherited along Parent, rectangles normalised, one record per widget, no record for widgets
// of other pages, unknown field types or broken rectangles; appearance lists read once; lists
// freed with their page (leaks show under LeakSanitizer).
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"

namespace {

class AcroForm : public dmtest::DocTest {};

// Two pages (objects 3, 4), the AcroForm (5) and the fields and widgets 6.. of the list below.
std::vector<std::string> formDoc() {
  std::vector<std::string> b = dmtest::pagesDoc(
      2, "/AcroForm 5 0 R",
      {
          "<< /Fields [6 0 R 7 0 R 10 0 R 11 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) >>",  // 5
          // 6: a text field on page 1, its Rect given right to left and top to bottom.
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (A) /P 3 0 R /Rect [100 200 10 20] /Ff 4096 /AP << /N 16 0 R >> >>",
          // 7: a button field without P whose Kids list itself too.
          "<< /FT /Btn /Ff 65536 /T (B) /Kids [8 0 R 9 0 R 7 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 0 10 10] /AP << /N << /On 16 0 R /Off 16 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [20 0 30 10] >>",  // 9
          "<< /FT /Tx /T (C) /P null /Rect [0 0 1 1] >>",                          // 10: on no page
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (D) /P 4 0 R /Rect [0 0 5 5] >>",  // 11: page 2
          "<< /T (H) /FT /Ch /P 3 0 R /Kids [13 0 R] >>",                          // 12
          "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 3 0 R /Rect [40 40 50 50] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Rect [0 0 10 10] >>",         // 14: no field
          "<< /Type /Annot /Subtype /Widget /FT /Foo /Rect [0 0 10 10] >>",        // 15
          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f"),
          "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 1] >>",             // 17
          "<< /Type /Annot /Subtype /Widget /FT /Tx /P 4 0 R /Rect [0 0 5 5] >>",  // 18: page 2's
          "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>",                      // 19
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
         "/Annots [6 0 R 8 0 R 9 0 R 14 0 R 15 0 R 17 0 R 18 0 R 19 0 R 13 0 R] >>";
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R] >>";
  return b;
}

uint32_t objNumber(const IPAcroForm* r) { return r ? ipRefObjNum(ipDictGetRef(r->widget)) : 0; }

}  // namespace

TEST_F(AcroForm, PageListFromFieldsThenAnnots) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);
  struct Want {
    uint32_t widget;
    uint8_t kind;
    uint32_t flags;
    uint32_t field;  // 0: the widget itself
  };
  const Want want[] = {{6, IP_FIELD_TEXT, 4096, 0},
                       {13, IP_FIELD_CHOICE, 0, 12},
                       {14, IP_FIELD_CHOICE, 0, 5},
                       {9, IP_FIELD_BUTTON, 65536, 7},
                       {8, IP_FIELD_BUTTON, 65536, 7}};
  IPAcroForm* r = ipPageGetAcroFormList(page);
  for (const Want& w : want) {
    ASSERT_TRUE(r) << "missing record of " << w.widget;
    EXPECT_EQ(objNumber(r), w.widget);
    EXPECT_EQ(ipAcroFormGetKind(r), w.kind) << w.widget;
    EXPECT_EQ(ipAcroFormGetFlags(r), w.flags) << w.widget;
    EXPECT_EQ(ipAcroFormGetFieldDict(r), w.field ? dict(d, w.field) : r->widget) << w.widget;
    EXPECT_EQ(ipAcroFormGetPage(r), 0);
    EXPECT_EQ(r->form, dict(d, 5));
    r = ipAcroFormGetNext(r);
  }
  EXPECT_FALSE(r);
  EXPECT_EQ(kvoErrorCode(), 0);
  KVORect* rect = ipAcroFormGetRect(ipPageGetAcroFormList(page));
  EXPECT_EQ(rect->left, 10);
  EXPECT_EQ(rect->bottom, 20);
  EXPECT_EQ(rect->right, 100);
  EXPECT_EQ(rect->top, 200);
  // The field on no page left the form; the list is read once.
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(dict(d, 5), "Fields")), 4);
  EXPECT_EQ(ipPageGetAcroFormList(page), ipPageFindWidgetRecord(page, dict(d, 6)));
  EXPECT_EQ(objNumber(ipPageFindWidgetRecord(page, dict(d, 9))), 9u);
  EXPECT_FALSE(ipPageFindWidgetRecord(page, dict(d, 11)));
  EXPECT_FALSE(ipPageFindWidgetRecord(page, dict(d, 18)));

  // Appearances: a stream is read once into the record's arena; a state dictionary gives none.
  IPVis* list = nullptr;
  IPAcroForm* a = ipPageFindWidgetRecord(page, dict(d, 6));
  ASSERT_EQ(ipWidgetGetAppearanceList(page, a, nullptr, &list), 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(a->appearanceBox.right, 10);
  IPVis* again = nullptr;
  ASSERT_EQ(ipWidgetGetAppearanceList(page, a, nullptr, &again), 0);
  EXPECT_EQ(again, list);
  list = reinterpret_cast<IPVis*>(1);
  ASSERT_EQ(ipWidgetGetAppearanceList(page, ipPageFindWidgetRecord(page, dict(d, 8)), nullptr, &list), 0);
  EXPECT_FALSE(list);
  EXPECT_EQ(ipWidgetGetAppearanceList(page, nullptr, nullptr, &list), KVO_ERR_MISSING_ARGS);
  kvoClearError();
  ipPageRelease(page);

  // Page 2 (read into the record page 1 left behind): its own widget only.
  page = ipDocGetPage(d, 1);
  ASSERT_TRUE(page);
  r = ipPageGetAcroFormList(page);
  ASSERT_TRUE(r);
  EXPECT_EQ(objNumber(r), 11u);
  EXPECT_EQ(ipAcroFormGetPage(r), 1);
  EXPECT_FALSE(r->next);
  ipPageRelease(page);
}

TEST_F(AcroForm, NoListWithoutFieldsOrPage) {
  // A form without Fields: the page's widgets are not looked at, and nothing is left behind.
  std::vector<std::string> b = dmtest::pagesDoc(1, "/AcroForm << /DA (/Helv 0 Tf 0 g) >>",
                                                {"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 5 5] >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);
  EXPECT_FALSE(ipPageGetAcroFormList(page));
  EXPECT_EQ(kvoErrorCode(), 0);
  ipPageRelease(page);
  EXPECT_FALSE(ipPageGetAcroFormList(nullptr));
  // Without any AcroForm the widgets of Annots are still found.
  b[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  d = open(dmtest::makePdf(b), "u.pdf");
  ASSERT_TRUE(d);
  page = ipDocGetPage(d, 0);
  IPAcroForm* r = ipPageGetAcroFormList(page);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->field, r->widget);
  EXPECT_FALSE(r->form);
  ipPageRelease(page);
}
