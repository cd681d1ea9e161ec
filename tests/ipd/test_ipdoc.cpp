// Documents and the page sequence: opening (header search, catalogue checks, page counts of
// the corpus against qpdf), new documents, parsing text, temporary files, autosave names and
// their deletion, and the page tree: odd trees read into the sequence, insertion of empty
// pages, moves, deletion and the flat tree rebuilt for saving.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "docfixture.h"
#include "global/file.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipstyle.h"
#include "ipd/ipxref.h"

using doctest::DocTest;
using doctest::page;
using doctest::PdfBuilder;

namespace {

IPObj* key(IPDict* d, const char* k) {
  IPName* n = ipNameFind(k);
  IPDictEntry* e = n ? ipDictFindEntry(d, n) : nullptr;
  return e ? &e->value : nullptr;
}

IPObj* resolved(IPDoc* doc, IPDict* d, const char* k) {
  IPObj* v = key(d, k);
  if (v && v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
  return v;
}

IPDict* rootOf(IPDoc* doc) {
  IPObj* v = resolved(doc, ipDocGetCatalog(doc), "Pages");
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int intOf(IPDoc* doc, IPDict* d, const char* k) {
  IPObj* v = resolved(doc, d, k);
  return v && v->type == IP_INT ? v->u.i : -999;
}

// A document of n pages, page i having MediaBox [0 0 100+i 200+i] and content "(i)".
std::string pagesFile(int n, const std::string& rootExtra = "") {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("");  // the root, filled below
  std::string kids;
  for (int i = 0; i < n; i++) {
    int content = b.add(PdfBuilder::stream("", "% page " + std::to_string(i)));
    int p = b.add(page(2, "/MediaBox [0 0 " + std::to_string(100 + i) + " " + std::to_string(200 + i) +
                              "] /Contents " + std::to_string(content) + " 0 R"));
    kids += std::to_string(p) + " 0 R ";
  }
  b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " " + rootExtra + " >>");
  return b.build(1);
}

// Page widths of the sequence (MediaBox right - 100 = original position).
std::vector<int> order(IPDoc* doc) {
  std::vector<int> out;
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    IPPage* p = ipDocGetPage(doc, i);
    if (!p) {
      out.push_back(-1);
      continue;
    }
    out.push_back(static_cast<int>(p->mediaBox.right) - 100);
    ipPageRelease(p);
  }
  return out;
}

}  // namespace

// ---- opening ----

TEST_F(DocTest, HeaderIsFoundAfterJunkLinesWithinFifty) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2));
  std::string junk;
  for (int i = 0; i < 10; i++) junk += "junk line " + std::to_string(i) + "\n";
  IPDoc* doc = open(b.build(1, junk));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->headerOffset, static_cast<int32_t>(junk.size()));
  EXPECT_FLOAT_EQ(ipDocGetVersion(doc), 1.7f);
  EXPECT_EQ(ipDocGetPageCount(doc), 1);

  std::string many;
  for (int i = 0; i < 50; i++) many += "x\n";
  EXPECT_EQ(open(b.build(1, many), "late.pdf"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
  EXPECT_NE(std::string(kvoErrorMessage()).find("Not a PDF document - '"), std::string::npos);
}

TEST_F(DocTest, CatalogueMustBeADictionary) {
  PdfBuilder b;
  b.add("[/Type /Catalog]");
  EXPECT_EQ(open(b.build(1)), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TYPE_CHECK);
  EXPECT_STREQ(kvoErrorMessage(), "Catalogue ");
  // ipDocTestOpen reports the failure without leaving an error behind.
  std::string path = dir.file("t.pdf");
  EXPECT_EQ(ipDocTestOpen(path.c_str()), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(DocTest, OpenedDocumentKeepsPrivateDictionaryWithoutBeingModified) {
  IPDoc* doc = open(pagesFile(2));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPObj* own = key(ipDocGetCatalog(doc), "Tarvo");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->type, IP_DICT);
  EXPECT_EQ(ipDocIsModified(doc), 0);
  EXPECT_EQ(doc->changeNumber, 1);
  EXPECT_EQ(strlen(ipDocGetRandomId(doc)), 19u);
}

// The named styles read at open lose their galley list (the text layout lists galleys
// again) but keep the highest galley id; before a save they go back into the private
// dictionary with MaxGID, the galley list as an unwritten marker; ModDate follows the Info
// dictionary. An opened document has 50 default tab stops every 72 points.
TEST_F(DocTest, NamedStylesTabsAndModDateAtOpenAndSave) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /Tarvo << /NamedStyles << /Galley [<< /ID 7 >> << /ID 12 >>] "
        "/Para << /Body << >> >> >> >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2));
  b.add("<< /ModDate (D:20260101120000Z) >>");
  IPDoc* doc = open(b.build(1, "", "/Info 4 0 R"));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->galleyId, 12);
  IPObj* galley = key(doc->namedStyles, "Galley");
  ASSERT_TRUE(galley && galley->type == IP_ARRAY);
  EXPECT_EQ(ipArrayGetCount(galley->u.array), 0);

  IPObj* stops = key(doc->defaultTabs, "Tabs");
  ASSERT_TRUE(stops && stops->type == IP_ARRAY);
  ASSERT_EQ(ipArrayGetCount(stops->u.array), 50);
  IPObj* last = ipArrayGet(stops->u.array, 49);
  ASSERT_TRUE(last && last->type == IP_DICT);
  IPObj* pos = key(last->u.dict, "Pos");
  ASSERT_TRUE(pos && (pos->type == IP_REAL || pos->type == IP_INT));
  EXPECT_FLOAT_EQ(pos->type == IP_REAL ? pos->u.r : static_cast<float>(pos->u.i), 3600.0f);

  doc->galleyId = 15;
  EXPECT_EQ(ipDocSaveNamedStyles(doc), 0);
  IPDict* own = key(ipDocGetCatalog(doc), "Tarvo")->u.dict;
  EXPECT_EQ(intOf(doc, own, "MaxGID"), 15);
  IPObj* styles = key(own, "NamedStyles");
  ASSERT_TRUE(styles && styles->type == IP_DICT);
  EXPECT_EQ(key(styles->u.dict, "Galley")->type, IP_OPERATOR);
  EXPECT_NE(key(styles->u.dict, "Para"), nullptr);

  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  EXPECT_EQ(ipDocStoreLayoutDate(doc), 0);
  IPObj* date = key(own, "ModDate");
  ASSERT_TRUE(date && date->type == IP_STRING);
  EXPECT_EQ(ipDocLayoutIsCurrent(doc), 1);
  ipSetLayoutInfoLevel(0);
  EXPECT_EQ(ipDocStoreLayoutDate(doc), 0);
  EXPECT_EQ(key(own, "ModDate"), nullptr);
  ipSetLayoutInfoLevel(level);
}

