// Pictures of page analysis: the picture scan over real files (placement, flips, the
// complexity limit), illustration box items from painted paths, the clean-up and order of
// pictures, and captions found below a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ippage.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/overlap.h"
#include "runway2/picEnum.h"
#include "runway2/picScan.h"
#include "runway2/render.h"
#include "runway2/runway.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

// A one-page PDF (612 x 792) of the content, with an 8 x 8 grey image /Im1.
std::string onePage(const std::string& content) {
  // 64 bytes are 8 x 8 samples of one byte each, stored without a filter, so the string must match
  // the /Length 64 in its dictionary.
  std::string image(64, '\x80');
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 64 >>\nstream\n" +
          image + "\nendstream",
  };
  // Objects are numbered by their place in the list, so "4 0 R" means objs[3]; inserting one in
  // the middle would shift every reference after it. Each offset is taken before its object is
  // appended, which makes it the byte position the cross-reference table needs.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The count is one more than the list holds because entry 0, the head of the free list, comes
  // first.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // A cross-reference entry has to be exactly 20 bytes: 10 digits, a space, 5 digits, a space,
    // the letter, a space and the newline.
    snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// Runs each test against a real document. Tests that bring their own content call openContent,
// which writes the file, loads page 0 and parses it, so that a scan can follow at once. A test may
// set limits on the runway before that call.
class PictureFiles : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
  }
  void open(const std::string& path) {
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  void openContent(const std::string& content) {
    std::string path = dir.file("page.pdf");
    tarvotest::writeFile(path, onePage(content));
    open(path);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageParse(page->ippage), 0);
  }
  // Pictures and box items hang on the page, so they go before it, then the document, the runway
  // and the library, in reverse order of creation. The page is still null if a test stopped before
  // loading one.
  void TearDown() override {
    if (page) {
      picturesFreeAll(page);
      boxItemsFree(page);
      kvoPageFree(page);
    }
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
};

// The matrices place the unit square of the image: "144 0 0 108 72 600" covers x 72 to 216 and y
// 600 to 708, while "72 0 0 -36 300 636" starts at y 636 and runs down to 600.
TEST_F(PictureFiles, ScanGivesPlacementSizeFlipsAndNumbers) {
  // An upright image, and one drawn upside down (negative height) further right.
  openContent("q 144 0 0 108 72 600 cm /Im1 Do Q q 72 0 0 -36 300 636 cm /Im1 Do Q");
  // The highest number before the wrap: the first image drawn takes 999999 and the second one gets
  // 0.
  doc->pictureCounter = 999999;
  ASSERT_EQ(enumPictures(page), 0);
  ASSERT_EQ(pictureCount(page), 2);
  // The list runs in reverse display order.
  DItemPicture* flipped = page->pictures;
  DItemPicture* upright = flipped->nextPicture;
  EXPECT_EQ(upright->picNumber, 999999);
  EXPECT_EQ(flipped->picNumber, 0);  // the counter wraps
  EXPECT_EQ(upright->displayNumber, 0);
  EXPECT_EQ(flipped->displayNumber, 1);
  EXPECT_EQ(upright->displayWidth, 144);
  EXPECT_EQ(upright->displayHeight, 108);
  EXPECT_FALSE(upright->flipVertical);
  EXPECT_TRUE(flipped->flipVertical);
  EXPECT_FALSE(flipped->flipHorizontal);
  EXPECT_FLOAT_EQ(upright->placement.left, 72);
  EXPECT_FLOAT_EQ(upright->placement.bottom, 600);
  EXPECT_FLOAT_EQ(upright->placement.top, 708);
  // A negative height still yields a placement with bottom below top; only flipVertical tells that
  // the image is upside down.
  EXPECT_FLOAT_EQ(flipped->placement.bottom, 600);
  EXPECT_FLOAT_EQ(flipped->placement.top, 636);
  EXPECT_EQ(upright->pixelWidth, 8u);
  // Sorted into reading order: the upright one (left) first, numbered again.
  ASSERT_EQ(picturesSort(page), 0);
  // The head of the list is what shows the sort, since the display numbers expected here are the
  // same as before it.
  EXPECT_EQ(page->pictures, upright);
  EXPECT_EQ(upright->displayNumber, 0);
  EXPECT_EQ(flipped->displayNumber, 1);
}

