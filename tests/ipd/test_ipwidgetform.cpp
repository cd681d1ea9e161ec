// Widget looks: value text laid out as text objects in the widget's rectangle, the plain lists
// of fields without a usable appearance, the appearance writer and the regeneration of changed
// widgets, and the four state streams of check boxes and radio buttons.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipformadd.h"
#include "ipd/ipformradio.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipwidgetform.h"

namespace {

class WidgetForm : public dmtest::DocTest {};

// Object 4: the AcroForm; fields 5.. on the one page (object 3).
std::vector<std::string> formDoc() {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/AcroForm 4 0 R",
      {
          "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) "
          "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>",
          // 5: a text field with border width 2, a border and a background colour.
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [100 100 300 120] /V (Hello) "
          "/DA (/Helv 10 Tf 0 0 1 rg) /MK << /BC [1 0 0] /BG [0 1 0] >> /BS << /W 2 >> >>",
          // 6: a combo box whose selected option is shown.
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /P 3 0 R /Rect [100 200 200 220] "
          "/Opt [[(a) (Apple)] [(b) (Banana)]] /V (b) /DA (/Helv 10 Tf 0 g) >>",
          // 7: a radio button 20 x 10, on.
          "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 32768 /T (radio) /P 3 0 R /Rect [10 10 30 20] /AS /On "
          "/V /On /AP << /N << /On 11 0 R /Off 11 0 R >> >> >>",
          // 8: a check box 20 x 10, no colours, no AP.
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /P 3 0 R /Rect [50 10 70 20] /AS /Off >>",
          // 9: a signature field.
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /P 3 0 R /Rect [0 300 100 340] >>",
          // 10: a list box with multiple selection, options 2 and 5 selected.
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (list) /P 3 0 R /Rect [300 300 400 400] "
          "/Opt [(o1) (o2) (o3) (o4) (o5) (o6)] /I [1 4] /V [(o2) (o5)] /DA (/Helv 10 Tf 0 g) >>",
          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "0 0 20 10 re f"),  // 11
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>";
  return b;
}

IPAcroForm* recordOf(IPPage* page, const char* name) {
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
    if (r->ownName && !strcmp(r->ownName, name)) return r;
  return nullptr;
}

std::string streamText(IPObj* s) {
  if (!s || s->type != IP_STREAM) return std::string();
  ipStreamReset(s->u.stream);
  std::string out;
  char buf[4096];
  int n;
  while ((n = ipStreamRead(s->u.stream, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

IPObj* apEntry(IPDict* widget, const char* key, const char* state) {
  IPDict* ap = ipdm::probeQuietDict(widget, "AP");
  IPObj* v = ap ? ipdm::probeQuiet(ap, key) : nullptr;
  if (v && state && v->type == IP_DICT) v = ipdm::probeQuiet(v->u.dict, state);
  return v;
}

int texts(IPVis* list, std::vector<IPVis*>* out = nullptr) {
  int n = 0;
  for (IPVis* v = list; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) {
      n++;
      if (out) out->push_back(v);
    }
  return n;
}

}  // namespace

TEST_F(WidgetForm, LayoutPlacesTextByBorderAndAlignment) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* r = recordOf(page, "name");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->borderWidth, 2);
  // Left: 4 points for the doubled border width plus the 2-point margin.
  IPVis* left = ipAcroFormLayoutText(page, r, u"Hi", 'L', 'M', nullptr, nullptr, 0);
  ASSERT_TRUE(left);
  EXPECT_FLOAT_EQ(left->u.text.matrix.e, 106);
  EXPECT_FLOAT_EQ(left->u.text.matrix.a, 10);
  EXPECT_EQ(left->u.text.codes->count, 2);
  float width = left->bbox.right - left->bbox.left;
  IPVis* right = ipAcroFormLayoutText(page, r, u"Hi", 'R', 'M', nullptr, nullptr, 0);
  ASSERT_TRUE(right);
  EXPECT_NEAR(right->bbox.right, 298, 0.01);
  IPVis* centre = ipAcroFormLayoutText(page, r, u"Hi", 'C', 'M', nullptr, nullptr, 0);
  EXPECT_NEAR(centre->bbox.left, 104 + (196 - width) / 2, 0.01);
  // Lines end at CR LF: two text objects, the second below the first.
  IPVis* two = ipAcroFormLayoutText(page, r, u"a\r\nb", 'L', 'T', nullptr, nullptr, 0);
  ASSERT_TRUE(two && two->next);
  EXPECT_LT(two->next->u.text.matrix.f, two->u.text.matrix.f);
  EXPECT_EQ(ipAcroFormLayoutText(page, r, u"", 'L', 'M', nullptr, nullptr, 0), nullptr);
  // The frame: a clip group holding the coloured rectangle then the text.
  IPVis* framed = ipAcroFormLayoutText(page, r, u"Hi", 'L', 'M', nullptr, nullptr, 1);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->groupKind, IP_GROUP_CLIP);
  EXPECT_EQ(texts(framed), 1);
}

TEST_F(WidgetForm, TextFrameAndPlainLists) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* text = recordOf(page, "name");
  IPVis* frame = ipAcroFormBuildTextFrame(page, text);
  ASSERT_TRUE(frame && frame->next);
  EXPECT_FLOAT_EQ(frame->bbox.right - frame->bbox.left, 200);  // background over the whole box
  // A border of width 0 runs from (1, 1) to (w - 2, h - 2); without colours there is no frame
  // unless saving as PDF/A, which makes the background white for good.
  text->borderWidth = 0;
  frame = ipAcroFormBuildTextFrame(page, text);
  ASSERT_TRUE(frame && frame->next);
  EXPECT_NEAR(frame->next->bbox.right, 198, 0.51);  // with a hairline's half width
  text->backColour[0] = text->backColour[1] = text->backColour[2] = -1;
  text->borderColour[0] = text->borderColour[1] = text->borderColour[2] = -1;
  EXPECT_EQ(ipAcroFormBuildTextFrame(page, text), nullptr);
  ipSetPDFAMode(1);
  frame = ipAcroFormBuildTextFrame(page, text);
  ipSetPDFAMode(0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(text->backColour[0], 255);

  // Radio 20 x 10, on: a circle in the 9 x 9 square centred in it, a dot in 4.5 x 4.5; lists
  // start at the origin.
  IPAcroForm* radio = recordOf(page, "radio");
  ASSERT_TRUE(radio && ipAcroFormIsChecked(radio));
  IPVis* list = ipAcroFormBuildDisplayList(page, radio);
  ASSERT_TRUE(list && list->next);
  EXPECT_EQ(radio->plainList, list);
  KVORect ring = ipRectNormalised(list->bbox), dot = ipRectNormalised(list->next->bbox);
  EXPECT_NEAR((ring.left + ring.right) / 2, 10, 0.01);
  EXPECT_NEAR(ring.right - ring.left, 9 + 2, 0.3);  // the box includes half the line width of 2
  EXPECT_NEAR(dot.right - dot.left, 4.5, 0.05);
  // A multiple-selection list shows options 2 and 5 on two lines.
  IPAcroForm* lb = recordOf(page, "list");
  list = ipAcroFormBuildDisplayList(page, lb);
  std::vector<IPVis*> lines;
  EXPECT_EQ(texts(list, &lines), 2);
  // Check boxes: a frame, and the cross once checked; push buttons and signatures: nothing.
  IPAcroForm* check = recordOf(page, "check");
  list = ipAcroFormBuildDisplayList(page, check);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_EQ(ipAcroFormBuildDisplayList(page, recordOf(page, "sig")), nullptr);
}

TEST_F(WidgetForm, RegenerateWritesValueAppearance) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* text = recordOf(page, "name");
  ASSERT_EQ(ipAcroFormRegenerate(page, text), 0);
  IPObj* n = apEntry(text->widget, "N", nullptr);
  ASSERT_TRUE(n && n->type == IP_STREAM);
  uint32_t ref = ipStreamGetRef(n->u.stream);
  std::string content = streamText(n);
  EXPECT_NE(content.find("/Tx BMC"), std::string::npos) << content;
  EXPECT_NE(content.find("<48656C6C6F>"), std::string::npos) << content;  // "Hello"
  EXPECT_NE(content.find("0 1 0 rg"), std::string::npos) << content;      // background
  // Written again: the same stream object.
  ASSERT_EQ(ipAcroFormRegenerate(page, text), 0);
  EXPECT_EQ(ipStreamGetRef(apEntry(text->widget, "N", nullptr)->u.stream), ref);
  // A changed combo box keeps an appearance: its selected option as text.
  IPAcroForm* combo = recordOf(page, "combo");
  ASSERT_EQ(ipAcroFormRegenerate(page, combo), 0);
  content = streamText(apEntry(combo->widget, "N", nullptr));
  EXPECT_NE(content.find("<42616E616E61>"), std::string::npos) << content;  // "Banana"
  // A signature field writes nothing.
  IPAcroForm* sig = recordOf(page, "sig");
  EXPECT_EQ(ipAcroFormRegenerate(page, sig), 0);
  EXPECT_EQ(apEntry(sig->widget, "N", nullptr), nullptr);
  kvoClearError();
}

