// Document information and opening view: the Info dictionary made when missing, its strings
// (the literal "<hex>" form too), writing Info texts, Catalog facts, open actions of each kind,
// writing the opening view only when it changes, recently added fonts and remembered values.
#include <cstdlib>
#include <string>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipvisual.h"
#include "ipd/viewDest.h"

using dmtest::DocTest;

namespace {

// Takes ownership of the text and frees it, so each getter result may pass through here once. A
// null pointer becomes "<null>", which keeps a missing value distinct from an empty string.
std::u16string take(char16_t* text) {
  std::u16string s = text ? std::u16string(text) : u"<null>";
  free(text);
  return s;
}

}  // namespace

class DocInfo : public DocTest {};

TEST_F(DocInfo, InfoDictionaryAndStrings) {
  // With one page, objects 1 to 3 are the catalog, page tree and page, so the extra dictionary is
  // object 4, which the trailer's Info entry names.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {
      "<< /Title (<48656C6C6F>) /Author (Ann) /Subject <FEFF00C400E4> /Keywords (<4142zz43>) /Creator 5 >>",
  }), "/Info 4 0 R"));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  // The Title is a literal string whose characters are themselves "<48656C6C6F>"; the getter
  // decodes those digits: 48 65 6C 6C 6F gives "Hello". The Subject is a true hex string instead,
  // with a byte-order mark followed by the UTF-16 units 00C4 and 00E4.
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Title")), u"Hello");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Author")), u"Ann");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Subject")), u"\u00c4\u00e4");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Keywords")), u"AB");  // decoding stops at the first non-digit
  // Creator is present but holds the integer 5, and Producer is absent; both read as null, so a
  // caller cannot tell a wrong type from a missing key.
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Creator")), u"<null>");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Producer")), u"<null>");

  // The third text goes to Author, not the second. Entries not given a text survive the call:
  // Keywords still reads "AB" below.
  ASSERT_EQ(ipDocSetInfo(d, u"New title", nullptr, u"\u00c5sa", nullptr), 0);
  EXPECT_EQ(ipDocIsModified(d), 1);
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Title")), u"New title");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Author")), u"\u00c5sa");
  IPObj* author = ipdm::probe(ipDocGetInfoDict(d), "Author");
  ASSERT_NE(author, nullptr);
  EXPECT_EQ(author->u.string->bytes[0], 0xFE);  // UTF-16BE with its byte-order mark
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Keywords")), u"AB");

  // Writing the producer also drops the Title and Author set above and adds a CreationDate, so
  // checks on those two texts have to come before this call.
  ASSERT_EQ(ipDocSetInfoCreator(d, "maker", nullptr), 0);
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Producer")), u"maker");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Title")), u"<null>");
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Author")), u"<null>");
  EXPECT_NE(ipdm::probe(ipDocGetInfoDict(d), "CreationDate"), nullptr);

  // The id must stay the same however often it is asked for.
  int32_t id = ipDocGetDocumentId(d);
  EXPECT_EQ(ipDocGetDocumentId(d), id);
}

TEST_F(DocInfo, MissingInfoIsMadeOnce) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPDict* info = ipDocGetInfoDict(d);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ipDictGetCount(info), 0);
  // The second call returns the very same dictionary, so entries put into the first one are not
  // lost to a fresh copy.
  EXPECT_EQ(ipDocGetInfoDict(d), info);
  EXPECT_EQ(take(ipDocGetInfoStr(d, "Title")), u"<null>");
  // A null document is reported through the return code 3 and the error message.
  EXPECT_EQ(ipDocSetInfo(nullptr, u"x", nullptr, nullptr, nullptr), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Unable to add to info dict");
}

TEST_F(DocInfo, CatalogFacts) {
  // The JavaScript name tree and the layer Order are both empty, yet the queries below answer 1:
  // the presence of the entries is enough. Form fields differ, as the plain document further down
  // shows.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1,
      "/MarkInfo << /Marked true >> /AcroForm << /Fields [4 0 R] >> /Names << /JavaScript << /Names [] >> "
      "/EmbeddedFiles << /Names [] >> >> /OCProperties << /D << /Order [] >> >> /Perms << /DocMDP 4 0 R >>",
      {"<< /FT /Tx >>"})));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocIsTagged(d), 1);
  EXPECT_EQ(ipDocHasFormFields(d), 1);
  EXPECT_EQ(ipDocHasJavaScript(d), 1);
  EXPECT_EQ(ipDocHasLayers(d), 1);
  EXPECT_NE(ipDocGetEmbeddedFilesTree(d), nullptr);
  EXPECT_EQ(ipDocIsLinearized(d), 0);
  ipDocRemovePerms(d);
  EXPECT_EQ(ipdm::probe(ipDocGetCatalog(d), "Perms"), nullptr);

  // This document gets its own file name because the first one is still open. Its AcroForm exists
  // but has an empty Fields array, which counts as having no form fields.
  IPDoc* plain = open(dmtest::makePdf(dmtest::pagesDoc(1, "/AcroForm << /Fields [] >>")), "p.pdf");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ipDocIsTagged(plain), 0);
  EXPECT_EQ(ipDocHasFormFields(plain), 0);
  EXPECT_EQ(ipDocHasJavaScript(plain), 0);
  EXPECT_EQ(ipDocHasLayers(plain), 0);
  EXPECT_EQ(ipDocGetMetadata(plain), nullptr);
}

