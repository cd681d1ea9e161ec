// Cross-reference reading and recovery on small files written by the test: startxref and
// section forms, incremental updates, hybrid files, Prev loops, the rebuild of damaged files
// (the newest definition wins), object streams, new and deleted objects, and the known faults of
// the design (entry widths, a rebuild without a table, a Size that understates the objects,
// hostile sizes).
#include <filesystem>

#include "ipd/ipserialise.h"
#include "xreftest.h"

namespace {

using xreftest::addPages;
using xreftest::Files;
using xreftest::object;
using xreftest::PdfText;
using xreftest::text;

class XRef : public Files {};

TEST_F(XRef, OpensClassicFile) {
  PdfText pdf;
  addPages(pdf);
  pdf.obj(4, "(four)");
  pdf.classicAll();
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipXRefGetRoot(doc), ipRefPack(1, 0));
  EXPECT_NE(doc->catalog, nullptr);
  EXPECT_EQ(ipXRefGetCount(doc), 5);
  EXPECT_FALSE(ipXRefIsInUse(doc, ipRefPack(0, 0)));
  EXPECT_TRUE(ipXRefIsInUse(doc, ipRefPack(4, 0)));
  EXPECT_EQ(ipXRefGetOffset(doc, ipRefPack(4, 0)), pdf.objects[4].first);
  EXPECT_EQ(ipXRefGetOffset(doc, ipRefPack(4, 1)), 0);  // another generation
  EXPECT_EQ(text(object(doc, 4)), "four");
  EXPECT_FLOAT_EQ(doc->version, 1.4f);
  EXPECT_EQ(doc->rebuilt, 0);
}

TEST_F(XRef, FindsStartXRef) {
  struct Case {
    const char* tail;
    int64_t want;
  } cases[] = {
      {"startxref\n123\n%%EOF\n", 123},
      {"startxref\n123\n%%EOF", 123},  // no final line end
      {"startxref 77%%EOF", 77},
      {"startxref\r\n  4567\r\n%%EOF\r\n", 4567},
      {"xstartxref\n99\n%%EOF\n", 0},  // the word must follow a control character
  };
  for (const Case& c : cases) {
    IPDoc* doc = ipDocNew();
    std::string path = write(std::string("%PDF-1.4\n") + std::string(600, 'x') + "\n" + c.tail);
    IPFeed* feed = ipFileFeedCreate(path.c_str(), 0, -1);
    ASSERT_NE(feed, nullptr);
    doc->fileStream = ipStreamCreate(doc, doc->arena);
    ipStreamSetFeed(doc->fileStream, feed);
    ASSERT_EQ(ipFeedReset(feed), 0);
    EXPECT_EQ(ipXRefFindStartXRef(doc), c.want) << c.tail;
    ipDocFree(doc);
  }
  // A file of three bytes has none.
  IPDoc* doc = ipDocNew();
  IPFeed* feed = ipFileFeedCreate(write("abc").c_str(), 0, -1);
  doc->fileStream = ipStreamCreate(doc, doc->arena);
  ipStreamSetFeed(doc->fileStream, feed);
  ipFeedReset(feed);
  EXPECT_EQ(ipXRefFindStartXRef(doc), 0);
  ipDocFree(doc);
}

TEST_F(XRef, ReadsSectionForms) {
  // "xref" with the subsection header on its line, and a header line that carries the first
  // entry.
  PdfText a;
  addPages(a);
  int64_t at = static_cast<int64_t>(a.data.size());
  a.data += "xref 0 4\n" + PdfText::entry(0, 65535, 'f') + PdfText::entry(a.objects[1].first, 0, 'n') +
            PdfText::entry(a.objects[2].first, 0, 'n') + PdfText::entry(a.objects[3].first, 0, 'n') +
            "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  PdfText b;
  addPages(b);
  at = static_cast<int64_t>(b.data.size());
  b.data += "xref\n0 4 0000000000 65535 f \n" + PdfText::entry(b.objects[1].first, 0, 'n') +
            PdfText::entry(b.objects[2].first, 0, 'n') + PdfText::entry(b.objects[3].first, 0, 'n') +
            "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  for (const std::string& data : {a.data, b.data}) {
    IPDoc* doc = open(data);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    EXPECT_EQ(doc->rebuilt, 0);
    EXPECT_EQ(xreftest::pageCount(doc), 1);
    EXPECT_EQ(ipXRefGetOffset(doc, ipRefPack(3, 0)), static_cast<int64_t>(data.find("3 0 obj")));
  }
}