// An office program's form: NeedAppearances true, the value under an empty appearance, the DA
// font a TrueType font in WinAnsiEncoding (not embedded) and a second field in Helvetica of the
// standard encoding. The record takes the DA font although the appearance shows no text; the
// appearances are made from the values and the flag goes; a euro sign the standard encoding
// lacks is shown in Helvetica with WinAnsiEncoding instead of a stand-in.
TEST_F(WidgetForm, NeededAppearancesMadeFromValues) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/AcroForm 4 0 R",
      {
          "<< /Fields [5 0 R 6 0 R] /NeedAppearances true /DR << /Font << /F3 7 0 R /F4 8 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /P 3 0 R /Rect [100 100 300 120] /V (Alice) "
          "/DA (/F3 11 Tf 0 g) /AP << /N 9 0 R >> >>",  // 5
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (price) /P 3 0 R /Rect [100 200 300 220] /V <FEFF0035002020AC> "
          "/DA (/F4 11 Tf 0 g) >>",  // 6: "5 €"
          "<< /Type /Font /Subtype /TrueType /BaseFont /OfficeSans /Encoding /WinAnsiEncoding >>",  // 7
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",                                  // 8
          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources 4 0 R",
                                      "/Tx BMC EMC"),  // 9
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>";
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_TRUE(d);
  EXPECT_EQ(ipDocNeedsAppearances(d), 1);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* first = recordOf(page, "first");
  ASSERT_TRUE(first && first->font);
  EXPECT_STREQ(ipdm::nameOf(ipFontGetDict(first->font), "BaseFont"), "OfficeSans");
  ASSERT_EQ(ipDocMakeNeededAppearances(d), 0);
  EXPECT_EQ(ipDocNeedsAppearances(d), 0);
  page = ipDocGetPage(d, 0);
  first = recordOf(page, "first");
  std::string content = streamText(apEntry(first->widget, "N", nullptr));
  EXPECT_NE(content.find("<416C696365>"), std::string::npos) << content;  // "Alice"
  // The euro sign: code 0x80 of WinAnsiEncoding, in a Helvetica that has that encoding.
  IPAcroForm* price = recordOf(page, "price");
  content = streamText(apEntry(price->widget, "N", nullptr));
  EXPECT_NE(content.find("<352080>"), std::string::npos) << content;
  IPVis* t = ipAcroFormLayoutText(page, price, u"5 \u20AC", 'L', 'M', nullptr, nullptr, 0);
  ASSERT_TRUE(t && t->u.text.font);
  EXPECT_TRUE(ipdm::nameIs(ipFontGetDict(t->u.text.font), "Encoding", "WinAnsiEncoding"));
  // Nothing to do once the flag is gone.
  EXPECT_EQ(ipDocMakeNeededAppearances(d), 0);
  kvoClearError();
}