TEST_F(DocInfo, LinearizedCorpusFiles) {
  struct Case {
    const char* name;
    int linearized;
  } cases[] = {{"qpdf/minimal-linearized.pdf", 1}, {"qpdf/11-pages.pdf", 0}};
  for (const Case& c : cases) {
    IPDoc* d = openPath(tarvotest::corpusDir() + "/" + c.name);
    ASSERT_NE(d, nullptr) << c.name << ": " << kvoErrorMessage();
    EXPECT_EQ(ipDocIsLinearized(d), c.linearized) << c.name;
  }
}

TEST_F(DocInfo, OpenActions) {
  // Expected results for one catalog. When loaded is 0, the remaining values are the defaults the
  // view must report: page 0, kind 0, mode 0 and zoom 1.
  struct Case {
    const char* catalog;
    int loaded;
    int32_t page, kind, mode;
    float zoom;
  } cases[] = {
      {"/OpenAction [4 0 R /Fit] /PageMode /UseOutlines", 1, 1, VIEWDEST_FIT_OTHER, 1, 1},
      {"/OpenAction << /Type /Action /S /GoTo /D [3 0 R /XYZ 0 0 3] >> /PageMode /UseAttachments", 1, 0, 2, 3, 3},
      {"/OpenAction << /S /URI /URI (http://x) >>", 0, 0, 0, 0, 1},
      {"/OpenAction << /Type /Annot /S /GoTo /D [3 0 R /Fit] >>", 0, 0, 0, 0, 1},
      {"/OpenAction [4 0 R /FitH 10] /PageMode /UseThumbs", 1, 1, VIEWDEST_FIT_H, 2, 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(2, c.catalog)), "o" + std::to_string(i++) + ".pdf");
    ASSERT_NE(d, nullptr) << c.catalog << ": " << kvoErrorMessage();
    kvoClearError();
    // An action that is not loaded still returns 0; only the null open action tells the two
    // outcomes apart.
    EXPECT_EQ(ipDocLoadOpenAction(d), 0) << c.catalog;
    EXPECT_EQ(ipDocGetOpenAction(d) != nullptr, c.loaded != 0) << c.catalog;
    // Starting from -1, which no case expects, shows that the getter fills in all four values even
    // when no action was loaded.
    int32_t page = -1, kind = -1, mode = -1;
    float zoom = -1;
    ipDocGetOpenView(d, &page, &kind, &zoom, &mode);
    EXPECT_EQ(page, c.page) << c.catalog;
    EXPECT_EQ(kind, c.kind) << c.catalog;
    EXPECT_EQ(mode, c.loaded ? c.mode : 0) << c.catalog;
    EXPECT_FLOAT_EQ(zoom, c.zoom) << c.catalog;
  }
}

TEST_F(DocInfo, SetOpenViewWritesOnlyChanges) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3, "/OpenAction [3 0 R /Fit] /PageMode /UseOutlines")));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocLoadViewSettings(d), 0);
  EXPECT_EQ(ipDocGetPageModeCode(d), 1);
  // Object 3 is page 0, so these arguments repeat what the file already says: page 0, zoom 1,
  // whole-page fit, outlines shown. The answer 31 means nothing was written, and the document
  // stays unmodified.
  EXPECT_EQ(ipDocSetOpenView(d, 0, 1, VIEWDEST_FIT_OTHER, 1), 31);
  EXPECT_EQ(ipDocIsModified(d), 0);
  EXPECT_EQ(ipDocSetOpenView(d, 2, 1.5f, VIEWDEST_FIT_XYZ, 0), 0);
  EXPECT_EQ(ipDocIsModified(d), 1);
  int32_t page, kind, mode;
  float zoom;
  ipDocGetOpenView(d, &page, &kind, &zoom, &mode);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(kind, VIEWDEST_FIT_XYZ);
  EXPECT_FLOAT_EQ(zoom, 1.5f);
  EXPECT_EQ(mode, 0);
  // Mode 0 is stored by removing the PageMode key, not by writing a name for it.
  EXPECT_EQ(ipdm::probe(ipDocGetCatalog(d), "PageMode"), nullptr);
  ViewDest* dest = ipDocGetOpenAction(d);
  ASSERT_NE(dest, nullptr);
  // The call takes no position on the page, and the destination records that as -1.
  EXPECT_EQ(dest->target.left, -1);
  // Repeating the call gives 31 again, so the comparison is with the view just set, not with the
  // one read from the file.
  EXPECT_EQ(ipDocSetOpenView(d, 2, 1.5f, VIEWDEST_FIT_XYZ, 0), 31);
  EXPECT_EQ(ipDocSetOpenView(d, 1, 1, 4, 4), 0);
  ipDocGetOpenView(d, &page, &kind, &zoom, &mode);
  EXPECT_EQ(kind, VIEWDEST_FIT_BH);
  EXPECT_EQ(mode, 4);
  // A null document also yields 31, the same code as an unchanged view.
  EXPECT_EQ(ipDocSetOpenView(nullptr, 0, 1, 1, 0), 31);
}

