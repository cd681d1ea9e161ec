// Services of the content reader and writer used across modules: resource names through the
// forms being read, ExtGState names, the dash gap test and the merged ExtGState stack, operand
// pops, private change-identifier spans, text render modes and effective sizes, and the object
// writers' colour comparison, paint operators and code strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipform.h"
#include "ipd/ipgstate.h"
#include "ipd/ipmarked.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "ipd/iptextops.h"

namespace {

using contenttest::ContentPage;

int countType(IPVis* first, uint8_t type) {
  int n = 0;
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) n += v->type == type;
  return n;
}

// ExtGState names count on from the Resources' pending counter past the names already held;
// the dictionary is put under the new name at once.
TEST_F(ContentPage, ExtGStateNames) {
  ASSERT_EQ(load("0 0 m 1 1 l S", "<< /ExtGState << /ExtGState0 << /ca 0.5 >> >> >>"), 0);
  IPDict* gs = ipDictCreate(doc);
  ASSERT_NE(gs, nullptr);
  const char* first = ipResDictAddExtGState(page, gs);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "ExtGState1");
  const char* second = ipResDictAddExtGState(page, ipDictCreate(doc));
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "ExtGState2");
  IPObj* held = ipResDictLookup(page->resources, "ExtGState", ipNameFromStr("ExtGState1"));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->u.dict, gs);
}