TEST_F(PictureFiles, MoreImagesThanTheComplexityLimitGiveNoPicturesAndNoError) {
  // The limit itself is still allowed: six images against 5 give an empty list, and the same six
  // against 6 are all kept.
  runwaySetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY, 5);
  std::string content;
  for (int i = 0; i < 6; i++) content += "q 10 0 0 10 " + std::to_string(20 * i) + " 0 cm /Im1 Do Q\n";
  openContent(content);
  EXPECT_EQ(enumPictures(page), 0);
  EXPECT_EQ(pictureCount(page), 0);
  // Clears the page between the two scans, so that the second count holds only what the second
  // scan added.
  picturesFreeAll(page);
  runwaySetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY, 6);
  EXPECT_EQ(enumPictures(page), 0);
  EXPECT_EQ(pictureCount(page), 6);
}

TEST_F(PictureFiles, CurvedDrawingMakesBoxItemsAndStraightRulesDoNot) {
  // A rectangle of straight axis-aligned lines; the same drawn with a curve; two pie slices
  // 10 units apart; two 20 units apart; a slanted two-segment line.
  openContent(
      "100 100 m 200 100 l 200 150 l 100 150 l h S\n"
      "100 300 m 200 300 l 200 350 l 150 370 200 350 100 350 c h f\n"
      "300 100 m 350 100 l 340 130 320 140 300 150 c h f 360 100 m 410 100 l 400 130 380 140 360 150 c h f\n"
      "300 300 m 350 300 l 340 330 320 340 300 350 c h f 370 300 m 420 300 l 410 330 390 340 370 350 c h f\n"
      "450 500 m 500 560 l 550 500 l S\n");
  doc->flags1 |= ILLUSTRATION_FLAG_BOXES;
  ASSERT_EQ(illustrationScan(page), 0);
  boxItemsMerge(page);
  // curve rectangle, merged pair, two apart, slanted line: five boxes.
  EXPECT_EQ(page->boxItemCount, 5);
  // Walks the links as well, so that the stored count and the list are shown to agree.
  int32_t n = 0;
  bool straightRectangle = false;
  for (BoxItem* b = page->boxItems; b; b = b->next, n++)
    if (b->rect.bottom == 100 && b->rect.left == 100) straightRectangle = true;
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(straightRectangle);
  // The fields run top, left, bottom, right: x 90 to 260 and y 280 to 400. That encloses the
  // curved rectangle, which spans x 100 to 200 from y 300 up, and no other box, so five become
  // four.
  KVORect under{400, 90, 280, 260};
  boxItemsDropUnder(page, &under);
  EXPECT_EQ(page->boxItemCount, 4);
}

// Here going over the limit is reported with a code, whereas the picture scan returns 0 and an
// empty list.
TEST_F(PictureFiles, TooManyPathsEndTheWalkWithTheComplexityCode) {
  runwaySetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY, 10);
  std::string content;
  for (int i = 0; i < 11; i++) content += std::to_string(10 * i) + " 10 m " + std::to_string(10 * i + 5) + " 10 l S\n";
  openContent(content);
  EXPECT_EQ(illustrationScan(page), KVO_ERR_RANGE);
  // The same page is walked again with its 11 paths just allowed, which also shows that the count
  // starts afresh with each scan.
  runwaySetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY, 11);
  EXPECT_EQ(illustrationScan(page), 0);
}

TEST_F(PictureFiles, GroundTruthPictureIsFoundOnItsPage) {
  open(tarvotest::resourcesDir() + "/../tests/runway2/data/analysis/ground.pdf");
  // Page indexes start at 0, so this is the second page of the file.
  page = kvoDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page->ippage), 0);
  ASSERT_EQ(enumPictures(page), 0);
  ASSERT_EQ(pictureCount(page), 1);
  const DItemPicture* p = page->pictures;
  EXPECT_EQ(p->pixelWidth, 64u);
  EXPECT_EQ(p->pixelHeight, 48u);
  // The display size is in points, 144 / 72 = 2 inches, and is independent of the 64 x 48 pixels
  // of the image.
  EXPECT_EQ(p->displayWidth, 144);  // 2 inches
  EXPECT_EQ(p->displayHeight, 108);
}

