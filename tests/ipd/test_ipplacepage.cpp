// Placing pages: the placement matrix of every kind (fit with alignment, fill, stretch, the
// no-enlarge rule, a zero-height target), a page imported as a form onto pages of another file
// (names, the bracketing streams, a Contents array joined, an empty Contents stream, the
// header mark) checked with qpdf and pdftotext, content placed into a target rectangle
// landing where it should, clipped to it where it reaches past it or is trimmed to its box
// (checked on pdftoppm's pixels), a rotated page placed onto a rotated page, and a watermark
// copied onto every page through one form, or written into unread pages.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipvisual.h"
#include "global/file.h"
#include "ipd/ipplacepage.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"

using dmtest::DocTest;

namespace {

const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page whose text "Stamp Words" is drawn near its top-left corner by two content streams.
std::string stampSource() {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "", {doctest::PdfBuilder::stream("", "BT /F1 24 Tf 72 700 Td"), doctest::PdfBuilder::stream("", "(Stamp Words) Tj ET"),
              kFont});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] /Resources << /Font << /F1 6 0 R >> >> >>";
  return dmtest::makePdf(b);
}

// Page 0 with its own text under the same font name F1, page 1 with an empty Contents stream.
std::string stampTarget() {
  std::vector<std::string> b = dmtest::pagesDoc(
      2, "", {doctest::PdfBuilder::stream("", "BT /F1 12 Tf 72 400 Td (Target Body) Tj ET"), doctest::PdfBuilder::stream("", ""),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>";
  return dmtest::makePdf(b);
}

std::string pageText(const std::string& path, int page, const std::vector<std::string>& crop = {}) {
  std::vector<std::string> argv = {"timeout", "20", "pdftotext", "-f", std::to_string(page), "-l", std::to_string(page)};
  argv.insert(argv.end(), crop.begin(), crop.end());
  argv.push_back(path);
  argv.push_back("-");
  return tarvotest::runProgram(argv).out;
}

// Page `page` (1-based) of the file as pdftoppm draws it in gray at 18 dpi (a quarter point per
// pixel), rows from the top; empty on failure.
struct Gray {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // The pixel at a point of a page of the given height (points, y upwards).
  int at(float x, float y, float pageHeight) const {
    int col = static_cast<int>(x / 4), row = static_cast<int>((pageHeight - y) / 4);
    if (col < 0 || row < 0 || col >= w || row >= h) return -1;
    return px[static_cast<size_t>(row) * w + col];
  }
};
Gray render(const std::string& pdf, int page, const std::string& prefix) {
  Gray g;
  std::string p = std::to_string(page);
  if (tarvotest::runProgram({"timeout", "30", "pdftoppm", "-gray", "-r", "18", "-f", p, "-l", p, "-singlefile", pdf, prefix})
          .status != 0)
    return g;
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> g.w >> g.h >> max;
  in.get();
  g.px.resize(static_cast<size_t>(g.w) * g.h);
  in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
  if (magic != "P5" || !in.good()) g.px.clear();
  return g;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

class PlacePage : public DocTest {};

TEST_F(PlacePage, MatrixOfEachKind) {
  struct Case {
    const char* what;
    uint8_t kind;
    KVORect target, source;  // top, left, bottom, right
    int alignH, alignV, noEnlarge;
    IPMatrix want;
    uint8_t kindAfter;
  };
  const Case cases[] = {
      {"fit, wide source, top", IP_PLACE_FIT, {100, 0, 0, 100}, {100, 0, 0, 200}, 0, 'T', 0, {0.5f, 0, 0, 0.5f, 0, 50}, 2},
      {"fit, wide source, bottom", IP_PLACE_FIT, {100, 0, 0, 100}, {100, 0, 0, 200}, 0, 'B', 0, {0.5f, 0, 0, 0.5f, 0, 0}, 2},
      {"fit, tall source, right", IP_PLACE_FIT, {100, 0, 0, 100}, {200, 0, 0, 100}, 'R', 0, 0, {0.5f, 0, 0, 0.5f, 50, 0}, 2},
      {"fill crops the long side", IP_PLACE_FILL, {100, 0, 0, 100}, {100, 0, 0, 200}, 0, 0, 0, {1, 0, 0, 1, -50, 0}, 1},
      {"stretch", IP_PLACE_STRETCH, {110, 10, 10, 210}, {100, 0, 0, 100}, 0, 0, 0, {2, 0, 0, 1, 10, 10}, 3},
      {"as is matches top-left corners", IP_PLACE_AS_IS, {700, 50, 600, 150}, {792, 0, 0, 612}, 0, 0, 0, {1, 0, 0, 1, 50, -92}, 0},
      {"no-enlarge centres unscaled", IP_PLACE_FIT, {300, 0, 0, 300}, {100, 0, 0, 100}, 0, 0, 1, {1, 0, 0, 1, 100, 100}, 44},
      {"zero-height target takes the source's proportions", IP_PLACE_STRETCH, {0, 0, 0, 100}, {50, 0, 0, 200}, 0, 0, 0,
       {0.5f, 0, 0, 0.5f, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    PlacePageInfo info{};
    info.alignH = c.alignH;
    info.alignV = c.alignV;
    info.noEnlarge = c.noEnlarge;
    info.kind = c.kind;
    IPMatrix m;
    KVORect t = c.target;
    ASSERT_EQ(ipPlacePageMatrix(&m, nullptr, &t, &c.source, c.kind, &info), 0);
    const float got[] = {m.a, m.d, m.e, m.f}, want[] = {c.want.a, c.want.d, c.want.e, c.want.f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], want[i], 1e-4) << c.what << " element " << i;
    EXPECT_EQ(info.kind, c.kindAfter) << c.what;
  }
  // A box that fits keeps its size, centred; a larger one shrinks to fit, centred.
  KVORect fitted, small{100, 0, 0, 400}, wide{100, 0, 0, 800}, page{792, 0, 0, 612};
  ipPlaceFitRect(&fitted, &small, &page);
  EXPECT_NEAR(fitted.left, 106, 1e-3);
  EXPECT_NEAR(fitted.top - fitted.bottom, 100, 1e-3);
  ipPlaceFitRect(&fitted, &wide, &page);
  EXPECT_NEAR(fitted.right - fitted.left, 612, 1e-3);
  EXPECT_NEAR(fitted.top - fitted.bottom, 76.5, 1e-3);
  EXPECT_NEAR(fitted.bottom, (792 - 76.5) / 2.0, 1e-3);
}

TEST_F(PlacePage, ImportAsFormOntoPagesOfAnotherFile) {
  std::string src = dir.file("stamp.pdf");
  tarvotest::writeFile(src, stampSource());
  IPDoc* doc = open(stampTarget());
  ASSERT_TRUE(doc);
  // The second form on page 0 goes 100 points lower (pdftotext drops text drawn twice in one place).
  KVORect lower{692, 0, -100, 612};
  int round = 0;
  for (int target : {0, 0, 1}) {
    PlacePageInfo info{};
    if (round++ == 1) info.targetRect = &lower;
    info.targetDoc = doc;
    info.targetIndex = target;
    info.sourcePath = src.c_str();
    info.header = target == 1;
    ASSERT_EQ(ipPageImportAsForm(&info), 0) << kvoErrorMessage();
  }
  // Page 0: two forms named in turn, its old content kept between the bracketing streams.
  IPDict* p0 = ipDocGetPageDict(doc, 0);
  IPDict* xobjects = ipdm::probeQuietDict(ipdm::probeQuietDict(p0, "Resources"), "XObject");
  ASSERT_TRUE(xobjects);
  EXPECT_TRUE(ipdm::probeRaw(xobjects, "KestuForm1"));
  EXPECT_TRUE(ipdm::probeRaw(xobjects, "KestuForm2"));
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(p0, "Contents")), 5);
  // Page 1's empty stream is dropped: [A, B]; its form carries the header mark.
  IPDict* p1 = ipDocGetPageDict(doc, 1);
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(p1, "Contents")), 2);
  IPObj* form = ipdm::probe(ipdm::probeQuietDict(ipdm::probeQuietDict(p1, "Resources"), "XObject"), "KestuForm1");
  ASSERT_TRUE(form && form->type == IP_STREAM);
  EXPECT_TRUE(ipdm::nameIs(ipStreamGetDict(form->u.stream), "KestuHeader", "HeaderMain"));

  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "qpdf/pdftotext missing";
  EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
  std::string first = pageText(out, 1);
  EXPECT_EQ(occurrences(first, "Stamp Words"), 2) << first;
  EXPECT_EQ(occurrences(first, "Target Body"), 1) << first;
  EXPECT_EQ(occurrences(pageText(out, 2), "Stamp Words"), 1);
}

