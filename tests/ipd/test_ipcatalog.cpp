// Private catalogue data: the dictionary made on first access with the record's ids, typed
// reads of keys from files, the change log (Pages lists parsed and merged, entries made once
// per session, display texts), and grid settings read from files, where values that cannot
// make a grid are ignored.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dmtest.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"

using dmtest::DocTest;

namespace {

std::string listText(const char* pages) {
  int32_t n = -1;
  int32_t* list = makeArrayFromChangeList(pages, &n);
  std::string s;
  for (int32_t i = 0; i < n && i < 20; i++) s += (i ? " " : "") + std::to_string(list[i]);
  if (n > 20) s += " ... (" + std::to_string(n) + ")";
  free(list);
  return s;
}

void qpdfCheck(const std::string& path) {
  if (!tarvotest::haveProgram("qpdf")) return;
  tarvotest::RunResult r = tarvotest::runProgram({"qpdf", "--check", path});
  EXPECT_EQ(r.status, 0) << path << "\n" << r.out;
}

}  // namespace

class PrivateData : public DocTest {};

TEST_F(PrivateData, ChangeListTexts) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"1,3-5,9", "0 2 3 4 8"},
      {"7", "6"},
      {",5", "0 4"},          // a text not starting with a digit contributes page 1 first
      {"5-3,2", "1"},         // a range running backwards adds nothing
      {"2-", ""},             // a range without its end reads it as 1: runs backwards
      {"", ""},
      {"x", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(listText(c.text), c.expect) << c.text;
  // A range from a file cannot make the list unbounded.
  int32_t n = 0;
  int32_t* list = makeArrayFromChangeList("1-2000000000", &n);
  EXPECT_EQ(n, IP_CHANGE_LIST_MAX);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[n - 1], IP_CHANGE_LIST_MAX - 1);
  free(list);
}

TEST_F(PrivateData, DictionaryMadeOnFirstAccessWithRecordIds) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  // Opening reaches the private dictionary: it exists in memory, the document unmodified.
  EXPECT_EQ(ipDocHasTarvoDict(d), 1);
  EXPECT_EQ(ipDocIsModified(d), 0);
  EXPECT_EQ(ipDocAllowsLocking(d), 1);
  ipDocSetLimitLocking(d, 0);
  EXPECT_EQ(ipDocAllowsLocking(d), 0);

  // Dropping the dictionary (as saving as final does) and reaching it again brings the
  // record's DocUid and TargetLang back.
  strcpy(d->docUid, "uid-123");
  d->targetLang = 44;
  ipdm::remove(ipDocGetCatalog(d), IP_PRIVATE_DICT_KEY);
  EXPECT_EQ(ipDocHasTarvoDict(d), 0);
  char* uid = ipDocGetTarvoString(d, "DocUid", nullptr);
  ASSERT_NE(uid, nullptr);
  EXPECT_STREQ(uid, "uid-123");
  free(uid);
  EXPECT_EQ(ipDocReadTargetLang(d), 44);
  char* missing = ipDocGetTarvoString(d, "Nope", "dflt");
  EXPECT_STREQ(missing, "dflt");
  free(missing);
  EXPECT_EQ(ipDocGetTarvoString(d, "Nope", nullptr), nullptr);
  ipDocRemoveDocUid(d);
  EXPECT_EQ(ipDocReadDocUid(d), nullptr);
  EXPECT_EQ(d->docUid[0], 0);
}

TEST_F(PrivateData, KeysFromFileAreTypeChecked) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1,
      "/Tarvo << /DocUid (abc) /TargetLang (12x) /AutoTrans (y) /ServerUrl (http://h\xC3\xA9/) "
      "/LimitLocking (true) >>")));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_STREQ(ipDocReadDocUid(d), "abc");
  EXPECT_EQ(ipDocReadTargetLang(d), 12);
  EXPECT_EQ(ipDocIsAutoTranslated(d), 1);
  EXPECT_EQ(ipDocAllowsLocking(d), 1);  // LimitLocking is no boolean
  char16_t* url = ipDocGetServerUrl(d);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::u16string(url), u"http://h\u00e9/");
  free(url);
}