TEST_F(WidgetForm, AttributeSetters) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* r = recordOf(page, "name");
  const int32_t orange[3] = {255, 128, 0};
  ASSERT_EQ(ipAcroFormSetDA(d, r, 12, orange, "Helv", "Helvetica", 0), 0);
  EXPECT_EQ(text(ipdm::probeQuiet(r->widget, "DA")), "/Helv 12 Tf 1 0.502 0 rg ");
  EXPECT_TRUE(r->font);
  EXPECT_EQ(r->changed, 1);
  ASSERT_EQ(ipAcroFormSetBackColour(d, r, nullptr, 0), 0);
  EXPECT_EQ(r->backColour[0], -1);
  EXPECT_FALSE(ipdm::probeRaw(ipdm::probeQuietDict(r->widget, "MK"), "BG"));
  ASSERT_EQ(ipAcroFormSetBorderWidth(d, r, 3, 0), 0);
  EXPECT_EQ(ipdm::probeQuietDict(r->widget, "BS") ? ipdm::probeQuiet(ipdm::probeQuietDict(r->widget, "BS"), "W")->u.i : 0, 3);
  // A page that is not loaded: the error, and the dictionary is left as it was.
  IPObj* before = ipdm::probeRaw(r->widget, "MK");
  ASSERT_TRUE(before);
  EXPECT_NE(ipAcroFormSetBorderColour(d, r, orange, 5), 0);
  IPArray* bc = ipdm::probeQuietArray(ipdm::probeQuietDict(r->widget, "MK"), "BC");
  ASSERT_TRUE(bc);
  float red = 0;
  ipdm::number(ipArrayGet(bc, 0), &red);
  float green = 1;
  ipdm::number(ipArrayGet(bc, 1), &green);
  EXPECT_EQ(green, 0);  // still [1 0 0]
  kvoClearError();
}

