// CID font data written back: the W array made from widths by CID (ranges for runs of five or
// more equal widths, lists otherwise, with the split rules at the end of the widths), and the
// (CID, glyph, Unicode) triples of edited fonts with their ToUnicode kept in step.
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfont.h"
#include "ipd/ipUniGidMap.h"

namespace {

using dmtest::DocTest;

// The W array as text: "[1 5 500] [6 [600]]" style groups.
std::string wText(IPDict* d) {
  IPObj* w = ipDictGet(d, "W", IP_ARRAY);
  if (!w) return "none";
  std::string out;
  IPArray* a = w->u.array;
  for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
    IPObj* v = ipArrayGet(a, i);
    if (v->type == IP_INT) {
      out += std::to_string(v->u.i) + " ";
    } else if (v->type == IP_ARRAY) {
      out += "[";
      for (int32_t k = 0; k < ipArrayGetCount(v->u.array); k++)
        out += (k ? " " : "") + std::to_string(ipArrayGet(v->u.array, k)->u.i);
      out += "] ";
    }
  }
  return out;
}

class CIDFonts : public DocTest {};

TEST_F(CIDFonts, WidthsBecomeRangesAndLists) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  struct Case {
    std::vector<int32_t> widths;
    const char* w;
  } cases[] = {
      {{0, 500, 500, 500, 500, 500, 600, 0}, "1 5 500 6 [600] "},
      {{1, 2, 3, 7, 7, 7, 7, 7, 7, 0}, "0 [1 2 3] 3 8 7 "},
      {{1, 7, 7, 7, 7, 8, 0}, "0 [1 7 7 7 7 8] "},  // four equal widths stay in the list
      {{1, 7, 7, 7, 7}, "0 [1] 1 4 7 "},             // four at the very end split off
      {{0, 500, 500, 500, 0}, "1 [500 500 500] "},
      {{0, 0, 0, 300}, "3 3 300 "},
      {{0, 0, 0}, "none"},
  };
  for (const Case& c : cases) {
    IPDict* d = ipDictCreate(doc);
    ASSERT_EQ(ipCIDFontWriteWidths(doc, d, c.widths.data(), static_cast<int32_t>(c.widths.size()), 1000), 0);
    EXPECT_EQ(wText(d), c.w);
    kvoClearError();
  }
}

TEST_F(CIDFonts, GlyphTriplesAndToUnicode) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  IPFont font{};
  font.toUnicode = ipCMapCreate(doc);
  ASSERT_NE(font.toUnicode, nullptr);
  CMapEntry e{};
  e.kind = IP_CMAP_SINGLE;
  e.low = e.high = 0xE004;
  e.u.value = 0x41;
  ipCMapAddEntry(font.toUnicode, &e);
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE003, 57, 0x4E00), 0);      // the first entry's position
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE003, 57, 0x4E00), 0xE003);  // already there
  int32_t n = 0;
  ipUniGidMapEntries(&font, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE004, 58, 0x4E01), 1);
  uint32_t v = 0;
  ASSERT_TRUE(ipCMapLookup(font.toUnicode, 0xE004, &v));
  EXPECT_EQ(v, 0x4E01u);  // remapped
  EXPECT_TRUE(font.toUnicode->modified);
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE005, 57, 0x4E02), 2);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E02), 0xE005);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E00), 0xE003);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E09), -1);
  ipCMapRelease(font.toUnicode);
  free(font.uniGidBuffer.data);
}

}  // namespace
