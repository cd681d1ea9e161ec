// Pages: loading the record (effective boxes, rotation, QuadSpace, own resources), boxes and
// rotation written back, the rotation matrix, release of changed pages, KSOID, content checks
// at first access, resource lookup through forms and ancestors, font enumeration and resizing.
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "docfixture.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfstream.h"
#include "ipd/ipstring.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipvisual.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipimage.h"
#include "ipd/ippath.h"
#include "ipd/ipserialise.h"

using doctest::DocTest;
using doctest::page;
using doctest::PdfBuilder;

namespace {

IPObj* key(IPDict* d, const char* k) {
  IPName* n = ipNameFind(k);
  IPDictEntry* e = n ? ipDictFindEntry(d, n) : nullptr;
  return e ? &e->value : nullptr;
}

// A one-page file: the root carries rootExtra, the page pageExtra; objects after the page
// (number 4 on) are given in more.
std::string onePage(const std::string& pageExtra, const std::string& rootExtra = "",
                    const std::vector<std::string>& more = {}) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + rootExtra + " >>");
  b.add(page(2, pageExtra));
  for (const std::string& m : more) b.add(m);
  return b.build(1);
}

// Two pages (objects 3 and 4) sharing Resources 5 0 R; objects from 5 on are given in more.
std::string twoPagesSharingResources(const std::vector<std::string>& more) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add(page(2, "/Resources 5 0 R"));
  b.add(page(2, "/Resources 5 0 R"));
  for (const std::string& m : more) b.add(m);
  return b.build(1);
}

void expectRect(const KVORect& r, float left, float bottom, float right, float top) {
  EXPECT_FLOAT_EQ(r.left, left);
  EXPECT_FLOAT_EQ(r.bottom, bottom);
  EXPECT_FLOAT_EQ(r.right, right);
  EXPECT_FLOAT_EQ(r.top, top);
}

}  // namespace

class PageTest : public DocTest {
 protected:
  IPPage* first(const std::string& data, const std::string& name = "p.pdf") {
    IPDoc* doc = open(data, name);
    if (!doc) return nullptr;
    IPPage* p = ipDocGetPage(doc, 0);
    pages.push_back(p);
    return p;
  }
  void TearDown() override {
    for (IPPage* p : pages) ipPageRelease(p);
    DocTest::TearDown();
  }
  std::vector<IPPage*> pages;
};

TEST_F(PageTest, EffectiveBoxes) {
  struct Case {
    const char* pageExtra;
    const char* rootExtra;
    KVORect media, crop, bleed;
    int hasBleed;
  } const cases[] = {
      // Nothing given: Letter.
      {"", "", {792, 0, 0, 612}, {792, 0, 0, 612}, {792, 0, 0, 612}, 0},
      // Inherited from the root, reversed corners normalised.
      {"", "/MediaBox [300 400 0 0]", {400, 0, 0, 300}, {400, 0, 0, 300}, {400, 0, 0, 300}, 0},
      // A CropBox reaching beyond the MediaBox is cut; the BleedBox is cut to the CropBox.
      {"/MediaBox [0 0 200 200] /CropBox [-50 100 300 300] /BleedBox [0 0 150 150]", "", {200, 0, 0, 200},
       {200, 0, 100, 200}, {150, 0, 100, 150}, 1},
      // No MediaBox: the CropBox stands in.
      {"/CropBox [10 20 110 220]", "", {220, 10, 20, 110}, {220, 10, 20, 110}, {220, 10, 20, 110}, 0},
      // Boxes that do not meet: the CropBox becomes the MediaBox.
      {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", "", {100, 0, 0, 100}, {100, 0, 0, 100},
       {100, 0, 0, 100}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageExtra);
    IPPage* p = first(onePage(c.pageExtra, c.rootExtra), "b" + std::to_string(n++) + ".pdf");
    ASSERT_NE(p, nullptr) << kvoErrorMessage();
    expectRect(p->mediaBox, c.media.left, c.media.bottom, c.media.right, c.media.top);
    expectRect(p->cropBox, c.crop.left, c.crop.bottom, c.crop.right, c.crop.top);
    expectRect(p->bleedBox, c.bleed.left, c.bleed.bottom, c.bleed.right, c.bleed.top);
    EXPECT_EQ(p->hasBleed, c.hasBleed);
    EXPECT_EQ(p->hasTrim, 0);
  }
}

TEST_F(PageTest, BadBoxesAreErrors) {
  IPPage* p = first(onePage("/MediaBox [0 0 100 100] /CropBox [0 0 1 2 3]"));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "CropBox/MediaBox has too many elements");
  p = first(onePage("/MediaBox [0 0 100 100] /TrimBox 7"), "t.pdf");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TYPE_CHECK);
  // A bad MediaBox falls back to the CropBox.
  p = first(onePage("/MediaBox (x) /CropBox [0 0 50 60]"), "m.pdf");
  ASSERT_NE(p, nullptr);
  expectRect(p->mediaBox, 0, 0, 50, 60);
  KVORect r;
  EXPECT_EQ(ipPageReadBox(p, "ArtBox", &r), KVO_ERR_MISSING_KEY);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(PageTest, RotationCodesAndQuadSpace) {
  struct Case {
    const char* rotate;
    int code;
    float width, height;
  } const cases[] = {{"", 0, 200, 300},           {"/Rotate 90", 1, 300, 200},  {"/Rotate 180", 2, 200, 300},
                     {"/Rotate 270", 3, 300, 200}, {"/Rotate -90", 3, 300, 200}, {"/Rotate -180", 2, 200, 300},
                     {"/Rotate 450", 1, 300, 200}, {"/Rotate -270", 1, 300, 200}, {"/Rotate -360", 0, 200, 300},
                     {"/Rotate 720", 0, 200, 300},  {"/Rotate -630", 1, 300, 200}, {"/Rotate 45", 0, 200, 300}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    IPPage* p = first(onePage(std::string("/MediaBox [0 0 200 300] ") + c.rotate), "r" + std::to_string(n++) + ".pdf");
    ASSERT_NE(p, nullptr);
    QuadSpace qs;
    EXPECT_EQ(ipPageGetQuadSpace(p, &qs), c.code);
    EXPECT_FLOAT_EQ(qs.width, c.width);
    EXPECT_FLOAT_EQ(qs.height, c.height);
    EXPECT_EQ(qs.transform == nullptr, c.code == 0);
  }
  IPPage* p = first(onePage("/MediaBox [0 0 10 10]", "/Rotate 90.0"), "real.pdf");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ipPageGetRotate(p), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TYPE_CHECK);
}

