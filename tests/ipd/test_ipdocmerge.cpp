// Object import between documents: one copy per source object, shared objects and cycles kept,
// page back links and foreign GoTo destinations dropped, procedures as arrays, the page-
// extraction filter, chains far longer than any recursion could follow, the same-document copy
// of the put rule; comparison documents attached, reloaded and closed.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoBuffer.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdocmerge.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"

using dmtest::DocTest;

namespace {

// Tests that copy objects from one open document into another and check the copies through the
// target's own object table, then tests that attach a second document as a comparison. The import
// tests build a source and usually a target from literal object bodies, import a reference or a
// direct value, and follow the returned reference to see what was kept, renumbered or dropped. The
// numbers in those bodies are real object numbers, so they depend on how many pages come first.
// The comparison tests hand a file, a mode and difference records to a document, then check what
// can be read back and what is gone after a reload, a close or a free.
IPDict* asDict(IPObj* v) { return v && v->type == IP_DICT ? v->u.dict : nullptr; }

}  // namespace

class Import : public DocTest {
 protected:
  IPDoc* src = nullptr;
  IPDoc* dst = nullptr;
  // The catalogue is object 1, the page tree object 2 and the pages follow from 3, so the first
  // entry of more is object 3 + pages. With the default two pages that is object 5, the number the
  // tests write out in their references; changing the default shifts them all.
  void load(const std::vector<std::string>& more, int pages = 2) {
    src = open(dmtest::makePdf(dmtest::pagesDoc(pages, "", more)), "src.pdf");
    ASSERT_NE(src, nullptr) << kvoErrorMessage();
    dst = open(dmtest::makePdf(dmtest::pagesDoc(1)), "dst.pdf");
    ASSERT_NE(dst, nullptr) << kvoErrorMessage();
  }
  // Looks the reference up in the target, so a number that is only valid in the source does not
  // pass for a copy.
  IPDict* imported(uint32_t ref) { return asDict(ipDocGetObj(dst, ref)); }
};

TEST_F(Import, EachObjectOnceWithCyclesAndSharing) {
  load({
      "<< /Name (a) /Other 6 0 R /Shared 7 0 R >>",  // 5 <-> 6
      "<< /Name (b) /Other 5 0 R /Shared 7 0 R >>",
      "<< /Name (shared) >>",
  });
  uint32_t a = ipDocImportRef(dst, src, ipRefPack(5, 0), 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ipDocImportRef(dst, src, ipRefPack(5, 0), 0), a);  // the second time: the same object
  IPDict* da = imported(a);
  ASSERT_NE(da, nullptr);
  IPObj* other = ipdm::probeRaw(da, "Other");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->type, IP_REF);
  IPDict* db = imported(other->u.ref);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(text(ipdm::probe(db, "Name")), "b");
  // The cycle has to close on the first copy: Other in the copy of object 6 is the very reference
  // returned for object 5, not a second copy of it.
  EXPECT_EQ(ipdm::probeRaw(db, "Other")->u.ref, a);
  EXPECT_EQ(ipdm::probeRaw(da, "Shared")->u.ref, ipdm::probeRaw(db, "Shared")->u.ref);
  // The copied dictionary also knows its own number in the target.
  EXPECT_EQ(ipDictGetRef(da), a);
  // A page of the source loses its Parent.
  uint32_t page = ipDocImportRef(dst, src, ipDocGetPageRef(src, 0), 0);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(ipdm::probeRaw(imported(page), "Parent"), nullptr);
  // The source's page-walk mark is an in-memory marker of that document: a copied one made the
  // target's walks pass over inserted pages.
  ASSERT_NE(ipdm::probeRaw(ipDocGetPageDict(src, 0), "Visited"), nullptr);
  EXPECT_EQ(ipdm::probeRaw(imported(page), "Visited"), nullptr);
  EXPECT_NE(ipdm::probeRaw(imported(page), "MediaBox"), nullptr);
  // The source ends at object 7 (two pages and three extras), so 99 does not exist and the import
  // answers 0 instead of a reference.
  EXPECT_EQ(ipDocImportRef(dst, src, ipRefPack(99, 0), 0), 0u);
}

