// Tests of the PDF writer: value texts, the line buffer, the cross-reference table and its
// free list, header lines, the classic flag, the Creator pattern, whole saves checked by
// qpdf, and safe saving (write failures, an unwritable folder, a failing object and a cancel
// leave the target as it was; saving over the opened file works; links are followed, special
// files refused and hard links kept).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"
#include "support/testsupport.h"

namespace {

using tarvotest::readFile;
using tarvotest::runProgram;
using tarvotest::TempDir;
using tarvotest::writeFile;

const char* kFourPages = "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";

class Writer : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  IPDoc* doc = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetAssignUIDs(0);
    ipSetAppName("Tarvo");
    ipSetAppVersion("1.0");
    ipSetAppPlatform("Linux");
    doc = ipDocNew();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    ipDocFree(doc);
    ipdTerminate();
  }

  std::string text(const IPObj& value) {
    uint32_t n = 0;
    uint8_t* bytes = ipObjSerialiseToMem(doc, &value, &n);
    std::string out = bytes ? std::string(reinterpret_cast<char*>(bytes), n) : "<failed>";
    free(bytes);
    return out;
  }
  IPObj str(const std::string& bytes, int hex = 0) {
    IPObj v;
    IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), bytes.data(), static_cast<uint32_t>(bytes.size()));
    s->hex = static_cast<uint8_t>(hex);
    return *ipObjSetString(s, &v);
  }
  // A copy of a corpus file in the folder, opened.
  IPDoc* openCopy(const TempDir& dir, const char* name, const std::string& as = "in.pdf") {
    std::string path = dir.file(as);
    writeFile(path, readFile(tarvotest::corpusDir() + "/" + name));
    return ipDocOpen(path.c_str());
  }
};

bool qpdfClean(const std::string& path) {
  tarvotest::RunResult r = runProgram({"qpdf", "--check", path});
  return r.status == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST_F(Writer, ValueTexts) {
  IPObj v;
  EXPECT_EQ(text(*ipObjSetInt(42, &v)), "42");
  EXPECT_EQ(text(*ipObjSetInt(-7, &v)), "-7");
  EXPECT_EQ(text(*ipObjSetReal(612.0f, &v)), "612");
  EXPECT_EQ(text(*ipObjSetReal(-0.5f, &v)), "-0.5");
  EXPECT_EQ(text(*ipObjSetBool(1, &v)), "true");
  EXPECT_EQ(text(*ipObjSetBool(0, &v)), "false");
  v.type = IP_NULL;
  EXPECT_EQ(text(v), "null");
  EXPECT_EQ(text(*ipObjSetName("A B", &v)), "/A#20B");
  EXPECT_EQ(text(*ipObjSetName("x#(y)/[z]", &v)), "/x#23#28y#29#2f#5bz#5d");
  EXPECT_EQ(text(str("a\rb")), "(a\\015b)");
  EXPECT_EQ(text(str("p(q)\\")), "(p\\(q\\)\\\\)");
  EXPECT_EQ(text(str(std::string("\x0a\xff", 2), 1)), "<0aff>");
  EXPECT_EQ(text(*ipObjSetArray(ipArrayCreate(doc, 0), &v)), "[]");
  IPArray* a = ipArrayCreate(doc, 0);
  IPObj item;
  ipArrayAppend(a, ipObjSetInt(1, &item));
  ipArrayAppend(a, ipObjSetName("N", &item));
  EXPECT_EQ(text(*ipObjSetArray(a, &v)), "[1 /N]");
  // Keys in key order, no separator between entries; internal (operator) values left out.
  IPDict* d = ipDictCreate(doc);
  ipDictPut(d, ipNameFromStr("B"), ipObjSetInt(1, &item));
  ipDictPut(d, ipNameFromStr("A"), ipObjSetInt(2, &item));
  IPObj marker;
  marker.type = IP_OPERATOR;
  marker.u.i = 5;
  ipDictPut(d, ipNameFromStr("Visited"), &marker);
  EXPECT_EQ(text(*ipObjSetDict(d, &v)), "<</A 2/B 1>>");
}

TEST_F(Writer, RealsReadBackAsTheSameFloat) {
  for (float f : {0.1f, 1.0f / 3.0f, 237.287545f, 1e-6f, 123456.78f, 0.000488281f, -2.5e-4f}) {
    IPObj v;
    std::string t = text(*ipObjSetReal(f, &v));
    double back = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), back);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
    EXPECT_EQ(static_cast<float>(back), f) << t;
    EXPECT_EQ(t.find_first_of("eE"), std::string::npos) << t;
  }
}

