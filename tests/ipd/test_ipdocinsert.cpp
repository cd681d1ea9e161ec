// Pages inserted from files and joins: placement of the inserted run, internal links kept on
// the copies (explicit, named through the Names tree and through the Dests dictionary, a link
// out of the run, a URI link untouched), nothing dragged along from outside the run, the
// outline branch, image pages cropped to the image, flushes of long joins, a clear failure for
// a file that is neither PDF nor image, user restrictions, and extraction from a PDF/A file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iphyperlinktargets.h"
#include "ipd/ipnumtree.h"
#include "ipd/ippage.h"
#include "ipd/ippdfa.h"
#include "ipd/iprestrictions.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/viewDest.h"

using dmtest::DocTest;

namespace {

// Five pages (objects 3..7) whose page 2 (object 5) carries the links of objects 8..: to page
// 3, to page 4 by a Names-tree string, to page 3 by a Dests-dictionary name, to page 0 (outside
// the run 2..4), and a URI link. The catalogue names the destinations.
std::string linkSource() {
  std::vector<std::string> b = dmtest::pagesDoc(
      5,
      "/Names << /Dests << /Names [(four) [7 0 R /Fit]] >> >> /Dests << /three [6 0 R /FitH 10] >> /Outlines 13 0 R",
      {"<< /Subtype /Link /Rect [0 0 10 10] /Dest [6 0 R /Fit] >>",                         // 8
       "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (four) >> >>",               // 9
       "<< /Subtype /Link /Rect [0 0 10 10] /Dest /three >>",                              // 10
       "<< /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>",                        // 11
       "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (http://example.com/) >> >>",  // 12
       "<< /Type /Outlines /First 14 0 R /Last 14 0 R /Count 1 >>",                        // 13
       "<< /Title (Four) /Parent 13 0 R /Dest (four) >>"});                                // 14
  b[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>";
  return dmtest::makePdf(b);
}

// Target page index of each link of the page, -1 for a dead one, -2 for one that is not GoTo.
std::vector<int> linkPages(IPDoc* d, int32_t page) {
  std::vector<int> out;
  IPArray* annots = ipdm::probeArray(ipDocGetPageDict(d, page), "Annots");
  for (int32_t i = 0; i < ipArrayGetCount(annots); i++) {
    IPObj* a = ipArrayGet(annots, i);
    ViewDest vd{};
    int rc = viewDestFromAnnot(d, a->u.dict, &vd);
    out.push_back(rc ? -2 : vd.page.type == IP_NULL || vd.pageIndex == VIEWDEST_PAGE_UNKNOWN ? -1 : vd.pageIndex);
    kvoClearError();
  }
  return out;
}

}  // namespace

class DocInsert : public DocTest {};

TEST_F(DocInsert, InsertedRunKeepsItsLinks) {
  std::string src = dir.file("src.pdf");
  tarvotest::writeFile(src, linkSource());
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)), "dst.pdf");
  ASSERT_NE(d, nullptr);
  int32_t first = -1;
  // Source pages 2..4 before the only page.
  ASSERT_EQ(ipDocInsertPagesFromFile(d, src.c_str(), 0, 1, &first, 2, 4, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(first, 0);
  ASSERT_EQ(ipDocGetPageCount(d), 4);
  // To page 3 -> 1, named four -> 2, named three -> 1, page 0 outside the run -> dead, URI.
  EXPECT_EQ(linkPages(d, 0), (std::vector<int>{1, 2, 1, -1, -2}));
  // No identifiers left behind, in either document.
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(ipdm::probeRaw(ipDocGetPageDict(d, i), "PageLinkID"), nullptr);
  IPDoc* opened = ipDocFindOpenedDoc(d, src.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(linkPages(opened, 2), (std::vector<int>{3, 4, 3, 0, -2}));
  // The outline branch leads to the copy of page 4.
  int32_t n = 0;
  IPObj** hits = ipBookmarkFindByTitle(d, "Four", &n);
  ASSERT_EQ(n, 1);
  ViewDest vd{};
  ASSERT_EQ(viewDestFromDict(d, hits[0]->u.dict, &vd), 0);
  EXPECT_EQ(vd.pageIndex, 2);
  free(hits);
  // Saved and reopened: pages 0 and 1 of the source were not dragged in.
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  IPDoc* again = openPath(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ipDocGetPageCount(again), 4);
  EXPECT_EQ(linkPages(again, 0), (std::vector<int>{1, 2, 1, -1, -2}));
  // A run past the end.
  EXPECT_EQ(ipDocInsertPagesFromFile(d, src.c_str(), 0, 0, &first, 3, 9, 0), KVO_ERR_RANGE);
}

// An extracted run keeps the link between its pages, and an edited page goes out as edited
// while the open document keeps its own Contents.
TEST_F(DocInsert, ExtractionWritesEditedPagesAndKeepsLinks) {
  std::vector<std::string> b = dmtest::pagesDoc(
      3, "",
      {"<< /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>",  // 6: page 0 -> page 1
       doctest::PdfBuilder::stream("", "BT /F1 20 Tf 72 700 Td (Keep) Tj ET BT /F1 20 Tf 72 600 Td (Drop) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 8 0 R >> >> >>";
  IPDoc* src = open(dmtest::makePdf(b));
  ASSERT_TRUE(src);
  IPPage* edited = ipDocGetPage(src, 1);
  ASSERT_TRUE(edited);
  ASSERT_EQ(ipPageParse(edited), 0);
  IPVis* last = edited->first;
  while (last && last->next) last = last->next;
  ASSERT_TRUE(last);
  ipVisUnlink(edited, last);
  ipPageSetModified(edited);
  IPObj before = *ipdm::probeRaw(edited->dict, "Contents");

  std::string out = dir.file("run.pdf");
  ASSERT_EQ(ipDocExtractPages(src, out.c_str(), 0, 2, 0, 0, 0, nullptr), 0) << kvoErrorMessage();
  IPObj* after = ipdm::probeRaw(edited->dict, "Contents");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->type, before.type);
  EXPECT_EQ(after->u.ref, before.u.ref);
  EXPECT_TRUE(ipPageIsModified(edited));
  ipPageRelease(edited);

  IPDoc* got = openPath(out);
  ASSERT_TRUE(got) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(got), 2);
  EXPECT_EQ(linkPages(got, 0), std::vector<int>({1}));
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string text = tarvotest::runProgram({"timeout", "20", "pdftotext", "-f", "2", "-l", "2", out, "-"}).out;
  EXPECT_NE(text.find("Keep"), std::string::npos) << text;
  EXPECT_EQ(text.find("Drop"), std::string::npos) << text;
}

// A page extracted from a PDF/A document goes out as PDF/A (intent and metadata kept, which a
// plain save drops) through a temporary file that is gone afterwards.
TEST_F(DocInsert, ExtractionFromPDFAStaysPDFA) {
  std::vector<std::string> b = dmtest::pagesDoc(2, "", {doctest::PdfBuilder::stream("", "1 0 0 rg 100 100 200 200 re f")});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>";
  IPDoc* plain = open(dmtest::makePdf(b));
  ASSERT_TRUE(plain);
  std::string pdfa = dir.file("a.pdf");
  ipSetResourceFolder(tarvotest::resourcesDir().c_str());  // the output intent's profile
  ipSetPDFAMode(1);
  int saved = ipDocSave(pdfa.c_str(), plain, 0, 0, 0, 0, 0);
  ipSetPDFAMode(0);
  ASSERT_EQ(saved, 0) << kvoErrorMessage();
  IPDoc* src = openPath(pdfa);
  ASSERT_TRUE(src && ipDocIsPDFA(src));

  std::string tmp = dir.file("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const char* oldTmp = getenv("TMPDIR");
  std::string keepTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string out = dir.file("page.pdf");
  int rc = ipDocExtractPages(src, out.c_str(), 0, 1, 0, 0, 0, nullptr);
  if (oldTmp) setenv("TMPDIR", keepTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_EQ(rc, 0) << kvoErrorMessage();
  EXPECT_EQ(tarvotest::runProgram({"ls", "-A", tmp}).out, "") << "temporary files left";
  IPDoc* got = openPath(out);
  ASSERT_TRUE(got) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(got), 1);
  EXPECT_TRUE(ipDocIsPDFA(got));
  IPObj* metadata = ipdm::probe(ipDocGetCatalog(got), "Metadata");
  EXPECT_TRUE(metadata && metadata->type == IP_STREAM);
  if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
}

// Inserted form pages bring their fields: each top-level field once (a field with two widgets
// is listed once), with the source form's default resources and NeedAppearances.
TEST_F(DocInsert, InsertedFormFieldsJoinTheForm) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 7 0 R >> >> /NeedAppearances true >>",
      {"<< /FT /Tx /T (name) /V (Alice) /Kids [5 0 R 6 0 R] >>",  // 4
       "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 100 20] /P 3 0 R >>",
       "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 40 100 60] /P 3 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>";
  std::string form = dir.file("form.pdf");
  tarvotest::writeFile(form, dmtest::makePdf(b));
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)), "plain.pdf");
  ASSERT_TRUE(doc);
  for (int round = 0; round < 2; round++)
    ASSERT_EQ(ipDocInsertPagesFromFile(doc, form.c_str(), ipDocGetPageCount(doc) - 1, 0, nullptr, -1, -1, 0), 0)
        << kvoErrorMessage();
  IPDict* acro = ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm");
  ASSERT_TRUE(acro);
  IPArray* fields = ipdm::probeQuietArray(acro, "Fields");
  ASSERT_EQ(ipArrayGetCount(fields), 2);  // one field per inserted copy
  EXPECT_NE(ipArrayGetRaw(fields, 0)->u.ref, ipArrayGetRaw(fields, 1)->u.ref);
  EXPECT_TRUE(ipdm::probeQuietDict(ipdm::probeQuietDict(ipdm::probeQuietDict(acro, "DR"), "Font"), "Helv"));
  EXPECT_TRUE(ipdm::probeRaw(acro, "NeedAppearances"));
  std::string out = dir.file("joined.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  tarvotest::RunResult json = tarvotest::runProgram({"timeout", "20", "qpdf", "--json", "--json-key=acroform", out});
  EXPECT_EQ(json.status, 0) << json.out;  // 3 would mean warnings (a field reached twice)
}

TEST_F(DocInsert, LinkIdentifiersPhaseByPhase) {
  IPDoc* d = open(linkSource());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipDocLinksToPageLinkIDs(d, 2, 3), 0);
  IPDict* page3 = ipDocGetPageDict(d, 3);
  const char* id = ipdm::probeName(page3, "PageLinkID");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::string(id).substr(0, 5), "KVOPN");
  EXPECT_EQ(std::string(id).size(), 25u);
  EXPECT_EQ(ipDocFindPageByLinkID(d, id), ipDocGetPageRef(d, 3));
  // The named array of the tree is left as it was; the link carries a converted copy.
  IPObj* four = ipDocFindNamedDest(d, "four");
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(ipArrayGetRaw(four->u.array, 0)->type, IP_REF);
  EXPECT_TRUE(ipDestIsPageLinkID(ipdm::probeDict(dict(d, 9), "A")));
  ASSERT_EQ(ipDocLinksFromPageLinkIDs(d, 0, 5), 0);
  EXPECT_EQ(linkPages(d, 2), (std::vector<int>{3, 4, 3, 0, -2}));
  EXPECT_EQ(ipdm::probeRaw(page3, "PageLinkID"), nullptr);
  // A second phase two finds references and changes nothing.
  EXPECT_EQ(ipAnnotChangeActionPageRefs(d, dict(d, 8), 0), KVO_ERR_TYPE_CHECK);
  EXPECT_EQ(linkPages(d, 2), (std::vector<int>{3, 4, 3, 0, -2}));
  EXPECT_EQ(ipDocFindPageByLinkID(d, "KVOPNnothing"), 0u);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
}