TEST_F(Import, GoToDestinationsDroppedUnlessKept) {
  load({
      "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [3 0 R /Fit] >> >>",       // 5
      "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [/KVOlink7 /Fit] >> >>",   // 6
      "<< /S /GoToR /F (x.pdf) /D [0 /Fit] >>",                                    // 7
      "<< /S /URI /D (kept) >>",                                                   // 8
  });
  // The object to import, the keep argument, and whether D survives. A GoTo to a page array loses
  // D unless keep is 1, a GoTo whose array starts with a name such as KVOlink7 keeps it, GoToR
  // loses it like GoTo, and a URI action keeps it, so the action's S decides and not the mere
  // presence of D.
  struct Case {
    uint32_t obj;
    int keep;
    bool hasD;
  } cases[] = {{5, 0, false}, {5, 1, true}, {6, 0, true}, {7, 0, false}, {8, 0, true}};
  for (const Case& c : cases) {
    IPObj in, out;
    ipObjSetRef(ipRefPack(c.obj, 0), &in);
    // Each case into a document of its own: import maps would otherwise give earlier copies.
    IPDoc* target = fresh();
    ASSERT_NE(target, nullptr);
    ipDocImportObject(target, src, &in, &out, c.keep);
    ASSERT_EQ(out.type, IP_REF) << c.obj;
    IPDict* copy = asDict(ipDocGetObj(target, out.u.ref));
    ASSERT_NE(copy, nullptr) << c.obj;
    // Objects 5 and 6 are annotations with the action under A; 7 and 8 are the actions themselves.
    IPDict* action = c.obj <= 6 ? ipdm::probeDict(copy, "A") : copy;
    ASSERT_NE(action, nullptr) << c.obj;
    EXPECT_EQ(ipdm::probeRaw(action, "D") != nullptr, c.hasD) << c.obj << " keep " << c.keep;
  }
}

TEST_F(Import, ValuesOfEveryKind) {
  load({"<< /K 1 >>"});
  IPArray* proc = ipArrayCreate(src, 2);
  IPObj one, name, v, out;
  ipArrayPut(proc, 0, ipObjSetInt(1, &one));
  ipArrayPut(proc, 1, ipObjSetName("add", &name));
  // A procedure holds its elements in an array like IP_ARRAY does and differs in the type tag; the
  // import must hand back a plain array of the same two elements.
  v.type = IP_PROC;
  v.u.pos = 0;
  v.u.array = proc;
  ipDocImportObject(dst, src, &v, &out, 0);
  EXPECT_EQ(out.type, IP_ARRAY);
  ASSERT_EQ(ipArrayGetCount(out.u.array), 2);
  EXPECT_EQ(ipArrayGet(out.u.array, 1)->u.name, name.u.name);  // names are shared by documents
  // Created without a document, so the test owns the string and frees it below. The import must
  // therefore make a string of its own, and carry the hex flag over to it.
  IPSTRING* s = ipStringCreate(nullptr, "hex", 3);
  s->hex = 1;
  ipObjSetString(s, &v);
  ipDocImportObject(dst, src, &v, &out, 0);
  ASSERT_EQ(out.type, IP_STRING);
  EXPECT_NE(out.u.string, s);
  EXPECT_EQ(out.u.string->hex, 1);
  free(s);
  ipObjSetReal(2.5f, &v);
  ipDocImportObject(dst, src, &v, &out, 0);
  EXPECT_EQ(out.type, IP_REAL);
  // As a value, a reference to a missing object becomes null, where ipDocImportRef returns 0.
  ipObjSetRef(ipRefPack(300, 0), &v);  // no such object
  ipDocImportObject(dst, src, &v, &out, 0);
  EXPECT_EQ(out.type, IP_NULL);
}

TEST_F(Import, ExtractionListFiltersPages) {
  // Six pages are objects 3 to 8, so page index 1 is object 4.
  load({}, 6);
  // Page 2 (object 4) points at page 5 (object 7) and page 3 (object 5).
  IPDict* p2 = ipDocGetPageDict(src, 1);
  ASSERT_TRUE(ipdm::putRef(p2, "Far", ipRefPack(7, 0)) == 0 && ipdm::putRef(p2, "Near", ipRefPack(5, 0)) == 0);
  // Only objects 4 and 5 count as extracted. Near (5) is in the list and stays; Far (7) is not,
  // and its entry is left out of the copy.
  uint32_t list[2] = {ipRefPack(4, 0), ipRefPack(5, 0)};
  src->extractRefs = list;
  src->extractCount = 2;
  uint32_t copy = ipDocImportRef(dst, src, ipRefPack(4, 0), 0);
  // The list is a local array, so the source must let go of it before the test returns.
  src->extractRefs = nullptr;
  src->extractCount = 0;
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(ipdm::probeRaw(imported(copy), "Far"), nullptr);
  EXPECT_NE(ipdm::probeRaw(imported(copy), "Near"), nullptr);
}