TEST_F(Writer, LineBufferWrapsBeforeEighty) {
  IPSerialise* s = ipSerialiseCreate(nullptr, doc);
  ASSERT_NE(s, nullptr);
  std::string line78(78, 'x');
  ipSerialisePrintf(s, "%s", line78.c_str());
  ipSerialisePrintf(s, "<<");  // 78 + 2 reach 80: the pending line goes first
  ipSerialisePrintfRun(s, "%s", std::string(70, 'y').c_str());
  ipSerialisePrintfRun(s, "%s", std::string(20, 'z').c_str());  // a run wraps without a line feed
  std::string longPiece(100, 'w');
  ipSerialisePrintf(s, "%s", longPiece.c_str());  // too long for any line: written straight
  ipSerialiseFlushLine(s, 1);
  std::string out(reinterpret_cast<char*>(kvoBufferGetData(s->memory)), kvoBufferGetLength(s->memory));
  EXPECT_EQ(out, line78 + "\n<<" + std::string(70, 'y') + std::string(20, 'z') + "\n" + longPiece + "\n");
  ipSerialiseFree(s);
}

TEST_F(Writer, ClassicTableLinksFreeEntries) {
  TempDir dir;
  IPSerialise* s = ipSerialiseCreate(dir.file("t.pdf").c_str(), doc);
  ASSERT_NE(s, nullptr);
  for (uint32_t n : {1u, 2u, 4u}) {
    ASSERT_EQ(ipSerialiseObjHeader(s, ipRefPack(n, 0)), 0);
    ipSerialisePrintf(s, "null\nendobj\n");
  }
  ASSERT_EQ(ipSerialiseXRefTable(s), 0);
  fflush(s->file);
  std::string out = readFile(s->save.temp);
  size_t x = out.find("xref\n");
  ASSERT_NE(x, std::string::npos);
  std::string table = out.substr(x, 5 + 4 + 5 * 20);
  EXPECT_EQ(table.substr(0, 9), "xref\n0 5\n");
  EXPECT_EQ(table.substr(9, 20), "0000000003 65535 f \n");
  EXPECT_EQ(table.substr(9 + 3 * 20, 20), "0000000000 00001 f \n");
  EXPECT_EQ(table.substr(9 + 20, 20).substr(11), "00000 n \n");
  EXPECT_NE(out.find("/Size 5"), std::string::npos);
  ipSerialiseFree(s);
  EXPECT_TRUE(folderEntries(dir.path).empty());  // an unfinished output is removed
}

// An incremental update lists only the objects written, one subsection (or Index pair) per
// run of consecutive numbers.
TEST_F(Writer, IncrementalSectionsListRunsOfNumbers) {
  TempDir dir;
  IPSerialise* s = ipSerialiseCreate(dir.file("t.pdf").c_str(), doc);
  ASSERT_NE(s, nullptr);
  s->incremental = 1;
  for (uint32_t n : {9u, 3u, 4u, 5u}) ASSERT_EQ(ipSerialiseObjHeader(s, ipRefPack(n, 0)), 0);
  ASSERT_EQ(ipSerialiseFlushLine(s, 0), 0);
  int64_t at = s->position;
  ASSERT_EQ(ipSerialiseXRefTable(s), 0);
  fflush(s->file);
  std::string out = readFile(s->save.temp).substr(static_cast<size_t>(at));
  std::string head = "xref\n0 1\n0000000000 65535 f \n3 3\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find(" 00000 n \n9 1\n"), std::string::npos);
  KVOBuffer* entries = kvoBufferCreateX();
  IPArray* index = ipArrayCreate(doc, 0);
  ASSERT_EQ(ipSerialiseXRefStreamRuns(s, entries, index), 0);
  IPObj v;
  EXPECT_EQ(text(*ipObjSetArray(index, &v)), "[3 3 9 1]");
  EXPECT_EQ(kvoBufferGetLength(entries), 4u * 6u);
  EXPECT_EQ(kvoBufferGetData(entries)[0], 1);
  kvoBufferFree(entries);
  ipSerialiseFree(s);
}

// The signature placeholder reserves exactly its width and remembers where it stands; the
// copy of the source file needs a path.
TEST_F(Writer, SignaturePlaceholderAndSourceCopy) {
  IPSerialise* s = ipSerialiseCreate(nullptr, doc);
  ASSERT_NE(s, nullptr);
  ipSerialisePrintf(s, "<</Contents ");
  IPObj sig;
  sig.type = IP_SIGPOS;
  sig.u.pos = 12;
  ASSERT_EQ(ipSerialiseValue(s, &sig), 0);
  ipSerialisePrintf(s, ">>");
  ipSerialiseFlushLine(s, 0);
  std::string out(reinterpret_cast<char*>(kvoBufferGetData(s->memory)), kvoBufferGetLength(s->memory));
  EXPECT_EQ(out, "<</Contents 12          >>");
  EXPECT_EQ(ipSerialiseGetSigPosition(s), 12);
  EXPECT_EQ(ipSerialiseGetSigSize(s), 12);
  EXPECT_EQ(ipSerialiseCopySource(s, doc), KVO_ERR_BAD_FILENAME);  // a new document has no file
  EXPECT_STREQ(kvoErrorMessage(), "Source filename missing for szCopy");
  ipSerialiseFree(s);
}

