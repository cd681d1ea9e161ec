// Images handed to other programs: the selected image of a real page written to a PNG of its
// own sample size, the record that watches it, the image found again by its serial number, a
// list without images refused, and the files gone with the document; a redaction box burnt
// into the image under it.
#include "runway2/kvoPicEdit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ippage.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/runway.h"
#include "support/blankpdf.h"
#include "support/testsupport.h"

namespace {

// A one-page PDF drawing a 6 x 4 grey image and a filled square.
std::string imagePage() {
  std::string content = "q 120 0 0 80 72 600 cm /Im1 Do Q 0 0 1 rg 300 300 50 50 re f";
  std::string image(24, '\x40');
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 6 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 24 >>\nstream\n" +
          image + "\nendstream",
  };
  return tarvotest::pdfOfObjects(objs);
}

// Width and height of a PNG file from its header; 0 x 0 when it is none.
void pngSize(const std::string& path, uint32_t* w, uint32_t* h) {
  *w = *h = 0;
  unsigned char b[24] = {};
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return;
  size_t n = fread(b, 1, sizeof b, f);
  fclose(f);
  if (n < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return;
  *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
}

TEST(KvoPicEdit, SelectedImageWrittenWatchedAndFoundAgain) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  Runway* runway = runwayCreate(nullptr);
  std::string path = dir.file("page.pdf");
  tarvotest::writeFile(path, imagePage());
  KVODoc* doc = kvoDocOpen(runway, path.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page->ippage), 0);
  int code = 0;
  IPVis* image = nullptr;
  IPVis* square = nullptr;
  for (IPVis* v = ipPageGetFirstVisObject(page->ippage, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_IMAGE) image = v;
    else if (!square && v->type != IP_VIS_IMAGE) square = v;
  }
  ASSERT_NE(image, nullptr);
  ASSERT_NE(square, nullptr);

  // Only images are written; a list of none is refused and leaves nothing listed.
  int32_t written = -1, count = -1;
  EXPECT_EQ(kvoPicExportForEditing(page, &square, 1, &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(kvoDocGetEditedImages(doc, &count), nullptr);
  EXPECT_EQ(kvoPicExportForEditing(page, nullptr, 0, &written), KVO_ERR_MISSING_ARGS);
  kvoClearError();

  IPVis* both[] = {square, image};
  ASSERT_EQ(kvoPicExportForEditing(page, both, 2, &written), 0) << kvoErrorMessage();
  EXPECT_EQ(written, 1);
  KVOEditedImage* records = kvoDocGetEditedImages(doc, &count);
  ASSERT_EQ(count, 1);
  const std::string file = records[0].path;
  EXPECT_EQ(file.substr(file.size() - 4), ".png");
  uint32_t w = 0, h = 0;
  pngSize(file, &w, &h);
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(records[0].page, 0);
  EXPECT_EQ(records[0].processed, 0);
  EXPECT_EQ(records[0].modified, kvoPicEditedFileTime(file.c_str()));
  EXPECT_EQ(kvoPageFindImageBySerial(page->ippage, records[0].serial), image);
  EXPECT_EQ(kvoPageFindImageBySerial(page->ippage, square->serial), nullptr) << "not an image";
  EXPECT_EQ(kvoPicEditedFileTime(dir.file("none.png").c_str()), -1);

  // A second export adds its own file.
  ASSERT_EQ(kvoPicExportForEditing(page, &image, 1, &written), 0);
  records = kvoDocGetEditedImages(doc, &count);
  ASSERT_EQ(count, 2);
  EXPECT_NE(file, records[1].path);
  const std::string second = records[1].path;

  kvoPageFree(page);
  kvoDocFree(doc);
  struct stat st;
  EXPECT_NE(stat(file.c_str(), &st), 0) << "the files go with the document";
  EXPECT_NE(stat(second.c_str(), &st), 0);
  runwayFree(runway);
  ipdTerminate();
}

}  // namespace

namespace {

// A one-page PDF (80 x 80): an 8 x 8 white RGB image over the page and a redaction box (a
// Redact section) over its left half.
std::string redactedPage() {
  std::string content = "q 80 0 0 80 0 0 cm /Im1 Do Q /Redact BMC 0 g 0 0 40 80 re f EMC";
  std::string image(8 * 8 * 3, '\xff');
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 192 >>\nstream\n" +
          image + "\nendstream",
  };
  return tarvotest::pdfOfObjects(objs);
}

// The first byte (blue) of pixel x, y (from the top) of a 24-bit BMP; -1 when unreadable.
int bmpBlue(const std::string& path, int x, int y) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::vector<unsigned char> b(4096);
  size_t n = fread(b.data(), 1, b.size(), f);
  fclose(f);
  if (n < 54 || b[0] != 'B' || b[1] != 'M') return -1;
  auto u32 = [&b](size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24); };
  const int offset = u32(10), width = u32(18), height = u32(22), bits = b[28] | (b[29] << 8);
  const int stride = (width * bits / 8 + 3) / 4 * 4;
  const size_t at = offset + static_cast<size_t>(height - 1 - y) * stride + x * bits / 8;
  return at < n ? b[at] : -1;
}

TEST(KvoPicEdit, RedactionBoxesBurntIntoTheImageUnderThem) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  Runway* runway = runwayCreate(nullptr);
  std::string path = dir.file("redact.pdf");
  tarvotest::writeFile(path, redactedPage());
  KVODoc* doc = kvoDocOpen(runway, path.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page->ippage), 0);
  ASSERT_GT(ipPageGetRedactMarks(page->ippage), 0);
  int32_t replaced = -1;
  ASSERT_EQ(kvoPageBurnInImageRedactions(runway, page, nullptr, &replaced), 0) << kvoErrorMessage();
  EXPECT_EQ(replaced, 1);
  int32_t paths = -1;
  free(ipPageGetRedactPathArray(page->ippage, &paths));
  EXPECT_EQ(paths, 0) << "the redaction box leaves the page";
  int code = 0;
  IPVis* image = nullptr;
  int objects = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page->ippage, &code); v; v = ipVisNextInOrder(v), objects++)
    if (v->type == IP_VIS_IMAGE) image = v;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(objects, 1);
  // The picture now holds the black box on its left half only.
  std::string bmp = dir.file("after.bmp");
  ASSERT_EQ(kvoImageExtract(page, image, nullptr, bmp.c_str(), KVO_PIC_BMP, nullptr, nullptr, 0, 0), 0)
      << kvoErrorMessage();
  EXPECT_LT(bmpBlue(bmp, 1, 4), 60);
  EXPECT_GT(bmpBlue(bmp, 6, 4), 200);
  // Nothing left to burn: a second run changes nothing.
  EXPECT_EQ(kvoPageBurnInImageRedactions(runway, page, nullptr, &replaced), 0);
  EXPECT_EQ(replaced, 0);
  kvoPageFree(page);
  kvoDocFree(doc);
  runwayFree(runway);
  ipdTerminate();
}

}  // namespace