// Captions over hand-made galleys.
struct CaptionPage {
  // The constructor stores the addresses of doc and info in the page, so a CaptionPage must stay
  // where it was built and not be copied.
  KVODoc doc{};
  KVOPage page{};
  GalleyInfo info{};
  std::vector<DItemGalley*> galleys;
  std::vector<DItemPicture*> pictures;
  CaptionPage() {
    doc.stats.baseSize = 10;
    page.doc = &doc;
    page.pageBox = {792, 0, 0, 612};
    page.crop = page.pageBox;
    page.galleyInfo = &info;
  }
  // Caption links are released first, while the galleys and pictures they join still exist. Each
  // word was allocated by galley(), but its characters are a string literal and are not freed.
  ~CaptionPage() {
    picturesFreeCaptionLinks(&page);
    for (DItemGalley* g : galleys) {
      free(g->paras[0]->words[0]);
      pageLineFree(g->paras[0]);
      galleyFree(g);
    }
    for (DItemPicture* p : pictures) free(p);
  }
  // Builds a galley of one line. The word count is only a number for the scoring: slot 0 alone
  // gets a word, even when 200 are claimed.
  DItemGalley* galley(KVORect box, float size, int words, const char16_t* firstWord) {
    DItemGalley* g = static_cast<DItemGalley*>(calloc(1, sizeof(DItemGalley)));
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    PageWord* word = static_cast<PageWord*>(calloc(1, sizeof(PageWord)));
    word->chars = const_cast<ichar*>(reinterpret_cast<const ichar*>(firstWord));
    l->wordCount = words;
    l->words[0] = word;
    l->firstSize = size;
    // The corners run lower left, upper left, upper right, lower right.
    l->quad.p[0] = {box.left, box.bottom};
    l->quad.p[1] = {box.left, box.top};
    l->quad.p[2] = {box.right, box.top};
    l->quad.p[3] = {box.right, box.bottom};
    g->head.kind = DITEM_GALLEY;
    g->head.rect = box;
    // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns a pointer.
    EXPECT_TRUE(galleyReserveParas(g, 1));
    g->paraCount = 1;
    g->paras[0] = l;
    galleys.push_back(g);
    // push_back may move the array, so the pointer is taken again after each added galley.
    info.galleys = galleys.data();
    info.galleyCount = static_cast<int32_t>(galleys.size());
    return g;
  }
  DItemPicture* picture(KVORect box) {
    DItemPicture* p = static_cast<DItemPicture*>(calloc(1, sizeof(DItemPicture)));
    p->head.kind = DITEM_PICTURE;
    p->head.page = &page;
    p->head.rect = box;
    p->vis = p;  // stands for its display-list image
    p->nextPicture = page.pictures;
    page.pictures = p;
    pictures.push_back(p);
    return p;
  }
};

// The picture and the caption are both centred on x = 172, and the caption's top at 395 lies 5
// points below the picture's bottom at 400. The body text starts 100 points below.
TEST(Captions, AOneLineGalleyCentredBelowAPictureBecomesItsCaption) {
  CaptionPage c;
  DItemPicture* pic = c.picture({508, 100, 400, 244});
  DItemGalley* caption = c.galley({395, 110, 385, 234}, 8, 6, u"Figure");
  DItemGalley* letter = c.galley({380, 160, 372, 170}, 8, 1, u"A");  // one character: never
  c.galley({300, 72, 100, 540}, 10, 200, u"Body");                    // far below, too long
  picturesFindCaptionCandidates(&c.page);
  ASSERT_NE(pic->captions, nullptr);
  EXPECT_EQ(pic->captions->galley, caption);
  EXPECT_EQ(pic->captions->kind, CAPTION_BELOW);
  EXPECT_GT(pic->captions->score, 0.75f);
  // The whole list is walked because the letter could otherwise hide behind a better candidate at
  // the head.
  for (CaptionLink* l = pic->captions; l; l = l->next) EXPECT_NE(l->galley, letter);
  // Candidates are only links on the picture; the galley's own picture and the caption flag on its
  // line are checked after this step has chosen.
  picturesAssignCaptions(&c.page);
  EXPECT_EQ(pic->captionCount, 1);
  EXPECT_EQ(caption->picture, pic);
  EXPECT_TRUE(caption->paras[0]->flags & LINE_CAPTION);
  EXPECT_FALSE(letter->paras[0]->flags & LINE_CAPTION);
}

// The pictures share x 230 to 244. The caption keeps pointing to the left one, while the right one
// gets a link to the same galley, so a galley can be reached from two pictures.
TEST(Captions, AnOverlappingPictureWithoutCaptionTakesTheOtherOneOver) {
  CaptionPage c;
  DItemPicture* left = c.picture({508, 100, 400, 244});
  DItemPicture* right = c.picture({508, 230, 400, 374});  // overlaps the left one
  DItemGalley* caption = c.galley({395, 110, 385, 234}, 8, 6, u"Figure");
  picturesFindCaptionCandidates(&c.page);
  picturesAssignCaptions(&c.page);
  EXPECT_EQ(caption->picture, left);
  ASSERT_NE(right->captions, nullptr);
  EXPECT_EQ(right->captions->galley, caption);
  // The kind is tested as a bit here, since a link taken over may carry other bits too.
  EXPECT_TRUE(right->captions->kind & CAPTION_TAKEN_OVER);
  EXPECT_EQ(findOverlappingImage(&c.page, right, &right->head.rect), left);
}

