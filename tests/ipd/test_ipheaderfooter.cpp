// Headers and footers: the text cut into plain pieces and macros, the rectangles of the
// positions, the page-number, Bates and date texts (a user's format never reaches printf),
// and headers and footers applied to a file: each page's own numbers (pdftotext), one header
// form per page, one embedded font for all of them (pdffonts), qpdf clean, stamp files written
// again only when something changed, a portfolio's members, and a run that fails before anything changes when one of
// its files does not open.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"

using dmtest::DocTest;

namespace {

std::string utf8(const char16_t* t) {
  char* u = t ? istrtoUTF8Alloc(t) : nullptr;
  std::string out = u ? u : "<null>";
  free(u);
  return out;
}

std::vector<std::string> split(const char* text) {
  char16_t* t = utf8toistrAlloc(text);
  int32_t n = 0;
  char16_t** pieces = ipHeaderSplitTextIntoMacros(t, &n);
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; i++) {
    out.push_back(utf8(pieces[i]));
    free(pieces[i]);
  }
  free(pieces);
  free(t);
  return out;
}

// A page of text per page so that pdftotext has something besides the stamps.
std::string bodyDoc(int pages) {
  std::vector<std::string> b = dmtest::pagesDoc(pages, "", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  int font = 3 + pages;
  for (int i = 0; i < pages; i++) {
    b.push_back(doctest::PdfBuilder::stream("", "BT /F1 12 Tf 72 400 Td (Body " + std::to_string(i + 1) + ") Tj ET"));
    b[static_cast<size_t>(2 + i)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                    std::to_string(font + 1 + i) + " 0 R /Resources << /Font << /F1 " +
                                    std::to_string(font) + " 0 R >> >> >>";
  }
  return dmtest::makePdf(b);
}

HFDefinition footer(const char* text, const char* format) {
  HFDefinition d{};
  d.text = utf8toistrAlloc(text);
  d.position = IP_HF_FOOTER_CENTRE;
  d.marginTop = d.marginBottom = d.marginLeft = d.marginRight = 36;
  d.fontSize = 10;
  snprintf(d.fontName, sizeof d.fontName, "%s", "LiberationSans");  // installed with the build packages
  d.lastPage = -1;
  std::u16string f;
  for (const char* c = format; *c; c++) f += static_cast<char16_t>(*c);
  for (size_t i = 0; i < f.size() && i < 100; i++) d.numberFormat[i] = f[i];
  return d;
}

std::string run(const std::vector<std::string>& argv) { return tarvotest::runProgram(argv).out; }

}  // namespace

class HeaderFooter : public DocTest {};

TEST_F(HeaderFooter, TextPiecesAndPositions) {
  EXPECT_EQ(split("Page [PAGENUM] of many"), std::vector<std::string>({"Page ", "[PAGENUM]", " of many"}));
  EXPECT_EQ(split("word [PAGENUM]"), std::vector<std::string>({"word ", "[PAGENUM]"}));
  EXPECT_EQ(split("[A[BATES]"), std::vector<std::string>({"[A", "[BATES]"}));
  EXPECT_EQ(split("x [DATE"), std::vector<std::string>({"x ", "[DATE"}));
  EXPECT_EQ(split("[BATES]"), std::vector<std::string>({"[BATES]"}));
  int32_t n = 5;
  EXPECT_EQ(ipHeaderSplitTextIntoMacros(u"", &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(kvoErrorMessage(), "ipHeaderSplitTextIntoMacros");

  HFDefinition d{};
  d.marginTop = d.marginBottom = d.marginLeft = d.marginRight = 36;
  KVORect page{792, 0, 0, 612}, r;
  struct Case {
    uint8_t position;
    KVORect want;
    char align;
  };
  const Case cases[] = {{IP_HF_FOOTER_CENTRE, {236, 106, 36, 506}, 'C'},
                        {IP_HF_HEADER_LEFT, {756, 36, 556, 436}, 'L'},
                        {IP_HF_HEADER_RIGHT, {756, 176, 556, 576}, 'R'},
                        {IP_HF_FOOTER_RIGHT, {236, 176, 36, 576}, 'R'}};
  for (const Case& c : cases) {
    d.position = c.position;
    ipHFRectOf(&d, &page, &r);
    EXPECT_EQ(r.left, c.want.left) << int(c.position);
    EXPECT_EQ(r.right, c.want.right) << int(c.position);
    EXPECT_EQ(r.top, c.want.top) << int(c.position);
    EXPECT_EQ(r.bottom, c.want.bottom) << int(c.position);
    EXPECT_EQ(ipHFAlignOf(c.position), c.align);
  }
}

TEST_F(HeaderFooter, MacroTexts) {
  struct Case {
    const char16_t* format;
    std::string want;
  };
  // The user's format: "%d" twice at most and "%%"; anything else stays as written. Every text
  // made from settings goes to their output buffer.
  const Case cases[] = {{u"%d of %d", "3 of 250"}, {u"%s %n %x %d%%", "%s %n %x 3%"}, {u"%d %d %d", "3 250 %d"},
                        {u"%", "%"}};
  KVOBuffer* output = kvoBufferCreateX();
  std::string all;
  for (const Case& c : cases) {
    KVOFieldMacroSettings s{};
    s.pageFormat = c.format;
    s.pageNumbers[0] = 3;
    s.pageNumbers[1] = 250;
    s.output = output;
    char16_t* t = kvoFieldMacroPageNumber(7, 0, 0, &s);
    EXPECT_EQ(utf8(t), c.want);
    EXPECT_EQ(s.used, 1);
    all += c.want;
    free(t);
  }
  char16_t* roman = kvoFieldMacroPageNumber(4, 1, 2, nullptr);
  EXPECT_EQ(utf8(roman), "vi");
  free(roman);
  KVOFieldMacroSettings b{};
  b.number = 42;
  b.digits = 6;
  b.prefix = u"ABC";
  b.suffix = u"";
  b.output = output;
  char16_t* bates = kvoFieldMacroGenBatesNumber(&b);
  EXPECT_EQ(utf8(bates), "ABC000042");
  all += "ABC000042";
  free(bates);
  EXPECT_EQ(kvoFieldMacroGenBatesNumber(nullptr), nullptr);  // no settings: nothing made
  KVOFieldMacroSettings d{};
  d.dateFormat = "%Y";
  char16_t* date = kvoFieldMacroDate(&d);
  EXPECT_EQ(utf8(date).size(), 4u);
  free(date);
  std::u16string collected(reinterpret_cast<const char16_t*>(kvoBufferGetData(output)),
                           kvoBufferGetLength(output) / sizeof(char16_t));
  EXPECT_EQ(std::string(collected.begin(), collected.end()), all);
  kvoBufferFree(output);
}

TEST_F(HeaderFooter, AppliedToAFile) {
  const char* folders[] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0) << "Liberation fonts missing";
  std::string path = dir.file("body.pdf");
  tarvotest::writeFile(path, bodyDoc(5));
  std::vector<HFDefinition> defs = {footer("Page [PAGENUM]", "%d of %d"), footer("Draft", "")};
  defs[1].position = IP_HF_HEADER_LEFT;
  defs[0].startNumber = 1;
  const char* paths[] = {path.c_str()};
  ASSERT_EQ(ipHFApply(nullptr, defs.data(), 2, paths, 1, nullptr, 0), 0) << kvoErrorMessage();
  for (HFDefinition& d : defs) ipHFDefinitionFree(&d);

  IPDoc* doc = openPath(path);
  ASSERT_TRUE(doc);
  ASSERT_EQ(ipDocGetPageCount(doc), 5);  // the template page is gone
  for (int32_t i = 0; i < 5; i++) {
    IPDict* xobjects = ipdm::probeQuietDict(ipdm::probeQuietDict(ipDocGetPageDict(doc, i), "Resources"), "XObject");
    EXPECT_TRUE(ipdm::probeRaw(xobjects, ("KestuFormH-" + std::to_string(i)).c_str())) << i;
  }
  if (!tarvotest::haveProgram("pdftotext") || !tarvotest::haveProgram("pdffonts") || !tarvotest::haveProgram("qpdf"))
    GTEST_SKIP() << "poppler tools or qpdf missing";
  EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", path}).status, 0);
  for (int i = 1; i <= 5; i++) {
    std::string text = run({"timeout", "20", "pdftotext", "-f", std::to_string(i), "-l", std::to_string(i), path, "-"});
    EXPECT_NE(text.find("Page " + std::to_string(i) + " of 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Draft"), std::string::npos) << text;
    EXPECT_NE(text.find("Body " + std::to_string(i)), std::string::npos) << text;
  }
  // The body's Helvetica and one header font, embedded.
  std::string fonts = run({"timeout", "20", "pdffonts", path});
  int embedded = 0, lines = 0;
  for (size_t at = fonts.find('\n', fonts.find("----")); at != std::string::npos && at + 1 < fonts.size();
       at = fonts.find('\n', at + 1)) {
    std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    lines++;
    if (line.find(" yes ") != std::string::npos && line.find("Helvetica") == std::string::npos) embedded++;
  }
  EXPECT_EQ(lines, 2) << fonts;
  EXPECT_EQ(embedded, 1) << fonts;
}

// A stamp file is written again only when the text changes, the page size differs or a batch
// starts: a plain header on four pages, the second of another size, needs three; with a Bates
// footer (the second definition) every page needs its own, numbered from the start.
TEST_F(HeaderFooter, StampFilesAreWrittenOnlyWhenSomethingChanged) {
  const char* folders[] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0) << "Liberation fonts missing";
  std::string body = bodyDoc(4);
  std::string sized = "/MediaBox [0 0 612 792] /Contents 9";
  ASSERT_NE(body.find(sized), std::string::npos);
  body.replace(body.find(sized), sized.size(), "/MediaBox [0 0 400 400] /Contents 9");  // page 2
  struct Case {
    bool bates;
    int32_t files;
  };
  int round = 0;
  for (Case c : {Case{false, 3}, Case{true, 4}}) {
    SCOPED_TRACE(c.bates ? "Bates footer" : "plain header");
    std::string path = dir.file("body" + std::to_string(round) + ".pdf");
    std::string out = dir.file("out" + std::to_string(round++) + ".pdf");
    tarvotest::writeFile(path, body);
    std::vector<HFDefinition> defs = {footer("Draft", "")};
    defs[0].position = IP_HF_HEADER_LEFT;
    if (c.bates) {
      defs.push_back(footer("[BATES]", ""));
      defs[1].batesDigits = 6;
      defs[1].batesStart = 42;
      defs[1].batesPrefix[0] = u'A';
    }
    IPDoc* doc = ipDocOpen(path.c_str());
    ASSERT_TRUE(doc);
    char** files = nullptr;
    int32_t fileCount = 0;
    int rc = ipHFApplyToDoc(nullptr, &doc, path.c_str(), defs.data(), static_cast<int32_t>(defs.size()), &files,
                            &fileCount, 0);
    EXPECT_EQ(rc, 0) << kvoErrorMessage();
    EXPECT_EQ(fileCount, c.files);
    EXPECT_EQ(ipHFSave(doc, path.c_str(), out.c_str(), 1, 0), 0) << kvoErrorMessage();
    ipHFFreeNames(files, fileCount);
    for (HFDefinition& d : defs) ipHFDefinitionFree(&d);
    if (!tarvotest::haveProgram("pdftotext") || !tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "tools missing";
    EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
    for (int i = 1; i <= 4; i++) {
      std::string text = run({"timeout", "20", "pdftotext", "-f", std::to_string(i), "-l", std::to_string(i), out, "-"});
      EXPECT_NE(text.find("Draft"), std::string::npos) << i << ": " << text;
      if (c.bates) EXPECT_NE(text.find("A0000" + std::to_string(41 + i)), std::string::npos) << i << ": " << text;
    }
  }
}

// A portfolio: its PDF member is stamped and embedded again, the text member stays as it was,
// the cover keeps a page count of 1, the file is written into the output folder and no
// temporary file stays behind.
TEST_F(HeaderFooter, PortfolioMembersAreStamped) {
  const char* folders[] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0) << "Liberation fonts missing";
  ipSetResourceFolder(tarvotest::resourcesDir().c_str());
  std::string member = dir.file("M.pdf"), text = dir.file("a.txt"), base = dir.file("base.pdf");
  tarvotest::writeFile(member, bodyDoc(2));
  tarvotest::writeFile(text, "hello");
  ASSERT_EQ(ipDocSaveBlank(base.c_str(), 200, 200), 0);
  const char* files[] = {member.c_str(), text.c_str()};
  IPDoc* made = ipDocCreateCollection(files, 2, base.c_str(), nullptr);
  ASSERT_TRUE(made) << kvoErrorMessage();
  std::string folio = dir.file("P.pdf");
  ASSERT_EQ(ipDocSave(folio.c_str(), made, 0, 0, 1, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);
  std::string outDir = dir.file("out");
  ASSERT_EQ(mkdir(outDir.c_str(), 0700), 0);

  std::vector<HFDefinition> defs = {footer("Page [PAGENUM]", "%d of %d")};
  defs[0].startNumber = 1;
  const char* paths[] = {folio.c_str()};
  std::string tmp = dir.file("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const char* oldTmp = getenv("TMPDIR");
  std::string keepTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  int rc = ipHFApply(nullptr, defs.data(), 1, paths, 1, outDir.c_str(), 0);
  if (oldTmp) setenv("TMPDIR", keepTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_EQ(rc, 0) << kvoErrorMessage();
  ipHFDefinitionFree(&defs[0]);
  EXPECT_EQ(tarvotest::runProgram({"ls", "-A", tmp}).out, "") << "temporary files left";

  IPDoc* p = openPath(outDir + "/P.pdf");
  ASSERT_TRUE(p && ipDocIsCollection(p)) << kvoErrorMessage();
  IPObj* pages = ipdm::probe(ipdm::probeQuietDict(ipDocGetCatalog(p), "Pages"), "Count");
  EXPECT_TRUE(pages && pages->type == IP_INT && pages->u.i == 1);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(p, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(tarvotest::readFile(e[1].rawPath), "hello");
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string stamped = run({"timeout", "20", "pdftotext", e[0].path, "-"});
  EXPECT_NE(stamped.find("Page 2 of 2"), std::string::npos) << stamped;
}

TEST_F(HeaderFooter, AFileThatDoesNotOpenStopsTheRunBeforeAnyChange) {
  std::string good = dir.file("good.pdf"), missing = dir.file("missing.pdf");
  std::string data = bodyDoc(1);
  tarvotest::writeFile(good, data);
  std::vector<HFDefinition> defs = {footer("[PAGENUM]", "")};
  const char* paths[] = {good.c_str(), missing.c_str()};
  EXPECT_NE(ipHFApply(nullptr, defs.data(), 1, paths, 2, nullptr, 0), 0);
  ipHFDefinitionFree(&defs[0]);
  EXPECT_EQ(tarvotest::readFile(good), data);
}

// The template page: appended after the last page with the first page's size, each
// definition's rectangle on it; a missing font leaves the document as it was. A text box of a
// header-right definition follows the right edge when the template grows, and the font walk
// points a header form's fonts (not another form's) at the replacement font.
TEST_F(HeaderFooter, TemplatePageGalleyMoveAndFontWalk) {
  const char* folders[] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0) << "Liberation fonts missing";
  IPDoc* doc = open(bodyDoc(2));
  ASSERT_TRUE(doc);
  HFDefinition defs[2] = {footer("[PAGENUM]", ""), footer("Head", "")};
  defs[1].position = IP_HF_HEADER_RIGHT;
  HFDefinition missing = footer("x", "");
  snprintf(missing.fontName, sizeof missing.fontName, "%s", "NoSuchFontAnywhere");
  struct Free {
    HFDefinition* defs;
    int n;
    ~Free() {
      for (int i = 0; i < n; i++) ipHFDefinitionFree(&defs[i]);
    }
  } freeDefs{defs, 2}, freeMissing{&missing, 1};
  EXPECT_EQ(ipHFBuildTemplatePage(nullptr, nullptr, doc, 2, &missing, 1), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_AVAILABLE);
  EXPECT_EQ(ipDocGetPageCount(doc), 2);
  IPFont* font = nullptr;
  IPPage* t = ipHFBuildTemplatePage(nullptr, nullptr, doc, 2, defs, 2, &font);
  ASSERT_NE(t, nullptr) << kvoErrorMessage();
  EXPECT_NE(font, nullptr);
  EXPECT_EQ(ipDocGetPageCount(doc), 3);
  EXPECT_EQ(ipPageGetIndex(t), 2);
  EXPECT_TRUE(ipPageIsParsed(t));
  EXPECT_EQ(defs[0].lastRect.left, 106);
  EXPECT_EQ(defs[0].lastRect.bottom, 36);
  EXPECT_EQ(defs[1].lastRect.right, 576);
  EXPECT_EQ(defs[1].lastRect.top, 756);

  // The header-right text box carries its position and its text; the template grows by 100
  // points each way and the box follows the right edge.
  galley* box = nullptr;
  for (galley* g = ipTLPageGetGalleys(t); g; g = g->next)
    if (g->hfPosition == IP_HF_HEADER_RIGHT) box = g;
  ASSERT_NE(box, nullptr);
  KVORect bigger{892, 0, 0, 712};
  ASSERT_EQ(ipHFResizePage(t, &bigger, defs, 2), 0);
  // Its frame's top right (the frame keeps a few points of padding) lies by the new corner.
  KVOPoint moved = ipTLGalleyGetQuad(box)->p[2];
  EXPECT_NEAR(moved.x, 676, 12);
  EXPECT_NEAR(moved.y, 856, 12);
  EXPECT_NEAR(defs[1].lastRect.right, 676, 0.01);
  EXPECT_EQ(ipHFMoveGalley(t, box, defs, 2, IP_HF_FOOTER_LEFT), KVO_ERR_NOT_EXIST);
  ipPageRelease(t);

  // The font walk: the page draws a plain form that draws a header form.
  std::vector<std::string> w = dmtest::pagesDoc(
      1, "",
      {doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /KestuHeader /HeaderMain "
                                   "/Resources << /Font << /F0 6 0 R /F1 6 0 R >> >>",
                                   ""),
       doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /H 4 0 R "
                                   ">> /Font << /P 6 0 R >> >>",
                                   ""),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  w[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /A 5 0 R >> >> >>";
  IPDoc* walked = open(dmtest::makePdf(w), "walk.pdf");
  ASSERT_TRUE(walked);
  IPDict* pageRes = ipdm::probeQuietDict(ipDocGetPageDict(walked, 0), "Resources");
  IPDict* replacement = ipDocNewDictObj(walked);
  ASSERT_TRUE(pageRes && replacement);
  uint32_t fontRef = ipDictGetRef(replacement);
  EXPECT_EQ(ipHFSetFontCallback(ipdm::probeQuietDict(pageRes, "XObject"), "A", nullptr), 0);  // no walk record
  EXPECT_EQ(ipHFSetFontInXObjects(pageRes, fontRef), 1);
  auto fontOf = [&](uint32_t form, const char* key) -> uint32_t {
    IPObj* f = ipDocGetObj(walked, ipRefPack(form, 0));
    IPDict* fonts = f && f->type == IP_STREAM
                        ? ipdm::probeQuietDict(ipdm::probeQuietDict(ipStreamGetDict(f->u.stream), "Resources"), "Font")
                        : nullptr;
    IPObj* v = ipdm::probeRaw(fonts, key);
    return v && v->type == IP_REF ? v->u.ref : 0;
  };
  EXPECT_EQ(fontOf(4, "F0"), fontRef);
  EXPECT_EQ(fontOf(4, "F1"), fontRef);
  EXPECT_EQ(fontOf(5, "P"), ipRefPack(6, 0));  // the plain form keeps its own font
  IPDict* headerFonts = ipDictCreate(walked);
  EXPECT_EQ(ipHFSetFontEntry(headerFonts, "F1", 0), KVO_ERR_TYPE_CHECK);
}

// The field refresh on a template page: a Bates field met without settings keeps its text, a
// page-number field without settings reads its page's number; with settings both are filled in
// and the text around them stays; a refresh that changes nothing reports no change.
TEST_F(HeaderFooter, FieldMacrosAreRefreshedInTheirTextBoxes) {
  const char* folders[] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0) << "Liberation fonts missing";
  IPDoc* doc = open(bodyDoc(2));
  ASSERT_TRUE(doc);
  HFDefinition defs[1] = {footer("No. [BATES] p. [PAGENUM]", "")};
  IPPage* t = ipHFBuildTemplatePage(nullptr, nullptr, doc, 2, defs, 1);
  ASSERT_NE(t, nullptr) << kvoErrorMessage();
  galley* box = ipTLPageGetGalleys(t);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->hfPosition, IP_HF_FOOTER_CENTRE);
  auto text = [&] {
    IPTLSelection* all = ipTLGalleySelectAll(box);
    char16_t* t16 = all ? ipTLSelectGetStr(all) : nullptr;
    std::string out = utf8(t16);
    free(t16);
    free(all);
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    return out;
  };
  EXPECT_EQ(text(), "No. [BATES] p. [PAGENUM]");
  ASSERT_EQ(kvoFieldMacrosUpdate(doc, nullptr, nullptr, nullptr, t->index, t->index), 0) << kvoErrorMessage();
  EXPECT_EQ(text(), "No. [BATES] p. 3");  // the template is the third page
  KVOFieldMacroSettings s{};
  s.number = 42;
  s.digits = 6;
  s.prefix = u"ABC";
  s.pageFormat = u"%d of %d";
  s.pageNumbers[0] = 7;
  s.pageNumbers[1] = 9;
  ASSERT_EQ(kvoFieldMacrosUpdate(doc, &s, nullptr, nullptr, 0, -1), 0) << kvoErrorMessage();
  EXPECT_EQ(text(), "No. ABC000042 p. 7 of 9");
  EXPECT_EQ(s.changed, 2);
  s.changed = 0;
  ASSERT_EQ(kvoFieldMacrosUpdate(doc, &s, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(s.changed, 0);
  EXPECT_EQ(text(), "No. ABC000042 p. 7 of 9");
  ipPageRelease(t);
  ipHFDefinitionFree(&defs[0]);
}

