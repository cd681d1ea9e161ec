// Image properties of small image XObjects: an RGB image's channels, bits, size and memory in
// kilobytes, the 1,024 / 1,025-byte boundary of the memory text, an indexed image's sub-space
// and lookup-table lines, and an OPI dictionary of many entries that stops at 100 texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "corvan3/corvanImageProps.h"
#include "ipd/dmtest.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace {

using doctest::PdfBuilder;

class ImageProps : public dmtest::DocTest {
 protected:
  // The texts of the first image of a one-page file whose image XObject has this dictionary and
  // this many sample bytes.
  std::vector<std::string> props(const std::string& dict, size_t bytes, const std::string& name) {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>");
    b.add(PdfBuilder::stream("", "q 144 0 0 72 0 0 cm /Im1 Do Q"));
    b.add(PdfBuilder::stream("/Type /XObject /Subtype /Image " + dict, std::string(bytes, '\x40')));
    IPDoc* d = open(b.build(1), name);
    std::vector<std::string> out;
    if (!d) return out;
    IPPage* page = ipDocGetPage(d, 0);
    if (!page) return out;
    EXPECT_EQ(ipPageParse(page), 0);
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_IMAGE) continue;
      int32_t count = 0;
      char** list = corvanImageProperties(page, v, &count);
      EXPECT_NE(list, nullptr);
      for (int32_t i = 0; list && i < count; i++) {
        out.push_back(list[i]);
        free(list[i]);
      }
      free(list);
      break;
    }
    ipPageRelease(page);
    return out;
  }
  static bool has(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
      if (s == text) return true;
    return false;
  }
};

TEST_F(ImageProps, RgbGreyAndIndexed) {
  auto rgb = props("/Width 100 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8", 15000, "rgb.pdf");
  ASSERT_EQ(rgb.size(), 19u);  // no filter: no encoding lines
  EXPECT_EQ(rgb[0], "Colour space");
  EXPECT_EQ(rgb[1], "DeviceRGB");
  EXPECT_EQ(rgb[3], "3 channels");
  EXPECT_EQ(rgb[5], "8 bits/channels");
  EXPECT_EQ(rgb[7], "100x50 px");
  EXPECT_EQ(rgb[9], "2.00(X), 1.00(Y)");
  EXPECT_EQ(rgb[11], "50(X), 50(Y)");
  EXPECT_EQ(rgb[13], "14.65 KBytes");
  EXPECT_EQ(rgb.back(), "No OPI information found");

  auto grey = props("/Width 32 /Height 32 /ColorSpace /DeviceGray /BitsPerComponent 8", 1024, "g1.pdf");
  ASSERT_GE(grey.size(), 14u);
  EXPECT_EQ(grey[13], "1024 Bytes");
  grey = props("/Width 1025 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", 1025, "g2.pdf");
  ASSERT_GE(grey.size(), 14u);
  EXPECT_EQ(grey[13], "1.00 KBytes");

  auto indexed = props("/Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8", 16,
                       "i.pdf");
  EXPECT_TRUE(has(indexed, "Sub-space format:DeviceRGB, 3 channels"));
  EXPECT_TRUE(has(indexed, "Clut:2 entries"));
}

TEST_F(ImageProps, LargeOpiStopsAt100) {
  std::string opi = "/OPI << /1.3 << /Type /OPI /Version 1.3 /F (picture.tif) ";
  for (int i = 0; i < 120; i++) opi += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
  opi += "/Nested << /A 1 /B (two) >> >> >>";
  auto list = props("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 " + opi, 4, "opi.pdf");
  EXPECT_EQ(list.size(), 100u);
  EXPECT_FALSE(has(list, "No OPI information found"));
  EXPECT_TRUE(has(list, "F"));
  EXPECT_TRUE(has(list, "picture.tif"));
}

}  // namespace
