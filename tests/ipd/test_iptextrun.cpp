// Text runs of the content writer: text objects the reader split at TJ gaps go back as one TJ
// array while font, size, matrix, baseline and paint agree, and stop where one of them changes.
#include <string>

#include "dmtest.h"
#include "global/icharconv.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace {

class TextRun : public dmtest::DocTest {
 protected:
  // One page with the content and a Helvetica with its widths as F1 (F2 the same font again).
  IPPage* page(const std::string& content) {
    std::string widths;
    for (int i = 32; i <= 126; i++) widths += "556 ";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
                             " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>";
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R"
           " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", content));
    b.push_back(font);
    b.push_back(font);
    IPDoc* doc = open(dmtest::makePdf(b));
    return doc ? ipDocGetPage(doc, 0) : nullptr;
  }
  static IPVis* firstText(IPPage* p) {
    int code = 0;
    for (IPVis* v = ipPageGetFirstVisObject(p, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_TEXT) return v;
    return nullptr;
  }
  static int texts(IPVis* from, IPVis* to) {
    int n = 1;
    for (IPVis* v = from; v && v != to; v = v->next) n++;
    return n;
  }
};

TEST_F(TextRun, SplitPiecesGoBackAsOneArrayUntilSomethingChanges) {
  struct Case {
    const char* content;
    int joined;  // text objects in the first run
  } cases[] = {
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -150 (2) -900 (ab)] TJ ET", 3},
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -900 (2)] TJ 1 0 0 rg [(ab)] TJ ET", 2},   // colour
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -900] TJ /F2 10 Tf (2) Tj ET", 1},          // font
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -900] TJ /F1 12 Tf (2) Tj ET", 1},          // size
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -900] TJ 0 -12 Td (2) Tj ET", 1},           // next line
      {"BT /F1 10 Tf 1 0 0 1 20 200 Tm [(X) -900] TJ 5 Ts (2) Tj ET", 1},               // rise
  };
  for (const Case& c : cases) {
    IPPage* p = page(c.content);
    ASSERT_NE(p, nullptr) << c.content;
    IPVis* first = firstText(p);
    ASSERT_NE(first, nullptr) << c.content;
    EXPECT_EQ(texts(first, ipTextCollectRun(first, nullptr)), c.joined) << c.content;
    ipPageRelease(p);
  }
}

TEST_F(TextRun, AWordGapComesBackAsWritten) {
  IPPage* p = page("BT /F1 9.96264 Tf 1 0 0 1 205.772 241.547 Tm [(X)-150(2)]TJ ET");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(firstText(p), nullptr);  // the display list read
  std::string out;
  ASSERT_EQ(ipPageWriteContent(p, &out), 0);
  // One array, the gap as it was (a reader's space test sits at exactly such gaps).
  EXPECT_NE(out.find("[<58> -150 <32>] TJ"), std::string::npos) << out;
  ipPageRelease(p);
}

// Character spacing within the rounding of the spacing already written is not written again:
// the glyphs are then placed against the written value, so a long run read back ends where
// it was (placed against its own value, each glyph moved by the difference).
TEST_F(TextRun, GlyphsStayPutUnderASpacingNotWrittenAgain) {
  const std::string line(40, 'x');
  IPPage* p = page("BT /F1 10 Tf 0.5 Tc 1 0 0 1 20 200 Tm (ab) Tj ET BT /F1 10 Tf 0.5004 Tc 1 0 0 1 20 100 Tm (" +
                   line + ") Tj ET");
  ASSERT_NE(p, nullptr);
  auto lastGlyphX = [](IPPage* pg) {
    float x = -1;
    int code = 0;
    for (IPVis* v = ipPageGetFirstVisObject(pg, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_TEXT && v->u.text.codes && v->u.text.codes->count > 0)
        x = v->u.text.codes->chars[v->u.text.codes->count - 1].startX;
    return x;
  };
  const float before = lastGlyphX(p);
  std::string out;
  ASSERT_EQ(ipPageWriteContent(p, &out), 0);
  ipPageRelease(p);
  IPPage* again = page(out);
  ASSERT_NE(again, nullptr) << out;
  EXPECT_NEAR(lastGlyphX(again), before, 0.002f) << out;
  ipPageRelease(again);
}

}  // namespace