TEST_F(PrivateData, GridValuesThatCannotMakeAGridAreIgnored) {
  struct Case {
    const char* entries;
    float spacing;
    int32_t divisions;
    uint8_t showGrid;
  } cases[] = {
      {"", 72, 8, 0},
      {"/GridSpacing 36.5 /GridDivisions 4 /ShowGrid true /ShowGuides true", 36.5f, 4, 1},
      {"/GridSpacing 0 /GridDivisions 0 /ShowGrid true", 72, 8, 1},
      {"/GridSpacing -10 /GridDivisions -3 /ShowGrid true", 72, 8, 1},
      {"/GridSpacing 18 /GridDivisions 3", 18, 3, 0},
      {"/GridSpacing (wide) /GridDivisions 2.5", 72, 8, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string extra = std::string("/Tarvo << ") + c.entries + " >>";
    IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(2, extra)), "g" + std::to_string(i++) + ".pdf");
    ASSERT_NE(d, nullptr) << c.entries << ": " << kvoErrorMessage();
    // Opening read the settings.
    int32_t div = 0;
    EXPECT_EQ(ipDocGetGrid(d, &div), c.spacing) << c.entries;
    EXPECT_EQ(div, c.divisions) << c.entries;
    EXPECT_EQ(ipDocGetShowGrid(d), c.showGrid) << c.entries;
    // Snapping and building the grid work with whatever was kept.
    d->snapToGrid = 1;
    IPPage* page = ipDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    KVOPoint p{40.2f, 700.1f};
    ipPageSnapPoint(page, &p);
    ipPageBuildGrid(page);
    ipPageRelease(page);
  }
}

TEST_F(PrivateData, ChangeLogEntriesAndMerging) {
  // A log of three entries: this session is change 4.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(8, "/Tarvo << /Changes [11 0 R null 12 0 R] >>", {
      "<< /User (ann) /ModDate (D:20240102030405) /Pages (5) >>",
      "<< /User () /Pages (" + std::string(110, '1') + ") >>",
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetChangeNumber(d), 4);
  IPArray* changes = ipDocGetChanges(d);
  ASSERT_NE(changes, nullptr);
  char buf[IP_CHANGE_TEXT_SIZE];
  ipDocGetChangePages(buf, sizeof buf, changes, 0);
  EXPECT_STREQ(buf, "5");
  ipDocGetChangeUser(buf, sizeof buf, changes, 0);
  EXPECT_STREQ(buf, "ann");
  ipDocGetChangeUser(buf, sizeof buf, changes, 2);
  EXPECT_STREQ(buf, "(unknown)");
  ipDocGetChangeDate(buf, sizeof buf, changes, 0);
  EXPECT_NE(std::string(buf).find("2024"), std::string::npos) << buf;
  ipDocGetChangePages(buf, sizeof buf, changes, 2);
  EXPECT_EQ(std::string(buf), std::string(96, '1') + "...");
  for (int32_t bad : {1, 3, -1, 99}) {
    ipDocGetChangeUser(buf, sizeof buf, changes, bad);
    EXPECT_STREQ(buf, "") << bad;
  }

  // Session 4 touches pages 1, 2, 3 and 7.
  d->changeNumber = 4;
  for (int32_t p : {0, 1, 2, 6}) {
    IPPage* page = ipDocGetPage(d, p);
    ASSERT_NE(page, nullptr);
    ipPageSetModified(page);
    ipPageRelease(page);
  }
  ASSERT_EQ(ipDocAddChangeInfo(d), 0);
  changes = ipDocGetChanges(d);
  ASSERT_EQ(ipArrayGetCount(changes), 4);
  ipDocGetChangePages(buf, sizeof buf, changes, 3);
  EXPECT_STREQ(buf, "1-3,7");
  IPObj* date1 = ipDocGetChangeEntryString(changes, 3, "ModDate");
  ASSERT_NE(date1, nullptr);
  std::string firstDate = text(date1);

  // A second save of the same session updates the same entry.
  IPPage* page = ipDocGetPage(d, 4);
  ASSERT_NE(page, nullptr);
  ipPageSetModified(page);
  ipPageRelease(page);
  ASSERT_EQ(ipDocAddChangeInfo(d), 0);
  ASSERT_EQ(ipArrayGetCount(ipDocGetChanges(d)), 4);
  ipDocGetChangePages(buf, sizeof buf, ipDocGetChanges(d), 3);
  EXPECT_STREQ(buf, "1-3,5,7");
  EXPECT_EQ(DocTest::text(ipDocGetChangeEntryString(ipDocGetChanges(d), 3, "ModDate")), firstDate);

  // Previous pages merge with the modified ones: 5 and pages 1, 2 give 1-2,5.
  IPDict* entry = ipDocNewDictObj(d);
  int32_t previous[] = {4};
  for (int32_t p = 0; p < 8; p++) {
    if (IPPage* loaded = d->pages ? d->pages[p] : nullptr) ipPageClearModified(loaded);
  }
  for (int32_t p : {0, 1}) {
    IPPage* q = ipDocGetPage(d, p);
    ipPageSetModified(q);
    ipPageRelease(q);
  }
  ASSERT_EQ(ipDocMergeChangePages(d, entry, previous, 1), 0);
  EXPECT_EQ(DocTest::text(ipdm::probe(entry, "Pages")), "1-2,5");
  // Pages that no longer exist are kept after the others.
  int32_t gone[] = {1, 20, 30};
  ASSERT_EQ(ipDocMergeChangePages(d, entry, gone, 3), 0);
  EXPECT_EQ(DocTest::text(ipdm::probe(entry, "Pages")), "1-2,21,31");
}

