// A page's form-widget list: the Fields tree walked by each item's own P (no P skips the item
// with its kids, the null object skips it and leaves Fields alone, another page's reference
// skips it),
// then the page's Annots from last to first for the widgets not yet listed; kinds and flags
// inherited along Parent, rectangles normalised, one record per widget, no record for widgets
// of other pages, unknown field types or broken rectangles; appearance lists read once; lists
// freed with their page (leaks show under LeakSanitizer).
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"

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
                       // Push buttons whose appearance cannot be read are link buttons.
                       {9, IP_FIELD_LINK_BUTTON, 65536, 7},
                       {8, IP_FIELD_LINK_BUTTON, 65536, 7}};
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
  // Reading changes nothing: the field on no page (P null) stays in the form; the list is
  // read once.
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(dict(d, 5), "Fields")), 5);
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

namespace {

// One page (3) with its AcroForm (4) and the widgets 5.. listed in Annots (read in reverse).
std::string formPdf(const std::vector<std::string>& widgets, const std::string& fields = "") {
  std::string annots;
  for (size_t i = 0; i < widgets.size(); i++) annots += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> more = {"<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>"};
  for (const std::string& w : widgets) more.push_back(w);
  std::vector<std::string> b = dmtest::pagesDoc(1, "/AcroForm 4 0 R", more);
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  return dmtest::makePdf(b);
}

IPAcroForm* recordOf(IPPage* page, uint32_t object) {
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next)
    if (ipRefObjNum(ipAcroFormGetRef(r)) == object) return r;
  return nullptr;
}

std::u16string u16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

}  // namespace

TEST_F(AcroForm, RecordSetUpFromDictionaries) {
  IPDoc* d = open(formPdf(
                      {
                          // 5: single-line text, size 0 (automatic), value with CR, MK colours.
                          "<< /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /DA (/Helv 0 Tf 1 0 0 rg) "
                          "/V (a\rb) /Q 2 /MaxLen 8 /MK << /BG [1 0 0] /BC [0] >> /BS << /W 2 >> >>",
                          // 6: multi-line text, automatic size 10; MK BG [] gives white.
                          "<< /Subtype /Widget /FT /Tx /Ff 4096 /Rect [0 0 100 20] /MK << /BG [] >> >>",
                          // 7: list box, options of three shapes, V names two of them.
                          "<< /Subtype /Widget /FT /Ch /Ff 2097152 /Rect [0 0 9 9] /Opt [(a) [(x) (Ex)] 5 [(z)]] "
                          "/V [(x) (z)] /TI 1 >>",
                          // 8: check box with an on state "On", AS off; parent V.
                          "<< /Subtype /Widget /Parent 9 0 R /Rect [0 0 9 9] /AS /Off "
                          "/AP << /N << /Off 10 0 R /On 10 0 R >> >> >>",
                          "<< /FT /Btn /T (box) /V /Off /Kids [8 0 R] >>",  // 9
                          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 g 0 0 9 9 re f"),
                          // 11: push button without AP whose TU is a web address.
                          "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 9 9] /TU (http://www.example.org/x) >>",
                          // 12: combo box whose V names no option.
                          "<< /Subtype /Widget /FT /Ch /Ff 131072 /Rect [0 0 9 9] /Opt [(a) (b)] /V (q) >>",
                      }),
                      "setup.pdf");
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);

  IPAcroForm* t = recordOf(page, 5);
  ASSERT_TRUE(t);
  EXPECT_STREQ(t->ownName, "name");
  EXPECT_EQ(u16(t->valueText), u"a\r\nb");
  EXPECT_EQ(ipAcroFormGetFontSize(t), 16);  // 20 x 0.8
  EXPECT_STREQ(t->fontResName, "Helv");
  EXPECT_EQ(ipAcroFormGetTextColour(t)[0], 255);
  EXPECT_EQ(ipAcroFormGetBackColour(t)[0], 255);
  EXPECT_EQ(ipAcroFormGetBackColour(t)[1], 0);
  EXPECT_EQ(ipAcroFormGetBorderColour(t)[0], 0);
  EXPECT_EQ(ipAcroFormGetBorderWidth(t), 2);
  EXPECT_EQ(ipAcroFormGetBorderStyle(t), 2);
  int32_t h = 0, v = 0;
  ipAcroFormGetAlignment(t, &h, &v);
  EXPECT_EQ(h, 'R');
  EXPECT_EQ(v, 'M');
  EXPECT_EQ(ipAcroFormGetTextMaxLen(t), 8);

  IPAcroForm* multi = recordOf(page, 6);
  ASSERT_TRUE(multi);
  EXPECT_EQ(ipAcroFormGetFontSize(multi), 10);
  ipAcroFormGetAlignment(multi, &h, &v);
  EXPECT_EQ(v, 'T');
  // BG of no component: white background, black border of width 0.
  EXPECT_EQ(ipAcroFormGetBackColour(multi)[2], 255);
  EXPECT_EQ(ipAcroFormGetBorderColour(multi)[0], 0);
  EXPECT_EQ(ipAcroFormGetBorderWidth(multi), 0);

  IPAcroForm* list = recordOf(page, 7);
  ASSERT_TRUE(list);
  int32_t n = 0;
  char16_t** shown = ipAcroFormGetOptions(list, &n);
  char16_t** stored = ipAcroFormGetOptionValues(list, &n);
  ASSERT_EQ(n, 3);  // the number is skipped
  EXPECT_EQ(u16(shown[0]), u"a");
  EXPECT_EQ(u16(shown[1]), u"Ex");
  EXPECT_EQ(u16(stored[1]), u"x");
  EXPECT_EQ(u16(shown[2]), u"z");
  EXPECT_EQ(ipAcroFormGetSelectedIndex(list), -1);
  int32_t count = 0;
  int32_t* picked = ipAcroFormGetSelectedIndexes(list, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(picked[0], 1);
  EXPECT_EQ(picked[1], 2);
  EXPECT_EQ(ipAcroFormGetTopIndex(list), 1);

  IPAcroForm* box = recordOf(page, 8);
  ASSERT_TRUE(box);
  EXPECT_STREQ(box->ownName, "");
  char* name = ipAcroFormGetFieldName(box);
  EXPECT_STREQ(name, "box");
  free(name);
  EXPECT_FALSE(ipAcroFormIsChecked(box));
  EXPECT_STREQ(ipNameGetStr(box->onState), "On");

  IPAcroForm* link = recordOf(page, 11);
  ASSERT_TRUE(link);
  EXPECT_EQ(ipAcroFormGetKind(link), IP_FIELD_LINK_BUTTON);
  EXPECT_STREQ(ipAcroFormGetLinkURL(link), "http://www.example.org/x");

  EXPECT_EQ(ipAcroFormGetSelectedIndex(recordOf(page, 12)), -1);
  EXPECT_EQ(kvoErrorCode(), 0);

  // Tab order: the link button is not focusable; the walk wraps.
  IPAcroForm* next = ipPageGetNextAcroForm(page, link, 0);
  EXPECT_NE(next, link);
  EXPECT_TRUE(ipAcroFormIsFocusable(next));
  ipPageRelease(page);
}

