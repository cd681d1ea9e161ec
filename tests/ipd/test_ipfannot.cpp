// Free texts: the colour in the default style (replaced after "color:#", appended without it,
// a new style naming Courier without text), the default appearance's size (0 gives 8), and the
// plain appearance of the contents written with BBox [0 0 w h] and no Matrix.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dmtest.h"
#include "global/ichar.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"

namespace {

// Updates and reads back three free-text annotations of a one-page document built in memory, one
// for each state of the /DS and /DA entries. A single AnnotItem is reused: its dict moves on to
// the next annotation while kind, rectangle and opacity stay as first set. Results are mostly read
// from the annotation's own dictionary, so each check follows the call that wrote the entry.
class FreeText : public dmtest::DocTest {};

TEST_F(FreeText, StyleAndAppearance) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Subtype /FreeText /Rect [100 100 200 150] /DS (font: Helvetica 12.0pt; color:#FF0000; x) /DA (/Helv 0 Tf 0 g) >>",
          "<< /Subtype /FreeText /Rect [100 100 200 150] /DS (font: Helvetica 12.0pt) >>",
          "<< /Subtype /FreeText /Rect [100 100 200 150] /Q 1 >>",
      })));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  AnnotItem item{};
  item.kind = ANNOT_FREETEXT;
  item.dict = dict(doc, 4);
  // The upper y (150) comes first and the right x (200) last, unlike the order in /Rect. The width
  // is 200 - 100 = 100, which the BBox check at the end expects.
  item.rect = KVORect{150, 100, 100, 200};
  item.opacity = 1;
  IPColour c{};
  // Green 0.5 scales to 127.5 and must round up to 128, hence "80" in the expected colour;
  // truncating would give "7F".
  ipColourSetRGB(&c, 0, 0.5f, 1);
  ASSERT_EQ(ipFreeTextAnnotUpdateStrokeColour(page, &item, &c), 0);
  EXPECT_EQ(text(ipdm::probeQuiet(item.dict, "DS")), "font: Helvetica 12.0pt; color:#0080FF; x");
  char* font = nullptr;
  int size = 0;
  IPColour da{};
  ASSERT_EQ(ipFreeTextGetDA(page, &item, &font, &size, &da), 0);
  EXPECT_STREQ(font, "Helv");
  EXPECT_EQ(size, 8);
  // The font name is handed over to the caller, who releases it with free.
  free(font);

  item.dict = dict(doc, 5);
  ASSERT_EQ(ipFreeTextAnnotUpdateStrokeColour(page, &item, &c), 0);
  EXPECT_EQ(text(ipdm::probeQuiet(item.dict, "DS")), "font: Helvetica 12.0pt;color:#0080FF");
  EXPECT_EQ(ipFreeTextGetDA(page, &item, &font, &size, &da), 15);
  kvoClearError();

  item.dict = dict(doc, 6);
  ASSERT_EQ(ipFreeTextWriteDS(page, &item, nullptr), 0);
  // rfind with position 0 is a prefix test: it gives 0 only if the text starts with the Courier
  // font.
  EXPECT_EQ(text(ipdm::probeQuiet(item.dict, "DS")).rfind("font: Courier", 0), 0u);
  item.contents = istrdup(u"one\rtwo");
  ASSERT_EQ(ipFreeTextWritePlain(page, &item), 0);
  IPDict* ap = ipdm::probeQuietDict(item.dict, "AP");
  ASSERT_NE(ap, nullptr);
  IPObj* n = ipdm::probeQuiet(ap, "N");
  ASSERT_TRUE(n && n->type == IP_STREAM);
  IPArray* bbox = ipdm::probeQuietArray(n->u.stream->dict, "BBox");
  ASSERT_NE(bbox, nullptr);
  float w = 0;
  ipdm::number(ipArrayGet(bbox, 2), &w);
  EXPECT_FLOAT_EQ(w, 100);
  EXPECT_EQ(ipdm::probeRaw(n->u.stream->dict, "Matrix"), nullptr);
  EXPECT_NE(item.normal.list, nullptr);
  free(item.contents);
  // The appearance's arena is left in the item by the write, and the caller frees it.
  kvoChainFree(item.normal.arena);
  ipPageRelease(page);
}

}  // namespace