TEST_F(PrivateData, NoLoggingWhenOffOrSavingAsFinal) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(2)));
  ASSERT_NE(d, nullptr);
  IPPage* page = ipDocGetPage(d, 0);
  ipPageSetModified(page);
  ipPageRelease(page);
  d->changeNumber = 0;
  EXPECT_EQ(ipDocAddChangeInfo(d), 0);
  EXPECT_EQ(ipDocGetChanges(d), nullptr);
  d->changeNumber = 1;
  ipSetSaveFinal(1);
  EXPECT_EQ(ipDocAddChangeInfo(d), 0);
  ipSetSaveFinal(0);
  EXPECT_EQ(ipDocGetChanges(d), nullptr);
  EXPECT_EQ(ipDocAddChangeInfo(d), 0);
  ASSERT_NE(ipDocGetChanges(d), nullptr);
  char buf[IP_CHANGE_TEXT_SIZE];
  ipDocGetChangePages(buf, sizeof buf, ipDocGetChanges(d), 0);
  EXPECT_STREQ(buf, "1");
}

TEST_F(PrivateData, RecordMirrors) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3, "", {}, "0 0 100 100")));
  ASSERT_NE(d, nullptr);
  ipDocSetValidStructure(d, 1);
  EXPECT_EQ(ipDocStructureChanged(d), 0);
  ipDocSetValidStructure(d, 0);
  EXPECT_EQ(ipDocHasValidStructure(d), 0);
  EXPECT_EQ(ipDocStructureChanged(d), 1);
  int32_t atOpen = -1, current = -1;
  ipDocGetGalleyIds(d, &atOpen, &current);
  int32_t next = ipDocNextGalleyId(d);
  EXPECT_EQ(next, current + 1);
  EXPECT_EQ(ipDocHasChangeHighlight(d), 0);
  ipDocSetChangeHighlightRange(d, 3);
  EXPECT_EQ(ipDocHasChangeHighlight(d), 1);
  ipDocSetChangeHighlightRange(d, 0);
  EXPECT_EQ(ipDocHasChangeHighlight(d), 0);
  // Galley ids are looked up in the pages' GIDArray.
  IPDict* page2 = ipDocGetPageDict(d, 2);
  IPArray* ids = ipArrayCreateInPool(d, 0, page2->arena);
  IPObj v;
  ipArrayAppend(ids, ipObjSetInt(77, &v));
  ipdm::putArray(page2, "GIDArray", ids);
  EXPECT_EQ(ipDocFindPageOfGalleyId(d, 77), 2);
  EXPECT_EQ(ipDocFindPageOfGalleyId(d, 78), -1);
}