// Form XObjects by name in the page's resources (images are not forms); the forms being read
// and their Resources are the stacked ones.
TEST_F(ContentPage, FormsByName) {
  ASSERT_EQ(load("/Fm1 Do", "<< /XObject << /Fm1 5 0 R /Im1 6 0 R >> >>",
                 {{"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> >>", "0 0 5 5 re f"},
                  {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                   "a"}}),
            0);
  IPDict* form = ipFormFindXObject(page, nullptr, ipNameFromStr("Fm1"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(ipFormFindXObject(page, nullptr, ipNameFromStr("Im1")), nullptr);
  EXPECT_EQ(ipFormFindXObject(page, nullptr, ipNameFromStr("Nothing")), nullptr);
  EXPECT_EQ(ipPageIsStackedResources(form, page), 0);
  page->formStack[++page->formTop] = form;
  EXPECT_EQ(ipPageIsStackedResources(form, page), 1);
  EXPECT_EQ(ipPageIsStackedResources(ipdm::probeDict(form, "Resources"), page), 1);
  page->formTop--;
}

// A dash without gaps leaves the dash in force; [] makes lines solid again.
TEST_F(ContentPage, DashGaps) {
  struct Case {
    const char* array;
    float phase;
    int gaps;
  } cases[] = {{"[3]", 0, 1}, {"[0 0]", 0, 0}, {"[0 0]", 2, 1}, {"[2 0 1 0]", 0, 0}, {"[1 2 3]", 0, 1}, {"[]", 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(load(std::string(c.array) + " " + std::to_string(static_cast<int>(c.phase)) + " d 0 0 m 1 1 l S"), 0);
    IPVis* path = page->first;
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(ipDashArrayHasGaps(path->u.path.dash, c.phase), path->u.path.dash ? c.gaps : 0) << c.array;
  }
  ASSERT_EQ(load("[3] 0 d [0 0] 0 d 0 0 m 1 1 l S [] 0 d 0 0 m 2 2 l S"), 0);
  ASSERT_NE(page->first, nullptr);
  ASSERT_NE(page->first->u.path.dash, nullptr);  // [0 0] kept the [3] dash
  EXPECT_EQ(ipArrayGetCount(page->first->u.path.dash), 1);
  ASSERT_NE(page->first->next, nullptr);
  EXPECT_EQ(page->first->next->u.path.dash, nullptr);
}

// The merged dictionary of the ExtGState stack: later levels override earlier ones.
TEST_F(ContentPage, MergedExtGStates) {
  ASSERT_EQ(load("/A gs /B gs 0 0 m 1 1 l S", "<< /ExtGState << /A << /ca 0.5 /CA 0.5 >> /B << /ca 1.0 >> >> >>"), 0);
  IPDict* merged = ipGStateMergeExtGStates(doc, &page->gstate, page->objectArena);
  ASSERT_NE(merged, nullptr);
  IPObj* ca = ipdm::probeRaw(merged, "ca");
  IPObj* CA = ipdm::probeRaw(merged, "CA");
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(CA, nullptr);
  EXPECT_FLOAT_EQ(ca->type == IP_REAL ? ca->u.r : static_cast<float>(ca->u.i), 1.0f);
  EXPECT_FLOAT_EQ(CA->u.r, 0.5f);
}

// Operands are popped by count, or not at all when too few are there.
TEST_F(ContentPage, PopByCount) {
  ASSERT_EQ(load(""), 0);
  IPParseContext* ctx = page->parser;
  IPObj one;
  one.type = IP_INT;
  one.u.i = 1;
  ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
  ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
  EXPECT_EQ(ipParseContextPopN(ctx, 3), 21);
  EXPECT_EQ(ipParseContextCount(ctx), 2);
  kvoClearError();
  EXPECT_EQ(ipParseContextPopN(ctx, 2), 0);
  EXPECT_EQ(ipParseContextCount(ctx), 0);
}

// A Span holding only a change identifier makes neither a BDC nor an EMC object; with
// ActualText it makes both.
TEST_F(ContentPage, PrivateSpans) {
  ASSERT_EQ(load("/Span << /CI 5 >> BDC 0 0 m 1 1 l S EMC"), 0);
  EXPECT_EQ(countType(page->first, IP_VIS_BDC), 0);
  EXPECT_EQ(countType(page->first, IP_VIS_EMC), 0);
  EXPECT_EQ(countType(page->first, IP_VIS_PATH), 1);
  ASSERT_EQ(load("/Span << /CI 5 /ActualText (x) >> BDC 0 0 m 1 1 l S EMC"), 0);
  EXPECT_EQ(countType(page->first, IP_VIS_BDC), 1);
  EXPECT_EQ(countType(page->first, IP_VIS_EMC), 1);
}

// Render modes as path paint kinds, and the effective size of a font under Trm.
TEST_F(ContentPage, TextModesAndSizes) {
  const int kinds[8] = {5, 15, 1, 5, 5, 15, 1, 18};
  for (int mode = 0; mode < 8; mode++) EXPECT_EQ(ipTextRenderModeToPaintKind(mode), kinds[mode]) << mode;
  ASSERT_EQ(load("BT /F1 12 Tf 2 0 0 2 0 0 Tm (A) Tj ET",
                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
            0);
  IPVis* text = page->first;
  ASSERT_NE(text, nullptr);
  EXPECT_NEAR(text->u.text.fontSize, 24, 1e-3);
  EXPECT_EQ(ipTextShowsInvisibles(text), 0);
  CodeString* codes = text->u.text.codes;
  KVORect box{20, 0, 0, 100};
  IPVis* free1 = ipTextCreateFree(text->u.text.font, 10, 0, &box, codes);
  ASSERT_NE(free1, nullptr);
  EXPECT_EQ(free1->type, IP_VIS_TEXT);
  EXPECT_FLOAT_EQ(free1->u.text.matrix.d, 10);
  free(free1);
}

// The writers' colour comparison, paint operators and code strings.
TEST_F(ContentPage, WriterPieces) {
  IPColour red{}, red2{}, blue{};
  ipColourSetRGB(&red, 1, 0, 0);
  ipColourSetRGB(&red2, 1, 0.0001f, 0);
  ipColourSetRGB(&blue, 0, 0, 1);
  EXPECT_EQ(ipColourDiffers(&red, &red2), 0);
  EXPECT_EQ(ipColourDiffers(&red, &blue), 1);
  ASSERT_EQ(load("BT /F1 1 Tf (AB) Tj ET 0 0 m 5 5 l S",
                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
            0);
  IPVis* text = page->first;
  ASSERT_NE(text, nullptr);
  IPSTRING* s = ipCharStringToIPString(text, 0, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->bytes), s->length), "AB");
  EXPECT_EQ(s->hex, 0);
  free(s);
  // Two consecutive red fills set the colour once.
  ASSERT_EQ(load("1 0 0 rg 0 0 5 5 re f 10 10 5 5 re f"), 0);
  std::string out = write();
  size_t first = out.find(" rg");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find(" rg", first + 1), std::string::npos) << out;
}

}  // namespace
