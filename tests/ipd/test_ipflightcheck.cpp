// Flight check: image records on real samples agree with pdfimages (colour class and ppi),
// quick mode and unedited documents give none, records lead back to their objects, portfolio
// members are checked (non-PDF members are not), and the automatic-fitting change rule.
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

using FlightCheck = dmtest::DocTest;

namespace {

std::string sample(const char* name) { return tarvotest::corpusDir() + "/samples/" + name; }

}  // namespace

TEST_F(FlightCheck, ImageRecordsOfSamples) {
  // Expected counts of kinds 0 and 1, as pdfimages -list reports colour and ppi.
  struct Case {
    const char* file;
    int notCmyk, lowRes;
  } cases[] = {
      {"003-pdflatex-image_pdflatex-image.pdf", 1, 1},             // rgb, 72 ppi
      {"007-imagemagick-images_imagemagick-images.pdf", 0, 0},     // ICC gray, exactly 300 ppi
      {"019-grayscale-image_grayscale-image.pdf", 0, 1},           // indexed over gray, 96 ppi
      {"023-cmyk-image_cmyk-image.pdf", 0, 1},                     // indexed over CMYK, 116 ppi
      {"008-reportlab-inline-image_inline-image.pdf", 1, 1},       // inline rgb, 12 ppi
      {"001-trivial_minimal-document.pdf", 0, 0},                  // no images
  };
  for (const Case& c : cases) {
    IPDoc* d = openPath(sample(c.file));
    ASSERT_TRUE(d) << c.file;
    IPFlightCheck* fc = ipFlightCheckCreate();
    ASSERT_TRUE(fc);
    EXPECT_EQ(ipFlightCheckDoc(fc, d, 1), 0) << c.file;
    EXPECT_EQ(ipFlightCheckGetKindCount(fc, IP_FC_NOT_CMYK), c.notCmyk) << c.file;
    EXPECT_EQ(ipFlightCheckGetKindCount(fc, IP_FC_LOW_RESOLUTION), c.lowRes) << c.file;
    EXPECT_EQ(fc->count, c.notCmyk + c.lowRes);
    EXPECT_EQ(ipFlightCheckGetItem(fc, fc->count), nullptr);
    if (fc->count) {
      // The record leads back to its image.
      IPFlightCheckItem* item = ipFlightCheckGetItem(fc, 0);
      IPPage* page = ipDocGetPage(d, item->page);
      IPVis* found = ipFlightCheckFindObject(page, item);
      ASSERT_TRUE(found) << c.file;
      EXPECT_EQ(found->type, item->type);
      EXPECT_EQ(std::string(item->label), std::to_string(item->page) + "-" + std::to_string(item->serial));
      ipPageRelease(page);
    }
    ipFlightCheckFree(fc);
    // Quick mode looks at text boxes only; an unedited document without loading gives none.
    EXPECT_EQ(ipFlightCheckRun(d, 1, nullptr), nullptr) << c.file;
    EXPECT_EQ(ipFlightCheckRun(d, 0, nullptr), nullptr) << c.file;
  }
  EXPECT_EQ(ipFlightCheckGetKindCount(nullptr, 0), -1);
}

TEST_F(FlightCheck, PortfolioMembersAndHooks) {
  ipSetResourceFolder(tarvotest::resourcesDir().c_str());
  std::string text = dir.file("a.txt");
  tarvotest::writeFile(text, "hello");
  std::string pdf = sample("003-pdflatex-image_pdflatex-image.pdf");
  std::vector<const char*> paths = {text.c_str(), pdf.c_str()};
  std::string base = dir.file("base.pdf");
  ASSERT_EQ(ipDocSaveBlank(base.c_str(), 200, 200), 0);
  // Made, saved and opened again, as the portfolio command does.
  auto made = [&](int32_t count, const char* name) -> IPDoc* {
    IPDoc* d = ipDocCreateCollection(paths.data(), count, base.c_str(), nullptr);
    if (!d) return nullptr;
    std::string out = dir.file(name);
    int rc = ipDocSave(out.c_str(), d, 0, 0, 1, 0, 1);
    ipDocFree(d);
    return rc ? nullptr : openPath(out);
  };
  IPDoc* folio = made(2, "folio.pdf");
  ASSERT_TRUE(folio) << kvoErrorMessage();
  ASSERT_TRUE(ipDocIsCollection(folio));
  struct Calls {
    int before = 0, after = 0, released = 0;
  } calls;
  IPFlightCheckHooks hooks = {&calls, [](void* u, int32_t) { static_cast<Calls*>(u)->before++; },
                              [](void* u, int32_t) { static_cast<Calls*>(u)->after++; },
                              [](void* u, int32_t) { static_cast<Calls*>(u)->released++; }};
  IPFlightCheck* fc = ipFlightCheckCreate();
  fc->hooks = &hooks;
  ASSERT_EQ(ipFlightCheckDoc(fc, folio, 1), 0) << kvoErrorMessage();
  // Only the PDF member is checked: its one image gives two records.
  EXPECT_EQ(fc->count, 2);
  EXPECT_NE(ipFlightCheckGetItem(fc, 0)->doc, folio);
  EXPECT_EQ(calls.before, 1);
  EXPECT_EQ(calls.after, 1);
  EXPECT_EQ(calls.released, 1);
  ipFlightCheckFree(fc);

  // A portfolio of non-PDF files only gives nothing.
  IPDoc* textOnly = made(1, "text.pdf");
  ASSERT_TRUE(textOnly);
  EXPECT_EQ(ipFlightCheckRun(textOnly, 1, nullptr), nullptr);
}

TEST_F(FlightCheck, AutofitChangeAndTexts) {
  EXPECT_EQ(ipFlightCheckSizeChange(1, 1, 0.85f), 15);
  EXPECT_EQ(ipFlightCheckSizeChange(1, 1, 0.80f), 20);
  EXPECT_EQ(ipFlightCheckSizeChange(1, 1, 0.95f), 0);
  EXPECT_EQ(ipFlightCheckSizeChange(0, 1, 0.80f), 0);
  EXPECT_EQ(ipFlightCheckSizeChange(1, 1, 1.25f), 25);
  EXPECT_EQ(ipFlightCheckSizeChange(1, 0, 1.25f), 0);
  IPFlightCheckItem item = {};
  item.kind = IP_FC_AUTOFIT;
  item.value = 15;
  EXPECT_STREQ(ipFlightCheckItemText(&item), "Auto-fit size change (15%)");
  item.kind = IP_FC_NOT_CMYK;
  EXPECT_STREQ(ipFlightCheckItemText(&item), "Colour space not CMYK");
  item.kind = 9;
  EXPECT_STREQ(ipFlightCheckItemText(&item), "");
  // A document without pages yields nothing.
  IPDoc* empty = fresh();
  ASSERT_TRUE(empty);
  EXPECT_EQ(ipFlightCheckRun(empty, 1, nullptr), nullptr);
}