// A file without an information dictionary gets one when it is saved: the layout's date is
// stored from it, so the saved layout counts as current when the file is opened again.
TEST_F(DocTest, LayoutOfAFileWithoutInformationIsCurrentAfterItsSave) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipXRefGetInfoRef(doc), 0u);
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(2);
  std::string out = dir.file("saved.pdf");
  int rc = ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1);
  ipSetLayoutInfoLevel(level);
  ASSERT_EQ(rc, 0) << kvoErrorMessage();
  IPDoc* again = keep(ipDocOpen(out.c_str()));
  ASSERT_NE(again, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocLayoutIsCurrent(again), 1);
}

// The open reads the document-wide state the private dictionary and the catalogue keep: the
// change log (its entries plus one), the highest galley id, the guide and grid settings (a
// grid that cannot be drawn is ignored) and the page mode.
TEST_F(DocTest, OpenReadsChangeLogGridAndPageMode) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines /Tarvo << /Changes [<< >> << >>] /MaxGID 9 "
        "/ShowGuides true /GridSpacing 36 /GridDivisions 0 >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->changeNumber, 3);
  EXPECT_EQ(doc->galleyId, 9);
  EXPECT_EQ(doc->galleyIdAtOpen, 9);
  EXPECT_EQ(doc->showGuides, 1);
  EXPECT_FLOAT_EQ(doc->gridSpacing, 36.0f);
  EXPECT_EQ(doc->gridDivisions, 8);
  EXPECT_EQ(doc->pageMode, IP_PAGEMODE_OUTLINES);
  EXPECT_EQ(ipDocIsModified(doc), 0);
}

// Every corpus file that qpdf reads without complaint opens with qpdf's page count.
TEST_F(DocTest, CorpusPageCountsMatchQpdf) {
  std::ifstream manifest(tarvotest::corpusDir() + "/manifest.tsv");
  ASSERT_TRUE(manifest.good());
  std::string line;
  std::getline(manifest, line);
  int checked = 0;
  std::vector<std::string> wrong;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string file, bytes, check, pages, encrypted, password;
    std::getline(fields, file, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, check, '\t');
    std::getline(fields, pages, '\t');
    std::getline(fields, encrypted, '\t');
    std::getline(fields, password, '\t');
    if (check != "ok" || encrypted != "no") continue;
    std::string path = tarvotest::corpusDir() + "/" + file;
    IPDoc* doc = ipDocOpen(path.c_str());
    if (!doc) {
      wrong.push_back(file + ": " + kvoErrorMessage());
      continue;
    }
    int count = ipDocGetPageCount(doc);
    if (std::to_string(count) != pages) wrong.push_back(file + ": " + std::to_string(count) + " pages, qpdf " + pages);
    IPPage* first = count > 0 ? ipDocGetPage(doc, 0) : nullptr;
    if (count > 0 && !first) wrong.push_back(file + ": page 1: " + kvoErrorMessage());
    ipPageRelease(first);
    ipDocFree(doc);
    kvoClearError();
    checked++;
  }
  EXPECT_GT(checked, 100);
  std::string all;
  for (const std::string& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << all;
}

// ---- new documents and small services ----