TEST_F(DocInsert, JoinOfPdfsAndImages) {
  std::string a = dir.file("a.pdf"), b = dir.file("b.pdf"), jpg = dir.file("p.jpg"), bad = dir.file("bad.txt");
  tarvotest::writeFile(a, linkSource());
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2, "", {}, "0 0 300 400")));
  tarvotest::writeFile(bad, "neither a PDF nor an image\n");
  if (!tarvotest::haveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  std::string cmd = "pdftoppm -r 10 -jpeg -singlefile '" + b + "' '" + jpg.substr(0, jpg.size() - 4) + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string tmpl = dir.file("template.pdf");
  ASSERT_EQ(ipDocSaveBlank(tmpl.c_str(), IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT), 0);

  const char* files[] = {jpg.c_str(), a.c_str(), b.c_str(), jpg.c_str()};
  IPDoc* j = keep(ipDocJoinFiles(files, 4, tmpl.c_str(), nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocGetPageCount(j), 1 + 5 + 2 + 1);
  for (int32_t i : {0, 8}) {
    IPPage* p = ipDocGetPage(j, i);
    ASSERT_NE(p, nullptr);
    KVORect media, crop;
    ipPageGetMediaBox(p, &media);
    ipPageGetCropBox(p, &crop);
    EXPECT_FLOAT_EQ(media.right, 594);
    EXPECT_FLOAT_EQ(media.top, 828);
    // The image (3:4) fills the width and is centred up and down.
    EXPECT_NEAR(crop.right - crop.left, 594, 0.5);
    EXPECT_NEAR(crop.top - crop.bottom, 792, 1.5);
    EXPECT_NEAR(crop.bottom, 18, 1);
    ipPageRelease(p);
  }
  EXPECT_EQ(linkPages(j, 3), (std::vector<int>{4, 5, 4, 1, -2}));
  std::string out = dir.file("joined.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), j, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(system(("qpdf --check '" + out + "' >/dev/null").c_str()), 0);

  const char* withBad[] = {a.c_str(), bad.c_str()};
  EXPECT_EQ(ipDocJoinFiles(withBad, 2, tmpl.c_str(), nullptr, 0), nullptr);
  EXPECT_NE(std::string(kvoErrorMessage()).find("bad.txt"), std::string::npos) << kvoErrorMessage();
}

TEST_F(DocInsert, LongJoinsFlushAndKeepEveryPage) {
  // 30 pages "Page k" sharing one font, page 0 linking to page 29. Thirteen copies flush three
  // times: a flush goes on from the temporary file before it, unless the file's first line must
  // change (the sixth copy raises the version), and the final save copies what they hold.
  std::vector<std::string> more = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::vector<std::string> pages;
  for (int k = 0; k < 30; k++) {
    std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(k + 1) + ") Tj ET";
    more.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  more.push_back("<< /Subtype /Link /Rect [0 0 10 10] /Dest [32 0 R /Fit] >>");  // object 64
  std::vector<std::string> b = dmtest::pagesDoc(30, "", more);
  for (int k = 0; k < 30; k++)
    b[2 + k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 33 0 R >> >> "
               "/Contents " + std::to_string(34 + k) + " 0 R" + (k == 0 ? " /Annots [64 0 R]" : "") + " >>";
  std::string one = dir.file("one.pdf"), newer = dir.file("newer.pdf");
  std::string pdf = dmtest::makePdf(b);
  ASSERT_EQ(pdf.compare(0, 8, "%PDF-1.7"), 0);
  tarvotest::writeFile(newer, pdf);
  tarvotest::writeFile(one, pdf.replace(5, 3, "1.4"));
  std::vector<const char*> files(13, one.c_str());
  files[5] = newer.c_str();
  IPDoc* j = keep(ipDocJoinFiles(files.data(), 13, nullptr, nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j), 390);
  // The result reads from its own temporary file, which begins with the raised version.
  EXPECT_TRUE(ipDocIsTempFile(j, ipDocGetPath(j)));
  EXPECT_EQ(tarvotest::readFile(ipDocGetPath(j)).substr(0, 9), "%PDF-1.7\n");
  for (int32_t copy : {0, 4, 8, 12}) EXPECT_EQ(linkPages(j, 30 * copy), std::vector<int>({30 * copy + 29})) << copy;

  std::string out = dir.file("joined.pdf");
  int32_t optimise = ipSetOptimiseOnSave(0);  // a save that copies objects as they stand, too
  ASSERT_EQ(ipDocSave(out.c_str(), j, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  ipSetOptimiseOnSave(optimise);
  // Every object once: a flush replaces the page tree's root, and no earlier version of it may
  // come along with the object that lay before it in a temporary file.
  std::string bytes = tarvotest::readFile(out);
  std::map<int, int> versions;
  for (size_t at = 0; (at = bytes.find(" obj\n", at)) != std::string::npos; at++) {
    size_t line = bytes.rfind('\n', at);
    int num = 0, gen = 0;
    const char* head = bytes.c_str() + (line == std::string::npos ? 0 : line + 1);
    if (sscanf(head, "%d %d obj", &num, &gen) == 2) versions[num]++;
  }
  for (const auto& [num, count] : versions) EXPECT_EQ(count, 1) << "object " << num;
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  tarvotest::RunResult check = tarvotest::runProgram({"timeout", "60", "qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  for (int page : {1, 30, 31, 135, 241, 270, 271, 390}) {
    std::string n = std::to_string(page);
    std::string text = tarvotest::runProgram({"timeout", "20", "pdftotext", "-f", n, "-l", n, out, "-"}).out;
    EXPECT_NE(text.find("Page " + std::to_string((page - 1) % 30 + 1) + "\n"), std::string::npos) << page << ": " << text;
  }
}

// A join frees each file once its pages are in, except one whose copied JBIG2 image still reads
// the file's JBIG2Globals through the source document.
TEST_F(DocInsert, JoinedFilesAreFreedUnlessACopyBorrowsFromThem) {
  std::string plain = dir.file("plain.pdf"), jbig2 = dir.file("jbig2.pdf");
  tarvotest::writeFile(plain, dmtest::makePdf(dmtest::pagesDoc(2)));
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "",
      {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray "
       "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 5 0 R >> /Length 4 >>\nstream\nabcd\nendstream",
       "<< /Length 4 >>\nstream\nglob\nendstream"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> >>";
  tarvotest::writeFile(jbig2, dmtest::makePdf(b));
  const char* files[] = {plain.c_str(), plain.c_str(), jbig2.c_str()};
  IPDoc* j = keep(ipDocJoinFiles(files, 3, nullptr, nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j), 5);
  EXPECT_EQ(ipDocFindOpenedDoc(j, plain.c_str()), nullptr);
  EXPECT_NE(ipDocFindOpenedDoc(j, jbig2.c_str()), nullptr);
  std::string out = dir.file("joined.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), j, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(system(("qpdf --check '" + out + "' >/dev/null").c_str()), 0);
}

// Two files of other producers (pdflatex with its outline, 4 pages; a multicolumn article, 3
// pages) joined and saved: a clean file of 7 pages whose text, page by page, is the inputs'.
TEST_F(DocInsert, JoinOfTwoCorpusFilesKeepsEveryPageInOrder) {
  const std::string first = tarvotest::corpusDir() + "/samples/006-pdflatex-outline_pdflatex-outline.pdf";
  const std::string second = tarvotest::corpusDir() + "/samples/026-latex-multicolumn_multicolumn.pdf";
  const char* files[] = {first.c_str(), second.c_str()};
  IPDoc* j = keep(ipDocJoinFiles(files, 2, nullptr, nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j), 7);
  std::string out = dir.file("joined.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), j, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  tarvotest::RunResult check = tarvotest::runProgram({"timeout", "60", "qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--show-npages", out}).out, "7\n");
  auto text = [](const std::string& file, int page) {
    std::string n = std::to_string(page);
    return tarvotest::runProgram({"timeout", "20", "pdftotext", "-f", n, "-l", n, file, "-"}).out;
  };
  for (int page = 1; page <= 7; page++) {
    std::string want = page <= 4 ? text(first, page) : text(second, page - 4);
    EXPECT_FALSE(want.empty()) << page;
    EXPECT_EQ(text(out, page), want) << "page " << page;
  }
}

TEST_F(DocInsert, UserRestrictions) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ipDocGetUserRestriction(d, "LockLeft"), 0);
  ASSERT_NE(ipDocGetUserRestrictions(d), nullptr);
  ipDocClearModified(d);
  ipDocSetUserRestriction(d, "Template", 1);
  EXPECT_TRUE(ipDocIsModified(d));
  EXPECT_EQ(ipDocHasUserRestrictions(d), 0);
  EXPECT_EQ(ipDocIsTemplate(d), 1);
  ipDocClearModified(d);
  ipDocSetUserRestriction(d, "Template", 1);
  EXPECT_FALSE(ipDocIsModified(d));
  ipDocSetUserRestriction(d, "NoTextResize", 1);
  EXPECT_EQ(ipDocHasUserRestrictions(d), 1);
  ipDocClearTemplate(d);
  EXPECT_EQ(ipDocIsTemplate(d), 0);
  EXPECT_EQ(ipDocGetUserRestriction(d, "NoTextResize"), 1);
}

// The page-extraction list: all pages by default, a run on request (a reference to a page
// outside it imports as null), a run past the end an error that keeps the list in place.
TEST_F(DocInsert, ExtractionListOfAllPagesOrARun) {
  std::vector<std::string> b = dmtest::pagesDoc(3);
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Other 5 0 R >>";  // page 0 names page 2
  IPDoc* src = open(dmtest::makePdf(b));
  ASSERT_TRUE(src);
  ASSERT_EQ(ipDocImportPagesForExtraction(src), 0);
  ASSERT_EQ(src->extractCount, 3);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(src->extractRefs[i], ipDocGetPageRef(src, i));
  uint32_t* all = src->extractRefs;
  EXPECT_EQ(ipDocImportPagesForExtraction(src, 2, 2), KVO_ERR_RANGE);
  EXPECT_EQ(src->extractRefs, all);
  free(all);
  src->extractRefs = nullptr;
  src->extractCount = 0;

  std::string out = dir.file("first.pdf");
  ASSERT_EQ(ipDocExtractPages(src, out.c_str(), 0, 1, 0, 0, 0, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(src->extractRefs, nullptr);  // put back
  IPDoc* got = openPath(out);
  ASSERT_TRUE(got);
  ASSERT_EQ(ipDocGetPageCount(got), 1);
  IPObj* other = ipdm::probe(ipDocGetPageDict(got, 0), "Other");
  EXPECT_TRUE(!other || other->type == IP_NULL);
}