TEST_F(PageTest, SetRotateStoresTheAngleInRange) {
  IPPage* p = first(onePage("/MediaBox [0 0 200 300]"));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ipPageSetRotate(p, -90), 0);
  EXPECT_EQ(key(p->dict, "Rotate")->u.i, 270);
  EXPECT_EQ(p->rotation, 3);
  EXPECT_FLOAT_EQ(p->quadSpace->width, 300);
  EXPECT_EQ(ipDocIsModified(p->doc), 1);
  EXPECT_EQ(ipPageSetRotate(p, 45), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Angle must be multiple of 90 degrees");
  EXPECT_EQ(key(p->dict, "Rotate")->u.i, 270);
  ASSERT_EQ(ipPageSetRotate(p, 810), 0);
  EXPECT_EQ(key(p->dict, "Rotate")->u.i, 90);
  int32_t indexes[] = {0};
  for (int kind = 0; kind < 3; kind++) {
    int32_t* angles = ipPageRangeGetRotationAngles(p->doc, indexes, 1, kind);
    ASSERT_NE(angles, nullptr);
    const int expected[] = {0, 180, 270};
    EXPECT_EQ(angles[0], expected[kind]);
    free(angles);
  }
}

TEST_F(PageTest, RotationMatrixTurnsThePage) {
  struct Case {
    int rotate;
    float x, y;  // where (10, 20) goes on a 200 x 300 page
  } const cases[] = {{0, 10, 20}, {90, 20, 190}, {180, 190, 280}, {270, 280, 10}};
  for (const Case& c : cases) {
    IPPage* p = first(onePage("/MediaBox [0 0 200 300] /Rotate " + std::to_string(c.rotate)),
                      "m" + std::to_string(c.rotate) + ".pdf");
    ASSERT_NE(p, nullptr);
    IPMatrix m;
    ipPageGetRotationMatrix(p, &m);
    EXPECT_NEAR(m.a * 10 + m.c * 20 + m.e, c.x, 1e-3) << c.rotate;
    EXPECT_NEAR(m.b * 10 + m.d * 20 + m.f, c.y, 1e-3) << c.rotate;
  }
}

TEST_F(PageTest, BoxesAreWrittenBack) {
  IPPage* p = first(onePage("/MediaBox [0 0 200 300]", "/CropBox [0 0 200 300]"));
  ASSERT_NE(p, nullptr);
  KVORect r = {250, 5, 15, 150};
  ASSERT_EQ(ipPageSetCropBox(p, &r), 0);
  KVORect back;
  ASSERT_EQ(ipPageReadBox(p, "CropBox", &back), 0);  // now the page's own
  expectRect(back, 5, 15, 150, 250);
  ASSERT_EQ(ipPageSetAllBoxes(p, &r), 0);
  ASSERT_EQ(ipPageReadBox(p, "TrimBox", &back), 0);
  expectRect(back, 5, 15, 150, 250);
  expectRect(p->mediaBox, 5, 15, 150, 250);
}

TEST_F(PageTest, ResizeAboutTheCentre) {
  IPPage* p = first(onePage("/MediaBox [0 0 200 400] /CropBox [20 40 180 360]"));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ipPageResize(p, nullptr, 0.5, 0.5, 1, p->quadSpace, 0), 0);
  expectRect(p->mediaBox, 50, 100, 150, 300);
  expectRect(p->cropBox, 60, 120, 140, 280);
  KVORect back;
  ASSERT_EQ(ipPageReadBox(p, "MediaBox", &back), 0);
  expectRect(back, 50, 100, 150, 300);
  // Mode 0 keeps the lower-left corner.
  ASSERT_EQ(ipPageResize(p, nullptr, 2, 2, 0, p->quadSpace, 0), 0);
  expectRect(p->mediaBox, 50, 100, 250, 500);
}

TEST_F(PageTest, ChangedPageStaysLoadedAfterRelease) {
  IPDoc* doc = open(onePage(""));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ipDocGetPage(doc, 0), p);
  EXPECT_EQ(ipPageGetUseCount(p), 2);
  ipPageSetModified(p);
  ipPageRelease(p);
  ipPageRelease(p);
  EXPECT_EQ(ipPageGetUseCount(p), 1);
  EXPECT_EQ(ipDocGetLoadedPage(doc, 0), p);
  EXPECT_EQ(ipDocAnyPageModified(doc), 1);
  ipPageClearModified(p);
  ipPageRelease(p);
  EXPECT_EQ(ipDocGetLoadedPage(doc, 0), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "Page 1 is not alive");
  EXPECT_EQ(ipDocGetLoadedPage(doc, 1), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
}