TEST(PictureCleanUp, AreaPicturesHideWhatLiesUnderThemAndOffPagePicturesGo) {
  KVOPage page{};
  page.crop = {792, 0, 0, 612};
  // Puts each picture at the head of the list and raises the stored count with it. The width must
  // not be 0, because that is how a covered picture is marked.
  auto add = [&](KVORect r, uint32_t flags) {
    DItemPicture* p = static_cast<DItemPicture*>(calloc(1, sizeof(DItemPicture)));
    p->head.rect = r;
    p->picFlags = flags;
    p->pixelWidth = 10;
    p->nextPicture = page.pictures;
    page.pictures = p;
    page.pictureCount++;
    return p;
  };
  // Covers x 100 to 300 and y 300 to 500. The second picture lies wholly inside; the third runs on
  // to x = 400 and keeps its width.
  add({500, 100, 300, 300}, PICTURE_AREA);
  DItemPicture* under = add({450, 150, 350, 250}, 0);
  DItemPicture* half = add({450, 250, 350, 400}, 0);
  add({100, 700, 50, 800}, 0);  // off the page
  picturesHideCovered(&page);
  EXPECT_EQ(under->pixelWidth, 0u);
  EXPECT_NE(half->pixelWidth, 0u);
  // Hiding only cleared a width; this step unlinks. Of four pictures the covered one and the one
  // off the page go, and the stored count must follow the list.
  picturesDropHidden(&page);
  EXPECT_EQ(pictureCount(&page), 2);
  EXPECT_EQ(page.pictureCount, 2);
  picturesFreeAll(&page);
  EXPECT_EQ(page.pictures, nullptr);
}

}  // namespace

namespace {

TEST_F(PictureFiles, AreaPicturesMissTheOffPageZoneAndShrinkAWholePageToItsContent) {
  // One image at 100,100 to 200,150: the page's content box.
  openContent("q 100 0 0 50 100 100 cm /Im1 Do Q");
  KVORect off{900, 800, 700, 800};  // top, bottom, left, right: beyond the page
  // A zone that misses the page is not an error: the call returns 0 and adds nothing.
  EXPECT_EQ(addRenderZonePicture(page, &off, 0), 0);
  EXPECT_EQ(page->pictures, nullptr);
  doc->flags1 |= 0x4000000 | 0x40000000;
  // Falls back to the crop box when the page box has no width.
  KVORect whole = page->pageBox.right > page->pageBox.left ? page->pageBox : page->crop;
  ASSERT_EQ(addRenderZonePicture(page, &whole, 1), 0);
  DItemPicture* area = page->pictures;
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->picFlags & (AREA_PICTURE | AREA_PICTURE_FORCED), AREA_PICTURE | AREA_PICTURE_FORCED);
  EXPECT_EQ(area->vis, nullptr);
  // The zone handed in was the whole page, but the placement closes in on the image, to within
  // half a point.
  EXPECT_NEAR(area->placement.left, 100, 0.5);
  EXPECT_NEAR(area->placement.right, 200, 0.5);
  EXPECT_NEAR(area->placement.bottom, 100, 0.5);
  EXPECT_NEAR(area->placement.top, 150, 0.5);
  // One pixel for each point of the shrunken box: 200 - 100 = 100 across and 150 - 100 = 50 down.
  EXPECT_EQ(area->pixelWidth, 100u);
  EXPECT_EQ(area->pixelHeight, 50u);
}

// Each row gives the colour, flags and alpha passed in, then the expected code, device and format.
// The same flag can be accepted or refused by colour: 0x10 gives format 32 with colour 2 but code
// 24 with colour 5.
TEST(AreaOutput, FormatAndColourChoices) {
  struct Case {
    int colour;
    uint32_t flags;
    int alpha;
    int code, device, format;
  };
  const Case cases[] = {
      {4, 0x1, 0, 0, 5, 102},     {4, 0x10, 1, 0, 39, 32},  {3, 0x4, 0, 0, 100, 69}, {5, 0x400004, 0, 0, 211, 77},
      {1, 0x20, 0, 0, 99, 47},    {2, 0x10, 0, 0, 101, 32}, {5, 0x10, 0, 24, 0, 0},  {4, 0, 0, 14, 0, 0},
      {9, 0x10, 0, 14, 0, 0},
  };
  for (const Case& c : cases) {
    // All rows share the same checks, so the trace is what names the failing one.
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " flags " << c.flags);
    uint8_t device = 0;
    int format = 0;
    EXPECT_EQ(selectRenderOutput(c.colour, c.flags, c.alpha, &device, &format), c.code);
    // A refused row has no device or format to compare; its zeros are only fillers.
    if (c.code) continue;
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(format, c.format);
  }
}

}  // namespace