TEST_F(Import, LongChainsNeedNoRecursion) {
  const int n = 3000;
  std::vector<std::string> more;
  // Entry i is object 5 + i and points to object 6 + i: object 5 names 6, and the last, object
  // 3004, has no Next.
  for (int i = 0; i < n; i++)
    more.push_back("<< /I " + std::to_string(i) + (i + 1 < n ? " /Next " + std::to_string(6 + i) + " 0 R" : "") + " >>");
  load(more);
  uint32_t r = ipDocImportRef(dst, src, ipRefPack(5, 0), 0);
  int seen = 0;
  // The bound on seen ends the walk even if a wrong copy linked back into the chain; the count
  // after the loop then differs from n.
  while (r && seen <= n) {
    IPDict* d = imported(r);
    ASSERT_NE(d, nullptr) << seen;
    EXPECT_EQ(ipdm::probe(d, "I")->u.i, seen);
    seen++;
    IPObj* next = ipdm::probeRaw(d, "Next");
    r = next ? next->u.ref : 0;
  }
  EXPECT_EQ(seen, n);
}

TEST_F(Import, SameDocumentCopyKeepsReferencesAndLinks) {
  load({});
  IPDict* page = ipDocGetPageDict(src, 0);
  IPObj v, out;
  ipObjSetDict(page, &v);
  // With the same document on both sides the dictionary is new but its references stay valid, so
  // Parent still names the page tree, object 2. An import into another document drops Parent from
  // a page.
  ipDocImportObject(src, src, &v, &out, 0);
  ASSERT_EQ(out.type, IP_DICT);
  EXPECT_NE(out.u.dict, page);
  IPObj* parent = ipdm::probeRaw(out.u.dict, "Parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->type, IP_REF);
  EXPECT_EQ(parent->u.ref, ipRefPack(2, 0));
}

class Comparison : public DocTest {};

TEST_F(Comparison, AttachReloadClose) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3, "", {}, "0 0 300 400")), "doc.pdf");
  ASSERT_NE(d, nullptr);
  std::string cmp = dir.file("cmp.pdf");
  tarvotest::writeFile(cmp, dmtest::makePdf(dmtest::pagesDoc(2)));
  std::string source = dir.file("source.pdf");
  tarvotest::writeFile(source, dmtest::makePdf(dmtest::pagesDoc(1)));
  KVOBuffer* diffs = kvoBufferCreateX();
  // One difference on page 0 and two on page 2. Page numbers count in the comparison after it has
  // been padded to three pages, so index 2 is the second page of cmp.pdf.
  IPDiffRecord recs[3] = {};
  recs[0].page = 0;
  recs[1].page = 2;
  recs[2].page = 2;
  // Allocated with malloc because the records' texts are freed along with the comparison, not by
  // the test.
  recs[1].text = static_cast<char16_t*>(malloc(4));
  kvoBufferAppend(diffs, recs, sizeof recs);
  ASSERT_EQ(ipDocAttachComparison(d, cmp.c_str(), 1, source.c_str(), diffs), 0) << kvoErrorMessage();
  IPDoc* c = ipDocGetComparisonDoc(d);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ipDocHasComparison(d), 1);
  EXPECT_EQ(ipDocGetComparisonMode(d), 1);
  EXPECT_STREQ(ipDocGetComparisonPath(d), cmp.c_str());
  // The comparison had fewer pages: one empty page of the document's size at its front.
  ASSERT_EQ(ipDocGetPageCount(c), 3);
  IPPage* first = ipDocGetPage(c, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mediaBox.right - first->mediaBox.left, 300);
  EXPECT_EQ(first->mediaBox.top - first->mediaBox.bottom, 400);
  ipPageRelease(first);
  char path[IP_COMPARE_PATH_SIZE];
  ASSERT_NE(ipDocGetComparisonSourcePath(c, path), nullptr);
  EXPECT_STREQ(path, source.c_str());
  int32_t count = 0;
  EXPECT_NE(ipDocGetDiffs(c, &count), nullptr);
  EXPECT_EQ(count, 3);
  IPPage* p2 = ipDocGetPage(c, 2);
  ASSERT_NE(p2, nullptr);
  IPDiffRecord* run = ipPageGetDiffs(p2, &count);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(count, 2);
  ipPageRelease(p2);

  ASSERT_EQ(ipDocReloadComparison(d), 0) << kvoErrorMessage();
  // The comparison is fetched again after the reload instead of using the earlier pointer. The
  // count of 3 and the source path show that both were carried over to the reloaded one.
  c = ipDocGetComparisonDoc(d);
  ASSERT_NE(c, nullptr);
  ipDocGetDiffs(c, &count);
  EXPECT_EQ(count, 3);
  EXPECT_NE(ipDocGetComparisonSourcePath(c, path), nullptr);
  ipDocCloseComparison(d);
  EXPECT_EQ(ipDocHasComparison(d), 0);
  EXPECT_EQ(ipDocGetComparisonMode(d), 0);
}

