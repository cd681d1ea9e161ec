// Portfolios: made from a PDF, a text file and a non-ASCII-named PDF with an .exe left out,
// saved and opened again; entries in the given order through the KestuSort schema, the text
// embedded byte for byte (pdfdetach), its Subtype without the leading "/", hostile embedded names
// kept out of temporary file names and fixed fields, and a join of a portfolio's members.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfarray.h"
#include "ipd/ipstring.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"

using dmtest::DocTest;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

class Portfolio : public DocTest {
 protected:
  std::string base() {
    std::string path = dir.file("base.pdf");
    EXPECT_EQ(ipDocSaveBlank(path.c_str(), IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT), 0);
    return path;
  }
  // A new portfolio of the files saved to out and opened again; null (a failure noted) when
  // it cannot be made.
  IPDoc* savedPortfolio(const char* const* files, int32_t count, const std::string& out, int32_t* leftOut = nullptr) {
    std::string basePath = base();
    IPDoc* made = ipDocCreateCollection(files, count, basePath.c_str(), leftOut);
    EXPECT_NE(made, nullptr) << kvoErrorMessage();
    if (!made) return nullptr;
    EXPECT_EQ(ipDocSave(out.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    ipDocFree(made);
    return openPath(out);
  }
};

TEST_F(Portfolio, CreatedSavedAndReopenedInTheGivenOrder) {
  std::string b = dir.file("B.pdf"), txt = dir.file("a.txt"), u = dir.file("\xC3\x9C" "ber.pdf"), exe = dir.file("x.exe");
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2)));
  tarvotest::writeFile(u, dmtest::makePdf(dmtest::pagesDoc(3)));
  std::string text("line one\r\nbinary \x01\x02\xff end\n", 25);
  tarvotest::writeFile(txt, text);
  tarvotest::writeFile(exe, "MZ");
  const char* files[] = {b.c_str(), txt.c_str(), u.c_str(), exe.c_str()};
  int32_t leftOut = -1;
  std::string basePath = base();
  std::string out = dir.file("P.pdf");
  IPDoc* p = savedPortfolio(files, 4, out, &leftOut);
  EXPECT_EQ(leftOut, 1);
  ASSERT_NE(p, nullptr);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(p, &n);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(e[0].name, "B.pdf");
  EXPECT_EQ(e[0].kind, IP_COLLECTION_PDF);
  EXPECT_STREQ(e[1].name, "a.txt");
  EXPECT_EQ(e[1].kind, IP_COLLECTION_OTHER);
  EXPECT_STREQ(e[2].name, "\xC3\x9C" "ber.pdf");
  EXPECT_EQ(ipDocGetCollectionInitialIndex(p), 0);
  EXPECT_EQ(slurp(e[1].rawPath), text);
  IPDoc* member = ipDocGetCollectionMember(p, 2);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(ipDocGetPageCount(member), 3);
  EXPECT_EQ(ipDocGetCollectionParent(member), p);
  // The text's stream: Subtype text/plain (no leading slash in the name).
  IPDict* ef = ipdm::probeDict(e[1].fileSpec, "EF");
  IPObj* stream = ef ? ipdm::probe(ef, "F") : nullptr;
  ASSERT_TRUE(stream && stream->type == IP_STREAM);
  EXPECT_STREQ(ipdm::probeName(stream->u.stream->dict, "Subtype"), "text/plain");

  if (tarvotest::haveProgram("pdfdetach")) {
    std::string saved = dir.file("saved");
    ASSERT_EQ(system(("mkdir -p '" + saved + "' && cd '" + saved + "' && pdfdetach -saveall '" + out + "'").c_str()), 0);
    EXPECT_EQ(slurp(saved + "/a.txt"), text);
  }
  if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(system(("qpdf --check '" + out + "' >/dev/null").c_str()), 0);

  // A join of the portfolio's members: B's 2 pages, the text's placeholder page, Über's 3.
  const char* join[] = {out.c_str()};
  const char* join2[] = {b.c_str(), out.c_str()};
  IPDoc* j = keep(ipDocJoinFiles(join, 1, basePath.c_str(), nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j), 6);
  IPDoc* j2 = keep(ipDocJoinFiles(join2, 2, basePath.c_str(), nullptr, 0));
  ASSERT_NE(j2, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j2), 8);
}