TEST_F(AcroForm, SettersWriteDictionaryThenRecord) {
  IPDoc* d = open(formPdf(
                      {
                          "<< /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 100 20] >>",  // 5
                          "<< /Subtype /Widget /Parent 9 0 R /Rect [0 0 9 9] /AS /Off "
                          "/AP << /N << /Off 10 0 R /On 10 0 R >> >> >>",  // 6: radio in group 9
                          "<< /Subtype /Widget /Parent 9 0 R /Rect [20 0 29 9] /AS /Off "
                          "/AP << /N << /Off 10 0 R /B 10 0 R >> /D << /Off 10 0 R /B 10 0 R >> >> >>",  // 7
                          "<< /Subtype /Widget /FT /Btn /Rect [0 0 9 9] >>",  // 8: check box, no V anywhere
                          "<< /FT /Btn /Ff 49152 /T (group) /V /Off /Kids [6 0 R 7 0 R] >>",  // 9
                          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 g 0 0 9 9 re f"),
                          "<< /Subtype /Widget /FT /Ch /Rect [0 0 9 9] /Opt [(a) (b)] /MaxLen 4 >>",  // 11
                      },
                      "9 0 R"),
                      "set.pdf");
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);

  IPAcroForm* t = recordOf(page, 5);
  ASSERT_EQ(ipAcroFormSetTextValue(d, t, u"Ä(1)"), 0);
  char* v = ipObjGetUTF8(ipdm::probe(t->widget, "V"));
  EXPECT_STREQ(v, "Ä(1)");
  free(v);
  EXPECT_EQ(u16(t->valueText), u"Ä(1)");
  EXPECT_TRUE(ipAcroFormIsChanged(t));

  // Radio: AS on the widget, V on the parent that has it.
  IPAcroForm* radio = recordOf(page, 6);
  ASSERT_TRUE(ipAcroFormIsRadio(radio));
  ASSERT_EQ(ipAcroFormSetChecked(d, radio, 1), 0);
  EXPECT_TRUE(ipdm::nameIs(radio->widget, "AS", "On"));
  EXPECT_TRUE(ipdm::nameIs(dict(d, 9), "V", "On"));
  EXPECT_TRUE(ipAcroFormIsChecked(radio));
  // A check box with no V anywhere gets only AS.
  IPAcroForm* check = recordOf(page, 8);
  ASSERT_EQ(ipAcroFormSetChecked(d, check, 1), 0);
  EXPECT_TRUE(ipdm::nameIs(check->widget, "AS", "Yes"));
  EXPECT_FALSE(ipdm::probeRaw(check->widget, "V"));

  // Renaming the on state to the sibling's name fails and leaves AP alone.
  IPAcroForm* other = recordOf(page, 7);
  EXPECT_EQ(ipAcroFormSetRadioOnState(d, radio, "B"), 74);
  kvoClearError();
  EXPECT_TRUE(ipdm::probeRaw(ipdm::probeDict(ipdm::probeDict(radio->widget, "AP"), "N"), "On"));
  // A free name renames N and D and the state of the button that is on.
  int changed = 0;
  ASSERT_EQ(ipAcroFormRename(d, radio, "C", &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(ipdm::probeRaw(ipdm::probeDict(ipdm::probeDict(radio->widget, "AP"), "N"), "C"));
  EXPECT_TRUE(ipdm::nameIs(radio->widget, "AS", "C"));
  EXPECT_STREQ(ipAcroFormGetOnStateName(other), "B");
  int32_t groups = 0;
  char16_t** names = ipPageGetAcroFormRadioGroups(page, &groups);
  ASSERT_EQ(groups, 1);
  EXPECT_EQ(u16(names[0]), u"group");
  ipFreeIstrArray(names, groups);

  // Flags, lengths, options.
  ASSERT_EQ(ipAcroFormSetReadOnlyRequired(t, 1, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ipdm::probe(t->widget, "Ff")->u.i, 3);
  IPAcroForm* choice = recordOf(page, 11);
  ASSERT_EQ(ipAcroFormSetMaxLen(t, 5, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(ipAcroFormSetMaxLen(t, 0, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(ipdm::probeRaw(t->widget, "MaxLen"));
  char16_t a[] = u"a", b[] = u"b";
  char16_t* same[] = {a, a, b, b};
  ASSERT_EQ(ipFieldSetOptions(d, choice, same, 2, &changed), 0);
  EXPECT_EQ(changed, 0);  // equal to the options read, even though Opt holds single strings
  ASSERT_EQ(ipAcroFormSetSelectedIndex(d, choice, 1, b), 0);
  EXPECT_EQ(ipAcroFormGetSelectedIndex(choice), 1);
  EXPECT_EQ(ipArrayGet(ipdm::probeArray(choice->widget, "I"), 0)->u.i, 1);
  EXPECT_EQ(ipAcroFormSetDefaultText(d, recordOf(page, 8), "x", &changed), KVO_ERR_TYPE_CHECK);
  kvoClearError();

  // Removing a widget takes it out of Fields' Kids and out of the list.
  ASSERT_EQ(ipPageRemoveAcroForm(page, other, 1), 0);
  EXPECT_FALSE(recordOf(page, 7));
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(dict(d, 9), "Kids")), 1);
  ipPageRelease(page);
}

TEST(AcroFormDA, AppearanceStringOperators) {
  struct Case {
    const char* da;
    int rc;
    const char* font;
    float size;
    int red, green, blue;
  } cases[] = {
      {"/Helv 12 Tf 0 g", 0, "Helv", 12, 0, 0, 0},
      {"0 0 1 rg /F1 9.5 Tf", 0, "F1", 9.5f, 0, 0, 255},
      {"/Cour 0 Tf 0 0 0 1 k", 0, "Cour", 0, 0, 0, 0},
      {"/Helv Tf", KVO_ERR_SYNTAX, "", 0, 0, 0, 0},
      {"1 rg", KVO_ERR_SYNTAX, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    IPDAState st;
    int rc = ipPageRunDA(nullptr, reinterpret_cast<const uint8_t*>(c.da), static_cast<uint32_t>(strlen(c.da)), &st);
    EXPECT_EQ(rc, c.rc) << c.da;
    kvoClearError();
    if (rc) continue;
    EXPECT_STREQ(st.fontName, c.font) << c.da;
    EXPECT_FLOAT_EQ(st.fontSize, c.size) << c.da;
    EXPECT_EQ(st.colour[0], c.red) << c.da;
    EXPECT_EQ(st.colour[2], c.blue) << c.da;
  }
}
