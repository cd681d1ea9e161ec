// Document colour catalogue: swatches from text and specially painted paths, black and red
// always present, one-pass build over the first 100 pages, lazy per-page building, look-ups by
// colour and number, editor colours, sorted distinct colours, and a saved catalogue form.
#include <string>
#include <vector>

#include "docfixture.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "ipd/ipsettings.h"

using doctest::DocTest;
using doctest::PdfBuilder;
using doctest::textPagesPdf;

namespace {

// Value-initialising the colour first means no field is left indeterminate, whatever the setter
// writes.
IPColour rgb(float r, float g, float b) {
  IPColour c{};
  ipColourSetRGB(&c, r, g, b);
  return c;
}

class ColourCatalogueTest : public DocTest {
 protected:
  // The setting takes no document, so it outlives a test. Resetting it here keeps the test that
  // turns lazy building on from changing the tests that run after it.
  void SetUp() override {
    DocTest::SetUp();
    ipSetLazySwatches(0);  // the application's setting; tests of lazy building set it back
  }
};

}  // namespace

TEST_F(ColourCatalogueTest, TextColoursOncePathFillsOnlyWhenSpecial) {
  IPDoc* doc = open(textPagesPdf({"0 0 1 rg BT /F1 12 Tf 10 10 Td (a) Tj ET 0 0 1 rg 0 0 5 5 re f",
                                  "1 0 1 rg 0 0 5 5 re f",
                                  "0 0 1 rg BT /F1 12 Tf 10 10 Td (b) Tj ET 0.5 g 0 0 5 5 re f"},
                                 200));
  ASSERT_NE(doc, nullptr);
  // The grey square becomes a clip-and-fill path, whose fill is catalogued (a path colour).
  IPPage* third = ipDocGetPage(doc, 2);
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(ipPageParse(third), 0);
  IPVis* square = ipPageGetLastVisObject(third);
  ASSERT_TRUE(square && ipVisGetType(square) == IP_VIS_PATH);
  // The paint is changed directly in the parsed display list, so this has to come before the first
  // catalogue request. The page is held until the end of the test because the rebuild there counts
  // the grey again.
  square->paint = IP_PATH_CLIP_FILL;
  int32_t n = 0;
  IPColourEntry* e = ipDocGetColourCatalogue(doc, &n);
  ASSERT_NE(e, nullptr);
  // blue (text, page 1 and 3), black, red, then the clip-filled grey of page 3; magenta's plain
  // fill is not catalogued.
  ASSERT_EQ(n, 4);
  // Without a saved catalogue numbering starts at 0, so number and index agree here: blue 0, black
  // 1, red 2, grey 3.
  EXPECT_EQ(e[0].swatch, 0);
  IPColour blue = rgb(0, 0, 1), magenta = rgb(1, 0, 1), red = rgb(1, 0, 0), grey{};
  ipColourSetGray(&grey, 0.5f);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &blue, 0), 0);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &red, 0), 2);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &grey, 0), 3);
  EXPECT_EQ(e[3].text, 0);
  EXPECT_EQ(e[0].text, 1);
  // The exact look-up tells a missing colour apart with -2, while the look-up on the next line
  // always has to yield a number that can be used.
  EXPECT_EQ(ipDocFindColourSwatch(doc, &magenta, 0), -2);
  EXPECT_EQ(ipDocGetColourSwatch(doc, &magenta), 1);  // falls back to the first black swatch
  // The end is one past the highest number: 0 to 3 are taken, so 4 comes next.
  EXPECT_EQ(ipDocGetSwatchEnd(doc), 4);

  IPColour out{};
  ASSERT_TRUE(ipDocGetSwatchColour(&out, doc, 2));
  EXPECT_EQ(ipColourCompare(&out, &red), 0);
  // Number 9 lies beyond the end, 4, and is refused. Number -1 is accepted and stands for the
  // unused colour, which the look-up below turns back into -1 rather than the -2 of a missing
  // colour.
  EXPECT_FALSE(ipDocGetSwatchColour(&out, doc, 9));
  ASSERT_TRUE(ipDocGetSwatchColour(&out, doc, -1));
  EXPECT_EQ(out.inUse, IP_COLOUR_NOT_USED);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &out, 1), -1);

  // Sorted distinct colours: RGB (kind 3) before gray (kind 1).
  int32_t m = 0;
  // The array belongs to the caller, who releases it with free.
  IPColour* all = ipDocLoadColourSpaceArray(doc, &m);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(m, 4);
  EXPECT_EQ(all[0].kind, IP_COLOUR_RGB);
  EXPECT_EQ(all[3].kind, IP_COLOUR_GRAY);
  free(all);

  // An editor colour is numbered after the last entry, once.
  EXPECT_EQ(ipDocAddColourToCatalogue(doc, &magenta, 0), 0);
  // The repeated add reports success but makes no second entry, so the count goes from 4 to 5 and
  // magenta has number 4.
  EXPECT_EQ(ipDocAddColourToCatalogue(doc, &magenta, 0), 0);
  ipDocGetColourCatalogue(doc, &n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &magenta, 0), 4);
  // An unused colour is also accepted with 0, yet leaves the count at 5.
  out.inUse = IP_COLOUR_NOT_USED;
  EXPECT_EQ(ipDocAddColourToCatalogue(doc, &out, 0), 0);
  ipDocGetColourCatalogue(doc, &n);
  EXPECT_EQ(n, 5);

  ipDocFreeColourCatalogue(doc);
  EXPECT_FALSE(ipDocHasColourCatalogue(doc));
  // The rebuild reads the pages again, so magenta, which came only from the editor, is lost and
  // the count is back to 4. The grey survives because the changed path is still in the held page.
  EXPECT_NE(ipDocRebuildColourCatalogue(doc, &n), nullptr);
  EXPECT_EQ(n, 4);
  ipPageRelease(third);
}

