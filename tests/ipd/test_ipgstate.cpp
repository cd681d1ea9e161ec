// The graphics state of page content: gs and the ExtGState stack objects take (shared while
// unchanged, restored by Q, kept short when states alternate), opacity and blend modes
// computed from it, the written ExtGState read back, and the array conversions.
#include "ipd/ipgstate.h"

#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoQuad.h"
#include "ipd/ipfarray.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"

namespace {

using contenttest::ContentPage;

const char* kStates =
    "<< /ExtGState <<"
    " /Half << /ca 0.5 >> /Stroke8 << /CA 0.8 >> /Both << /ca 0.4 /CA 0.6 >>"
    " /Screen << /BM /Screen >> /Multiply << /BM /Multiply >> /Burn << /BM /ColorBurn >>"
    " /Diff << /BM /Difference >> /Zero << /ca 0 >> /Light << /ca 0.3 >>"
    " /A << /ca 0.5 /CA 0.5 >> /B << /ca 0.25 >>"
    " >> >>";

std::vector<IPVis*> objects(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = v->next) out.push_back(v);
  return out;
}

TEST_F(ContentPage, OpacityAndBlendModeComeFromTheInnermostState) {
  struct Case {
    const char* content;
    float opacity;
    uint8_t blend;
    int paint;  // paint kind after the computation
  } cases[] = {
      // The walk stops at the inner dictionary: its CA, not the outer ca.
      {"/Half gs /Stroke8 gs 0 0 10 10 re B", 0.8f, 0, IP_PATH_FILL_STROKE},
      {"/Both gs 0 0 10 10 re B", 0.6f, 0, IP_PATH_FILL_STROKE},
      {"/Both gs 0 0 10 10 re f", 0.4f, 0, IP_PATH_FILL},
      {"/Stroke8 gs 0 0 10 10 re f", 1.0f, 0, IP_PATH_FILL},
      {"/Multiply gs /Screen gs 0 0 10 10 re f", 1.0f, 3, IP_PATH_FILL},
      {"/Burn gs 0 0 10 10 re f", 1.0f, 1, IP_PATH_FILL},
      {"/Multiply gs /Diff gs 0 0 10 10 re f", 1.0f, 0, IP_PATH_FILL},
      // ca 0 switches the fill off.
      {"/Zero gs 0 0 10 10 re B", 1.0f, 0, IP_PATH_STROKE},
      {"/Zero gs 0 0 10 10 re f", 1.0f, 0, IP_PATH_NO_PAINT},
      // Q restores the state without the ExtGState.
      {"q /Half gs Q 0 0 10 10 re f", 1.0f, 0, IP_PATH_FILL},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.content, kStates), 0) << c.content;
    EXPECT_TRUE(page->contentComplete) << c.content;
    IPVis* v = page->first;
    ASSERT_NE(v, nullptr) << c.content;
    EXPECT_NEAR(ipVisComputeTransparency(v), c.opacity, 1e-6) << c.content;
    EXPECT_NEAR(v->opacity, c.opacity, 1e-6) << c.content;
    EXPECT_EQ(ipVisGetBlendMode(v), c.blend) << c.content;
    EXPECT_EQ(v->paint, c.paint) << c.content;
  }
  // An explicit opacity stays whatever the stack says.
  ASSERT_EQ(load("/Half gs 0 0 10 10 re f", kStates), 0);
  page->first->opacityFixed = 1;
  page->first->opacity = 0.25f;
  EXPECT_NEAR(ipVisComputeTransparency(page->first), 0.25f, 1e-6);
}

