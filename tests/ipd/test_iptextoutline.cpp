// Text to outlines over the pdflatex sample: every visible text object becomes glyph paths
// painted as its render mode says, invisible text stays text, and the document's pages are
// left without text.
#include <string>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iptext.h"
#include "ipd/iptextoutline.h"
#include "ipd/ipvisual.h"
#include "support/testsupport.h"

namespace {

using dmtest::DocTest;

class TextOutlines : public DocTest {};

TEST_F(TextOutlines, RenderModesAndInvisibleText) {
  EXPECT_EQ(ipDocCreateTextOutlines(nullptr), 35);
  kvoClearError();
  IPDoc* d = openPath(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf");
  ASSERT_NE(d, nullptr);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_NE(page, nullptr);
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  ASSERT_NE(first, nullptr);
  // The first text invisible, the second stroked.
  IPVis* texts[2] = {nullptr, nullptr};
  int n = 0;
  for (IPVis* v = first; v && n < 2; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT && ipTextGetCharCount(v) >= 2) texts[n++] = v;
  ASSERT_EQ(n, 2);
  ipTextSetRenderMode(texts[0], 3);
  ipTextSetRenderMode(texts[1], 1);
  IPVis* afterSecond = texts[1]->next;
  const int glyphs = ipTextGetCharCount(texts[1]);
  ASSERT_EQ(ipDocCreateTextOutlines(d), 0) << kvoErrorMessage();
  int textLeft = 0, stroked = 0, filled = 0;
  bool invisibleKept = false;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_TEXT) {
      textLeft++;
      invisibleKept = invisibleKept || v == texts[0];
    } else if (v->type == IP_VIS_PATH) {
      const int kind = ipPathGetPaintKind(v);
      stroked += kind == IP_PATH_STROKE;
      filled += kind == IP_PATH_EOFILL;
      EXPECT_NEAR(v->u.path.miterLimit, 6.0f, 0.0005f);
    }
  }
  EXPECT_EQ(textLeft, 1);
  EXPECT_TRUE(invisibleKept);
  // One stroked path per drawn glyph of the second text (a space draws nothing).
  EXPECT_GT(stroked, 0);
  EXPECT_LE(stroked, glyphs);
  EXPECT_GT(filled, 500);
  (void)afterSecond;
  EXPECT_TRUE(ipPageIsModified(page));
  ipPageRelease(page);
}

}  // namespace