TEST_F(WidgetForm, CheckBoxAndRadioStates) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* check = recordOf(page, "check");
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(d), "AcroForm");
  // Unknown style: 35 and no AP.
  EXPECT_EQ(ipCheckBoxBuildAppearances(d, page, check->widget, &check->rect, form, nullptr, nullptr, 0, 8, "Z"),
            KVO_ERR_TYPE_CHECK);
  EXPECT_FALSE(ipdm::probeRaw(check->widget, "AP"));
  kvoClearError();
  // The check mark: N and D with Off and Yes; "4" in ZapfDingbats at 10 * 0.87 -> 8 points,
  // clipped to (1, 1)-(19, 9); the down Off state is gray 0.76.
  ASSERT_EQ(ipCheckBoxBuildAppearances(d, page, check->widget, &check->rect, form, nullptr, nullptr, 0, 8, nullptr), 0);
  for (const char* key : {"N", "D"})
    for (const char* state : {"Off", "Yes"}) {
      IPObj* s = apEntry(check->widget, key, state);
      ASSERT_TRUE(s && s->type == IP_STREAM) << key << " " << state;
    }
  std::string on = streamText(apEntry(check->widget, "N", "Yes"));
  EXPECT_NE(on.find("<34> Tj"), std::string::npos) << on;
  EXPECT_NE(on.find("/ZaDb 1 Tf\n8 0 0 8 "), std::string::npos) << on;
  EXPECT_NE(on.find("1 1 m\n1 9 l\n19 9 l\n19 1 l"), std::string::npos) << on;
  IPDict* yesDict = ipStreamGetDict(apEntry(check->widget, "N", "Yes")->u.stream);
  EXPECT_TRUE(ipdm::probeQuietDict(ipdm::probeQuietDict(ipdm::probeQuietDict(yesDict, "Resources"), "Font"), "ZaDb"));
  EXPECT_NE(streamText(apEntry(check->widget, "D", "Off")).find("0.76 g"), std::string::npos);
  // Coloured background (200, 100, 0): the down states halve it.
  const int32_t bg[3] = {200, 100, 0};
  ASSERT_EQ(ipCheckBoxBuildAppearances(d, page, check->widget, &check->rect, form, bg, nullptr, 0, 8, "n"), 0);
  std::string down = streamText(apEntry(check->widget, "D", "Off"));
  EXPECT_NE(down.find("0.392 0.196 0 rg"), std::string::npos) << down;
  // A radio button keeps its own on-state name; two new radios in one group get different names.
  IPAcroForm* radio = recordOf(page, "radio");
  ASSERT_EQ(updateCheckboxAppearanceStream(page, radio), 0);
  EXPECT_TRUE(apEntry(radio->widget, "N", "On"));
  EXPECT_TRUE(apEntry(radio->widget, "D", "Off"));
  EXPECT_EQ(text(ipdm::probeQuiet(radio->widget, "DA")), "/ZaDb 0 Tf 0 g");
  EXPECT_EQ(updateCheckboxAppearanceStream(page, recordOf(page, "name")), KVO_ERR_TYPE_CHECK);
  kvoClearError();
}