TEST_F(ContentPage, ObjectsShareTheirStackWhileItIsUnchanged) {
  ASSERT_EQ(load("/Half gs 0 0 1 1 re f 2 2 1 1 re f /Stroke8 gs 4 4 1 1 re f q 6 6 1 1 re f Q 8 8 1 1 re f "
                 "/Unknown gs 9 9 1 1 re f",
                 kStates),
            0);
  std::vector<IPVis*> v = objects(page);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0]->extGStates, v[1]->extGStates);
  EXPECT_EQ(v[0]->extGTop, 0);
  EXPECT_NE(v[2]->extGStates, v[1]->extGStates);
  EXPECT_EQ(v[2]->extGTop, 1);
  EXPECT_EQ(v[3]->extGStates, v[2]->extGStates);
  EXPECT_EQ(v[4]->extGStates, v[2]->extGStates);
  // An unknown name changes nothing.
  EXPECT_EQ(v[5]->extGStates, v[2]->extGStates);
}

TEST_F(ContentPage, AlternatingStatesKeepTheStackShort) {
  // B's keys are all A's: selecting A again gives back the one-entry stack. Without that the
  // stack would fill after 256 entries and later states would be lost.
  std::string content;
  for (int i = 0; i < 300; i++) content += "/A gs /B gs ";
  content += "/A gs 0 0 1 1 re f /B gs 2 2 1 1 re f";
  ASSERT_EQ(load(content, kStates), 0);
  std::vector<IPVis*> v = objects(page);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->extGTop, 0);
  EXPECT_EQ(v[1]->extGTop, 1);
  EXPECT_NEAR(ipVisComputeTransparency(v[0]), 0.5f, 1e-6);
  EXPECT_NEAR(ipVisComputeTransparency(v[1]), 0.25f, 1e-6);
}

TEST_F(ContentPage, WrittenStatesReadBackTheSame) {
  ASSERT_EQ(load("/Half gs 0 0 10 10 re f q /Stroke8 gs /Screen gs 2 w 5 5 10 10 re S Q 20 20 5 5 re f "
                 "/Light gs 30 30 5 5 re f",
                 kStates),
            0);
  std::vector<float> opacity;
  std::vector<int> blend;
  for (IPVis* v : objects(page)) {
    opacity.push_back(ipVisComputeTransparency(v));
    blend.push_back(v->blendMode);
  }
  std::string written = write();
  ASSERT_EQ(load(written, kStates), 0);
  std::vector<float> again;
  std::vector<int> blendAgain;
  for (IPVis* v : objects(page)) {
    again.push_back(ipVisComputeTransparency(v));
    blendAgain.push_back(v->blendMode);
  }
  EXPECT_EQ(again, opacity) << written;
  EXPECT_EQ(blendAgain, blend) << written;
}

TEST_F(ContentPage, DefaultExtGStateAndListOperations) {
  ASSERT_EQ(load("/Half gs 0 0 10 10 re f 0 0 m 5 5 l S", kStates), 0);
  IPDict* d = ipDocGetDefaultExtGState(doc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ipDocGetDefaultExtGState(doc), d);
  EXPECT_NE(ipDictGetRef(d), 0u);
  EXPECT_EQ(ipDictGetCount(d), 10);
  ipVisListScaleOpacity(page->first, 1, 0.5f);
  EXPECT_NEAR(page->first->opacity, 0.5f, 1e-6);
  EXPECT_EQ(page->first->opacityFixed, 1);
  ipVisListRemoveOpacity(page->first);
  page->first->opacityFixed = 0;
  EXPECT_NEAR(ipVisComputeTransparency(page->first), 1.0f, 1e-6);
  IPVis* line = page->first->next;
  ASSERT_EQ(ipVisSetDefaultExtGState(doc, line), 0);
  EXPECT_EQ(line->extGTop, 0);
  EXPECT_EQ(line->extGStates[0], d);
  EXPECT_EQ(ipVisGetOverprintMode(line), 0);
  EXPECT_FALSE(ipVisHasAlphaMask(line));
}