// A released record is kept by its document and made again for the next page: that page must
// read exactly as a record made new would (its own boxes, rotation and QuadSpace, nothing left
// of the first page's display list, selection, content state or parser), and the first page
// must load and draw again afterwards.
TEST_F(PageTest, ReleasedRecordServesTheNextPageAsNew) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add(page(2, "/MediaBox [0 0 200 300] /Rotate 90 /Contents 5 0 R"));
  b.add(page(2, "/MediaBox [0 0 612 792]"));
  b.add(PdfBuilder::stream("", "q 0 0 m 10 10 l S Q"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(ipPageGetFirstVisObject(p, nullptr), nullptr);
  EXPECT_EQ(p->rotation, 1);
  ASSERT_EQ(kvoBufferAppendPtr(p->selection, p), 0);
  p->selectionCount = 1;
  snprintf(p->keptWhy, sizeof p->keptWhy, "%s", "left over");
  IPObj seven;
  ASSERT_EQ(ipParseContextPush(p->parser, ipObjSetInt(7, &seven)), 0);  // an operand left behind
  ipPageRelease(p);
  EXPECT_EQ(ipDocGetLoadedPage(doc, 0), nullptr);

  IPPage* q = ipDocGetPage(doc, 1);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q, p);  // the same record, made again
  EXPECT_EQ(q->index, 1);
  EXPECT_EQ(q->doc, doc);
  expectRect(q->mediaBox, 0, 0, 612, 792);
  EXPECT_EQ(q->rotation, 0);
  EXPECT_FLOAT_EQ(q->quadSpace->width, 612);
  EXPECT_FLOAT_EQ(q->quadSpace->height, 792);
  EXPECT_EQ(q->quadSpace->transform, nullptr);
  EXPECT_EQ(q->parsed, 0);
  EXPECT_EQ(q->first, nullptr);
  EXPECT_EQ(q->uses, 1);
  EXPECT_EQ(q->editCount, 0);
  EXPECT_EQ(q->selectionCount, 0);
  EXPECT_EQ(kvoBufferGetLength(q->selection), 0u);
  EXPECT_STREQ(q->keptWhy, "");
  EXPECT_EQ(q->formTop, -1);
  EXPECT_EQ(q->groupTop, -1);
  EXPECT_EQ(q->layoutFlag, 1);
  EXPECT_EQ(q->gstateDepth, 0);
  EXPECT_EQ(ipParseContextCount(q->parser), 0);
  EXPECT_EQ(q->parser->page, q);
  EXPECT_EQ(q->parser->arena, q->objectArena);
  EXPECT_EQ(q->parser->cmapState, -1);
  EXPECT_EQ(kvoChainAlloc(q->objectArena, 0), reinterpret_cast<uint8_t*>(q->objectArena + 1));  // empty arena
  EXPECT_EQ(ipPageGetFirstVisObject(q, nullptr), nullptr);  // no content of its own
  ipPageRelease(q);

  IPPage* again = ipDocGetPage(doc, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->rotation, 1);
  expectRect(again->mediaBox, 0, 0, 200, 300);
  EXPECT_NE(ipPageGetFirstVisObject(again, nullptr), nullptr);
  ipPageRelease(again);
}

// A damaged content stream that runs on into object syntax ("6 0 obj [...] endobj") must not
// define document objects from the page's arena: the page's release frees that memory.
TEST_F(PageTest, ObjectSyntaxInContentDefinesNoDocumentObject) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2, "/MediaBox [0 0 200 300] /Contents 4 0 R"));
  b.add(PdfBuilder::stream("", "0 0 m 10 10 l S\n6 0 obj [/PDF /Text] endobj\n20 20 m 30 30 l S"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(ipPageGetFirstVisObject(p, nullptr), nullptr);
  EXPECT_EQ(ipDocFindLoadedItem(doc, ipRefPack(6, 0)), nullptr);
  int paths = 0;
  for (IPVis* v = ipPageGetFirstVisObject(p, nullptr); v; v = v->next) paths++;
  EXPECT_EQ(paths, 2);  // the read went on past the stray object
  ipPageRelease(p);
}

TEST_F(PageTest, KsoidIsKeptAndNewPagesGetTheirOwn) {
  IPDoc* doc = open(onePage(""));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  char a[IP_KSOID_SIZE], b[IP_KSOID_SIZE];
  ipPageGetKSOID(p, a);
  ipPageGetKSOID(p, b);
  EXPECT_EQ(strlen(a), 19u);
  EXPECT_STREQ(a, b);
  IPObj* stored = key(p->dict, "KSOID");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->u.string->length, 20u);
  ipPageRelease(p);
  p = ipDocGetPage(doc, 0);  // loaded again from the dictionary
  ipPageGetKSOID(p, b);
  EXPECT_STREQ(a, b);
  ipPageRelease(p);
  ASSERT_EQ(ipDocInsertNewPage(doc, 0, 0, 0, -1, -1), 0);
  p = ipDocGetPage(doc, 1);
  ipPageGetKSOID(p, b);
  EXPECT_STRNE(a, b);
  ipPageRelease(p);
}

TEST_F(PageTest, ContentIsCheckedAtFirstAccess) {
  struct Case {
    std::string contents;
    int code;
    bool drawn;  // the stream's line reaches the display list
  } const cases[] = {
      {"", 0, false},
      {"/Contents 4 0 R", 0, true},
      {"/Contents [4 0 R 4 0 R]", 0, true},
      {"/Contents [4 0 R 5]", KVO_ERR_SYNTAX, false},
      {"/Contents 7", KVO_ERR_TYPE_CHECK, false},
      {"/Contents 99 0 R", 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    IPPage* p = first(onePage(c.contents, "", {PdfBuilder::stream("", "0 0 m 10 10 l S")}), "c" + std::to_string(n++) + ".pdf");
    ASSERT_NE(p, nullptr);
    int code = -1;
    EXPECT_EQ(ipPageGetFirstVisObject(p, &code) != nullptr, c.drawn);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ipPageIsParsed(p), c.code == KVO_ERR_TYPE_CHECK ? 0 : 1);
  }
}

