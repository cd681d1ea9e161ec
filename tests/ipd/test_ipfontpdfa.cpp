// PDF/A repair of embedded fonts: a symbolic TrueType font whose widths disagree with its
// program gets the program written again with matching widths and loses its Encoding; a
// nonsymbolic one without Differences is left as it is.
#include <string>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontpdfa.h"
#include "ipd/iprawfont.h"
#include "ipd/ipvisual.h"

namespace {

class FontPDFA : public dmtest::DocTest {
 protected:
  // One page showing "AB" in a TrueType font over DejaVu Sans with every width 600 and the flags.
  IPDoc* load(int flags) {
    const std::string program = tarvotest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (program.empty()) return nullptr;
    std::string widths;
    for (int i = 32; i <= 126; i++) widths += "600 ";
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", "BT /F1 12 Tf 10 10 Td (AB) Tj ET"));
    b.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths [" + widths +
                "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>");
    b.push_back("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags " + std::to_string(flags) +
                " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80"
                " /FontFile2 7 0 R >>");
    b.push_back(doctest::PdfBuilder::stream("/Length1 " + std::to_string(program.size()), program));
    return open(dmtest::makePdf(b));
  }
  IPVis* firstText(IPPage* page) {
    int code = 0;
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_TEXT) return v;
    return nullptr;
  }
};

TEST_F(FontPDFA, SymbolicTrueTypeWithWrongWidthsIsWrittenAgain) {
  for (int flags : {4, 32}) {
    IPDoc* doc = load(flags);
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    IPVis* text = firstText(page);
    ASSERT_NE(text, nullptr);
    IPFont* font = text->u.text.font;
    RawFontStruct* raw = ipFontGetRawFont(font);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(makeEmbeddedFontPDFACompatible(page, text, raw), 0) << kvoErrorMessage();
    IPDict* fd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
    IPObj* program = ipdm::probeRaw(fd, "FontFile2");
    ASSERT_NE(program, nullptr);
    IPArray* widths = ipdm::probeQuietArray(font->fontDict, "Widths");
    ASSERT_NE(widths, nullptr);
    IPObj* a = ipArrayGet(widths, 'A' - 32);  // DejaVu Sans: A advances 684 units
    ASSERT_NE(a, nullptr);
    const double width = a->type == IP_INT ? a->u.i : a->type == IP_REAL ? a->u.r : -1;
    if (flags == 4) {
      EXPECT_NE(program->u.ref, ipRefPack(7, 0)) << "program written again";
      EXPECT_NEAR(width, 684, 1);
      EXPECT_EQ(ipdm::probeRaw(font->fontDict, "Encoding"), nullptr);
    } else {
      EXPECT_EQ(program->u.ref, ipRefPack(7, 0));
      EXPECT_EQ(width, 600);
      EXPECT_NE(ipdm::probeRaw(font->fontDict, "Encoding"), nullptr);
    }
    ipPageRelease(page);
  }
}

}  // namespace