TEST_F(ContentPage, RectanglesAndQuadsFromArrays) {
  ASSERT_EQ(load("", "<< /R [0 0 612 792] /F [1 2 3 4 5] /Q [0 10 0 0 10 10 10 0] /N (x) >>"), 0);
  IPDict* res = page->resources;
  ASSERT_NE(res, nullptr);
  KVORect r{};
  EXPECT_EQ(ipRectFromArrayObj(&r, ipDictGet(res, "R", IP_ARRAY)), 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 0);
  EXPECT_EQ(r.right, 612);
  EXPECT_EQ(r.top, 792);
  EXPECT_EQ(ipRectFromArrayObj(&r, ipDictGet(res, "F", IP_ARRAY)), KVO_ERR_SYNTAX);
  EXPECT_EQ(ipRectFromArrayObj(&r, ipDictGet(res, "N", IP_STRING)), KVO_ERR_TYPE_CHECK);
  KVOQuad q{};
  IPArray* qa = ipDictGet(res, "Q", IP_ARRAY)->u.array;
  EXPECT_EQ(ipQuadFromArray(&q, qa), 0);
  EXPECT_EQ(q.p[0].y, 0);   // bottom-left
  EXPECT_EQ(q.p[1].y, 10);  // top-left
  EXPECT_EQ(q.p[2].x, 10);  // top-right
  EXPECT_EQ(q.p[3].y, 0);   // bottom-right
  q.p[2].x = 20;
  EXPECT_EQ(ipQuadToArray(&q, qa), 0);
  EXPECT_EQ(ipObjGetReal(ipArrayGet(qa, 4)), 20);
  EXPECT_EQ(ipQuadFromArray(&q, ipDictGet(res, "F", IP_ARRAY)->u.array), KVO_ERR_SYNTAX);
}

}  // namespace

namespace {

TEST_F(ContentPage, SavedStatesNestAtMost256Deep) {
  ASSERT_EQ(load("1 w"), 0);
  // Each level saves its own state, kept while the stack grows under it.
  for (int i = 0; i < IP_PAGE_GSTATE_STACK; i++) {
    page->gstate.lineWidth = static_cast<float>(i + 1);
    ASSERT_EQ(ipGStatePush(page), 0) << i;
  }
  page->gstate.lineWidth = 700;
  EXPECT_EQ(ipGStatePush(page), KVO_ERR_STACK_OVERFLOW);
  EXPECT_EQ(page->gstateDepth, IP_PAGE_GSTATE_STACK);
  EXPECT_EQ(page->gstate.lineWidth, 700);
  for (int i = IP_PAGE_GSTATE_STACK - 1; i >= 0; i--) {
    ASSERT_EQ(ipGStatePop(page), 0);
    ASSERT_EQ(page->gstate.lineWidth, static_cast<float>(i + 1)) << i;
  }
  // A stray restore at depth 0 changes nothing.
  page->gstate.lineWidth = 3;
  EXPECT_EQ(ipGStatePop(page), 0);
  EXPECT_EQ(page->gstateDepth, 0);
  EXPECT_EQ(page->gstate.lineWidth, 3);
  // Through the operators: a clip opened inside q ... Q ends with it.
  ASSERT_EQ(load("q 0 0 10 10 re W n 0 0 5 5 re f Q 20 20 5 5 re f"), 0);
  ASSERT_NE(page->first, nullptr);
  EXPECT_TRUE(ipVisIsClipGroup(page->first));
  EXPECT_EQ(page->first->next ? page->first->next->type : 0, IP_VIS_PATH);
}

TEST_F(ContentPage, DefaultExtGStateIsMadeOnceWithItsTenEntries) {
  ASSERT_EQ(load(""), 0);
  IPDict* made = ipDocCreateDefaultExtGState(doc);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ipDictGetCount(made), 10);
  EXPECT_NE(ipDictGetRef(made), 0u);  // an indirect object
  IPDict* cached = ipDocGetDefaultExtGState(doc);
  EXPECT_NE(cached, made);  // creation always makes a new one; the getter keeps its own
  EXPECT_EQ(ipDocGetDefaultExtGState(doc), cached);
  EXPECT_EQ(ipDictGetCount(cached), 10);
  EXPECT_EQ(ipDocCreateDefaultExtGState(nullptr), nullptr);
}

}  // namespace