TEST_F(PageTest, ResourcesComeFromFormsPageAndAncestors) {
  IPPage* p = first(onePage("/Resources << /Font << /F1 4 0 R >> >>", "/Resources << /Font << /F9 5 0 R >> /XObject << /X1 6 0 R >> >>",
                            {"<< /Type /Font /Name /PageF1 >>", "<< /Type /Font /Name /RootF9 >>",
                             PdfBuilder::stream("/Type /XObject /Subtype /Form /Resources << /Font << /F1 7 0 R >> >>", ""),
                             "<< /Type /Font /Name /FormF1 >>"}));
  ASSERT_NE(p, nullptr);
  IPDict* holder = nullptr;
  IPDict* f1 = ipPageGetFontDict(p, "F1");
  ASSERT_NE(f1, nullptr);
  EXPECT_STREQ(key(f1, "Name")->u.name->text, "PageF1");
  IPObj* f9 = ipPageFindResource(p, "Font", "F9", &holder);
  ASSERT_NE(f9, nullptr);
  EXPECT_STREQ(key(f9->u.dict, "Name")->u.name->text, "RootF9");
  EXPECT_NE(holder, p->resources);
  IPStream* form = ipPageGetXObject(p, "X1");
  ASSERT_NE(form, nullptr);
  ipPagePushForm(p, ipStreamGetDict(form));
  f1 = ipPageGetFontDict(p, "F1");
  ASSERT_NE(f1, nullptr);
  EXPECT_STREQ(key(f1, "Name")->u.name->text, "FormF1");
  ipPagePopForm(p);
  ipPagePopForm(p);  // an empty stack stays empty
  EXPECT_EQ(p->formTop, -1);
  EXPECT_EQ(ipPageGetResource(p, "Font", "F7"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
  EXPECT_EQ(ipPageGetXObject(p, "F1"), nullptr);
  IPObj ref;
  EXPECT_STREQ(ipPageFindResourceName(p, "Font", ipObjSetRef(ipRefPack(4, 0), &ref)), "F1");
}

// Objects that content will refer to get names: a held object keeps its name (also when
// asked by reference), a new one waits under its category's name and the next free number
// until the Resources are stored, and asking again gives the same name.
TEST_F(PageTest, ResourceNamesAreFoundOrGivenAndStored) {
  IPPage* p = first(onePage("/Resources << /Font << /F1 4 0 R /Font0 4 0 R >> >>", "",
                            {"<< /Type /Font /Name /A >>", "<< /Type /Font /Name /B >>",
                             PdfBuilder::stream("/Type /XObject /Subtype /Form", "")}));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(ipPageResourceNameForRef(p, nullptr, 4, "Font"), "F1");
  EXPECT_EQ(ipPageLookupResourceName(p, nullptr, 5, "Font"), nullptr);
  EXPECT_STREQ(ipPageResourceNameForRef(p, nullptr, 5, "Font"), "Font1");  // Font0 is taken
  EXPECT_STREQ(ipPageLookupResourceName(p, nullptr, 5, "Font"), "Font1");
  EXPECT_STREQ(ipPageResourceNameForRef(p, nullptr, 5, "Font"), "Font1");
  // One counter serves every category.
  EXPECT_STREQ(ipPageResourceNameForRef(p, nullptr, 6, "XObject"), "XObject2");
  EXPECT_EQ(key(key(p->resources, "Font")->u.dict, "Font1"), nullptr);

  ASSERT_EQ(ipPageStoreResources(p), 0);
  EXPECT_EQ(key(p->resources, "tmpResMap"), nullptr);
  EXPECT_EQ(key(p->resources, "tmpResCounter"), nullptr);
  IPObj* f2 = key(key(p->resources, "Font")->u.dict, "Font1");
  ASSERT_TRUE(f2 && f2->type == IP_REF);
  EXPECT_EQ(ipRefObjNum(f2->u.ref), 5u);
  IPObj* x1 = key(key(p->resources, "XObject")->u.dict, "XObject2");
  ASSERT_TRUE(x1 && x1->type == IP_REF);
  EXPECT_EQ(ipRefObjNum(x1->u.ref), 6u);
}

// Pending names: the counter skips names the category holds, a suffix goes between the
// category and the number, one value keeps one name, and a flush copies another document's
// objects into this one once each.
TEST_F(PageTest, PendingResourcesAreNamedAndFlushed) {
  IPPage* p = first(onePage("/Resources << /XObject << /XObject0 4 0 R /XObject1 4 0 R >> >>", "",
                            {"<< /Type /Font /Name /A >>", "<< /Type /Font /Name /B >>"}));
  IPPage* other = first(onePage("", "", {"<< /Type /ExtGState /ca 0.5 >>"}), "q.pdf");
  ASSERT_TRUE(p && other);
  IPDict* res = p->resources;
  IPObj a, b, foreign;
  ipObjSetRef(ipRefPack(4, 0), &a);
  ipObjSetRef(ipRefPack(5, 0), &b);
  ipObjSetRef(ipRefPack(4, 0), &foreign);
  struct Case {
    const IPObj* value;
    const char* category;
    int suffix;
    IPDoc* owner;
    const char* name;
  } cases[] = {
      {&b, "XObject", 0, p->doc, "XObject2"},  {&b, "XObject", 0, p->doc, "XObject2"},  // asked again
      {&a, "XObject", 0, p->doc, "XObject3"},  {&a, "Para", 4, p->doc, "Para4-4"},
      {&b, "Para", 4, p->doc, "Para4-5"},      {&foreign, "ExtGState", 0, other->doc, "ExtGState6"},
  };
  for (const Case& c : cases) {
    IPName* n = ipResDictAddTmpWithSuffix(res, c.owner, c.value, c.category, nullptr, c.suffix);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_STREQ(ipNameGetStr(n), c.name);
  }
  EXPECT_STREQ(ipNameGetStr(ipResDictFindTmp(res, &a, "Para")), "Para4-4");
  EXPECT_EQ(ipResDictFindTmp(res, &a, "Font"), nullptr);
  {
    // A value asked for again (every paragraph of a style written) takes nothing from the arena:
    // two one-byte blocks around the call stand as far apart as two taken in a row.
    KVOChain* arena = kvoChainCreate(4096);
    ASSERT_NE(arena, nullptr);
    auto* q0 = static_cast<char*>(kvoChainAlloc(arena, 1));
    auto* q1 = static_cast<char*>(kvoChainAlloc(arena, 1));
    IPName* again = ipResDictAddTmpWithSuffix(res, p->doc, &a, "Para", arena, 4);
    auto* q2 = static_cast<char*>(kvoChainAlloc(arena, 1));
    EXPECT_STREQ(again ? ipNameGetStr(again) : "", "Para4-4");
    EXPECT_EQ(q2 - q1, q1 - q0);
    kvoChainFree(arena);
  }
  EXPECT_EQ(key(key(res, "XObject")->u.dict, "XObject2"), nullptr);  // pending until the flush
  ASSERT_EQ(TmpResFlush(res), 0) << kvoErrorMessage();
  EXPECT_EQ(key(res, "tmpResMap"), nullptr);
  EXPECT_EQ(key(res, "tmpResCounter"), nullptr);
  IPObj* x2 = key(key(res, "XObject")->u.dict, "XObject2");
  ASSERT_TRUE(x2 && x2->type == IP_REF);
  EXPECT_EQ(ipRefObjNum(x2->u.ref), 5u);
  EXPECT_NE(key(key(res, "Para")->u.dict, "Para4-5"), nullptr);
  // The other document's ExtGState is a new object of this one with the same contents.
  IPObj* gs = key(key(res, "ExtGState")->u.dict, "ExtGState6");
  ASSERT_TRUE(gs && gs->type == IP_REF);
  EXPECT_GT(ipRefObjNum(gs->u.ref), 5u);
  IPObj* copied = ipDocGetObj(p->doc, gs->u.ref);
  ASSERT_TRUE(copied && copied->type == IP_DICT);
  IPObj* ca = key(copied->u.dict, "ca");
  ASSERT_TRUE(ca && ca->type == IP_REAL);
  EXPECT_FLOAT_EQ(ca->u.r, 0.5f);
  EXPECT_EQ(ipResDictLookup(res, "ExtGState", ipNameFromStr("Nope")), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
}

// A pending value is found again as the same object in either form: the dictionary itself,
// or a reference to the object holding it (and a reference as that object's dictionary);
// another dictionary, another reference or another category is not it.
TEST_F(PageTest, PendingResourceIsFoundAsItsObjectInEitherForm) {
  IPPage* p = first(onePage("/Resources << >>", "", {"<< /Type /ExtGState /ca 0.5 >>", "<< /Type /ExtGState /ca 0.25 >>"}));
  ASSERT_NE(p, nullptr);
  IPDict* res = p->resources;
  IPObj held4, held5, asRef4, asRef5, asDict4, asDict5, loose, looseToo;
  ipObjSetRef(ipRefPack(4, 0), &asRef4);
  ipObjSetRef(ipRefPack(5, 0), &asRef5);
  ipObjSetDict(dict(p->doc, 4), &asDict4);
  ipObjSetDict(dict(p->doc, 5), &asDict5);
  ipObjSetDict(ipDictCreate(p->doc), &loose);  // a dictionary of no object
  ipObjSetDict(ipDictCreate(p->doc), &looseToo);
  held4 = asDict4;  // held as the dictionary
  held5 = asRef5;   // held as the reference
  for (const IPObj* v : {&held4, &held5, &loose})
    ASSERT_NE(ipResDictAddTmpWithSuffix(res, p->doc, v, "ExtGState", nullptr, 0), nullptr);
  IPName* name4 = ipResDictFindTmp(res, &held4, "ExtGState");
  IPName* name5 = ipResDictFindTmp(res, &held5, "ExtGState");
  IPName* nameLoose = ipResDictFindTmp(res, &loose, "ExtGState");
  ASSERT_TRUE(name4 && name5 && nameLoose);
  EXPECT_TRUE(name4 != name5 && name5 != nameLoose && name4 != nameLoose);
  struct Case {
    const IPObj* asked;
    const char* category;
    IPName* found;
  } const cases[] = {
      {&asRef4, "ExtGState", name4},  {&asDict4, "ExtGState", name4}, {&asDict5, "ExtGState", name5},
      {&asRef5, "ExtGState", name5},  {&loose, "ExtGState", nameLoose}, {&looseToo, "ExtGState", nullptr},
      {&asRef4, "XObject", nullptr},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(ipResDictFindTmp(res, cases[i].asked, cases[i].category), cases[i].found) << "case " << i;
}

// A walk writing each page's content before the save, one reading of the pages kept for the
// walk: the first of two pages sharing Resources gets its own, the second then holds the shared
// ones alone and keeps them, as does a page with Resources of its own.
TEST_F(PageTest, EarlySavesInOneWalkMakeSharedResourcesPrivateOnce) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.add(page(2, "/Resources 6 0 R /Contents 8 0 R"));
  b.add(page(2, "/Resources 6 0 R /Contents 8 0 R"));
  b.add(page(2, "/Resources << /Font << /F1 7 0 R >> >> /Contents 8 0 R"));
  b.add("<< /Font << /F1 7 0 R >> >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add(PdfBuilder::stream("", "BT /F1 12 Tf 10 10 Td (a) Tj ET"));
  IPPage* p = first(b.build(1));
  ASSERT_NE(p, nullptr);
  IPDoc* doc = p->doc;
  IPDict* third = key(ipDocGetPageDict(doc, 2), "Resources")->u.dict;
  {
    IPPageResourceScope sharing(doc);
    for (int32_t i = 0; i < 3; i++) {
      sharing.leave();
      sharing.enter(i);
      IPPage* at = ipDocGetPage(doc, i);
      ASSERT_NE(at, nullptr);
      ASSERT_EQ(ipPageParse(at), 0) << kvoErrorMessage();
      ipPageSetModified(at);
      ASSERT_EQ(ipPageSaveContentNow(at), 0) << kvoErrorMessage();
      ipPageRelease(at);
    }
  }
  IPObj* firstRes = key(ipDocGetPageDict(doc, 0), "Resources");
  IPObj* secondRes = key(ipDocGetPageDict(doc, 1), "Resources");
  ASSERT_TRUE(firstRes && secondRes);
  EXPECT_TRUE(firstRes->type != IP_REF || ipRefObjNum(firstRes->u.ref) != 6);  // its own now
  ASSERT_EQ(secondRes->type, IP_REF);
  EXPECT_EQ(ipRefObjNum(secondRes->u.ref), 6u);  // the shared ones, no longer shared
  EXPECT_EQ(key(ipDocGetPageDict(doc, 2), "Resources")->u.dict, third);
}

// Two pages sharing one Resources dictionary: neither's is private; made private, the first
// gets a copy with an XObject category of its own and the second keeps the shared one.
TEST_F(PageTest, SharedResourcesAreMadePrivate) {
  IPPage* p = first(twoPagesSharingResources(
      {"<< /XObject << /X1 6 0 R >> /Font << /F1 7 0 R >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  ASSERT_NE(p, nullptr);
  IPDict* shared = p->resources;
  EXPECT_EQ(ipPageResourcesArePrivate(p, nullptr), 0);
  EXPECT_EQ(ipPageResourcesArePrivate(p, "Font"), 0);
  EXPECT_EQ(ipPageResourcesArePrivate(p, "Shading"), 1);  // no such category
  ASSERT_EQ(ipPageMakeResourcesPrivate(p), 0);
  EXPECT_NE(p->resources, shared);
  EXPECT_EQ(key(p->dict, "Resources")->u.dict, p->resources);
  EXPECT_EQ(ipPageResourcesArePrivate(p, nullptr), 1);
  EXPECT_EQ(ipPageResourcesArePrivate(p, "XObject"), 1);
  EXPECT_EQ(ipPageResourcesArePrivate(p, "Font"), 0);  // the Font category is still the shared one
  EXPECT_NE(key(key(p->resources, "XObject")->u.dict, "X1"), nullptr);
  IPPage* second = ipDocGetPage(p->doc, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->resources, shared);
  ipPageRelease(second);
}

// Inside a resource scope the answers are those of reading every page, also after the page
// the walk was on took Resources of its own: the page sharing them with it no longer shares.
TEST_F(PageTest, ResourceScopeAnswersAsReadingEveryPage) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>");
  b.add(page(2, "/Resources 5 0 R"));
  b.add(page(2, "/Resources 5 0 R"));
  b.add("<< /XObject << /X1 6 0 R >> /Font 8 0 R >>");
  b.add("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add("<< /F1 7 0 R >>");
  b.add(page(2, "/Resources << /Font 8 0 R >>"));  // its own Resources, the shared Font category
  IPPage* p = first(b.build(1));
  ASSERT_NE(p, nullptr);
  IPDoc* doc = p->doc;
  const char* categories[] = {nullptr, "Font", "XObject", "Shading"};
  auto answers = [&](IPPageResourceScope* scope) {
    std::vector<int> out;
    for (int32_t i = 0; i < 3; i++) {
      IPPage* at = ipDocGetPage(doc, i);
      if (scope) scope->enter(i);
      for (const char* c : categories) out.push_back(at ? ipPageResourcesArePrivate(at, c) : -1);
      if (scope) scope->leave();
      ipPageRelease(at);
    }
    return out;
  };
  std::vector<int> plain = answers(nullptr);
  EXPECT_EQ(plain, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1}));
  {
    IPPageResourceScope scope(doc);
    EXPECT_EQ(answers(&scope), plain);
    scope.enter(0);
    ASSERT_EQ(ipPageMakeResourcesPrivate(p), 0);
    scope.leave();
    IPPage* second = ipDocGetPage(doc, 1);
    ASSERT_NE(second, nullptr);
    scope.enter(1);
    EXPECT_EQ(ipPageResourcesArePrivate(second, nullptr), 1);
    EXPECT_EQ(ipPageResourcesArePrivate(second, "XObject"), 1);
    EXPECT_EQ(ipPageResourcesArePrivate(second, "Font"), 0);
    scope.leave();
    ipPageRelease(second);
    EXPECT_EQ(answers(&scope), answers(nullptr));
  }
}

// What counts as a change that can give a page other resources: puts and removals under the
// keys Resources, Font and XObject, a cleared dictionary, a loaded object replaced or let go;
// not other keys, nor a new object.
TEST_F(PageTest, ResourceChangesAreCounted) {
  IPPage* p = first(onePage("/Resources << /Font << /F1 4 0 R >> >>", "", {"<< /Type /Font >>", "<< /A 1 >>"}));
  ASSERT_NE(p, nullptr);
  IPDoc* doc = p->doc;
  IPDict* fonts = key(p->resources, "Font")->u.dict;
  ASSERT_NE(obj(doc, 5), nullptr);  // loaded
  IPObj one;
  ipObjSetInt(1, &one);
  struct Case {
    const char* what;
    std::function<void()> change;
    bool counted;
  } const cases[] = {
      {"put Font", [&] { ipDictPut(p->resources, ipNameFromStr("Font"), &one); }, true},
      {"put XObject", [&] { ipDictPut(p->resources, ipNameFromStr("XObject"), &one); }, true},
      {"put Resources", [&] { ipDictPut(p->dict, ipNameFromStr("Resources"), &one); }, true},
      {"put another key", [&] { ipDictPut(fonts, ipNameFromStr("F2"), &one); }, false},
      {"remove XObject", [&] { ipDictRemove(p->resources, ipNameFromStr("XObject")); }, true},
      {"remove another key", [&] { ipDictRemove(fonts, ipNameFromStr("F2")); }, false},
      {"clear", [&] { ipDictClear(fonts); }, true},
      {"new object", [&] { ipDocAddObj(doc, &one, nullptr); }, false},
      {"object replaced", [&] { ipDocAddObjAt(doc, 5, 0, &one); }, true},
      {"object let go", [&] { ipDocUnloadObj(doc, ipRefPack(5, 0)); }, true},
  };
  for (const Case& c : cases) {
    uint32_t before = ipDocResourceWrites(doc);
    c.change();
    EXPECT_EQ(ipDocResourceWrites(doc) != before, c.counted) << c.what;
  }
}

// A reading kept while the walk stays on one page follows a change to another page's
// Resources: the page they were shared with no longer shares them.
TEST_F(PageTest, ResourceReadingFollowsAnotherPagesChange) {
  IPPage* p = first(twoPagesSharingResources({"<< /Font << >> >>"}));
  ASSERT_NE(p, nullptr);
  IPPage* second = ipDocGetPage(p->doc, 1);
  ASSERT_NE(second, nullptr);
  pages.push_back(second);
  IPPageResourceScope scope(p->doc);
  scope.enter(0);
  EXPECT_EQ(ipPageResourcesArePrivate(p, nullptr), 0);
  ASSERT_EQ(ipPageMakeResourcesPrivate(second), 0);  // no leave, no forget
  EXPECT_EQ(ipPageResourcesArePrivate(p, nullptr), 1);
  EXPECT_EQ(ipPageResourcesArePrivate(p, "Font"), 0);  // the copy keeps the shared Font category
}

TEST_F(PageTest, InheritedResourcesBecomeThePagesOwn) {
  IPPage* p = first(onePage("", "/Resources << /Font << /F1 4 0 R >> /tmpResMap 1 >>", {"<< /Type /Font >>"}));
  ASSERT_NE(p, nullptr);
  IPObj* own = key(p->dict, "Resources");
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->type, IP_DICT);
  EXPECT_EQ(own->u.dict, p->resources);
  EXPECT_NE(key(p->resources, "Font"), nullptr);
}

namespace {

int noteFont(const char* name, IPObj* value, void* userData) {
  auto* seen = static_cast<std::multiset<std::string>*>(userData);
  seen->insert(std::string(name) + "=" + std::to_string(value->type == IP_REF ? ipRefObjNum(value->u.ref) : 0));
  return 0;
}

}  // namespace

TEST_F(PageTest, EnumFontsSeesSharedFontsOnce) {
  std::string formRes = "/Type /XObject /Subtype /Form /Resources 7 0 R";
  IPPage* p = first(onePage("/Resources << /Font << /F0 8 0 R >> /XObject << /A 4 0 R /B 5 0 R >> >>", "",
                            {PdfBuilder::stream(formRes, ""), PdfBuilder::stream(formRes, ""), "<< /Type /Font >>",
                             "<< /Font << /F1 6 0 R >> >>", "<< /Type /Font >>"}));
  ASSERT_NE(p, nullptr);
  std::multiset<std::string> seen;
  ASSERT_EQ(ipPageEnumFonts(p->resources, p->dict, noteFont, &seen), 0);
  EXPECT_EQ(seen, (std::multiset<std::string>{"F0=8", "F1=6"}));
  ipDocClearWrittenFlags(p->doc);
}

TEST_F(PageTest, ValidStructureFollowsTheDocument) {
  IPPage* p = first(onePage(""));
  ASSERT_NE(p, nullptr);
  // A file not last written by this program: page records are not trusted.
  EXPECT_EQ(p->doc->structureValid, 0);
  EXPECT_EQ(ipPageHasValidStructure(p), 0);
  ASSERT_NE(key(p->dict, "KVOValidStructure"), nullptr);
  ipPageSetValidStructure(p, 1);
  EXPECT_EQ(key(p->dict, "KVOValidStructure"), nullptr);
  EXPECT_EQ(ipPageHasValidStructure(nullptr), 1);
  ipPageSetOverset(p, 1);
  EXPECT_EQ(ipPageIsOverset(p), 1);
}

// A stream parsed into a list of its own: only on a parsed page, in the given arena, with the
// matrix and fill colour in force, the page's list and arena left as they were. The parse
// context's current resource is read, written and reset.
TEST_F(PageTest, StreamParsedIntoASeparateList) {
  IPPage* p = first(onePage("/Contents 4 0 R", "",
                            {PdfBuilder::stream("", "0 0 1 rg 10 10 5 5 re f"), PdfBuilder::stream("", "0 0 10 20 re f")}));
  ASSERT_NE(p, nullptr);
  IPObj* cell = ipDocGetObj(p->doc, ipRefPack(5, 0));
  ASSERT_TRUE(cell && cell->type == IP_STREAM);
  KVOChain* arena = kvoChainCreate(4096);
  IPMatrix m = {1, 0, 0, 1, 100, 200};
  IPColour red{};
  ipColourSetRGB(&red, 1, 0, 0);
  EXPECT_EQ(ipPageParseStream(p, cell->u.stream, arena, &m, &red), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_PARSE);
  ASSERT_EQ(ipPageParse(p), 0);
  IPVis* own = p->first;
  KVOChain* ownArena = p->objectArena;
  ASSERT_NE(own, nullptr);
  IPVis* list = ipPageParseStream(p, cell->u.stream, arena, &m, &red);
  ASSERT_NE(list, nullptr) << kvoErrorMessage();
  EXPECT_EQ(list->next, nullptr);
  KVORect box = ipRectNormalised(list->bbox);
  EXPECT_NEAR(box.left, 100, 0.01);
  EXPECT_NEAR(box.bottom, 200, 0.01);
  EXPECT_NEAR(box.right, 110, 0.01);
  EXPECT_NEAR(box.top, 220, 0.01);
  EXPECT_FLOAT_EQ(list->fill.c[0], 1);
  EXPECT_FLOAT_EQ(list->fill.c[2], 0);
  EXPECT_EQ(p->first, own);
  EXPECT_EQ(p->objectArena, ownArena);
  EXPECT_EQ(ipParseContextGetPool(p->parser), ownArena);
  EXPECT_FLOAT_EQ(own->fill.c[2], 1);  // the page's own object keeps its colour

  int32_t index = 7;
  ipPageSetCurrentResource(p, p->resources, 2);
  EXPECT_EQ(ipPageGetCurrentResource(p, &index), p->resources);
  EXPECT_EQ(index, 2);
  ipPageResetParseContext(p);
  EXPECT_EQ(ipPageGetCurrentResource(p, &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ipPageGetCurrentResource(nullptr, &index), nullptr);
  kvoChainFree(arena);
}

// Colour-space and pattern names for written content: device families as they are, a space
// the page holds by its name there, a space of other Resources (a form's) by a name the page
// gives it, a missing one an error.
TEST_F(PageTest, ColourSpaceAndPatternNamesForTheWrittenPage) {
  IPPage* p = first(onePage("/Resources << /ColorSpace << /CS0 4 0 R >> /Pattern << /P0 5 0 R >> >>", "",
                            {"[/Indexed /DeviceRGB 1 <000000ffffff>]", "<< /PatternType 2 /Shading << >> >>",
                             "[/Indexed /DeviceGray 1 <00ff>]", "<< /PatternType 2 /Shading << >> >>"}));
  ASSERT_NE(p, nullptr);
  IPDict* other = ipDictCreate(p->doc);
  IPDict* otherSpaces = ipDictCreate(p->doc);
  IPDict* otherPatterns = ipDictCreate(p->doc);
  ipdm::putRef(otherSpaces, "Mine", ipRefPack(6, 0));
  ipdm::putRef(otherSpaces, "Same", ipRefPack(4, 0));
  ipdm::putRef(otherPatterns, "Q", ipRefPack(7, 0));
  ipdm::putDict(other, "ColorSpace", otherSpaces);
  ipdm::putDict(other, "Pattern", otherPatterns);
  struct Case {
    const char* space;
    IPDict* resources;
    const char* want;  // null: an allotted name (not the colour's own); "!": missing
  } cases[] = {
      {"DeviceRGB", nullptr, "DeviceRGB"}, {"Pattern", other, "Pattern"}, {"CS0", p->resources, "CS0"},
      {"Same", other, "CS0"},              {"Mine", other, nullptr},       {"Gone", p->resources, "!"},
  };
  for (const Case& c : cases) {
    IPColour colour{};
    colour.kind = IP_COLOUR_INDEXED;
    colour.spaceName = ipNameFromStr(c.space);
    colour.resources = c.resources;
    IPName* name = ipPageColourSpaceResourceName(p, &colour);
    if (c.want && !strcmp(c.want, "!")) {
      EXPECT_EQ(name, nullptr) << c.space;
      EXPECT_EQ(kvoErrorCode(), KVO_ERR_NO_SUCH_OBJECT);
      continue;
    }
    ASSERT_NE(name, nullptr) << c.space << " " << kvoErrorMessage();
    if (c.want) {
      EXPECT_STREQ(ipNameGetStr(name), c.want);
    } else {
      EXPECT_STRNE(ipNameGetStr(name), c.space);
      EXPECT_STREQ(ipPageLookupResourceName(p, nullptr, 6, "ColorSpace"), ipNameGetStr(name));
    }
  }
  IPColour pattern{};
  pattern.kind = IP_COLOUR_PATTERN;
  pattern.patternName = ipNameFromStr("P0");
  pattern.resources = p->resources;
  IPName* own = ipPagePatternResourceName(p, &pattern);
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(ipNameGetStr(own), "P0");
  pattern.patternName = ipNameFromStr("Q");
  pattern.resources = other;
  IPName* given = ipPagePatternResourceName(p, &pattern);
  ASSERT_NE(given, nullptr);
  EXPECT_STREQ(ipPageLookupResourceName(p, nullptr, 7, "Pattern"), ipNameGetStr(given));
  pattern.patternName = ipNameFromStr("None");
  EXPECT_EQ(ipPagePatternResourceName(p, &pattern), nullptr);
}

// Read for its pictures, a page drawing hundreds of forms of paths keeps no memory for them:
// each form that leaves nothing gives its objects back; forms ending on an open path or a
// stray operand are read on safely, and an image drawn by a later form keeps its matrix.
TEST_F(PageTest, PicturesOnlyReadGivesBackFormsThatDrawNothing) {
  std::string content;
  for (int i = 0; i < 300; i++) content += "q 1 0 0 1 " + std::to_string(i) + " 0 cm /F1 Do Q ";
  content += "/F2 Do /F3 Do 0 0 m 3 3 l S q 1 0 0 1 5 5 cm /F4 Do Q /F1 Do";
  auto form = [](const std::string& extra, const std::string& data) {
    return PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra, data);
  };
  IPDoc* doc = open(onePage("/MediaBox [0 0 400 400] /Contents 4 0 R /Resources << /XObject << /F1 5 0 R /F2 6 0 R "
                            "/F3 7 0 R /F4 8 0 R >> >>",
                            "",
                            {PdfBuilder::stream("", content), form("", "0 0 m 10 10 l S 0 0 5 5 re f"),
                             form("", "0 0 m 5 5 l"), form("", "1 2"),
                             form("/Resources << /XObject << /Im1 9 0 R >> >>", "q 40 0 0 40 0 0 cm /Im1 Do Q"),
                             PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                                std::string("\x80", 1))}));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ipPageParsePictures(p), 0) << kvoErrorMessage();
  size_t used = 0;
  for (KVOChain* b = p->objectArena; b; b = b->next) used += b->dataSize - b->remaining;
  EXPECT_LT(used, size_t{64} << 10);  // some 5 KiB a form when kept
  int32_t n = 0;
  IPVis** images = ipPageGetImageArray(p, &n, 1);
  ASSERT_EQ(n, 1);
  const IPMatrix& m = images[0]->u.image->matrix;
  EXPECT_FLOAT_EQ(m.a, 40);
  EXPECT_FLOAT_EQ(m.d, 40);
  EXPECT_FLOAT_EQ(m.e, 5);
  EXPECT_FLOAT_EQ(m.f, 5);
  free(images);
  ipPageRelease(p);
}

// Read for its pictures, a page makes its images, its clips (clip paths and clipping text) and
// its Type 3 texts, but no painted path and no other text; the list is marked incomplete, so a
// save writes the page's content as it was.
TEST_F(PageTest, PicturesOnlyReadKeepsPicturesClipsAndTheContent) {
  const std::string content =
      "0 0 1 rg 10 10 100 100 re f 0 G 50 50 m 150 150 l S "
      "q 20 20 50 50 re W n q 40 0 0 40 30 30 cm /Im1 Do Q Q "
      "BT /F1 12 Tf 10 200 Td (plain) Tj 7 Tr (clip) Tj ET "
      "BT 0 Tr /T3 12 Tf 10 300 Td (a) Tj ET";
  IPDoc* doc = open(onePage("/MediaBox [0 0 300 400] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> "
                            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /T3 6 0 R >> >>",
                            "",
                            {PdfBuilder::stream("", content),
                             PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                                std::string("\x80", 1)),
                             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
                             "/CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                             "/LastChar 97 /Widths [10] >>",
                             PdfBuilder::stream("", "10 0 0 0 10 10 d1 0 0 10 10 re f")}));
  ASSERT_NE(doc, nullptr);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ipPageParsePictures(p), 0) << kvoErrorMessage();
  int code = 0, painted = 0, clips = 0, images = 0;
  std::set<std::string> texts;
  for (IPVis* v = ipPageGetFirstVisObject(p, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_PATH) (ipVisIsPureClipPath(v) ? clips : painted)++;
    if (v->type == IP_VIS_IMAGE) {
      images++;
      bool clipped = false;  // the picture stays in its clip group
      for (IPVis* g = v->parent; g; g = g->parent) clipped = clipped || ipVisIsClipGroup(g);
      EXPECT_TRUE(clipped);
    }
    if (v->type == IP_VIS_TEXT)
      texts.insert(std::to_string(v->textRender & 0x0F) + ((v->u.text.font->kind & 0x7E) == IP_FONT_TYPE3 ? " type3" : ""));
  }
  EXPECT_EQ(painted, 0);
  EXPECT_EQ(clips, 1);
  EXPECT_EQ(images, 1);
  EXPECT_EQ(texts, (std::set<std::string>{"7", "0 type3"}));
  int32_t n = 0;
  free(ipPageGetImageArray(p, &n, 1));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ipPageContentComplete(p), 0);
  // Changed or not, the page is written from its content, not from this list.
  ipPageSetModified(p);
  ipPageRelease(p);
  std::string out = dir.file("pictures.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 1, 0, 1), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) {
    std::string q = tarvotest::runProgram({"qpdf", "--qdf", "--normalize-content=n", "--object-streams=disable", out, "-"}).out;
    EXPECT_NE(q.find(content), std::string::npos);
  }
}