// A document freed with its comparison still attached frees the comparison's difference
// records and their texts (the leak check of the sanitizer build sees them otherwise).
TEST_F(Comparison, FreeingTheDocumentFreesTheDifferences) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)), "doc.pdf");
  ASSERT_NE(d, nullptr);
  std::string cmp = dir.file("cmp.pdf");
  tarvotest::writeFile(cmp, dmtest::makePdf(dmtest::pagesDoc(1)));
  KVOBuffer* diffs = kvoBufferCreateX();
  IPDiffRecord rec = {};
  rec.text = static_cast<char16_t*>(malloc(4));
  kvoBufferAppend(diffs, &rec, sizeof rec);
  ASSERT_EQ(ipDocAttachComparison(d, cmp.c_str(), 1, nullptr, diffs), 0) << kvoErrorMessage();
  int32_t count = 0;
  EXPECT_NE(ipDocGetDiffs(ipDocGetComparisonDoc(d), &count), nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(Comparison, ModeZeroFilesGoWithTheDocument) {
  std::string cmp = dir.file("tmpcmp.pdf");
  tarvotest::writeFile(cmp, dmtest::makePdf(dmtest::pagesDoc(1)));
  // Nothing has been written under this name yet, so opening it must fail; the next line creates
  // the file.
  IPDoc* d = ipDocOpen(dir.file("doc.pdf").c_str());
  EXPECT_EQ(d, nullptr);
  d = open(dmtest::makePdf(dmtest::pagesDoc(1)), "doc.pdf");
  ASSERT_NE(d, nullptr);
  // Mode 0 hands the file itself to the document as a temporary one, so freeing the document
  // deletes it. The failed attach of a missing file further down must not change that.
  ASSERT_EQ(ipDocAttachComparison(d, cmp.c_str(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(ipDocIsTempFile(d, cmp.c_str()), 1);
  EXPECT_NE(ipDocAttachComparison(d, dir.file("missing.pdf").c_str(), 1, nullptr, nullptr), 0);
  ipDocFree(d);
  // The fixture's list still holds the document just freed, so it is emptied before teardown.
  docs.clear();
  struct stat st;
  EXPECT_NE(stat(cmp.c_str(), &st), 0);
}

TEST_F(Import, ObjectsByPrivateId) {
  // The setting takes no document and so outlives this test's documents; it is turned on before
  // the files are opened and put back to 0 at the end.
  ipSetAssignUIDs(1);
  load({
      "<< /Type /Font /KSUID (abcdefghijklmnopqrst) /BaseFont /F >>",  // 5
      "<< /Type /XObject /Subtype /Form /KSUID (streamuidstreamuid00) /Length 0 >>\nstream\n\nendstream",
  });
  // Both objects are fetched before any lookup by id, so this test says nothing about an id whose
  // object has not been read.
  ASSERT_NE(obj(src, 5), nullptr);
  ASSERT_NE(obj(src, 6), nullptr);
  IPDict* font = ipDocGetObjByUid(src, "abcdefghijklmnopqrst");
  EXPECT_EQ(font, dict(src, 5));
  // For a stream the lookup gives the stream's dictionary.
  IPDict* form = ipDocGetObjByUid(src, "streamuidstreamuid00");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(ipdm::nameIs(form, "Subtype", "Form"));
  // Cleared first, so that the zero below shows that a miss returns null without raising an error.
  kvoClearError();
  EXPECT_EQ(ipDocGetObjByUid(src, "nosuchuidnosuchuid00"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(ipDocGetObjByUid(src, ""), nullptr);
  // An import keeps the id's own bookkeeping: the copy is found in the target by the same id.
  uint32_t copy = ipDocImportRef(dst, src, ipRefPack(5, 0), 0);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(text(ipdm::probe(imported(copy), "KSUID")), "abcdefghijklmnopqrst");
  ipSetAssignUIDs(0);
}