TEST_F(Writer, GenerationFrom256ForcesClassicTable) {
  TempDir dir;
  IPSerialise* s = ipSerialiseCreate(dir.file("t.pdf").c_str(), doc);
  ASSERT_NE(s, nullptr);
  ipSerialiseObjHeader(s, ipRefPack(10, 255));
  EXPECT_EQ(s->classic, 0);
  ipSerialiseObjHeader(s, ipRefPack(11, 300));
  EXPECT_EQ(s->classic, 1);
  ipSerialiseFree(s);
}

TEST_F(Writer, CreatorGetsTheApplicationOnce) {
  struct Case {
    const char* before;  // null: no Creator
    const char* after;
  } cases[] = {
      {nullptr, "(Tarvo)"},
      {"Writer", "Writer(Tarvo)"},
      {"Writer(Tarvo)", "Writer(Tarvo)"},
      {"made with tarvo 2", "made with tarvo 2"},
  };
  for (const Case& c : cases) {
    IPDict* info = ipDictCreate(doc);
    if (c.before) {
      IPObj v = str(c.before);
      ipDictPut(info, ipNameFromStr("Creator"), &v);
    }
    ASSERT_EQ(addTarvoCreator(doc, info), 0);
    ASSERT_EQ(addTarvoCreator(doc, info), 0);  // a second save appends nothing
    uint32_t n = 0;
    const uint8_t* b = ipObjGetString(ipDictGet(info, "Creator", IP_STRING), &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), n), c.after);
    EXPECT_NE(ipDictGet(info, "KVOAppName", IP_STRING), nullptr);
  }
  // No application named: Creator keeps its text and no empty key is written.
  ipSetAppName("");
  ipSetAppVersion("");
  ipSetAppPlatform("");
  IPDict* info = ipDictCreate(doc);
  IPObj v = str("Writer");
  ipDictPut(info, ipNameFromStr("Creator"), &v);
  ASSERT_EQ(addTarvoCreator(doc, info), 0);
  uint32_t n = 0;
  const uint8_t* b = ipObjGetString(ipDictGet(info, "Creator", IP_STRING), &n);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), n), "Writer");
  for (const char* key : {"KVOAppName", "KVOAppVersion", "KVOAppPlatform"})
    EXPECT_EQ(ipdm::probeRaw(info, key), nullptr) << key;
  kvoClearError();
  ipSetAppName("Tarvo");
  ipSetAppVersion("1.0");
  ipSetAppPlatform("Linux");
}