TEST_F(WidgetForm, NewFieldsEnteredOnceAtCommit) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(d), "AcroForm");
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
  int32_t annotCount = ipArrayGetCount(annots), fieldCount = ipArrayGetCount(ipdm::probeQuietArray(form, "Fields"));
  // A changed widget read from the file is not entered again.
  IPAcroForm* old = recordOf(page, "name");
  ASSERT_EQ(ipAcroFormSetTextValue(d, old, u"changed"), 0);
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  KVORect rect = ipRectNormalised(KVORect{20, 10, 10, 30});  // top, left, bottom, right
  IPAcroForm* field = ipAcroFormAddField(page, &props, IP_ADD_TEXT, &rect, nullptr);
  ASSERT_TRUE(field);
  EXPECT_STREQ(field->ownName, "Text-1-1");
  IPAcroForm* r1 = ipAcroFormAddField(page, &props, IP_ADD_RADIO, &rect, nullptr);
  IPAcroForm* r2 = ipAcroFormAddField(page, &props, IP_ADD_RADIO, &rect, r1);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->field, r2->field);  // one group
  IPAcroForm* check = ipAcroFormAddField(page, &props, IP_ADD_CHECK, &rect, nullptr);
  ASSERT_TRUE(check);
  IPArray* bg = ipdm::probeQuietArray(ipdm::probeQuietDict(check->widget, "MK"), "BG");
  ASSERT_TRUE(bg && ipArrayGetCount(bg) == 1);
  EXPECT_EQ(text(ipdm::probeQuiet(check->widget, "DA")), "/ZaDb 0 Tf 0 g");
  ASSERT_EQ(ipDocCommitWidgets(d), 0);
  ASSERT_EQ(ipDocCommitWidgets(d), 0);  // nothing new the second time
  annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
  EXPECT_EQ(ipArrayGetCount(annots), annotCount + 4);
  // The text field, the radio group once, the check box.
  EXPECT_EQ(ipArrayGetCount(ipdm::probeQuietArray(form, "Fields")), fieldCount + 3);
}

// True when the array holds a reference to the dictionary.
bool refers(IPArray* a, IPDict* d) {
  for (int32_t i = 0; a && i < ipArrayGetCount(a); i++) {
    IPObj* raw = ipArrayGetRaw(a, i);
    if (raw->type == IP_REF && raw->u.ref == ipDictGetRef(d)) return true;
  }
  return false;
}

TEST_F(WidgetForm, PasteMakesAnIndependentCopy) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  EXPECT_EQ(ipDocPasteWidget(d, 0, nullptr, IP_ADD_CHECK, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_ARGS);
  // A check box centred on the crop box, with a new name.
  IPAcroForm* check = ipDocPasteWidget(d, 0, recordOf(page, "check")->widget, IP_ADD_CHECK, nullptr);
  ASSERT_TRUE(check) << kvoErrorMessage();
  EXPECT_EQ(text(ipdm::probeQuiet(check->widget, "T")), "Check Box-1-1");
  EXPECT_FLOAT_EQ(check->rect.left, 296);
  EXPECT_FLOAT_EQ(check->rect.bottom, 391);
  EXPECT_TRUE(check->changed);
  // The radio button (its own field) gets a group of its own and its own appearance streams.
  IPAcroForm* radio = recordOf(page, "radio");
  KVORect to = ipRectNormalised(KVORect{500, 400, 400, 500});
  IPAcroForm* p1 = ipDocPasteWidget(d, 0, radio->widget, IP_ADD_RADIO, &to);
  ASSERT_TRUE(p1) << kvoErrorMessage();
  EXPECT_FLOAT_EQ(p1->rect.left, 440);
  EXPECT_FLOAT_EQ(p1->rect.top, 455);
  IPDict* group = ipdm::probeQuietDict(p1->widget, "Parent");
  ASSERT_TRUE(group);
  EXPECT_FALSE(ipdm::probeQuiet(p1->widget, "T"));
  EXPECT_TRUE(ipdm::nameIs(p1->widget, "AS", "Off"));
  IPObj* n = ipdm::probeRaw(ipdm::probeQuietDict(ipdm::probeQuietDict(p1->widget, "AP"), "N"), "On");
  ASSERT_TRUE(n && n->type == IP_REF);
  EXPECT_NE(n->u.ref, ipRefPack(11, 0));
  // A second paste of the pasted button joins its group under a new on state.
  IPAcroForm* p2 = ipDocPasteWidget(d, 0, p1->widget, IP_ADD_RADIO, &to);
  ASSERT_TRUE(p2) << kvoErrorMessage();
  EXPECT_EQ(ipdm::probeQuietDict(p2->widget, "Parent"), group);
  EXPECT_TRUE(refers(ipdm::probeQuietArray(group, "Kids"), p2->widget));
  IPDict* n2 = ipdm::probeQuietDict(ipdm::probeQuietDict(p2->widget, "AP"), "N");
  EXPECT_TRUE(ipdm::probeQuiet(n2, "Choice1"));
  EXPECT_FALSE(ipdm::probeQuiet(n2, "On"));
}