TEST_F(PlacePage, ContentPlacedIntoARectangle) {
  std::string src = dir.file("stamp.pdf");
  tarvotest::writeFile(src, stampSource());
  IPDoc* doc = open(stampTarget());
  ASSERT_TRUE(doc);
  KVORect rect{396, 306, 0, 612};  // the lower-right quarter
  PlacePageInfo info{};
  info.targetDoc = doc;
  info.targetIndex = 1;
  info.sourcePath = src.c_str();
  info.targetRect = &rect;
  info.kind = IP_PLACE_FIT;
  info.mode = 1;
  ASSERT_EQ(ipDocPlacePageFromFile(&info, 0), 0) << kvoErrorMessage();
  EXPECT_LE(rect.right, 612.5f);
  EXPECT_GE(rect.left, 305.5f);
  EXPECT_LE(rect.top, 396.5f);
  std::string out = dir.file("placed.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "qpdf/pdftotext missing";
  EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
  // pdftotext crops from the top-left corner: the lower-right quarter holds the words.
  EXPECT_NE(pageText(out, 2, {"-x", "306", "-y", "396", "-W", "306", "-H", "396"}).find("Stamp Words"), std::string::npos);
  EXPECT_EQ(pageText(out, 2, {"-x", "0", "-y", "0", "-W", "612", "-H", "396"}).find("Stamp Words"), std::string::npos);
}

TEST_F(PlacePage, MissingSourceFails) {
  IPDoc* doc = open(stampTarget());
  PlacePageInfo info{};
  info.targetDoc = doc;
  std::string missing = dir.file("none.pdf");
  info.sourcePath = missing.c_str();
  EXPECT_EQ(ipPageImportAsForm(&info), KVO_ERR_OPEN);
  EXPECT_NE(std::string(kvoErrorMessage()).find("Cannot open"), std::string::npos);
}

// A 200 x 200 source page: a black square reaching 100 points past its CropBox on every side,
// with a small white hole at its centre, is placed by fit into the middle of a 400 x 400
// page: what lies past the placed rectangle is clipped away. Trimmed to a small square in the
// corner, the square alone fills the rectangle.
TEST_F(PlacePage, PlacedContentIsClippedToItsRectangle) {
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftoppm")) GTEST_SKIP() << "qpdf/pdftoppm missing";
  struct Case {
    const char* what;
    const char* content;
    int trim;
    std::vector<std::pair<float, float>> black, white;  // target points
  };
  const Case cases[] = {
      {"past the CropBox", "0 g -100 -100 400 400 re f 1 g 95 95 10 10 re f", 0,
       {{110, 110}, {290, 290}, {150, 250}},
       {{50, 50}, {350, 350}, {50, 200}, {200, 350}, {200, 200}}},
      {"trimmed to the content", "0 g 20 20 40 40 re f", 1, {{105, 105}, {295, 295}, {200, 200}}, {{50, 50}, {350, 350}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tag = std::to_string(round++);
    std::string src = dir.file("square" + tag + ".pdf");
    std::vector<std::string> b = dmtest::pagesDoc(1, "", {doctest::PdfBuilder::stream("", c.content)});
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";
    tarvotest::writeFile(src, dmtest::makePdf(b));
    IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {}, "0 0 400 400")), "target" + tag + ".pdf");
    ASSERT_TRUE(doc);
    KVORect rect{300, 100, 100, 300};
    PlacePageInfo info{};
    info.targetDoc = doc;
    info.sourcePath = src.c_str();
    info.targetRect = &rect;
    info.kind = c.trim ? IP_PLACE_STRETCH : IP_PLACE_FIT;
    info.trimToContent = c.trim;
    info.mode = 1;
    ASSERT_EQ(ipDocPlacePageFromFile(&info, 0), 0) << kvoErrorMessage();
    std::string out = dir.file("clipped" + tag + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
    Gray g = render(out, 1, dir.file("clipped" + tag));
    ASSERT_FALSE(g.px.empty());
    for (auto [x, y] : c.black) EXPECT_LT(g.at(x, y, 400), 64) << "black at " << x << " " << y;
    for (auto [x, y] : c.white) EXPECT_GT(g.at(x, y, 400), 192) << "white at " << x << " " << y;
  }
}

// A watermark (copy mode, turned a quarter) placed on every page of a document: pages of one
// CropBox share one marked form, a page of another size gets its own; every page shows the
// words, keeps its own text and draws the watermark the same way; the placed fonts join the
// document's font list.
TEST_F(PlacePage, WatermarkOnEveryPageSharesOneForm) {
  std::string src = dir.file("stamp.pdf");
  tarvotest::writeFile(src, stampSource());
  std::vector<std::string> b = dmtest::pagesDoc(
      4, "", {doctest::PdfBuilder::stream("", "BT /F1 12 Tf 72 400 Td (Target Body) Tj ET"),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  for (int i = 0; i < 4; i++)
    b[2 + i] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + (i == 3 ? "400 400" : "612 792") +
               "] /Contents 7 0 R /Resources << /Font << /F1 8 0 R >> >> >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_TRUE(doc);
  PlacePageInfo info{};
  info.targetDoc = doc;
  info.sourcePath = src.c_str();
  info.kind = IP_PLACE_FIT;
  info.copyMode = 1;
  info.rotation = 90;
  info.mergeFonts = 1;
  info.opacity = 0.5f;
  std::vector<IPStream*> forms;
  for (int page = 0; page < 4; page++) {
    info.targetIndex = page;
    ASSERT_EQ(ipDocPlacePageFromFile(&info, 0), 0) << "page " << page << ": " << kvoErrorMessage();
    ASSERT_TRUE(info.cachedForm);
    forms.push_back(info.cachedForm);
  }
  EXPECT_EQ(forms[0], forms[1]);
  EXPECT_EQ(forms[0], forms[2]);
  EXPECT_NE(forms[0], forms[3]);
  EXPECT_TRUE(ipdm::nameIs(ipStreamGetDict(forms[0]), "KestuWatermark", "KestuWatermark"));
  int32_t n = 0;
  FontListEntry* fonts = ipDocGetFontList(doc, &n);
  bool helvetica = false;
  for (int32_t i = 0; i < n; i++) helvetica = helvetica || std::string(fonts[i].name).find("Helvetica") != std::string::npos;
  EXPECT_TRUE(helvetica) << n << " fonts";

  std::string out = dir.file("watermarked.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftoppm")) GTEST_SKIP() << "qpdf/pdftoppm missing";
  EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
  std::string json = tarvotest::runProgram({"timeout", "20", "qpdf", "--json", out}).out;
  EXPECT_EQ(occurrences(json, "\"/KestuWatermark\": \"/KestuWatermark\""), 2) << "one form per CropBox";
  for (int page = 1; page <= 4; page++) {
    std::string text = pageText(out, page);
    EXPECT_EQ(occurrences(text, "Stamp Words"), 1) << "page " << page << ": " << text;
    EXPECT_EQ(occurrences(text, "Target Body"), 1) << "page " << page;
  }
  Gray first = render(out, 1, dir.file("p1")), second = render(out, 3, dir.file("p3"));
  ASSERT_FALSE(first.px.empty());
  EXPECT_EQ(first.px, second.px) << "the same watermark on pages of one size";
}

// A watermark written into pages whose content is never read: one marked form for the run,
// landing where the placement through the objects puts it (compared on pdftoppm's pixels, in
// front and behind, on a page of another size too); removing watermarks leaves an unmarked
// unread page unread and takes a written one away.
TEST_F(PlacePage, WatermarkWrittenIntoUnreadPages) {
  std::string src = dir.file("stamp.pdf");
  tarvotest::writeFile(src, stampSource());
  std::vector<std::string> b = dmtest::pagesDoc(
      3, "", {doctest::PdfBuilder::stream("", "0.5 g 0 0 400 400 re f BT /F1 12 Tf 72 300 Td (Target Body) Tj ET"),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  for (int i = 0; i < 3; i++)
    b[2 + i] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + (i == 2 ? "400 400" : "612 792") +
               "] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  const std::string pdf = dmtest::makePdf(b);
  for (int back : {0, 1}) {
    SCOPED_TRACE(back ? "behind" : "in front");
    IPDoc* listed = open(pdf);
    IPDoc* written = open(pdf);
    ASSERT_TRUE(listed && written);
    PlacePageInfo viaObjects{}, viaContent{};
    for (PlacePageInfo* info : {&viaObjects, &viaContent}) {
      info->targetDoc = info == &viaObjects ? listed : written;
      info->sourcePath = src.c_str();
      info->kind = IP_PLACE_FIT;
      info->copyMode = 1;
      info->mode = 1;
      info->opacity = 0.5f;
      info->atBack = back;
    }
    for (int page : {0, 2}) {
      viaObjects.targetIndex = viaContent.targetIndex = page;
      ASSERT_EQ(ipDocPlacePageFromFile(&viaObjects, 0), 0) << kvoErrorMessage();
      ASSERT_EQ(ipPageImportAsForm(&viaContent), 0) << kvoErrorMessage();
    }
    ASSERT_TRUE(viaContent.importedForm);
    EXPECT_TRUE(ipdm::nameIs(ipStreamGetDict(viaContent.importedForm), "KestuWatermark", "KestuWatermark"));
    for (int page : {0, 1, 2}) {
      IPPage* p = ipDocGetPage(written, page);
      ASSERT_TRUE(p);
      KVORect box{};
      if (page == 1) ASSERT_EQ(ipPageRemoveWatermark(p, &box), 0);
      EXPECT_FALSE(ipPageIsParsed(p)) << "page " << page << " was read";
      IPObj* form = ipdm::probe(ipdm::probeQuietDict(ipPageGetResources(p), "XObject"), "KestuForm1");
      EXPECT_EQ(form && form->type == IP_STREAM ? form->u.stream : nullptr, page == 1 ? nullptr : viaContent.importedForm)
          << "page " << page;
      ipPageRelease(p);
    }
    std::string a = dir.file("objects.pdf"), c = dir.file("content.pdf");
    ASSERT_EQ(ipDocSave(a.c_str(), listed, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    ASSERT_EQ(ipDocSave(c.c_str(), written, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftoppm")) GTEST_SKIP() << "qpdf/pdftoppm missing";
    EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", c}).status, 0);
    for (int page : {1, 3}) {
      Gray want = render(a, page, dir.file("a")), got = render(c, page, dir.file("c"));
      ASSERT_FALSE(want.px.empty());
      ASSERT_EQ(want.px.size(), got.px.size());
      int differing = 0;
      for (size_t i = 0; i < want.px.size(); i++) differing += std::abs(want.px[i] - got.px[i]) > 24;
      EXPECT_LE(differing, static_cast<int>(want.px.size() / 100)) << "page " << page;
    }
    EXPECT_EQ(occurrences(pageText(c, 1), "Stamp Words"), 1);
    // The watermark written into page 1 goes again, read from its content.
    IPPage* first = ipDocGetPage(written, 0);
    KVORect box{};
    ASSERT_EQ(ipPageRemoveWatermark(first, &box), 0) << kvoErrorMessage();
    EXPECT_GT(box.right - box.left, 1.0f);
    ipPageRelease(first);
    ASSERT_EQ(ipDocSave(c.c_str(), written, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    EXPECT_EQ(occurrences(pageText(c, 1), "Stamp Words"), 0);
    EXPECT_EQ(occurrences(pageText(c, 1), "Target Body"), 1);
  }
}

// A page placed onto a blank page of the same size and rotation looks as the page itself does:
// the rotations are taken out and put back (an L-shape shows any turn or mirror).
TEST_F(PlacePage, RotatedSourceOntoRotatedTargetLooksTheSame) {
  if (!tarvotest::haveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  for (int rotate : {0, 90, 270}) {
    SCOPED_TRACE(rotate);
    std::string tag = std::to_string(rotate);
    std::string rot = " /Rotate " + tag;
    std::vector<std::string> b =
        dmtest::pagesDoc(1, "", {doctest::PdfBuilder::stream("", "0 g 100 100 60 400 re f 100 100 300 60 re f")});
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R" + rot + " >>";
    std::string src = dir.file("L" + tag + ".pdf");
    tarvotest::writeFile(src, dmtest::makePdf(b));
    std::vector<std::string> t = dmtest::pagesDoc(1);
    t[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + rot + " >>";
    IPDoc* doc = open(dmtest::makePdf(t), "blank" + tag + ".pdf");
    ASSERT_TRUE(doc);
    PlacePageInfo info{};
    info.targetDoc = doc;
    info.sourcePath = src.c_str();
    info.kind = IP_PLACE_FIT;
    ASSERT_EQ(ipDocPlacePageFromFile(&info, 0), 0) << kvoErrorMessage();
    std::string out = dir.file("placedL" + tag + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    Gray want = render(src, 1, dir.file("wantL" + tag)), got = render(out, 1, dir.file("gotL" + tag));
    ASSERT_FALSE(want.px.empty());
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    int differ = 0;
    for (size_t i = 0; i < want.px.size(); i++) differ += std::abs(want.px[i] - got.px[i]) > 64;
    EXPECT_LE(differ, 4) << "pixels that differ";
  }
}

// A picture made a watermark: converted into a temporary one-page PDF (a text file under a
// picture's name is refused and leaves no file), placed on a page twice with the previous one
// removed in between: the saved page holds one watermark form, the other page none; removing
// it gives its box and leaves the page without one, and removing again finds nothing.
TEST_F(PlacePage, PictureWatermarkReplacedAndRemoved) {
  if (!tarvotest::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert missing";
  std::string png = dir.file("mark.png");
  ASSERT_EQ(tarvotest::runProgram({"convert", "-size", "200x100", "xc:red", png}).status, 0);
  char pdf[KVO_PATH_SIZE];
  ASSERT_EQ(ipConvertImageToPDF(png.c_str(), pdf, sizeof pdf), 0) << kvoErrorMessage();
  std::string made = pdf;
  ASSERT_GT(made.size(), 4u);
  EXPECT_EQ(made.substr(made.size() - 4), ".pdf");
  IPDoc* mark = openPath(made);
  ASSERT_TRUE(mark) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(mark), 1);

  std::string text = dir.file("text.png");
  tarvotest::writeFile(text, "not a picture\n");
  char none[KVO_PATH_SIZE] = "x";
  EXPECT_NE(ipConvertImageToPDF(text.c_str(), none, sizeof none), 0);
  EXPECT_EQ(none[0], 0);
  kvoClearError();

  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(2, "", {doctest::PdfBuilder::stream("", "0 0 m 10 10 l S"), kFont})));
  ASSERT_TRUE(doc);
  PlacePageInfo info{};
  info.targetDoc = doc;
  info.sourcePath = pdf;
  info.kind = IP_PLACE_FIT;
  info.copyMode = 1;
  info.mode = 1;
  info.opacity = 0.5f;
  for (int round = 0; round < 2; round++) {
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_TRUE(page);
    KVORect box;
    ASSERT_EQ(ipPageRemoveWatermark(page, &box), 0);
    EXPECT_EQ(box.right - box.left > 0, round == 1) << "round " << round;
    ipPageRelease(page);
    ASSERT_EQ(ipDocPlacePageFromFile(&info, 0), 0) << kvoErrorMessage();
  }
  IPPage* first = ipDocGetPage(doc, 0);
  IPPage* second = ipDocGetPage(doc, 1);
  EXPECT_EQ(ipPageHasWatermark(first), 1);
  EXPECT_EQ(ipPageHasWatermark(second), 0);
  ipPageRelease(first);
  ipPageRelease(second);
  std::string out = dir.file("marked.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  unlink(pdf);

  IPDoc* saved = openPath(out);
  ASSERT_TRUE(saved);
  IPPage* page = ipDocGetPage(saved, 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(ipPageParse(page), 0);
  int marks = 0;
  for (IPVis* v = page->first; v; v = v->next)
    if (IPFormRecord* rec = v->type == IP_VIS_GROUP ? ipFormGetRecord(v) : nullptr)
      marks += ipdm::nameIs(ipStreamGetDict(rec->stream), "KestuWatermark", "KestuWatermark") ? 1 : 0;
  EXPECT_EQ(marks, 1) << "the second placement replaced the first";
  KVORect box;
  ASSERT_EQ(ipPageRemoveWatermark(page, &box), 0);
  EXPECT_GT(box.right - box.left, 100);
  EXPECT_EQ(ipPageHasWatermark(page), 0);
  ASSERT_EQ(ipPageRemoveWatermark(page, &box), 0);
  EXPECT_EQ(box.right - box.left, 0);
  ipPageRelease(page);
}