TEST_F(DocTest, NewDocumentHasCatalogueEmptyTreeAndInfo) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  IPDict* cat = ipDocGetCatalog(doc);
  ASSERT_NE(cat, nullptr);
  EXPECT_STREQ(key(cat, "Type")->u.name->text, "Catalog");
  IPDict* root = rootOf(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(intOf(doc, root, "Count"), 0);
  EXPECT_EQ(ipDocGetPageCount(doc), 0);
  EXPECT_EQ(doc->pageCapacity, IP_DOC_NEW_PAGE_CAPACITY);
  EXPECT_EQ(ipDocGetRandomId(doc)[0], 0);
  EXPECT_EQ(ipDocGetPage(doc, 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
}

TEST_F(DocTest, ParseTextChecksTheType) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  IPObj out;
  EXPECT_EQ(ipDocParseText(doc, doc->parseContext, &out, "<< /A 1 >>", IP_DICT), 0);
  EXPECT_EQ(out.type, IP_DICT);
  EXPECT_EQ(ipDocParseText(doc, doc->parseContext, &out, "<< /A 1 >>", IP_ARRAY), KVO_ERR_TYPE_CHECK);
  EXPECT_STREQ(kvoErrorMessage(), "Wrong type returned from '<< /A 1 >>'");
  EXPECT_EQ(ipDocParseText(doc, doc->parseContext, &out, "", -1), 0);
  EXPECT_EQ(out.type, IP_NULL);
}

TEST_F(DocTest, TemporaryFilesAreListedAndDeleted) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  std::string path = dir.file("temp.bin");
  tarvotest::writeFile(path, "x");
  EXPECT_EQ(ipDocAddTempFile(doc, ""), 0);
  EXPECT_EQ(doc->tempFiles, nullptr);
  EXPECT_EQ(ipDocAddTempFile(doc, path.c_str()), 0);
  EXPECT_EQ(ipDocAddTempFile(doc, path.c_str()), 0);
  ASSERT_NE(doc->tempFiles, nullptr);
  ASSERT_NE(doc->tempFiles->next, nullptr);
  EXPECT_EQ(ipDocIsTempFile(doc, path.c_str()), 1);
  ipDocDeleteTempFiles(doc);
  EXPECT_FALSE(kvoFileExists(path.c_str()));
  ipDocRemoveTempFile(doc, path.c_str());
  EXPECT_EQ(ipDocIsTempFile(doc, path.c_str()), 1);  // one of the two entries is left
  ipDocRemoveTempFile(doc, path.c_str());
  EXPECT_EQ(ipDocIsTempFile(doc, path.c_str()), 0);
}

TEST_F(DocTest, ModifiedMarkCanBeSuspended) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ipDocSuspendModified(doc, 1), 0);
  ipDocSetModified(doc);
  EXPECT_EQ(ipDocIsModified(doc), 0);
  EXPECT_EQ(ipDocSuspendModified(doc, 0), 1);
  ipDocSetModified(doc);
  EXPECT_EQ(ipDocIsModified(doc), 1);
  ipDocClearModified(doc);
  EXPECT_EQ(ipDocIsModified(doc), 0);
  EXPECT_EQ(ipDocSetRawCopy(doc, 1), 0);
  EXPECT_EQ(ipDocSetRawCopy(doc, 0), 1);
}