TEST_F(DocInfo, RecentFontsAndRememberedValues) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipDocAddRecentlyAddedFontName(d, u"Arial"), 0);
  ASSERT_EQ(ipDocAddRecentlyAddedFontName(d, u"Times"), 0);
  // Adding Arial again must not make a third entry: the count stays 2, and its added value ends no
  // lower than that of Times. The two may be equal, hence the GE check below.
  ASSERT_EQ(ipDocAddRecentlyAddedFontName(d, u"Arial"), 0);
  int32_t n = 0;
  IPRecentFont* fonts = ipDocGetRecentlyAddedFontNames(d, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::u16string(fonts[0].name), u"Arial");
  EXPECT_EQ(std::u16string(fonts[1].name), u"Times");
  EXPECT_GE(fonts[0].added, fonts[1].added);
  // Freeing empties the document's list, so the getter then returns null and the fonts pointer
  // must not be used any more.
  ipDocFreeRecentlyAddedFontNames(d);
  EXPECT_EQ(ipDocGetRecentlyAddedFontNames(d, &n), nullptr);

  EXPECT_EQ(ipDocSetDeferReflow(d, 1), 0);
  IPVis galley{};  // no galley group: the flush passes over it
  // Deferring the same galley twice gives 1 both times, so callers need not check whether it is
  // already waiting. The flush then also switches deferral off.
  EXPECT_EQ(ipDocDeferGalleyReflow(d, &galley), 1);
  EXPECT_EQ(ipDocDeferGalleyReflow(d, &galley), 1);
  ipDocFlushDeferredReflow(d);
  EXPECT_EQ(ipDocGetDeferReflow(d), 0);

  EXPECT_EQ(ipDocSetSignedSave(d, 1), 0);
  EXPECT_EQ(ipDocIsSignedSave(d), 1);
  unsigned char record[16] = {1, 2, 3};
  ipDocSetCallbackRecord(d, record);
  EXPECT_EQ(static_cast<const unsigned char*>(ipDocGetCallbackRecord(d))[2], 3);
  ipDocRememberPosition(d, &galley, 7);
  int32_t value = 0;
  // The remembered object comes back as the same pointer, with its number through the out
  // parameter.
  EXPECT_EQ(ipDocRecallPosition(d, &value), &galley);
  EXPECT_EQ(value, 7);
  EXPECT_NE(ipDocResetPageNotes(d), nullptr);
}

// Clearing the export marks asks the application to build the galleys of each page that has
// paragraph records but no galleys yet, and of no other page.
namespace {
// The hook is a plain function with no argument for test data, so the page indexes it receives are
// gathered in this global.
std::vector<int> editedPages;
int recordEdit(KVODoc*, int pageIndex) {
  editedPages.push_back(pageIndex);
  return 0;
}
}  // namespace

TEST_F(DocTest, ClearingExportMarksBuildsGalleysThroughTheHooks) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(3, "", {}, "0 0 612 792")));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPPage* second = ipDocGetPage(doc, 1);
  ASSERT_NE(second, nullptr) << kvoErrorMessage();
  IPDict* para = ipDictCreate(doc);
  ASSERT_NE(para, nullptr);
  // One P1 entry in a Para dictionary of the page's resources is what makes page index 1 count as
  // having paragraph records. Pages 0 and 2 get none and so must not be asked for.
  ASSERT_EQ(ipdm::putInt(para, "P1", 1), 0);
  IPObj v;
  ASSERT_EQ(ipdm::put(second->resources, "Para", ipObjSetDict(para, &v)), 0);
  KVOEditHooks hooks{recordEdit, nullptr, nullptr, nullptr};
  // The list is global and may hold pages from an earlier run of this test in the same process.
  editedPages.clear();
  ipDocClearMarkForExport(doc, &hooks);
  // The braces make a list holding the single value 1, not a list of one zero: exactly one call,
  // for page index 1.
  EXPECT_EQ(editedPages, std::vector<int>{1});
  // The hook above only records and builds nothing, so the page still qualifies; the list stays
  // the same because no hooks are passed.
  ipDocClearMarkForExport(doc, nullptr);  // without hooks nothing is asked
  EXPECT_EQ(editedPages, std::vector<int>{1});
  ipPageRelease(second);
}