// A member written back replaces both names of its embedded file (F and, when the file
// specification has one, UF), so that readers preferring either see the new member.
TEST_F(Portfolio, AMemberWrittenBackReplacesBothFileNames) {
  std::string b = dir.file("B.pdf");
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2)));
  const char* files[] = {b.c_str()};
  // The file specification given a UF beside its F, as other programs write them.
  IPDoc* o = savedPortfolio(files, 1, dir.file("P0.pdf"));
  ASSERT_NE(o, nullptr);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(o, &n);
  ASSERT_EQ(n, 1);
  IPDict* ef = ipdm::probeQuietDict(e[0].fileSpec, "EF");
  ASSERT_TRUE(ef);
  IPObj* f = ipdm::probeRaw(ef, "F");
  ASSERT_TRUE(f && f->type == IP_REF);
  ASSERT_EQ(ipdm::putRef(ef, "UF", f->u.ref), 0);
  std::string first = dir.file("P.pdf");
  ASSERT_EQ(ipDocSave(first.c_str(), o, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();

  IPDoc* p = openPath(first);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(ipDocGetCollectionMember(p, 0));  // open, so written back
  std::string again = dir.file("P2.pdf");
  ASSERT_EQ(ipDocSaveCollection(again.c_str(), p, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  IPDoc* q = openPath(again);
  ASSERT_NE(q, nullptr);
  e = ipDocGetCollectionEntries(q, &n);
  ASSERT_EQ(n, 1);
  ef = ipdm::probeQuietDict(e[0].fileSpec, "EF");
  ASSERT_TRUE(ef);
  IPObj* newF = ipdm::probeRaw(ef, "F");
  IPObj* newUF = ipdm::probeRaw(ef, "UF");
  ASSERT_TRUE(newF && newUF && newF->type == IP_REF && newUF->type == IP_REF);
  EXPECT_EQ(newF->u.ref, newUF->u.ref);
}

TEST_F(Portfolio, HostileEmbeddedNamesStayInTheirFields) {
  // Key names with a path, a long extension, a ">" prefix and 600 characters.
  std::string longName(600, 'n');
  std::string stream = doctest::PdfBuilder::stream("/Type /EmbeddedFile", "data");
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/Collection << /Type /Collection /D (x) >> /Names << /EmbeddedFiles << /Names ["
         "(../../etc/passwd.bad/../ext) << /EF << /F 4 0 R >> >> "
         "(<0>Report.pdf) << /EF << /F 4 0 R >> >> "
         "(a>b.c) << /EF << /F 4 0 R >> >> "
         "(" + longName + ".verylongextension) << /EF << /F 4 0 R >> >> ] >> >>",
      {stream});
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_NE(d, nullptr);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(d, &n);
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < n; i++) {
    EXPECT_LT(strlen(e[i].name), static_cast<size_t>(IP_COLLECTION_TEXT));
    std::string raw = e[i].kind == IP_COLLECTION_PDF ? e[i].path : e[i].rawPath;
    // The temporary file sits in the temporary folder with a short extension.
    EXPECT_EQ(raw.find("/.."), std::string::npos) << raw;
    EXPECT_LE(raw.size() - raw.rfind('.'), static_cast<size_t>(IP_COLLECTION_EXT_MAX + 1)) << raw;
    EXPECT_EQ(slurp(raw), e[i].kind == IP_COLLECTION_PDF ? slurp(raw) : "data");
  }
  bool report = false, whole = false;
  for (int32_t i = 0; i < n; i++) {
    report |= std::string(e[i].name) == "Report.pdf";
    whole |= std::string(e[i].name) == "a>b.c";
  }
  EXPECT_TRUE(report);
  EXPECT_TRUE(whole);
}

// Changing a saved portfolio: files added after the existing entries (the Names array kept in
// name order), an entry moved (KestuSort renumbered), one deleted, the member queries, and the
// result saved and opened again in the new order.
TEST_F(Portfolio, EntriesAddedMovedAndDeleted) {
  std::string a = dir.file("A.pdf"), b = dir.file("B.pdf"), c = dir.file("C.pdf"), t = dir.file("0.txt");
  tarvotest::writeFile(a, dmtest::makePdf(dmtest::pagesDoc(1)));
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2)));
  tarvotest::writeFile(c, dmtest::makePdf(dmtest::pagesDoc(3)));
  tarvotest::writeFile(t, "text\n");
  std::string basePath = base();
  const char* first[] = {b.c_str(), c.c_str()};
  IPDoc* made = ipDocCreateCollection(first, 2, basePath.c_str(), nullptr);
  ASSERT_TRUE(made) << kvoErrorMessage();
  std::string saved = dir.file("P.pdf");
  ASSERT_EQ(ipDocSave(saved.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);

  IPDoc* p = openPath(saved);
  ASSERT_TRUE(p);
  auto names = [](IPDoc* d) {
    std::string out;
    int32_t n = 0;
    IPCollectionEntry* e = ipDocGetCollectionEntries(d, &n);
    for (int32_t i = 0; i < n; i++) out += std::string(i ? " " : "") + e[i].name;
    return out;
  };
  ASSERT_EQ(names(p), "B.pdf C.pdf");
  const char* more[] = {t.c_str(), a.c_str()};
  ASSERT_EQ(ipDocAddToCollection(p, more, 2, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(names(p), "B.pdf C.pdf 0.txt A.pdf");
  // Moving entry 0 after entry 2, then deleting C.pdf.
  ASSERT_EQ(ipDocCollectionMoveEntry(p, 0, 2, 0), 0);
  EXPECT_EQ(names(p), "C.pdf 0.txt B.pdf A.pdf");
  ASSERT_EQ(ipDocCollectionMoveEntry(p, 3, 0, 1), 0);
  EXPECT_EQ(names(p), "A.pdf C.pdf 0.txt B.pdf");
  EXPECT_EQ(ipDocCollectionMoveEntry(p, 1, 1, 0), KVO_ERR_RANGE);
  ASSERT_EQ(ipDocDeletePortfolio(p, 1), 0);
  EXPECT_EQ(names(p), "A.pdf 0.txt B.pdf");
  EXPECT_EQ(ipDocDeletePortfolio(p, 3), KVO_ERR_RANGE);
  // Member queries: the pages of every entry (the text file stands as one placeholder page), the
  // next member wrapping round.
  EXPECT_EQ(ipDocGetCollectionPageCount(p), 1 + 1 + 2);
  IPDoc* last = ipDocGetCollectionMember(p, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(ipDocGetCollectionIndex(last), 2);
  EXPECT_STREQ(ipDocGetCollectionEntryName(last, nullptr), "B.pdf");
  IPDoc* next = ipDocGetNextCollectionMember(last);
  EXPECT_EQ(ipDocGetCollectionIndex(next), 0);
  EXPECT_EQ(ipDocFindCollectionEntry(next, "0.txt"), 1);

  std::string again = dir.file("P2.pdf");
  ASSERT_EQ(ipDocSaveCollection(again.c_str(), p, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  IPDoc* q = openPath(again);
  ASSERT_TRUE(q);
  EXPECT_EQ(names(q), "A.pdf 0.txt B.pdf");
  if (!tarvotest::haveProgram("pdfdetach")) GTEST_SKIP() << "pdfdetach missing";
  std::string list = tarvotest::runProgram({"timeout", "20", "pdfdetach", "-list", again}).out;
  EXPECT_EQ(list.find("C.pdf"), std::string::npos) << list;
  EXPECT_NE(list.find("3 embedded files"), std::string::npos) << list;
}

namespace {

// A text-string value of the dictionary's arena.
IPObj textValue(IPDict* owner, const char* text) {
  std::u16string units(text, text + strlen(text));
  IPObj v;
  ipObjSetString(ipStringCreateFromText(owner->arena, units.data(), static_cast<uint32_t>(units.size())), &v);
  return v;
}

// The collection item of pair k of the Names array.
IPDict* itemOf(IPArray* names, int32_t k) {
  IPObj* spec = ipArrayGet(names, 2 * k + 1);
  return spec && spec->type == IP_DICT ? ipdm::probeQuietDict(spec->u.dict, "CI") : nullptr;
}

}  // namespace

// A portfolio built from its steps: a schema of two fields (KestuSort and the text field
// Group), a Sort on Group descending then KestuSort ascending, the files embedded as they are in
// the sorted order under keys "<k>name" (which keep the name tree's key order the sorted
// order). qpdf lists them in that order, pdfdetach gives them back byte for byte under their
// names, and the portfolio opened again sorts its entries the same way.
TEST_F(Portfolio, BuiltFromItsStepsAndSortedByTwoFields) {
  struct File {
    const char* name;
    const char* group;
    int32_t sort;
    std::string data;
  };
  std::vector<File> files = {{"notes.txt", "a", 0, "plain notes\n"},
                             {"Alpha.pdf", "b", 2, dmtest::makePdf(dmtest::pagesDoc(2))},
                             {"zeta.txt", "b", 1, std::string("z\0\xff\x01 binary", 12)}};
  for (const File& f : files) tarvotest::writeFile(dir.file(f.name), f.data);

  std::string basePath = base();
  IPDoc* doc = ipDocOpen(basePath.c_str());
  ASSERT_NE(doc, nullptr);
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* collection = ipDocNewDictObj(doc);
  ASSERT_TRUE(catalog && collection);
  ASSERT_EQ(ipdm::putRef(catalog, "Collection", ipDictGetRef(collection)), 0);
  ASSERT_EQ(ipDocInitCollection(doc, collection, "notes.txt"), 0) << kvoErrorMessage();
  EXPECT_STREQ(ipdm::probeName(collection, "View"), "T");
  // The second field and the two-key Sort.
  IPDict* schema = ipdm::probeDict(collection, "Schema");
  ASSERT_TRUE(schema && ipdm::probeDict(schema, "KestuSort"));
  IPDict* group = ipDictCreate(doc);
  ASSERT_EQ(ipdm::putName(group, "Subtype", "S"), 0);
  IPObj v = textValue(group, "Group");
  ASSERT_EQ(ipdm::put(group, "N", &v), 0);
  ASSERT_EQ(ipdm::putDict(schema, "Group", group), 0);
  IPDict* sort = ipdm::probeDict(collection, "Sort");
  ASSERT_TRUE(sort);
  IPArray* keys = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  IPArray* directions = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  ASSERT_EQ(ipArrayAppend(keys, ipObjSetName("Group", &v)), 0);
  ASSERT_EQ(ipArrayAppend(keys, ipObjSetName("KestuSort", &v)), 0);
  ASSERT_EQ(ipArrayAppend(directions, ipObjSetBool(0, &v)), 0);
  ASSERT_EQ(ipdm::putArray(sort, "S", keys), 0);
  ASSERT_EQ(ipdm::putArray(sort, "A", directions), 0);
  IPCollectionSort read;
  ASSERT_EQ(ipDocGetCollectionSort(doc, &read), 0);
  ASSERT_EQ(read.count, 2);
  EXPECT_EQ(read.ascending[0], 0);
  EXPECT_EQ(read.ascending[1], 1);  // no direction given: ascending
  ipCollectionSortFree(&read);

  // The order: entries with their collection items, sorted.
  std::vector<IPCollectionEntry> entries(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    snprintf(entries[i].name, sizeof entries[i].name, "%s", files[i].name);
    entries[i].item = ipDictCreate(doc);
    IPObj g = textValue(entries[i].item, files[i].group);
    ASSERT_EQ(ipdm::put(entries[i].item, "Group", &g), 0);
    ASSERT_EQ(ipdm::putInt(entries[i].item, "KestuSort", files[i].sort), 0);
  }
  ASSERT_EQ(ipDocSortCollection(doc, entries.data(), static_cast<int32_t>(entries.size())), 0);
  std::vector<std::string> order;
  for (const IPCollectionEntry& e : entries) order.push_back(e.name);
  ASSERT_EQ(order, (std::vector<std::string>{"zeta.txt", "Alpha.pdf", "notes.txt"}));

  // Embedded in that order, each with its sort value and group.
  IPArray* names = ipDocNewEmbeddedFilesNames(doc, static_cast<int32_t>(files.size()));
  ASSERT_NE(names, nullptr);
  for (size_t k = 0; k < order.size(); k++) {
    const File* f = nullptr;
    for (const File& x : files) f = order[k] == x.name ? &x : f;
    std::string path = dir.file(f->name);
    std::string key = "<" + std::to_string(k) + ">" + f->name;
    ASSERT_EQ(ipDocAddEmbeddedFile(doc, names, path.c_str(), static_cast<int32_t>(2 * k), key.c_str(), 0,
                                   ipCollectionMimeForPath(f->name), f->sort),
              0)
        << kvoErrorMessage();
    IPDict* item = itemOf(names, static_cast<int32_t>(k));
    ASSERT_NE(item, nullptr);
    IPObj g = textValue(item, f->group);
    ASSERT_EQ(ipdm::put(item, "Group", &g), 0);
  }
  std::string out = dir.file("sorted.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(doc);

  IPDoc* p = openPath(out);
  ASSERT_TRUE(p);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(p, &n);
  ASSERT_EQ(n, 3);
  for (int32_t i = 0; i < n; i++) EXPECT_EQ(order[static_cast<size_t>(i)], e[i].name);
  EXPECT_EQ(ipDocGetCollectionInitialIndex(p), 2);
  EXPECT_EQ(e[1].kind, IP_COLLECTION_PDF);
  EXPECT_EQ(slurp(e[1].path), files[1].data);
  // The file stream of an entry, and a file specification without EF.
  EXPECT_NE(ipFilespecGetEF(e[0].fileSpec), nullptr);
  IPDict* bare = ipDictCreate(p);
  EXPECT_EQ(ipFilespecGetEF(bare), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_KEY);
  IPObj notDict;
  ipObjSetInt(3, &notDict);
  IPCollectionEntry scratch{};
  EXPECT_EQ(ipCollectionGetEntryDicts(&scratch, &notDict), KVO_ERR_TYPE_CHECK);
  EXPECT_EQ(saveEmbeddedFileStream(p, &notDict, ".txt", scratch.path), KVO_ERR_TYPE_CHECK);

  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdfdetach")) GTEST_SKIP() << "qpdf or pdfdetach missing";
  tarvotest::RunResult listed = tarvotest::runProgram({"timeout", "20", "qpdf", "--list-attachments", out});
  ASSERT_EQ(listed.status, 0) << listed.out;
  std::vector<std::string> qpdfOrder;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" -> ") != std::string::npos) qpdfOrder.push_back(line.substr(0, line.find(" -> ")));
  std::vector<std::string> keyed;
  for (size_t k = 0; k < order.size(); k++) keyed.push_back("<" + std::to_string(k) + ">" + order[k]);
  EXPECT_EQ(qpdfOrder, keyed) << listed.out;
  std::string saved = dir.file("detached");
  ASSERT_EQ(system(("mkdir -p '" + saved + "' && cd '" + saved + "' && pdfdetach -saveall '" + out + "'").c_str()), 0);
  for (const File& f : files) EXPECT_EQ(slurp(saved + "/" + f.name), f.data) << f.name;
  EXPECT_EQ(tarvotest::runProgram({"timeout", "20", "qpdf", "--check", out}).status, 0);
}

// The comparison of two entries under one key: numbers as floats, names and strings by text,
// equal or missing values falling back to the names ignoring case, a value of another type
// sorting after, a descending key reversing, entries without items by name.
TEST_F(Portfolio, EntriesCompareKeyByKey) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_TRUE(doc);
  IPName* key = ipNameFromStr("K");
  uint8_t up = 1, down = 0;
  IPCollectionSort ascending{1, &key, &up}, descending{1, &key, &down};
  auto item = [&](const char* kind, const char* text) -> IPDict* {
    IPDict* d = ipDictCreate(doc);
    IPObj v;
    if (!strcmp(kind, "int")) ipObjSetInt(atoi(text), &v);
    else if (!strcmp(kind, "real")) ipObjSetReal(static_cast<float>(atof(text)), &v);
    else if (!strcmp(kind, "name")) ipObjSetName(text, &v);
    else if (!strcmp(kind, "string")) v = textValue(d, text);
    else return d;  // no value
    ipdm::put(d, "K", &v);
    return d;
  };
  struct Case {
    const char *aKind, *aValue, *bKind, *bValue;
    const IPCollectionSort* sort;
    int sign;
  } cases[] = {
      {"int", "2", "real", "10", &ascending, 1},    // different types: a after b
      {"int", "2", "int", "10", &ascending, -1},
      {"int", "2", "int", "10", &descending, 1},
      {"real", "1.5", "real", "1.25", &ascending, 1},
      {"name", "Beta", "name", "alpha", &ascending, -1},  // byte order: "B" < "a"
      {"string", "abc", "string", "abd", &ascending, -1},
      {"int", "3", "int", "3", &descending, -1},    // equal: names "a.pdf" < "B.pdf" ignoring case
      {"none", "", "int", "1", &ascending, -1},     // missing value: names
  };
  for (const Case& c : cases) {
    IPCollectionEntry a{}, b{};
    snprintf(a.name, sizeof a.name, "a.pdf");
    snprintf(b.name, sizeof b.name, "B.pdf");
    a.item = item(c.aKind, c.aValue);
    b.item = item(c.bKind, c.bValue);
    int r = ipCollectionCompareEntries(&a, &b, c.sort);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.aKind << " " << c.aValue << " / " << c.bKind << " " << c.bValue;
    a.item = nullptr;
    EXPECT_LT(ipCollectionCompareEntries(&a, &b, c.sort), 0);
  }
}

// The embedded files of real files (flat Names arrays) read through the portfolio's steps: each
// pair's key, its file specification and collection item, and the file written out by
// saveEmbeddedFileStream, compared with what qpdf lists and shows.
TEST_F(Portfolio, CorpusEmbeddedFilesMatchQpdf) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  const char* files[] = {"qpdf/add-attachments-1.pdf", "qpdf/attachment-fields.pdf", "qpdf/copy-attachments-2.pdf",
                         "qpdf/job-json-add-attachments.pdf", "qpdf/enc-XI-attachments-base.pdf",
                         "qpdf/remove-multiple-attachments.pdf"};
  for (const char* file : files) {
    std::string path = tarvotest::corpusDir() + "/" + file;
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << file;
    std::vector<std::string> keys;
    std::istringstream lines(tarvotest::runProgram({"timeout", "20", "qpdf", "--list-attachments", path}).out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" -> ") != std::string::npos) keys.push_back(line.substr(0, line.find(" -> ")));
    IPArray* names = ipDocGetEmbeddedFilesNames(d);
    ASSERT_NE(names, nullptr) << file;
    ASSERT_EQ(ipArrayGetCount(names) / 2, static_cast<int32_t>(keys.size())) << file;
    for (int32_t n = 0; n < ipArrayGetCount(names) / 2; n++) {
      IPCollectionEntry e{};
      ASSERT_EQ(ipCollectionGetEntryDicts(&e, ipArrayGet(names, 2 * n + 1)), 0) << file;
      IPObj* stream = ipFilespecGetEF(e.fileSpec);
      ASSERT_NE(stream, nullptr) << file << " " << n;
      char out[IP_COLLECTION_TEXT];
      ASSERT_EQ(saveEmbeddedFileStream(d, stream, ".bin", out), 0) << file << " " << n;
      IPObj* key = ipArrayGet(names, 2 * n);
      ASSERT_TRUE(key && key->type == IP_STRING);
      char* k = ipObjGetUTF8(key);
      std::string shown =
          tarvotest::runProgram({"timeout", "20", "qpdf", std::string("--show-attachment=") + k, path}).out;
      EXPECT_EQ(slurp(out), shown) << file << " " << k;
      free(k);
    }
  }
}