TEST_F(XRef, NewestSectionWins) {
  PdfText pdf;
  addPages(pdf);
  pdf.obj(5, "(old)");
  int64_t first = pdf.classicAll();
  pdf.obj(5, "(new)");
  pdf.classic({5}, "<< /Size 6 /Root 1 0 R /Prev " + std::to_string(first) + " >>", false);
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(text(object(doc, 5)), "new");
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  EXPECT_EQ(doc->rebuilt, 0);
}

TEST_F(XRef, HybridFile) {
  // The classic section lists 1-3 and 5; its XRefStm stream lists 4, and 5 at another place.
  PdfText pdf;
  addPages(pdf);
  pdf.obj(4, "(in the stream only)");
  int64_t stale = static_cast<int64_t>(pdf.data.size());
  pdf.data += "5 0 obj\n(stream's five)\nendobj\n";
  pdf.obj(5, "(classic five)");
  int64_t xs = pdf.xrefStream(6, {{4, 1, pdf.objects[4].first, 0}, {5, 1, stale, 0}}, "/Size 7", false);
  pdf.classic({1, 2, 3, 5}, "<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(xs) + " >>");
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(text(object(doc, 4)), "in the stream only");
  EXPECT_EQ(text(object(doc, 5)), "classic five");
  EXPECT_EQ(doc->rebuilt, 0);
  EXPECT_EQ(xreftest::key(ipXRefGetTrailer(doc), "XRefStm"), nullptr);
}

TEST_F(XRef, PrevLoopsEnd) {
  // A section whose Prev names itself: the older section is out of reach, so its objects come
  // from their headers; two sections naming each other are both read.
  PdfText self;
  addPages(self);
  self.classicAll();
  self.obj(4, "(added)");
  int64_t at = static_cast<int64_t>(self.data.size());
  self.classic({4}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(at) + " >>", false);
  IPDoc* doc = open(self.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  EXPECT_EQ(text(object(doc, 4)), "added");
  EXPECT_EQ(doc->rebuilt, 1);

  PdfText pair;
  addPages(pair);
  pair.obj(4, "(older)", 0);
  int64_t older = pair.classicAll("/Prev 999999");  // patched below
  pair.obj(4, "(newer)", 1);
  int64_t newer = pair.classic({4}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(older) + " >>", false);
  std::string data = pair.data;
  size_t p = data.find("/Prev 999999");
  data.replace(p, 12, "/Prev " + std::to_string(newer).append(6 - std::to_string(newer).size(), ' '));
  doc = open(data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(text(object(doc, 4)), "newer");
  EXPECT_EQ(xreftest::pageCount(doc), 1);
}

TEST_F(XRef, RebuildKeepsTheNewestDefinition) {
  // No usable table: every object comes from its header, and the last header of a number wins
  // whatever its generation (an incremental update that reused the number is newer).
  std::string data =
      "%PDF-1.4\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
      "7 0 obj (first) endobj\n7 0 obj (second) endobj\n"
      "8 0 obj (gen0) endobj\n8 1 obj (gen1) endobj\n"
      "9 1 obj (gen1) endobj\n9 0 obj (gen0) endobj\n"
      "trailer << /Size 10 /Root 1 0 R >>\nstartxref\n4\n%%EOF\n";
  IPDoc* doc = open(data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->rebuilt, 1);
  EXPECT_EQ(text(object(doc, 7)), "second");
  EXPECT_EQ(text(ipDocGetObj(doc, ipRefPack(8, 1))), "gen1");
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(8, 0)), nullptr);
  EXPECT_EQ(text(ipDocGetObj(doc, ipRefPack(9, 0))), "gen0");
  EXPECT_EQ(ipGetSavePDF14(), 1);
}

TEST_F(XRef, DamagedChainReadsTheNewestUpdate) {
  // A file with one incremental update that redefines object 4, damaged in three ways: the
  // newest startxref unreadable, the newest Prev not a number, and (rebuilt) the update's
  // object kept in an object stream after the old plain object. Each time object 4 is the
  // update's.
  PdfText base;
  addPages(base);
  base.obj(4, "(old)");
  int64_t first = base.classicAll();

  PdfText noStart = base;
  noStart.obj(4, "(new)");
  noStart.classic({4}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>", false);
  std::string data = noStart.data;
  size_t number = data.rfind("startxref\n") + 10;
  data.replace(number, data.find('\n', number) - number, "oops");

  PdfText badPrev = base;
  badPrev.obj(4, "(new)");
  badPrev.classic({4}, "<< /Size 5 /Root 1 0 R /Prev [" + std::to_string(first) + "] >>", false);

  PdfText packed;  // no table at all
  addPages(packed);
  packed.obj(4, "(old)");
  std::string members = "4 0 ";
  std::string content = members + "(new)";
  packed.obj(6, "<< /Type /ObjStm /N 1 /First " + std::to_string(members.size()) + " /Length " +
                    std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  packed.data += "trailer << /Size 7 /Root 1 0 R >>\n%%EOF\n";

  for (const std::string& file : {data, badPrev.data, packed.data}) {
    IPDoc* doc = open(file);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    EXPECT_EQ(text(object(doc, 4)), "new");
    EXPECT_EQ(xreftest::pageCount(doc), 1);
    EXPECT_EQ(doc->rebuilt, 1);
  }
}

TEST_F(XRef, RecoversWithoutAnyTrailer) {
  PdfText pdf;
  addPages(pdf);
  IPDoc* doc = open(pdf.data);  // objects only: no table, no trailer, no startxref
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipXRefGetRoot(doc), ipRefPack(1, 0));
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  EXPECT_EQ(doc->rebuilt, 1);
  // Nothing to find: one clear error, nothing left behind.
  EXPECT_EQ(open("%PDF-1.4\nnothing here\n"), nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
  EXPECT_EQ(open("no header at all\n"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
}

TEST_F(XRef, WrongOffsetsRebuildOnce) {
  PdfText pdf;
  addPages(pdf);
  pdf.obj(4, "(four)");
  pdf.classicAll();
  std::string data = pdf.data;
  data.insert(data.find('\n') + 1, "% twenty bytes shift\n");  // every offset now misses
  IPDoc* doc = open(data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(text(object(doc, 4)), "four");
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  EXPECT_EQ(doc->rebuilt, 1);
}

TEST_F(XRef, ObjectStreams) {
  // Objects 10 and 11 in object stream 5; the last runs to the end of the data, longer than
  // its nominal length, and an entry with a wrong index is found by its number. A junk number
  // after object 10, before object 11's offset, is not its value.
  std::string last = "(" + std::string(1500000, 'z') + ")";
  std::string body = "<< /A 1 >>0 " + last;
  std::string header = "10 0 11 12 ";
  std::string content = header + body;
  PdfText pdf;
  addPages(pdf);
  pdf.obj(5, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Length " +
                 std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.xrefStream(6,
                 {{0, 0, 0, 0},
                  {1, 1, pdf.objects[1].first, 0},
                  {2, 1, pdf.objects[2].first, 0},
                  {3, 1, pdf.objects[3].first, 0},
                  {5, 1, pdf.objects[5].first, 0},
                  {10, 2, 5, 0},
                  {11, 2, 5, 7}},
                 "/Size 12 /Root 1 0 R");
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPObj* ten = object(doc, 10);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->type, IP_DICT);
  EXPECT_TRUE(ipXRefInObjStm(doc, ipRefPack(10, 0)));
  EXPECT_EQ(ipXRefGetOffset(doc, ipRefPack(10, 0)), 0);
  IPObj* eleven = object(doc, 11);
  ASSERT_NE(eleven, nullptr);
  EXPECT_EQ(text(eleven).size(), 1500000u);
  EXPECT_EQ(doc->rebuilt, 0);
  EXPECT_EQ(ipXRefGetFirstObj(doc), ipRefPack(0, 0));
}

TEST_F(XRef, EntryWidthsAreBounded) {
  // W adds up to more than an entry can hold: the stream is refused and the table rebuilt
  // from the headers instead of reading past the entry buffer.
  PdfText pdf;
  addPages(pdf);
  int64_t at = static_cast<int64_t>(pdf.data.size());
  std::string bytes(700, '\x01');
  pdf.data += "9 0 obj\n<< /Type /XRef /W [1 600 1] /Size 10 /Root 1 0 R /Length " + std::to_string(bytes.size()) +
              " >>\nstream\n" + bytes + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->rebuilt, 1);
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  uint8_t be[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ipXRefBigEndian(12, be), 0x0102030405060708ull);  // the lowest eight bytes
  EXPECT_EQ(ipXRefBigEndian(0, be), 0u);
}

TEST_F(XRef, RebuildReportsMissingTableAndGrows) {
  IPDoc* doc = ipDocNew();
  kvoClearError();
  EXPECT_EQ(ipXRefRebuild(doc, nullptr), KVO_ERR_MEMORY);
  EXPECT_STREQ(kvoErrorMessage(), "XREF Table not created");
  ipDocFree(doc);

  // Size says 3 and the table is unusable: the rebuild finds all 700 objects.
  PdfText pdf;
  addPages(pdf);
  for (int i = 4; i < 704; i++) pdf.obj(i, "(" + std::to_string(i) + ")");
  pdf.data += "xref\n0 zz\ntrailer << /Size 3 /Root 1 0 R >>\n";
  int64_t at = static_cast<int64_t>(pdf.data.find("xref\n0 zz"));
  pdf.data += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  doc = open(pdf.data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(doc->rebuilt, 1);
  EXPECT_EQ(text(object(doc, 703)), "703");
  EXPECT_GE(ipXRefGetCount(doc), 704);
}

TEST_F(XRef, HostileSizeAndPrev) {
  PdfText pdf;
  addPages(pdf);
  pdf.classicAll("/Prev -5");
  std::string data = pdf.data;
  data.replace(data.find("/Size 4"), 7, "/Size 2000000000");
  IPDoc* doc = open(data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  // The table is planned from the file, not from Size.
  EXPECT_LE(doc->xref->capacity, static_cast<int32_t>(data.size() + IP_XREF_ENTRY_ALLOWANCE));
  EXPECT_EQ(xreftest::pageCount(doc), 1);
}

TEST_F(XRef, NewAndDeletedObjects) {
  IPDoc* doc = ipDocNew();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(1, 0));
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(2, 0));
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(3, 0));
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(4, 0));
  EXPECT_EQ(ipXRefDeleteObj(doc, ipRefPack(3, 0)), 0);
  EXPECT_FALSE(ipXRefIsInUse(doc, ipRefPack(3, 1)));
  EXPECT_EQ(ipXRefGetWritten(doc, ipRefPack(3, 1)), 1);  // free entries read as written
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(3, 1));
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(5, 0));
  EXPECT_EQ(ipXRefDeleteObj(doc, ipRefPack(40, 0)), KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_STREQ(kvoErrorMessage(), "Cannot delete object 40 0");

  EXPECT_EQ(ipXRefSetUid(doc, ipRefPack(2, 0), "abcdefghijklmnopqrstuvwxyz"), 0);
  EXPECT_EQ(ipXRefFindUid(doc, "abcdefghijklmnopqrs"), ipRefPack(2, 0));
  EXPECT_EQ(ipXRefSetUid(doc, ipRefPack(99, 0), "x"), KVO_ERR_NOT_AVAILABLE);
  EXPECT_STREQ(kvoErrorMessage(), "Object 99 0 not in xref table");
  // Ids of many objects, set again and looked up after the table grew and was sorted.
  std::vector<uint32_t> refs;
  for (int i = 0; i < 40; i++) refs.push_back(ipXRefNewObjNum(doc));
  for (size_t i = 0; i < refs.size(); i++)
    ASSERT_EQ(ipXRefSetUid(doc, refs[i], ("id" + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(ipXRefSetUid(doc, refs[7], "renamed"), 0);
  for (size_t i = 0; i < refs.size(); i++)
    EXPECT_EQ(ipXRefFindUid(doc, i == 7 ? "renamed" : ("id" + std::to_string(i)).c_str()), refs[i]) << i;
  EXPECT_EQ(ipXRefFindUid(doc, "id7"), 0u);
  EXPECT_EQ(ipXRefFindUid(doc, "abcdefghijklmnopqrs"), ipRefPack(2, 0));
  ipXRefSetWritten(doc, ipRefPack(2, 0), 1);
  EXPECT_EQ(ipXRefGetWritten(doc, ipRefPack(2, 0)), 1);
  ipXRefClearWritten(doc);
  EXPECT_EQ(ipXRefGetWritten(doc, ipRefPack(2, 0)), 0);
  // Numbers freed after many new objects (deleted, or marked unused) are taken again, the
  // lowest place first, then the table grows again.
  ASSERT_EQ(ipXRefDeleteObj(doc, refs[30]), 0);
  ipXRefSetInUse(doc, refs[10], 0);
  EXPECT_EQ(ipXRefNewObjNum(doc), refs[10]);
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(ipRefObjNum(refs[30]), 1));
  EXPECT_EQ(ipXRefNewObjNum(doc), ipRefPack(ipRefObjNum(refs.back()) + 1, 0));
  ipDocFree(doc);
}

// A damaged trailer runs on into a stream whose object header lost its "obj": reading the
// trailer defines that stream although no section lists it, so the next new object takes its
// number. The stream's data feed (over the document's open file) must go with it: after the
// document is freed no descriptor of the file stays open.
TEST_F(XRef, StrayStreamAfterTrailerGoesWithItsNumber) {
  auto openFds = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
  };
  PdfText pdf;
  addPages(pdf);
  int64_t section = pdf.classic({1, 2, 3}, "<< /Size 4 /Root 1 0 R >>");
  pdf.data.erase(pdf.data.rfind("startxref"));
  pdf.data += "4 0 oYj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj\nstartxref\n" +
              std::to_string(section) + "\n%%EOF\n";
  std::string path = write(pdf.data);
  int before = openFds();
  IPDoc* doc = ipDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(xreftest::pageCount(doc), 1);
  uint32_t ref = 0;
  IPObj value;
  value.type = IP_INT;
  value.u.i = 7;
  ASSERT_NE(ipDocAddObj(doc, &value, &ref), nullptr);
  EXPECT_EQ(ipRefObjNum(ref), 4u);
  IPObj* added = ipDocGetObj(doc, ref);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->type, IP_INT);
  ipDocFree(doc);
  EXPECT_EQ(openFds(), before);
}

// An update frees object 4 with the generation its number takes next. Reusing the number must
// take that generation, so the page's old "4 0 R" stays dangling, and neither that reference
// nor a later rebuild may swap the new object for the old header still in the file.
TEST_F(XRef, FreedNumberKeepsItsNextGeneration) {
  struct Case {
    const char* name;
    bool stream;
    int next;    // generation of the free entry
    bool reuse;  // whether a new object takes number 4
  } cases[] = {
      {"classic", false, 1, true},
      {"stream", true, 2, true},
      {"retired", false, 65535, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfText pdf;
    pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    pdf.obj(4, "(old)");
    int64_t prev = pdf.classicAll();
    std::string trailer = "/Size 5 /Root 1 0 R /Prev " + std::to_string(prev);
    if (c.stream) {
      pdf.xrefStream(6, {{4, 0, 0, c.next}}, trailer);
    } else {
      int64_t at = static_cast<int64_t>(pdf.data.size());
      pdf.data += "xref\n0 1\n" + PdfText::entry(4, 65535, 'f') + "4 1\n" + PdfText::entry(0, c.next, 'f') +
                  "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    }
    IPDoc* doc = open(pdf.data);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    EXPECT_FALSE(ipXRefIsInUse(doc, ipRefPack(4, 0)));
    EXPECT_EQ(ipDocGetObj(doc, ipRefPack(4, 0)), nullptr);

    IPObj v;
    v.type = IP_INT;
    v.u.i = 42;
    uint32_t made = 0;
    ASSERT_NE(ipDocAddObj(doc, &v, &made), nullptr) << kvoErrorMessage();
    if (c.reuse)
      EXPECT_EQ(made, ipRefPack(4, static_cast<uint32_t>(c.next)));
    else
      EXPECT_NE(ipRefObjNum(made), 4u);
    EXPECT_EQ(ipDocGetObj(doc, ipRefPack(4, 0)), nullptr);
    EXPECT_EQ(doc->rebuilt, 0);
    ASSERT_EQ(ipXRefRebuild(doc, doc->xref), 0);
    IPObj* kept = ipDocGetObj(doc, made);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->type, IP_INT);
    EXPECT_EQ(kept->u.i, 42);
    if (c.reuse) {
      EXPECT_EQ(ipDocGetObj(doc, ipRefPack(4, 0)), nullptr);
    }
  }
}

// The real file of that shape: its rewrite adds an Info object. The page must still read
// without contents, as the reference checker reads the original (a renderer that rebuilds the
// original's table finds the deleted object again, so pixels are no guide here), and the
// checker must find nothing wrong (a page whose Contents names the Info dictionary warns).
TEST_F(XRef, RewriteKeepsDeletedObjectDangling) {
  std::string in = tarvotest::corpusDir() + "/qpdf/incremental-3.pdf";
  std::string out = dir.file("rewritten.pdf");
  IPDoc* doc = openFile(in);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  auto check = tarvotest::runProgram({"qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  auto page = [](const std::string& path) { return tarvotest::runProgram({"qpdf", "--show-object=3", path}); };
  auto before = page(in);
  ASSERT_EQ(before.status, 0);
  EXPECT_EQ(before.out.find("/Contents"), std::string::npos);
  EXPECT_EQ(page(out).out, before.out);
}

TEST_F(XRef, ImportMaps) {
  IPDoc* a = ipDocNew();
  IPDoc* b = ipDocNew();
  snprintf(b->randomId, sizeof b->randomId, "%s", "sourcedocument12345");
  EXPECT_EQ(ipXRefMapImport(a, a, ipRefPack(7, 0)), ipRefPack(7, 0));
  EXPECT_EQ(ipXRefMapImport(a, b, ipRefPack(7, 0)), 0u);
  EXPECT_EQ(ipXRefAddImport(a, ipRefPack(12, 0), b, ipRefPack(7, 0)), 0);
  EXPECT_EQ(ipXRefAddImport(a, ipRefPack(13, 0), b, ipRefPack(7, 0)), 0);  // first pair kept
  EXPECT_EQ(ipXRefMapImport(a, b, ipRefPack(7, 0)), ipRefPack(12, 0));
  IPXRefImport* map = ipXRefImportMap(a, "sourcedocument12345");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->count, 1);
  // Thousands of pairs (a join's objects): every one found, the first pair of a source
  // reference kept, a pair to reference 0 not recorded.
  EXPECT_EQ(ipXRefAddImport(a, 0, b, ipRefPack(8, 0)), 0);
  EXPECT_EQ(map->count, 1);
  for (uint32_t n = 100; n < 3100; n++) ASSERT_EQ(ipXRefAddImport(a, ipRefPack(n + 5000, 0), b, ipRefPack(n, 0)), 0);
  for (uint32_t n = 100; n < 3100; n += 7) ASSERT_EQ(ipXRefAddImport(a, ipRefPack(1, 0), b, ipRefPack(n, 0)), 0);
  EXPECT_EQ(map->count, 3001);
  for (uint32_t n = 100; n < 3100; n++) ASSERT_EQ(ipXRefImportLookup(map, ipRefPack(n, 0)), ipRefPack(n + 5000, 0)) << n;
  EXPECT_EQ(ipXRefImportLookup(map, ipRefPack(7, 0)), ipRefPack(12, 0));
  EXPECT_EQ(ipXRefImportLookup(map, ipRefPack(8, 0)), 0u);
  EXPECT_EQ(ipXRefImportLookup(map, ipRefPack(3100, 0)), 0u);
  ipDocFree(a);
  ipDocFree(b);
}

}  // namespace