// Information set on a new document before anything reads its catalogue survives the
// catalogue's making and reaches the file.
TEST_F(DocTest, NewDocumentKeepsInformationGivenFirst) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ipDocSetInfo(doc, u"Early title", nullptr, u"Early author", nullptr), 0) << kvoErrorMessage();
  IPPage* page = ipDocCreatePage(doc);
  ASSERT_NE(page, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipPageStoreBoxes(page), 0);
  ASSERT_EQ(ipDocAppendPageRef(doc, page), 0) << kvoErrorMessage();
  ipPageRelease(page);
  std::string out = dir.file("new-info.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  auto info = tarvotest::runProgram({"pdfinfo", out});
  EXPECT_NE(info.out.find("Early title"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Early author"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("CreationDate"), std::string::npos) << info.out;
}

// A document made in memory has no trailer: an encrypted save gives it a file identifier.
TEST_F(DocTest, NewDocumentSavesEncrypted) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocCreatePage(doc);
  ASSERT_NE(page, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipPageStoreBoxes(page), 0);
  ASSERT_EQ(ipDocAppendPageRef(doc, page), 0) << kvoErrorMessage();
  ipPageRelease(page);
  ipDocSetEncryption(doc, 4);
  ipDocSetAES(doc, 1);
  const std::u16string user = u"user", owner = u"owner";
  ipDocSetUserPassword(doc, user.c_str(), static_cast<int>(user.size()), 1);
  ipDocSetOwnerPassword(doc, owner.c_str(), static_cast<int>(owner.size()), 1);
  std::string out = dir.file("new-encrypted.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  auto shown = tarvotest::runProgram({"qpdf", "--show-encryption", "--password=user", out});
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("AESv2"), std::string::npos) << shown.out;
  auto check = tarvotest::runProgram({"qpdf", "--check", "--password=owner", out});
  EXPECT_EQ(check.status, 0) << check.out;
}

// ---- autosave copies ----

TEST_F(DocTest, AutosaveNamesAreUniquePerFullPath) {
  char name[512];
  ipDocAutosaveName(name, "/data/a/report.pdf");
  EXPECT_STREQ(name, "/data/a/report(autosave).pdf");
  char a[512], b[512], tmp[512];
  ipDocAutosavePath(a, "/data/a/report.pdf");
  ipDocAutosavePath(b, "/data/b/report.pdf");
  ASSERT_EQ(kvoTmpFolder(tmp), 0);
  EXPECT_EQ(std::string(a).rfind(std::string(tmp) + "/report", 0), 0u) << a;
  EXPECT_NE(std::string(a).find("(autosave).pdf"), std::string::npos) << a;
  EXPECT_STRNE(a, b);
  char again[512];
  ipDocAutosavePath(again, "/data/a/report.pdf");
  EXPECT_STREQ(a, again);
}

TEST_F(DocTest, NewerAutosaveNeedsALaterModificationTime) {
  std::string docPath = dir.file("n.pdf");
  tarvotest::writeFile(docPath, "doc");
  char copy[512];
  EXPECT_EQ(ipDocHasNewerAutosave(copy, docPath.c_str()), 0);
  tarvotest::writeFile(copy, "copy");
  struct utimbuf t = {1000000, 1000000};
  ASSERT_EQ(utime(docPath.c_str(), &t), 0);
  ASSERT_EQ(utime(copy, &t), 0);
  EXPECT_EQ(ipDocHasNewerAutosave(copy, docPath.c_str()), 0);
  t.modtime = 2000000;
  ASSERT_EQ(utime(copy, &t), 0);
  EXPECT_EQ(ipDocHasNewerAutosave(copy, docPath.c_str()), 1);
  EXPECT_EQ(ipDocDeleteAutosave(docPath.c_str()), 0);
  EXPECT_FALSE(kvoFileExists(copy));
}

// A recovery copy survives documents that only looked at the file: a test open, a failed
// open and a document freed without having written a copy.
TEST_F(DocTest, FreeingLeavesOtherAutosaveCopiesAlone) {
  std::string path = dir.file("keep.pdf");
  tarvotest::writeFile(path, pagesFile(1));
  char copy[512];
  ipDocAutosavePath(copy, path.c_str());
  tarvotest::writeFile(copy, "recovery");
  EXPECT_EQ(ipDocTestOpen(path.c_str()), 1);
  IPDoc* doc = ipDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  ipDocFree(doc);
  std::string bad = dir.file("bad.pdf");
  tarvotest::writeFile(bad, "not a pdf");
  EXPECT_EQ(ipDocOpen(bad.c_str()), nullptr);
  EXPECT_TRUE(kvoFileExists(copy));
  kvoUnlink(copy);
}

// The recovery copy opens with the document's pages and passwords; writing it changes
// nothing the user's next save starts from (Encrypt dictionary, save settings, modified
// marks), and only the document that wrote it deletes it when it is freed.
TEST_F(DocTest, AutosaveWritesARecoveryCopyAndLeavesTheDocumentAsItWas) {
  std::string path = dir.file("work.pdf");
  tarvotest::writeFile(path, tarvotest::readFile(tarvotest::corpusDir() + "/qpdf/pages-copy-encryption.pdf"));
  const char16_t password[] = u"user";
  ipSetUserPassword(password, 4);
  IPDoc* doc = ipDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPDict* encrypt = ipDocGetEncryptDict(doc);
  ASSERT_NE(encrypt, nullptr);
  IPDict* before = ipDictCreate(doc);
  ASSERT_EQ(ipDictCopyEntries(before, encrypt), 0);
  IPSecurity security = doc->saveSecurity;
  ipDocSetModified(doc);

  ASSERT_EQ(ipDocAutosave(doc, path.c_str(), 0, nullptr), 0) << kvoErrorMessage();
  char copy[512];
  ipDocAutosavePath(copy, path.c_str());
  ASSERT_TRUE(kvoFileExists(copy));
  EXPECT_EQ(ipDictEqual(before, ipDocGetEncryptDict(doc)), 0);
  EXPECT_EQ(memcmp(&security, &doc->saveSecurity, sizeof(security)), 0);
  EXPECT_EQ(ipDocIsModified(doc), 1);

  IPDoc* reopened = ipDocOpen(copy);
  ASSERT_NE(reopened, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(reopened), 2);
  ipDocFree(reopened);
  auto qpdf = tarvotest::runProgram({"qpdf", "--check", "--password=user", copy});
  EXPECT_EQ(qpdf.status, 0) << qpdf.out;

  ipDocFree(doc);
  EXPECT_FALSE(kvoFileExists(copy));
  ipSetUserPassword(nullptr, 0);
}

// ---- page tree ----

TEST_F(DocTest, CountBeyondLeavesShrinksAndExtraLeavesAreIgnored) {
  std::string three = pagesFile(3);
  std::string more = three;
  more.replace(more.find("/Count 3"), 8, "/Count 9");
  IPDoc* doc = open(more);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc), 3);

  std::string fewer = three;
  fewer.replace(fewer.find("/Count 3"), 8, "/Count 2");
  doc = open(fewer, "fewer.pdf");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ipDocGetPageCount(doc), 2);
  EXPECT_EQ(order(doc), (std::vector<int>{0, 1}));
}