// Through the save: the private dictionary is written with the grid settings, and the change
// log gets one entry per session (updated by a second save of the session). qpdf checks every
// file written.
TEST_F(PrivateData, SavedFiles) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3)));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  std::string first = dir.file("first.pdf");
  ASSERT_EQ(ipDocSave(first.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  qpdfCheck(first);
  IPDoc* r = openPath(first);
  ASSERT_NE(r, nullptr) << kvoErrorMessage();
  IPDict* priv = ipdm::probeDict(ipDocGetCatalog(r), IP_PRIVATE_DICT_KEY);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(ipdm::probe(priv, "GridDivisions")->u.i, 8);
  IPObj* spacing = ipdm::probe(priv, "GridSpacing");
  ASSERT_NE(spacing, nullptr);
  EXPECT_FLOAT_EQ(spacing->type == IP_REAL ? spacing->u.r : static_cast<float>(spacing->u.i), 72);
  EXPECT_EQ(ipdm::probe(priv, "ShowGrid")->type, IP_BOOL);
  EXPECT_EQ(ipdm::probe(priv, "Changes"), nullptr);  // nothing was modified

  // A modified session: one entry; a second save of the same session updates it.
  for (int32_t p : {0, 2}) {
    IPPage* page = ipDocGetPage(r, p);
    ASSERT_NE(page, nullptr);
    ipPageSetModified(page);
    ipPageRelease(page);
    std::string out = dir.file("second" + std::to_string(p) + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), r, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    qpdfCheck(out);
    IPDoc* again = openPath(out);
    ASSERT_NE(again, nullptr) << kvoErrorMessage();
    IPArray* changes = ipDocGetChanges(again);
    ASSERT_EQ(ipArrayGetCount(changes), 1);
    char buf[IP_CHANGE_TEXT_SIZE];
    ipDocGetChangePages(buf, sizeof buf, changes, 0);
    EXPECT_STREQ(buf, p == 0 ? "1" : "1,3");
    EXPECT_EQ(ipDocGetChangeNumber(again), 2);
  }
}

// Saving as final writes no private dictionary (the layout records' store made an empty one
// again after the save removed it), and the document still knows its ids.
TEST_F(PrivateData, SaveAsFinalLeavesThePrivateDictionaryOut) {
  IPDoc* r = open(dmtest::makePdf(dmtest::pagesDoc(2)));
  ASSERT_NE(r, nullptr) << kvoErrorMessage();
  std::string first = dir.file("first.pdf");
  ASSERT_EQ(ipDocSave(first.c_str(), r, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  strcpy(r->docUid, "keep-me");
  r->targetLang = 9;
  ipDocPutTarvoString(r, "DocUid", "keep-me");
  ipDocPutTarvoString(r, "TargetLang", "9");
  std::string final = dir.file("final.pdf");
  ipSetSaveFinal(1);
  int rc = ipDocSave(final.c_str(), r, 0, 0, 0, 0, 0);
  ipSetSaveFinal(0);
  ASSERT_EQ(rc, 0) << kvoErrorMessage();
  qpdfCheck(final);
  if (tarvotest::haveProgram("qpdf")) {
    tarvotest::RunResult q = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", final, "-"});
    EXPECT_EQ(q.out.find("/Tarvo"), std::string::npos);
    tarvotest::RunResult kept = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", first, "-"});
    EXPECT_NE(kept.out.find("/Tarvo"), std::string::npos);
  }
  EXPECT_STREQ(ipDocReadDocUid(r), "keep-me");
  EXPECT_EQ(ipDocReadTargetLang(r), 9);
}