TEST_F(Writer, NewDocumentSavesAsValidFile) {
  TempDir dir;
  std::string out = dir.file("new.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  std::string bytes = readFile(out);
  EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.5\n");
  EXPECT_NE(bytes.find("\nxref\n0 "), std::string::npos);  // no source file: classic table
  EXPECT_NE(bytes.find("/ID ["), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
  EXPECT_TRUE(qpdfClean(out)) << runProgram({"qpdf", "--check", out}).out;
}

TEST_F(Writer, HeaderLineFollowsTheVersion) {
  struct Case {
    float version;
    int pdf14;
    const char* header;
  } cases[] = {{1.7f, 0, "%PDF-1.7\n"}, {1.3f, 0, "%PDF-1.5\n"}, {1.3f, 1, "%PDF-1.4\n"}, {2.0f, 1, "%PDF-2.0\n"}};
  TempDir dir;
  for (const Case& c : cases) {
    doc->version = c.version;
    ipSetSavePDF14(c.pdf14);
    std::string out = dir.file("v.pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(readFile(out).substr(0, 9), c.header);
  }
  ipSetSavePDF14(0);
}

TEST_F(Writer, TrailerKeepsTheFirstFileIdentifier) {
  TempDir dir;
  IPDoc* src = openCopy(dir, kFourPages);
  ASSERT_NE(src, nullptr);
  IPObj* id = ipDictGet(ipXRefGetTrailer(src), "ID", IP_ARRAY);
  ASSERT_NE(id, nullptr);
  uint32_t n0 = 0;
  const uint8_t* b0 = ipObjGetString(ipArrayGetRaw(id->u.array, 0), &n0);
  std::string first(reinterpret_cast<const char*>(b0), n0);
  ASSERT_EQ(ipDocSave(dir.file("a.pdf").c_str(), src, 0, 0, 0, 0, 1), 0);
  ipDocFree(src);
  std::string seconds[2];
  for (int i = 0; i < 2; i++) {
    IPDoc* d = ipDocOpen(dir.file(i == 0 ? "a.pdf" : "b.pdf").c_str());
    ASSERT_NE(d, nullptr);
    IPObj* ids = ipDictGet(ipXRefGetTrailer(d), "ID", IP_ARRAY);
    ASSERT_NE(ids, nullptr);
    uint32_t n = 0;
    const uint8_t* b = ipObjGetString(ipArrayGetRaw(ids->u.array, 0), &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), n), first);
    b = ipObjGetString(ipArrayGetRaw(ids->u.array, 1), &n);
    seconds[i] = std::string(reinterpret_cast<const char*>(b), n);
    if (i == 0) {
      ASSERT_EQ(ipDocSave(dir.file("b.pdf").c_str(), d, 0, 0, 0, 0, 1), 0);
    }
    ipDocFree(d);
  }
  EXPECT_NE(seconds[0], seconds[1]);
}

// A raw copy marks an edited page with EditedPage 1 and keeps the mark in the file; the next
// normal save treats the page as edited and removes the mark.
TEST_F(Writer, RawCopyMarksEditedPagesForTheNextSave) {
  TempDir dir;
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  IPPage* page = ipDocGetPage(d, 1);
  ASSERT_NE(page, nullptr);
  ipPageSetModified(page);
  ipPageRelease(page);
  ASSERT_EQ(ipDocSave(dir.file("raw.pdf").c_str(), d, 0, 1, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  std::string raw = readFile(dir.file("raw.pdf"));
  EXPECT_NE(raw.find("/EditedPage 1"), std::string::npos);
  EXPECT_TRUE(qpdfClean(dir.file("raw.pdf")));
  d = ipDocOpen(dir.file("raw.pdf").c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipDocSave(dir.file("normal.pdf").c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  EXPECT_EQ(readFile(dir.file("normal.pdf")).find("EditedPage"), std::string::npos);
}

// Outside PDF/A mode a PDF/A-1 output intent is dropped with the pages' Group entries; an
// intent of another kind stays.
TEST_F(Writer, PDFAIntentIsDroppedOutsidePDFAMode) {
  TempDir dir;
  for (const char* kind : {"GTS_PDFA1", "GTS_PDFX"}) {
    IPDoc* d = openCopy(dir, kFourPages);
    ASSERT_NE(d, nullptr);
    IPDict* intent = ipDictCreate(d);
    IPObj v;
    ipDictPut(intent, ipNameFromStr("S"), ipObjSetName(kind, &v));
    IPArray* intents = ipArrayCreate(d, 0);
    ipArrayAppend(intents, ipObjSetDict(intent, &v));
    ipDictPut(ipDocGetCatalog(d), ipNameFromStr("OutputIntents"), ipObjSetArray(intents, &v));
    IPDict* group = ipDictCreate(d);
    ipDictPut(group, ipNameFromStr("S"), ipObjSetName("Transparency", &v));
    ipDictPutDict(ipDocGetPageDict(d, 0), "Group", group);
    std::string out = dir.file("a.pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    ipDocFree(d);
    std::string bytes = readFile(out);
    bool kept = strcmp(kind, "GTS_PDFA1") != 0;
    EXPECT_EQ(bytes.find("/OutputIntents") != std::string::npos, kept) << kind;
    EXPECT_EQ(bytes.find("/Transparency") != std::string::npos, kept) << kind;
  }
}

// More than 500 pages turn both save optimisation switches off for the thread.
TEST_F(Writer, LargeDocumentTurnsTheOptimisationSwitchesOff) {
  ipSetRemoveUnusedResources(1);
  ipSetOptimiseOnSave(1);
  auto addPage = [&] {
    IPPage* page = ipDocCreatePage(doc);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageStoreBoxes(page), 0);
    ASSERT_EQ(ipDocAppendPageRef(doc, page), 0);
    ipPageRelease(page);
  };
  for (int i = 0; i < 500; i++) addPage();
  ipSerialiseCheckPageCount(doc);
  EXPECT_EQ(ipGetOptimiseOnSave(), 1);
  addPage();
  TempDir dir;
  ASSERT_EQ(ipDocSave(dir.file("big.pdf").c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(ipGetOptimiseOnSave(), 0);
  EXPECT_EQ(ipGetRemoveUnusedResources(), 0);
  EXPECT_EQ(runProgram({"qpdf", "--show-npages", dir.file("big.pdf")}).out, "501\n");
}

// Resource entries that name nothing, or something of the wrong kind, are dropped; the fonts
// the page draws with and entries of the right kind stay.
TEST_F(Writer, DeadResourcesAreDropped) {
  TempDir dir;
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_NE(page, nullptr);
  IPDict* res = ipPageGetResources(page);
  ASSERT_NE(res, nullptr);
  IPObj* f = ipDictGet(res, "Font", IP_DICT);
  ASSERT_NE(f, nullptr);
  IPDict* fonts = f->u.dict;
  int32_t liveFonts = ipDictGetCount(fonts);
  IPObj v;
  IPDict* image = ipDocNewDictObj(d);
  ipDictPut(image, ipNameFromStr("Type"), ipObjSetName("XObject", &v));
  ipDictPut(fonts, ipNameFromStr("Gone"), ipObjSetRef(ipRefPack(9999, 0), &v));
  ipDictPut(fonts, ipNameFromStr("NotAFont"), ipObjSetRef(ipDictGetRef(image), &v));
  ipDictPut(fonts, ipNameFromStr("Number"), ipObjSetInt(3, &v));
  IPDict* gs = ipDictCreate(d);
  IPDict* plain = ipDictCreate(d);
  ipDictPut(plain, ipNameFromStr("LW"), ipObjSetInt(2, &v));
  ipDictPutDict(gs, "Plain", plain);
  ipDictPut(gs, ipNameFromStr("Text"), ipObjSetName("x", &v));
  ipDictPutDict(res, "ExtGState", gs);
  IPDict* xobjects = ipDictCreate(d);
  ipDictPutDict(xobjects, "DictNotStream", ipDictCreate(d));
  ipDictPutDict(res, "XObject", xobjects);
  ipPageDropDeadResources(page);
  EXPECT_EQ(ipDictGetCount(fonts), liveFonts);
  EXPECT_EQ(ipDictGetCount(gs), 1);
  EXPECT_NE(ipDictFindEntry(gs, ipNameFind("Plain")), nullptr);
  EXPECT_EQ(ipDictGetCount(xobjects), 0);
  ipPageRelease(page);
  ipDocFree(d);
}

// The file's objects followed by a classic cross-reference table at the given offsets and a
// trailer whose Root is object 1.
std::string withXref(std::string pdf, const std::vector<size_t>& offsets) {
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A file whose objects stop the reader part-way: 4 leaves two dictionaries open, 5 holds a
// name the reader looks up through the open dictionaries (as does 8), 6 is a stream whose
// Length is the stream itself, and 7 lies at a damaged offset that leads into 8. The save loads each of them
// into its own arena and resets it after each object: nothing a failed load left behind may be
// used after that.
std::string damagedObjectsFile() {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R /Extra [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  add("<< /A << /B [ 1 (open");
  add("<< /C foo /D bar >>");
  add("<< /Length 6 0 R >>\nstream\nabc\nendstream");
  add("<< /E 7 >>");
  add("<< /F [ << /G qux >> ] >>");
  offsets[6] = offsets[7] + 14;  // inside object 8
  return withXref(pdf, offsets);
}

TEST_F(Writer, DamagedObjectsLeaveNothingBehindForTheNextLoad) {
  TempDir dir;
  writeFile(dir.file("in.pdf"), damagedObjectsFile());
  IPDoc* d = ipDocOpen(dir.file("in.pdf").c_str());
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  // Twice: the second save loads everything again after the first reset its arena.
  for (int round = 0; round < 2; round++) {
    std::string out = dir.file("out" + std::to_string(round) + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    EXPECT_TRUE(qpdfClean(out)) << round;
  }
  IPParseContext* ctx = d->parseContext;
  EXPECT_EQ(ipParseContextCount(ctx), 0);
  EXPECT_LE(ctx->dictTop, 0);  // at most the document's base dictionary
  // The stream whose Length is itself is read up to "endstream".
  IPObj* stream = ipDocGetObj(d, ipRefPack(6, 0));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->type, IP_STREAM);
  ipDocFree(d);
}

// A damaged file whose font object ends with "endstream" where "endobj" belongs: the saved
// page keeps its font under the name its content uses, so readers find its text (the entry
// was dropped and the text lost).
TEST_F(Writer, FontObjectEndedByEndstreamIsSavedWithItsPage) {
  TempDir dir;
  IPDoc* d = openCopy(dir, "qpdf/bad39.pdf");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  EXPECT_TRUE(qpdfClean(out));
  IPDoc* again = ipDocOpen(out.c_str());
  ASSERT_NE(again, nullptr) << kvoErrorMessage();
  IPObj* page = ipDocGetObj(again, ipDocGetPageRef(again, 0));
  ASSERT_TRUE(page && page->type == IP_DICT);
  IPDict* f1 = ipdm::probeDict(ipdm::probeDict(ipdm::probeDict(page->u.dict, "Resources"), "Font"), "F1");
  ASSERT_NE(f1, nullptr);
  EXPECT_STREQ(ipdm::probeName(f1, "BaseFont"), "Helvetica");
  ipDocFree(again);
  if (tarvotest::haveProgram("pdftotext")) EXPECT_EQ(runProgram({"pdftotext", "-q", out, "-"}).out.find("Potato"), 0u);
}

// Null entries of a page's annotation list are dropped at save time; the page's content is
// not rewritten for it, so its bytes (comment, spacing) come through as they were.
TEST_F(Writer, DroppedNullAnnotationsKeepThePageContent) {
  TempDir dir;
  const std::string content = "0 0 m  10 10 l S % kept as written";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Annots [null] >>");
  add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  writeFile(dir.file("in.pdf"), withXref(pdf, offsets));
  IPDoc* d = ipDocOpen(dir.file("in.pdf").c_str());
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  EXPECT_TRUE(qpdfClean(out));
  tarvotest::RunResult page = runProgram({"qpdf", "--show-object=3", out});
  ASSERT_EQ(page.status, 0);
  EXPECT_EQ(page.out.find("Annots"), std::string::npos) << page.out;
  tarvotest::RunResult stream = runProgram({"qpdf", "--show-object=4", "--filtered-stream-data", out});
  ASSERT_EQ(stream.status, 0);
  EXPECT_EQ(stream.out, content);
}

// A save into the caller's memory (the whole-pipeline fuzz target's) is a whole file: the
// cross-reference section lists every object and encryption applies as for a file.
TEST_F(Writer, MemorySaveIsAWholeFile) {
  TempDir dir;
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    IPDoc* d = openCopy(dir, kFourPages);
    ASSERT_NE(d, nullptr);
    if (encrypt) {
      ipDocSetEncryption(d, 2);
      ipDocSetUserPassword(d, u"user", 4, 1);
      ipDocSetOwnerPassword(d, u"owner", 5, 1);
    }
    KVOBuffer* memory = kvoBufferCreateX();
    IPSerialise* s = ipSerialiseCreate(nullptr, d);
    ASSERT_NE(s, nullptr);
    ipSerialiseSetOptions(s, 0, 0, 0, 0, 1);
    ipSerialiseSetMemoryOutput(s, memory);
    ASSERT_EQ(ipSerialise(s), 0) << kvoErrorMessage();
    ipDocFree(d);
    std::string out = dir.file("memory.pdf");
    writeFile(out, std::string(reinterpret_cast<char*>(kvoBufferGetData(memory)), kvoBufferGetLength(memory)));
    kvoBufferFree(memory);
    tarvotest::RunResult r = encrypt ? runProgram({"qpdf", "--password=user", "--check", out})
                                     : runProgram({"qpdf", "--check", out});
    EXPECT_EQ(r.status, 0) << r.out;
    if (encrypt) {
      EXPECT_NE(runProgram({"qpdf", "--show-encryption", "--password=user", out}).out.find("R = 3"), std::string::npos);
    }
  }
}

// ---- safe saving ---------------------------------------------------------------------------

TEST_F(Writer, SavingOverTheOpenedFileReplacesIt) {
  TempDir dir;
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  std::string path = dir.file("in.pdf");
  std::string before = readFile(path);
  ASSERT_EQ(ipDocSave(path.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  EXPECT_NE(readFile(path), before);
  EXPECT_TRUE(qpdfClean(path));
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.pdf"});
  IPDoc* again = ipDocOpen(path.c_str());
  EXPECT_NE(again, nullptr);
  ipDocFree(again);
}

TEST_F(Writer, FailedWritesLeaveTheTargetUntouched) {
  TempDir dir;
  std::string path = dir.file("in.pdf");
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  std::string before = readFile(path);
  // A full disk at the header, among the objects, and in the cross-reference section.
  for (int64_t limit : {int64_t{5}, int64_t{3000}, int64_t{20000}, static_cast<int64_t>(before.size()) - 100}) {
    IPSerialise* s = ipSerialiseCreate(path.c_str(), d);
    ASSERT_NE(s, nullptr);
    ipSerialiseSetWriteLimit(s, limit);
    EXPECT_EQ(ipSerialise(s), KVO_ERR_WRITE) << limit;
    EXPECT_EQ(kvoErrorCode(), KVO_ERR_WRITE);
    EXPECT_EQ(readFile(path), before) << limit;
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.pdf"}) << limit;
  }
  // The document can still be saved afterwards.
  EXPECT_EQ(ipDocSave(dir.file("out.pdf").c_str(), d, 0, 0, 0, 0, 1), 0);
  EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
  ipDocFree(d);
}

TEST_F(Writer, UnwritableFolderFailsTheSave) {
  TempDir dir;
  writeFile(dir.file("plain"), "a file, not a folder");
  EXPECT_EQ(ipDocSave(dir.file("plain/out.pdf").c_str(), doc, 0, 0, 0, 0, 1), KVO_ERR_OPEN);
  EXPECT_NE(std::string(kvoErrorMessage()).find("plain/out.pdf"), std::string::npos);
  if (geteuid() != 0) {  // permissions do not stop the superuser
    std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    EXPECT_EQ(ipDocSave((locked + "/out.pdf").c_str(), doc, 0, 0, 0, 0, 1), KVO_ERR_OPEN);
    chmod(locked.c_str(), 0755);
  }
}

TEST_F(Writer, ObjectThatCannotBeWrittenFailsTheSave) {
  TempDir dir;
  std::string path = dir.file("in.pdf");
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  std::string before = readFile(path);
  // A stream whose data lives in a file that has gone by the time the save reads it.
  std::string data = dir.file("data.bin");
  writeFile(data, "0 0 m 10 10 l S");
  IPStream* stream = ipStreamCreate(d, ipDocGetObjArena(d));
  stream->dict = ipDictCreate(d);
  stream->length = 15;
  ipStreamSetFeed(stream, ipFileFeedCreate(data.c_str(), 0, 15));
  IPObj v;
  uint32_t ref = 0;
  ASSERT_NE(ipDocAddObj(d, ipObjSetStream(stream, &v), &ref), nullptr);
  ipDictPut(ipDocGetCatalog(d), ipNameFromStr("Extra"), ipObjSetRef(ref, &v));
  unlink(data.c_str());
  int rc = ipDocSave(path.c_str(), d, 0, 0, 0, 0, 1);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(kvoErrorCode(), rc);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.pdf"});
  ipDocFree(d);
}

int cancelAtOnce(void*) { return 1; }

TEST_F(Writer, CancelledSaveLeavesTheTargetAndReports31) {
  TempDir dir;
  std::string path = dir.file("in.pdf");
  IPDoc* d = openCopy(dir, kFourPages);
  ASSERT_NE(d, nullptr);
  std::string before = readFile(path);
  ProgBar* progress = kvoProgressCreate(100);
  kvoProgressSetCallbacks(progress, nullptr, nullptr, cancelAtOnce, nullptr, nullptr);
  ProgBar* old = ipGetProgress();
  ipSetProgress(progress);
  EXPECT_EQ(ipDocSave(path.c_str(), d, 1, 0, 0, 0, 1), KVO_ERR_CANCEL);
  ipDocFree(d);
  ipSetProgress(old);
  kvoProgressFree(progress);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.pdf"});
}

// Where a save lands, by the kind of the target name. Every case saves the same new document,
// as a user's save and as a scratch file (no sync, the old file removed before the new one takes
// its name): a refused save must report its error and leave every name, node and folder as it was.
TEST_F(Writer, SaveTargetKinds) {
  const std::string old = "old content";
  auto linkText = [](const std::string& path) {
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  };
  auto isPdf = [](const std::string& path) { return readFile(path).compare(0, 5, "%PDF-") == 0; };
  struct Case {
    const char* name;
    // Makes the target in the folder and gives the name to save to.
    std::function<std::string(const TempDir&)> make;
    bool saves;
    // Checks after the save (for refused saves also that the target is unchanged).
    std::function<void(const TempDir&, const std::string&)> check;
  };
  const std::vector<Case> cases = {
      {"regular file", [&](const TempDir& d) {
         writeFile(d.file("a.pdf"), old);
         chmod(d.file("a.pdf").c_str(), 0640);
         if (geteuid() == 0) {
           EXPECT_EQ(chown(d.file("a.pdf").c_str(), 1234, 2345), 0);
         }
         return d.file("a.pdf");
       }, true, [&](const TempDir& d, const std::string& path) {
         struct stat st;
         ASSERT_EQ(lstat(path.c_str(), &st), 0);
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         if (geteuid() == 0) {  // only the superuser may give a file away
           EXPECT_EQ(st.st_uid, 1234u);
           EXPECT_EQ(st.st_gid, 2345u);
         }
         EXPECT_TRUE(isPdf(path));
         EXPECT_EQ(folderEntries(d.path), std::vector<std::string>{"a.pdf"});
       }},
      {"symbolic link", [&](const TempDir& d) {
         mkdir(d.file("real").c_str(), 0755);
         writeFile(d.file("real/a.pdf"), old);
         EXPECT_EQ(symlink("real/a.pdf", d.file("link.pdf").c_str()), 0);
         return d.file("link.pdf");
       }, true, [&](const TempDir& d, const std::string& path) {
         EXPECT_EQ(linkText(path), "real/a.pdf");
         EXPECT_TRUE(isPdf(d.file("real/a.pdf")));
         EXPECT_EQ(folderEntries(d.file("real")), std::vector<std::string>{"a.pdf"});
       }},
      {"chain of two links", [&](const TempDir& d) {
         mkdir(d.file("real").c_str(), 0755);
         writeFile(d.file("real/a.pdf"), old);
         EXPECT_EQ(symlink((d.file("real") + "/a.pdf").c_str(), d.file("first").c_str()), 0);
         EXPECT_EQ(symlink("first", d.file("second").c_str()), 0);
         return d.file("second");
       }, true, [&](const TempDir& d, const std::string& path) {
         EXPECT_EQ(linkText(path), "first");
         EXPECT_EQ(linkText(d.file("first")), d.file("real") + "/a.pdf");
         EXPECT_TRUE(isPdf(d.file("real/a.pdf")));
       }},
      {"dangling link", [&](const TempDir& d) {
         EXPECT_EQ(symlink("new.pdf", d.file("link.pdf").c_str()), 0);
         return d.file("link.pdf");
       }, true, [&](const TempDir& d, const std::string& path) {
         EXPECT_EQ(linkText(path), "new.pdf");
         EXPECT_TRUE(isPdf(d.file("new.pdf")));
       }},
      {"link loop", [&](const TempDir& d) {
         EXPECT_EQ(symlink("b", d.file("a").c_str()), 0);
         EXPECT_EQ(symlink("a", d.file("b").c_str()), 0);
         return d.file("a");
       }, false, [&](const TempDir& d, const std::string& path) {
         EXPECT_EQ(linkText(path), "b");
         EXPECT_EQ(linkText(d.file("b")), "a");
       }},
      {"FIFO", [&](const TempDir& d) {
         EXPECT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
         return d.file("pipe");
       }, false, [&](const TempDir&, const std::string& path) {
         struct stat st;
         ASSERT_EQ(lstat(path.c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"folder", [&](const TempDir& d) {
         mkdir(d.file("sub").c_str(), 0755);
         writeFile(d.file("sub/keep"), old);
         return d.file("sub");
       }, false, [&](const TempDir& d, const std::string&) {
         EXPECT_EQ(folderEntries(d.file("sub")), std::vector<std::string>{"keep"});
       }},
      {"hard-linked file", [&](const TempDir& d) {
         writeFile(d.file("a.pdf"), old);
         EXPECT_EQ(link(d.file("a.pdf").c_str(), d.file("b.pdf").c_str()), 0);
         return d.file("a.pdf");
       }, true, [&](const TempDir& d, const std::string& path) {
         struct stat a, b;
         ASSERT_EQ(stat(path.c_str(), &a), 0);
         ASSERT_EQ(stat(d.file("b.pdf").c_str(), &b), 0);
         EXPECT_EQ(a.st_ino, b.st_ino);
         EXPECT_EQ(a.st_nlink, 2u);
         EXPECT_TRUE(isPdf(d.file("b.pdf")));
         EXPECT_EQ(readFile(path), readFile(d.file("b.pdf")));
         EXPECT_TRUE(qpdfClean(d.file("b.pdf")));
       }},
  };
  for (bool scratch : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (scratch ? ", scratch" : ""));
    TempDir dir;
    std::string path = c.make(dir);
    struct stat before;
    bool existed = lstat(path.c_str(), &before) == 0;
    std::vector<std::string> entries = folderEntries(dir.path);
    kvoClearError();
    int rc = scratch ? ipDocSaveScratch(path.c_str(), doc, 0, 0, 0, 0, 1) : ipDocSave(path.c_str(), doc, 0, 0, 0, 0, 1);
    if (c.saves) {
      EXPECT_EQ(rc, 0) << kvoErrorMessage();
    } else {
      EXPECT_EQ(rc, KVO_ERR_OPEN);
      EXPECT_EQ(kvoErrorCode(), rc);
      EXPECT_NE(std::string(kvoErrorMessage()).find(path), std::string::npos) << kvoErrorMessage();
      struct stat after;
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      EXPECT_TRUE(existed);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(folderEntries(dir.path), entries);  // no temporary file left, nothing made
    }
    c.check(dir, path);
  }

  // Device nodes: refused, the node as it was, nothing made beside it.
  for (const char* node : {"/dev/full", "/dev/null"}) {
    SCOPED_TRACE(node);
    struct stat before, after;
    if (lstat(node, &before) != 0) continue;
    std::vector<std::string> dev = folderEntries("/dev");
    EXPECT_EQ(ipDocSave(node, doc, 0, 0, 0, 0, 1), KVO_ERR_OPEN);
    EXPECT_NE(std::string(kvoErrorMessage()).find("device"), std::string::npos) << kvoErrorMessage();
    ASSERT_EQ(lstat(node, &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(folderEntries("/dev").size(), dev.size());
  }
}

}  // namespace