TEST_F(DocTest, SharedNodesAndCyclesAreVisitedOnce) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 3 0 R 2 0 R] /Count 10 >>");
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>");
  b.add(page(3, "/MediaBox [0 0 100 200]"));
  b.add(page(3, "/MediaBox [0 0 101 200]"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(order(doc), (std::vector<int>{0, 1}));
  // A second walk counts again from the marks the first one left.
  EXPECT_EQ(ipDocIsRefInPageTree(doc, ipDocGetPageRef(doc, 1)), 1);
  EXPECT_EQ(ipDocIsRefInPageTree(doc, ipDocGetPageRef(doc, 1) + 1024 * 7), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(DocTest, PageListedTwiceBecomesTwoPages) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 100 200] >>");
  b.add(page(2, "/Contents 5 0 R"));
  b.add(page(2, "/MediaBox [0 0 101 200]"));
  b.add(PdfBuilder::stream("", "% shared"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  // The third page is a copy of the first: its own object, the same contents, the inherited box.
  EXPECT_EQ(order(doc), (std::vector<int>{0, 1, 0}));
  const uint32_t first = ipDocGetPageRef(doc, 0), third = ipDocGetPageRef(doc, 2);
  EXPECT_NE(first, third);
  IPObj* a = ipDocGetObj(doc, first);
  IPObj* c = ipDocGetObj(doc, third);
  ASSERT_TRUE(a && c && a->type == IP_DICT && c->type == IP_DICT);
  ASSERT_TRUE(key(c->u.dict, "Contents") && key(c->u.dict, "Contents")->type == IP_REF);
  EXPECT_EQ(key(c->u.dict, "Contents")->u.ref, key(a->u.dict, "Contents")->u.ref);
  // Later walks find the copy in the tree and make no further ones.
  EXPECT_EQ(ipDocIsRefInPageTree(doc, third), 1);
  EXPECT_EQ(ipDocGetPageCount(doc), 3);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(DocTest, PagesEntryThatIsAPageGetsARoot) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Page /MediaBox [0 0 300 400] >>");
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc), 1);
  IPDict* root = rootOf(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(key(root, "Type")->u.name->text, "Pages");
  EXPECT_EQ(intOf(doc, root, "Count"), 1);
  EXPECT_EQ(ipDocIsTreeRewritten(doc), 1);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->mediaBox.right, 300);
  ipPageRelease(p);
}

TEST_F(DocTest, MissingPagesNodeIsRecovered) {
  PdfBuilder b;
  b.add("<< /Type /Catalog >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(page(2));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc), 1);
  EXPECT_NE(key(ipDocGetCatalog(doc), "Pages"), nullptr);
}

TEST_F(DocTest, WrongNodeTypesFailTheOpen) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("42");
  EXPECT_EQ(open(b.build(1)), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TYPE_CHECK);
  EXPECT_NE(std::string(kvoErrorMessage()).find("Invalid object in pages tree"), std::string::npos);

  PdfBuilder c;
  c.add("<< /Type /Catalog /Pages 2 0 R >>");
  c.add("<< /Type /Pages /Kids [3 0 R] >>");
  c.add(page(2));
  EXPECT_EQ(open(c.build(1), "nocount.pdf"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_STREQ(kvoErrorMessage(), "Page Tree Missing from Dictionary");
}

// A chain of Pages nodes deeper than any real tree ends with an error instead of the stack.
TEST_F(DocTest, DeepTreeIsRefused) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  const int depth = 5000;
  for (int i = 0; i < depth; i++)
    b.add("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
  b.add(page(depth + 1));
  EXPECT_EQ(open(b.build(1)), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
}

// Pages nodes listed again (a root among its own kids, a node under two parents) leave the Kids
// arrays at the open: the pages read stay the same and a save writes a tree qpdf checks clean.
TEST_F(DocTest, RepeatedPagesNodesLeaveTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<int> order;
  } cases[] = {
      {"root lists itself",
       {"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>", page(2, "/MediaBox [0 0 100 200]")},
       {0}},
      {"node under two parents, and a loop below",
       {"<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 3 0 R 2 0 R] /Count 1 >>", page(3, "/MediaBox [0 0 100 200]")},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    for (const std::string& body : c.bodies) b.add(body);
    IPDoc* doc = open(b.build(1));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    EXPECT_EQ(order(doc), c.order);
    std::string out = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    auto check = tarvotest::runProgram({"qpdf", "--check", out});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(DocTest, NullKidBecomesBlankPageOfTheNextPage) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R null null 4 0 R] /Count 4 >>");
  b.add(page(2, "/MediaBox [0 0 100 200]"));
  b.add(page(2, "/MediaBox [0 0 333 444] /Rotate 90"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc), 4);
  IPPage* blank = ipDocGetPage(doc, 1);
  ASSERT_NE(blank, nullptr) << kvoErrorMessage();
  EXPECT_EQ(blank->index, 1);
  EXPECT_FLOAT_EQ(blank->mediaBox.right, 333);
  EXPECT_FLOAT_EQ(blank->mediaBox.top, 444);
  EXPECT_EQ(ipDocGetPageCount(doc), 4);
  IPPage* second = ipDocGetPage(doc, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->mediaBox.right, 333);
  IPPage* last = ipDocGetPage(doc, 3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->rotation, 1);
  ipPageRelease(blank);
  ipPageRelease(second);
  ipPageRelease(last);
}

TEST_F(DocTest, InsertNewPageBeforeAndAfter) {
  struct Case {
    int before;
    int newIndex;
    std::vector<int> order;
  } const cases[] = {{1, 3, {0, 1, 2, -100, 3, 4}}, {0, 4, {0, 1, 2, 3, -100, 4}}};
  for (const Case& c : cases) {
    IPDoc* doc = open(pagesFile(5), "ins" + std::to_string(c.before) + ".pdf");
    ASSERT_NE(doc, nullptr);
    IPPage* old3 = ipDocGetPage(doc, 3);
    ASSERT_NE(old3, nullptr);
    ASSERT_EQ(ipDocInsertNewPage(doc, 3, c.before, 3, 0, 50), 0) << kvoErrorMessage();
    EXPECT_EQ(ipDocGetPageCount(doc), 6);
    EXPECT_EQ(intOf(doc, rootOf(doc), "Count"), 6);
    EXPECT_EQ(old3->index, c.before ? 4 : 3);
    IPPage* fresh = ipDocGetLoadedPage(doc, c.newIndex);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->index, c.newIndex);
    EXPECT_EQ(ipPageIsParsed(fresh), 1);
    EXPECT_EQ(order(doc), c.order);
    EXPECT_EQ(ipDocIsModified(doc), 1);
    EXPECT_EQ(ipDocIsPageTreeChanged(doc), 1);
    ipPageRelease(old3);
  }
}

// A new page takes the margins of the page before it (of the page after it when it is first);
// a neighbour without margins gets none written into it.
TEST_F(DocTest, InsertedPageTakesTheMarginsOfItsNeighbour) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add(page(2, "/Margins [10 20 30 40]"));
  b.add(page(2));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  auto margins = [&](int32_t index) {
    std::vector<float> out;
    IPObj* m = key(ipDocGetPageDict(doc, index), "Margins");
    for (int32_t i = 0; m && m->type == IP_ARRAY && i < ipArrayGetCount(m->u.array); i++) {
      IPObj* x = ipArrayGet(m->u.array, i);
      out.push_back(x->type == IP_REAL ? x->u.r : static_cast<float>(x->u.i));
    }
    return out;
  };
  const std::vector<float> set = {10, 20, 30, 40};
  ASSERT_EQ(ipDocInsertNewPage(doc, 0, 0, -1, 100, 100), 0) << kvoErrorMessage();
  EXPECT_EQ(margins(1), set);
  ASSERT_EQ(ipDocInsertNewPage(doc, 0, 1, -1, 100, 100), 0) << kvoErrorMessage();
  EXPECT_EQ(margins(0), set);
  ASSERT_EQ(ipDocInsertNewPage(doc, 3, 0, -1, 100, 100), 0) << kvoErrorMessage();
  EXPECT_TRUE(margins(3).empty());
  EXPECT_TRUE(margins(4).empty());
}

TEST_F(DocTest, InsertNewPageTakesTemplateOrDefaultSizes) {
  IPDoc* doc = open(pagesFile(3));
  ASSERT_NE(doc, nullptr);
  // Page 2 is not loaded: page 0 gives the boxes.
  ASSERT_EQ(ipDocInsertNewPage(doc, 2, 0, 2, -1, -1), 0);
  IPPage* p = ipDocGetPage(doc, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->mediaBox.right, 100);
  EXPECT_FLOAT_EQ(p->mediaBox.top, 200);
  ipPageRelease(p);
  EXPECT_EQ(ipDocInsertNewPage(doc, 4, 0, 0, -1, -1), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid page number to insert new page");

  // No page can be loaded: the new page is 200 by 500.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /CropBox [0 0 1 2 3] >>");
  IPDoc* broken = open(b.build(1), "broken.pdf");
  ASSERT_NE(broken, nullptr);
  ASSERT_EQ(ipDocInsertNewPage(broken, 0, 1, 0, -1, -1), 0) << kvoErrorMessage();
  IPPage* q = ipDocGetPage(broken, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_FLOAT_EQ(q->mediaBox.right, 200);
  EXPECT_FLOAT_EQ(q->mediaBox.top, 500);
  ipPageRelease(q);
}

// A new document's first page goes in at position 0 (before or after: there is nothing else),
// and the file saved from it reads as one page of that size.
TEST_F(DocTest, InsertNewPageIntoAnEmptyDocument) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    IPDoc* doc = keep(ipDocNew());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ipDocInsertNewPage(doc, 0, before, -1, 300, 400), 0) << kvoErrorMessage();
    ASSERT_EQ(ipDocGetPageCount(doc), 1);
    EXPECT_EQ(ipDocInsertNewPage(doc, 1, before, -1, 300, 400), KVO_ERR_RANGE);
    std::string out = dir.file("first-page-" + std::to_string(before) + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    auto info = tarvotest::runProgram({"pdfinfo", out});
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("300 x 400 pts"), std::string::npos) << info.out;
  }
}

TEST_F(DocTest, MovePagesBeforeAndAfterTarget) {
  struct Case {
    int first, count, target, before;
    std::vector<int> order;
  } const cases[] = {
      {0, 2, 3, 0, {2, 3, 0, 1, 4}},
      {0, 2, 3, 1, {2, 0, 1, 3, 4}},
      {3, 2, 0, 1, {3, 4, 0, 1, 2}},
      {3, 1, 1, 0, {0, 1, 3, 2, 4}},
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* doc = open(pagesFile(5), "move" + std::to_string(n++) + ".pdf");
    ASSERT_NE(doc, nullptr);
    IPPage* held = ipDocGetPage(doc, c.first);
    ASSERT_EQ(ipDocMovePages(doc, c.first, c.count, c.target, c.before), 0);
    EXPECT_EQ(order(doc), c.order);
    EXPECT_EQ(doc->pages[held->index], held);
    EXPECT_EQ(intOf(doc, rootOf(doc), "Count"), 5);
    ipPageRelease(held);
  }
  IPDoc* doc = open(pagesFile(5), "moveinside.pdf");
  EXPECT_EQ(ipDocMovePages(doc, 1, 3, 2, 0), KVO_ERR_RANGE);
  EXPECT_EQ(order(doc), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(DocTest, DeleteDropsPageObjectsButKeepsSharedContent) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [4 0 R 5 0 R 7 0 R] /Count 3 >>");
  b.add(PdfBuilder::stream("", "% shared"));
  b.add(page(2, "/Contents 3 0 R"));
  b.add(page(2, "/Contents [3 0 R 6 0 R]"));
  b.add(PdfBuilder::stream("", "% own"));
  b.add(page(2, "/Contents 8 0 R"));
  b.add(PdfBuilder::stream("", "% last"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  uint32_t ref4 = ipDocGetPageRef(doc, 0);
  ASSERT_EQ(ipDocDeletePage(doc, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc), 2);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(5, 0)), nullptr);  // the page
  kvoClearError();
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(6, 0)), nullptr);  // its own content
  kvoClearError();
  EXPECT_NE(ipDocGetObj(doc, ipRefPack(3, 0)), nullptr);  // shown by page 4 too
  EXPECT_EQ(ipDocGetPageRef(doc, 0), ref4);

  // The last page goes; a view still holding it keeps a valid record.
  IPPage* last = ipDocGetPage(doc, 1);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(ipDocDeletePage(doc, 1), 0);
  ASSERT_EQ(ipDocDeletePage(doc, 0), 0);
  EXPECT_EQ(ipDocGetPageCount(doc), 0);
  EXPECT_EQ(intOf(doc, rootOf(doc), "Count"), 0);
  EXPECT_FLOAT_EQ(last->mediaBox.right, 612);
  EXPECT_EQ(ipDocDeletePage(doc, 0), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Bad pagenumber");
  EXPECT_EQ(ipDocDeletePage(doc, -1), 0);
  ipPageRelease(last);
}

TEST_F(DocTest, FlattenedTreeListsPagesWithTheirOwnAttributes) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 500 600] /Rotate 90 /Resources << /Font << >> >> >>");
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /CropBox [10 10 400 500] >>");
  b.add(page(2));
  b.add(page(3));
  b.add(page(3, "/Rotate 180"));
  IPDoc* doc = open(b.build(1));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocGetPageCount(doc), 3);
  ASSERT_EQ(ipDocGetPageRef(doc, 2), ipRefPack(4, 0));
  ASSERT_EQ(ipDocDeletePage(doc, 2), 0);
  ASSERT_EQ(ipDocFlattenPageTree(doc, 1), 0) << kvoErrorMessage();
  ASSERT_EQ(ipDocRebuildPageTree(doc), 0) << kvoErrorMessage();
  EXPECT_EQ(ipDocIsPageTreeChanged(doc), 0);
  IPDict* root = rootOf(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(intOf(doc, root, "Count"), 2);
  IPObj* kids = resolved(doc, root, "Kids");
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(ipArrayGetCount(kids->u.array), 2);
  EXPECT_EQ(ipArrayGetRaw(kids->u.array, 0)->u.ref, ipRefPack(5, 0));
  // The old root and the inner node are gone: one Pages node is left among the objects.
  int nodes = 0;
  for (int32_t i = 0; i < ipXRefGetCount(doc); i++) {
    uint32_t ref = ipXRefGetRefAt(doc, i);
    IPObj* v = ref ? ipDocGetObj(doc, ref) : nullptr;
    IPObj* type = v && v->type == IP_DICT ? key(v->u.dict, "Type") : nullptr;
    if (type && type->type == IP_NAME && strcmp(type->u.name->text, "Pages") == 0) nodes++;
  }
  EXPECT_EQ(nodes, 1);
  const int rotates[] = {90, 180};
  for (int i = 0; i < 2; i++) {
    IPDict* p = ipDocGetPageDict(doc, i);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(key(p, "Resources"), nullptr);
    EXPECT_NE(key(p, "MediaBox"), nullptr);
    EXPECT_NE(key(p, "CropBox"), nullptr);
    EXPECT_EQ(intOf(doc, p, "Rotate"), rotates[i]);
    EXPECT_EQ(key(p, "Parent")->u.ref, ipDictGetRef(root));
  }
}