TEST_F(WidgetForm, RadioJoinsNewAndExistingGroups) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(d), "AcroForm");
  IPAcroForm* radio = recordOf(page, "radio");
  ASSERT_EQ(ipAcroFormJoinRadioGroup(page, radio, "grp", 1), 0) << kvoErrorMessage();
  IPDict* group = ipdm::probeQuietDict(radio->widget, "Parent");
  ASSERT_TRUE(group);
  EXPECT_EQ(radio->field, group);
  EXPECT_EQ(text(ipdm::probeQuiet(group, "T")), "grp");
  EXPECT_FALSE(ipdm::probeQuiet(radio->widget, "T"));
  EXPECT_FALSE(ipdm::probeQuiet(radio->widget, "V"));
  EXPECT_TRUE(ipdm::nameIs(radio->widget, "AS", "Off"));
  IPArray* fields = ipdm::probeQuietArray(form, "Fields");
  EXPECT_TRUE(refers(fields, group));
  EXPECT_FALSE(refers(fields, radio->widget));
  // A new radio button leaves its own group for grp.
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  KVORect rect = ipRectNormalised(KVORect{60, 40, 50, 50});
  IPAcroForm* other = ipAcroFormAddField(page, &props, IP_ADD_RADIO, &rect, nullptr);
  ASSERT_TRUE(other);
  IPDict* own = other->field;
  ASSERT_EQ(ipAcroFormJoinRadioGroup(page, other, "grp", 0), 0) << kvoErrorMessage();
  EXPECT_EQ(other->field, group);
  EXPECT_TRUE(refers(ipdm::probeQuietArray(group, "Kids"), other->widget));
  EXPECT_FALSE(refers(ipdm::probeQuietArray(own, "Kids"), other->widget));
  // No group of that name: no parent.
  IPAcroForm* lone = ipAcroFormAddField(page, &props, IP_ADD_RADIO, &rect, nullptr);
  ASSERT_EQ(ipAcroFormJoinRadioGroup(page, lone, "nowhere", 0), 0);
  EXPECT_FALSE(ipdm::probeQuiet(lone->widget, "Parent"));
}

TEST_F(WidgetForm, RadioJoinSplitsAButtonThatIsItsOwnField) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* radio = recordOf(page, "radio");
  IPDict* old = radio->widget;
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  KVORect rect = ipRectNormalised(KVORect{60, 40, 50, 50});
  IPAcroForm* joiner = ipAcroFormAddField(page, &props, IP_ADD_RADIO, &rect, nullptr);
  ASSERT_TRUE(joiner);
  ASSERT_EQ(ipAcroFormJoinRadioGroup(page, joiner, "radio", 0), 0) << kvoErrorMessage();
  // The old dictionary is the group now; a new widget shows what it showed.
  EXPECT_EQ(joiner->field, old);
  EXPECT_FALSE(ipdm::probeQuiet(old, "AP"));
  IPArray* kids = ipdm::probeQuietArray(old, "Kids");
  ASSERT_TRUE(kids && ipArrayGetCount(kids) == 2);
  EXPECT_TRUE(refers(kids, joiner->widget));
  IPDict* split = radio->widget;
  ASSERT_NE(split, old);
  EXPECT_TRUE(ipdm::probeQuiet(split, "AP"));
  EXPECT_TRUE(ipdm::nameIs(split, "AS", "On"));
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
  EXPECT_TRUE(refers(annots, split));
  EXPECT_FALSE(refers(annots, old));
}

TEST_F(WidgetForm, RestoredWidgetIsListedAgain) {
  IPDoc* d = open(dmtest::makePdf(formDoc()));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(d), "AcroForm");
  IPAcroForm* check = recordOf(page, "check");
  uint32_t before = ipDictGetRef(check->widget);
  // Removed as a delete does: out of Annots, Fields and the page's list.
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
  IPArray* fields = ipdm::probeQuietArray(form, "Fields");
  for (IPArray* a : {annots, fields})
    for (int32_t i = ipArrayGetCount(a) - 1; i >= 0; i--)
      if (ipArrayGetRaw(a, i)->u.ref == before) ipArrayDelete(a, i);
  IPAcroForm** link = reinterpret_cast<IPAcroForm**>(&page->acroForms);
  while (*link != check) link = &(*link)->next;
  *link = check->next;
  ASSERT_EQ(ipPageRestoreWidget(page, check), 0) << kvoErrorMessage();
  EXPECT_NE(ipDictGetRef(check->widget), before);
  EXPECT_TRUE(refers(ipdm::probeQuietArray(ipPageGetDict(page), "Annots"), check->widget));
  EXPECT_TRUE(refers(ipdm::probeQuietArray(form, "Fields"), check->widget));
  EXPECT_EQ(recordOf(page, "check"), check);
}