TEST_F(ColourCatalogueTest, BlankPagesStillGiveBlackAndRedAndOnlyHundredPagesAreRead) {
  std::vector<std::string> pages(150, "");
  // Index 120 is the 121st page, past the 100 that are read, so its green text must stay unknown
  // although it would otherwise be catalogued.
  pages[120] = "0 1 0 rg BT /F1 12 Tf 10 10 Td (late) Tj ET";
  IPDoc* doc = open(textPagesPdf(pages, 100));
  ASSERT_NE(doc, nullptr);
  int32_t n = 0;
  ASSERT_NE(ipDocGetColourCatalogue(doc, &n), nullptr);
  EXPECT_EQ(n, 2);
  IPColour black{}, green = rgb(0, 1, 0);
  ipColourSetBlack(&black);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &black, 0), 0);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &green, 0), -2);
}

TEST_F(ColourCatalogueTest, CancelLeavesNoCatalogueAndLazyBuildingAddsPagesOnce) {
  IPDoc* doc = open(textPagesPdf({"0 0 1 rg BT /F1 12 Tf 10 10 Td (a) Tj ET", "0 1 0 rg BT /F1 12 Tf 10 10 Td (b) Tj ET"}, 100));
  ASSERT_NE(doc, nullptr);
  ProgBar* bar = kvoProgressCreate(100);
  // The bar is cancelled before the build starts, so the build meets the cancellation and must
  // leave nothing half made behind.
  kvoProgressCancel(bar);
  ProgBar* old = ipGetProgress();
  ipSetProgress(bar);
  int32_t n = 0;
  EXPECT_EQ(ipDocGetColourCatalogue(doc, &n), nullptr);
  EXPECT_FALSE(ipDocHasColourCatalogue(doc));
  // The previous bar is put back before this one is freed, otherwise the current progress would
  // point at freed memory.
  ipSetProgress(old);
  kvoProgressFree(bar);

  ipSetLazySwatches(1);
  EXPECT_EQ(ipDocGetColourCatalogue(doc, &n), nullptr);  // lazy: nothing built in one pass
  IPPage* p1 = ipDocGetPage(doc, 1);
  ASSERT_NE(p1, nullptr);
  ASSERT_EQ(ipDocAddPageColours(doc, p1), 0);
  // Adding the same page again must change nothing: the count stays at 3, green from this page
  // plus black and red. Blue is on page 0, which was never added, so looking it up gives -2 and
  // does not trigger a build.
  ASSERT_EQ(ipDocAddPageColours(doc, p1), 0);
  IPColour green = rgb(0, 1, 0), blue = rgb(0, 0, 1);
  EXPECT_EQ(doc->colourCount, 3);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &green, 0), 0);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &blue, 0), -2);
  ipPageRelease(p1);
}

TEST_F(ColourCatalogueTest, SavedCatalogueFormSeedsNumbersFromItsOffsetAndIsNotWrittenAgain) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /KSA_AP 5 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  // The page itself is empty, so yellow can only come from the saved form.
  b.add(PdfBuilder::stream("", ""));
  b.add(PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /KSA_OFFSET 7 "
                           "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                           "1 1 0 rg BT /F1 5 Tf (s) Tj ET"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr);
  // Loading comes before the first catalogue request, so the entries are numbered from the form's
  // offset of 7: yellow 7, black 8, red 9, and the end is 10.
  ASSERT_EQ(ipDocLoadSavedCatalogue(doc), 0) << kvoErrorMessage();
  int32_t n = 0;
  IPColourEntry* e = ipDocGetColourCatalogue(doc, &n);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(n, 3);  // yellow, black, red
  IPColour yellow = rgb(1, 1, 0);
  EXPECT_EQ(ipDocFindColourSwatch(doc, &yellow, 0), 7);
  EXPECT_EQ(ipDocGetSwatchEnd(doc), 10);
  // Loading takes the entry out of the document's catalog dictionary, so a later save does not
  // find it there.
  EXPECT_EQ(ipdm::probeQuiet(ipDocGetCatalog(doc), "KSA_AP"), nullptr);
}

TEST_F(ColourCatalogueTest, ASavedCatalogueThatIsNotAFormIsRefused) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /KSA_AP 4 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  // The entry leads to a real stream, but its subtype is Image. The load must fail with a type
  // error and leave the document without a catalogue.
  b.add(PdfBuilder::stream("/Subtype /Image", ""));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ipDocLoadSavedCatalogue(doc), KVO_ERR_TYPE_CHECK);
  EXPECT_FALSE(ipDocHasColourCatalogue(doc));
}