TEST_F(DocTest, NewDocumentGrowsItsSequence) {
  IPDoc* doc = keep(ipDocNew());
  ASSERT_NE(doc, nullptr);
  std::vector<IPPage*> made;
  for (int i = 0; i < 130; i++) {
    IPPage* p = ipDocCreatePage(doc);
    ASSERT_NE(p, nullptr);
    p->mediaBox.right = p->cropBox.right = static_cast<float>(100 + i);
    ASSERT_EQ(ipPageStoreBoxes(p), 0);
    ASSERT_EQ(ipDocAppendPageRef(doc, p), 0);
    if (i == 5) {
      ASSERT_NE(ipDocGetPage(doc, 0), nullptr);  // the records array now exists
    }
    made.push_back(p);
  }
  EXPECT_EQ(ipDocGetPageCount(doc), 130);
  EXPECT_EQ(order(doc)[129], 129);
  EXPECT_EQ(ipDocIsPageTreeChanged(doc), 1);
  ASSERT_EQ(ipDocRebuildPageTree(doc), 0);
  EXPECT_EQ(intOf(doc, rootOf(doc), "Count"), 130);
  EXPECT_EQ(ipDocGetPageIndexOfDict(doc, made[77]->dict), 77);
  EXPECT_EQ(made[77]->index, 77);
  EXPECT_EQ(ipDocGetPageIndexOfDict(doc, doc->catalog), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
  for (IPPage* p : made) ipPageRelease(p);
}

namespace {

// Reads a stream object's data to its end; "<not a stream>" or "<failed>" otherwise.
std::string streamData(IPDoc* d, uint32_t n) {
  IPObj* v = DocTest::obj(d, n);
  if (!v || v->type != IP_STREAM) return "<not a stream>";
  if (ipStreamReset(v->u.stream) != 0) return "<failed>";
  std::string out;
  char buf[4096];
  for (int got; (got = ipStreamRead(v->u.stream, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
  ipStreamCloseFeeds(v->u.stream);
  return out;
}

}  // namespace

TEST_F(DocTest, EveryStreamIsReadThroughTheOneOpenFile) {
  // Thousands of small streams, one larger than the file buffer, and one whose Length is
  // wrong (found again by a search through the document's feed): each reads back its own
  // bytes, and the file is opened once for all of them.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  std::map<int, std::string> want;
  for (int i = 0; i < 3000; i++) {
    std::string data = "stream " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'a' + i % 26);
    want[b.add(PdfBuilder::stream("", data))] = data;
  }
  std::string big;
  for (int i = 0; big.size() < 100000; i++) big += std::to_string(i) + " ";
  want[b.add(PdfBuilder::stream("/Kind /Big", big))] = big;
  // The corrected Length ends before the line end and the word endstream.
  want[b.add("<< /Length 5 >>\nstream\nlonger than five\nendstream")] = "longer than five";
  std::string path = dir.file("many.pdf");
  tarvotest::writeFile(path, b.build(1));
  int64_t before = ipFileFeedOpenCount();
  IPDoc* d = openPath(path);
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  for (const auto& [num, data] : want) ASSERT_EQ(streamData(d, static_cast<uint32_t>(num)), data) << "object " << num;
  // A second pass reads them again, still through the same file.
  EXPECT_EQ(streamData(d, 3), want[3]);
  EXPECT_EQ(ipFileFeedOpenCount() - before, 1);
}

// Marking all text changed marks the pages that hold text (also inside a group) modified and
// leaves a page of paths alone.
TEST_F(DocTest, MarkingAllTextChangedTouchesPagesWithText) {
  IPDoc* doc = open(doctest::textPagesPdf({"BT /F1 12 Tf 10 10 Td (x) Tj ET", "0 0 10 10 re f",
                                  "q 0 0 50 50 re W n BT /F1 12 Tf 10 10 Td (y) Tj ET Q"},
                                 100));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ipDocMarkAllTextChanged(doc);
  for (int32_t i = 0; i < 3; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ipPageIsModified(page) != 0, i != 1) << "page " << i + 1;
    ipPageRelease(page);
  }
}
