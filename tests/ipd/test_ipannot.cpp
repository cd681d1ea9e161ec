// Annotation dictionaries: subtype, contents in both text encodings, title, display text, the
// rectangle (R before Rect, normalised, left alone when missing), the colour (too short an
// array refused), the page holding an annotation (an indirect Annots array, none), border
// widths and dashes, link action types and targets, the new-window wish, URL and launch-file
// writing, the best link for a rectangle, the Annots array's deletions, and new links.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfarray.h"
#include "ipd/ipserialise.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipstring.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "global/ichar.h"
#include "support/testsupport.h"

namespace {

class Annot : public dmtest::DocTest {};

std::u16string take(char16_t* text) {
  std::u16string out = text ? std::u16string(text) : u"<null>";
  free(text);
  return out;
}

// Pages 3, 4, 5; annotations 6.. (page 4 holds 6, 7, 8; page 5 holds 9).
std::vector<std::string> annotDoc() {
  std::vector<std::string> b = dmtest::pagesDoc(
      3, "",
      {
          // 6: P names page 3 although page 4 holds it; contents in UTF-16BE.
          "<< /Type /Annot /Subtype /Text /P 3 0 R /Rect [200 300 100 50] /T (Ann) /C [1 0 0.5]"
          " /Contents <FEFF0048006900200263> >>",
          "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [0 0 10] /C [0.5] /Contents (ok) >>",  // 7
          "<< /Type /Annot /Subtype /Highlight /Rect [1 2 3 4] /Contents 12 /T 5 >>",                // 8
          "<< /Type /Annot /Subtype /Ink /P 5 0 R /Rect [0 0 1 1] >>",                               // 9
          "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>",                                       // 10: on no page
      });
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R] >>";
  b[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 11 0 R >>";
  b.push_back("[9 0 R]");  // 11: an indirect Annots array
  return b;
}

TEST_F(Annot, EntriesOfTheDictionary) {
  IPDoc* d = open(dmtest::makePdf(annotDoc()));
  ASSERT_TRUE(d);
  IPDict* text = dict(d, 6);
  IPDict* stamp = dict(d, 7);
  IPDict* highlight = dict(d, 8);
  EXPECT_STREQ(ipAnnotGetSubtype(text), "Text");
  EXPECT_EQ(ipAnnotGetSubtype(nullptr), nullptr);
  EXPECT_EQ(take(ipAnnotGetContents(text)), u"Hi \u0263");
  EXPECT_EQ(take(ipAnnotGetContents(stamp)), u"ok");
  EXPECT_EQ(take(ipAnnotGetContents(highlight)), u"<null>");  // a number is no text
  EXPECT_EQ(take(ipAnnotGetTitleText(text)), u"Ann");
  EXPECT_EQ(take(ipAnnotGetTitleText(highlight)), u"<null>");
  EXPECT_EQ(take(ipAnnotGetDisplayText(stamp, 1, 1)), u"Approved: ok");
  EXPECT_EQ(take(ipAnnotGetDisplayText(text, 1, 1)), u"Text: Hi \u0263");

  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(text, &r), 0);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 50);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(ipAnnotGetRect(stamp, &r), 14);
  EXPECT_EQ(r.right, 200);  // left as it was

  float c[3] = {9, 9, 9};
  EXPECT_EQ(ipAnnotGetColour(text, &c[0], &c[1], &c[2]), 0);
  EXPECT_FLOAT_EQ(c[2], 0.5f);
  EXPECT_EQ(ipAnnotGetColour(highlight, &c[0], &c[1], &c[2]), 0);  // no C: zeros
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(ipAnnotGetColour(stamp, &c[0], &c[1], &c[2]), 12);  // [0.5] is too short
  kvoClearError();
  EXPECT_EQ(ipAnnotSetColour(stamp, 1, 0.25f, 0.5f, 1), 0);
  EXPECT_EQ(ipAnnotGetColour(stamp, &c[0], &c[1], &c[2]), 0);
  EXPECT_FLOAT_EQ(c[0], 0.25f);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(Annot, PageHoldingTheAnnotation) {
  IPDoc* d = open(dmtest::makePdf(annotDoc()));
  ASSERT_TRUE(d);
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 6)), 1);  // its P is wrong: page 2 holds it
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 7)), 1);  // no P
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 9)), 2);  // through an indirect Annots array
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 10)), -1);
  EXPECT_EQ(ipDocFindAnnotPage(d, nullptr), -1);
  EXPECT_EQ(kvoErrorCode(), 0);
}

std::string takeUtf8(char* text) {
  std::string out = text ? text : "(null)";
  free(text);
  return out;
}

TEST_F(Annot, BordersKindsAndTargets) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Subtype /Link /Border [0 0 2 [3 2]] /A << /S /URI /URI (http://a.example/) >> >>",  // 4
          "<< /Subtype /Link /Border [0 0 1.7] /A << /S /GoToR /F << /F (a.pdf) /UF (b.pdf) >> /NewWindow false >> >>",
          "<< /Subtype /Link /A << /S /Launch /F (run.sh) /NewWindow true >> >>",  // 6
          "<< /Subtype /Link /Border [0 0] /A << /S /JavaScript /JS (x) >> >>",     // 7
          "<< /Subtype /Link /Dest [3 0 R /Fit] /IID (Box 1) >>",                  // 8
          "<< /Type /Annot /Subtype /Text >>",                                    // 9
      })));
  ASSERT_NE(doc, nullptr);
  struct Case {
    uint32_t obj;
    int width, dashed;
    const char* type;
    const char* target;
    int newWindow;
    bool hyperlink;
  } cases[] = {
      {4, 2, 1, "URI", "http://a.example/", 0, true},
      {5, 1, 0, "GoToR", "b.pdf", 2, true},  // a real width truncated; a file specification's UF
      {6, 0, 0, "Launch", "run.sh", 1, true},
      {7, 1, 0, "JavaScript", "(null)", 0, false},  // a short Border array: width 1
      {8, 0, 0, "GoTo", "(null)", 0, true},         // a Dest without action
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    IPDict* a = dict(doc, c.obj);
    int w = -1, dashed = -1;
    ipAnnotGetBorderWidth(a, &w, &dashed);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(dashed, c.dashed);
    EXPECT_STREQ(ipAnnotGetActionType(a), c.type);
    EXPECT_EQ(ipAnnotIsHyperlink(a), c.hyperlink);
    EXPECT_EQ(takeUtf8(ipAnnotGetTarget(a)), c.target);
    EXPECT_EQ(ipActionGetNewWindow(ipdm::probeQuietDict(a, "A")), c.newWindow);
  }
  EXPECT_EQ(ipAnnotGetActionType(dict(doc, 9)), nullptr);  // a Text annotation: no link
  EXPECT_EQ(kvoErrorCode(), 12);
  kvoClearError();
  EXPECT_EQ(takeUtf8(ipAnnotGetIID(dict(doc, 8))), "Box 1");
  EXPECT_EQ(ipAnnotHasURI(dict(doc, 4)), 1);
  EXPECT_EQ(ipAnnotHasLaunchFile(dict(doc, 4)), 0);
  EXPECT_EQ(ipAnnotHasLaunchFile(dict(doc, 5)), 1);

  // Border writing drops the dash; URLs get a scheme unless they have one.
  IPDict* web = dict(doc, 4);
  ipAnnotSetBorderWidth(web, 4);
  int w = 0, dashed = 1;
  ipAnnotGetBorderWidth(web, &w, &dashed);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(dashed, 0);
  for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"example.org/a", "http://example.org/a"}, {"ftp://x", "ftp://x"}, {"see mailto:a@b", "see mailto:a@b"}}) {
    EXPECT_EQ(ipAnnotSetURL(web, in), 0);
    EXPECT_EQ(takeUtf8(ipAnnotGetURL(web)), out);
  }
  EXPECT_EQ(ipAnnotSetLaunchFile(dict(doc, 6), "C:\\dir\\f.pdf"), 0);
  EXPECT_EQ(takeUtf8(ipAnnotGetLaunchFile(dict(doc, 6))), "C:/dir/f.pdf");
  EXPECT_EQ(ipAnnotSetLaunchFile(dict(doc, 5), "x\\y.pdf"), 0);
  IPDict* spec = ipdm::probeQuietDict(ipdm::probeQuietDict(dict(doc, 5), "A"), "F");
  EXPECT_EQ(takeUtf8(ipObjGetUTF8(ipdm::probeQuiet(spec, "F"))), "x/y.pdf");
  EXPECT_EQ(takeUtf8(ipObjGetUTF8(ipdm::probeQuiet(spec, "UF"))), "x/y.pdf");
  EXPECT_EQ(kvoErrorCode(), 0);
}

// Links covering 60 and 80 per cent of a rectangle: the second; one covering exactly 50 per cent
// is no candidate. Deleting past the end fails and changes nothing.
TEST_F(Annot, ArrayOfAPage) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "",
      {
          "<< /Type /Annot /Subtype /Link /Rect [0 0 60 100] /A << /S /URI /URI (a) >> >>",  // 4
          "<< /Type /Annot /Subtype /Link /Rect [20 0 100 100] /A << /S /URI /URI (b) >> >>",  // 5
          "<< /Type /Annot /Subtype /Link /Rect [50 0 150 100] /A << /S /URI /URI (c) >> >>",  // 6
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect want{100, 0, 0, 100};  // top, left, bottom, right
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), dict(doc, 5));
  EXPECT_EQ(ipPageDeleteAnnot(page, 1, 1), 0);
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), dict(doc, 4));
  ASSERT_EQ(ipPageAddAnnot(page, dict(doc, 6)), 0);  // covers exactly 50 per cent
  EXPECT_EQ(ipPageFindAnnotIndex(page, dict(doc, 6)), 1);
  EXPECT_EQ(ipPageDeleteAnnot(page, 0, 1), 0);
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), nullptr);
  EXPECT_EQ(ipPageDeleteAnnot(page, 1, 0), 19);
  kvoClearError();
  EXPECT_EQ(ipPageGetNumAnnots(page), 1);

  KVORect r{20, 10, 5, 40};
  IPDict* link = ipNewLinkAnnot(doc, &r);
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(ipAnnotGetSubtype(link), "Link");
  int w = 0, dashed = 0;
  ipAnnotGetBorderWidth(link, &w, &dashed);
  EXPECT_EQ(w, 1);
  KVORect got{};
  ASSERT_EQ(ipAnnotGetRect(link, &got), 0);
  EXPECT_EQ(got.right, 40);
  ipPageRelease(page);
}

}  // namespace

namespace {

// Records of a page: [Text, Link, Square, Popup, Widget] gives Text then Square; a note's icon
// box follows its Name (SB and SH cut off), its pop-up rectangle its contents; colours from C.
TEST_F(Annot, RecordsOfAPage) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "",
      {
          "<< /Type /Annot /Subtype /Text /Name /Key /Rect [100 500 300 400] /C [0.2 0.4 0.6 0.8]"
          " /Contents (a\\r\\nb\\nc) /T (Ann) /M (D:2024) >>",                                          // 4
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",                                          // 5
          "<< /Type /Annot /Subtype /Square /Rect [10 10 50 40] /C [0.5] /BS << /W 2 >> /CA 0.5 >>",     // 6
          "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>",                                         // 7
          "<< /Type /Annot /Subtype /Square /Rect [10 10 50 40] >>",  // 8: no C, no AP: cannot be shown
          "<< /Type /Annot /Subtype /Stamp /Name /SBDraft /Rect [0 0 10 10] /AP << /N << /On 9 0 R >> >> >>",  // 9
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ipSetResourceFolder((tarvotest::resourcesDir() + "/").c_str());
  AnnotItem* first = ipPageGetAnnotList(page);
  int32_t n = 0;
  AnnotItem** all = ipAnnotListGetArray(first, &n);
  ASSERT_EQ(n, 2);
  AnnotItem* note = all[0];
  AnnotItem* square = all[1];
  free(all);
  EXPECT_EQ(note->kind, ANNOT_TEXT);
  EXPECT_STREQ(ipAnnotItemGetIconName(note), "Key");
  EXPECT_EQ(note->normal.box.left, 100);
  EXPECT_EQ(note->normal.box.bottom, 400);
  EXPECT_EQ(note->normal.box.right, 125);
  EXPECT_EQ(note->normal.box.top, 413);
  EXPECT_EQ(note->popupRect.left, 310);
  EXPECT_EQ(note->popupRect.right, 460);
  EXPECT_EQ(note->popupRect.top, 410);
  EXPECT_EQ(note->popupRect.bottom, 210);
  EXPECT_EQ(std::u16string(note->contents), u"a\rb\rc");
  EXPECT_STREQ(note->date, "D:2024");
  EXPECT_FLOAT_EQ(note->colour[1], 0.4f);
  EXPECT_NE(note->normal.list, nullptr);  // the Key icon file, recoloured
  EXPECT_EQ(square->kind, ANNOT_SQUARE);
  EXPECT_FLOAT_EQ(square->colour[0], 0.5f);
  EXPECT_EQ(square->colour[1], 0);
  EXPECT_FLOAT_EQ(square->opacity, 0.5f);
  EXPECT_EQ(ipPageFindAnnotItem(page, dict(doc, 6)), square);
  EXPECT_EQ(ipAnnotItemGetNext(square), nullptr);
  KVOPoint inside{30, 10}, outside{30, 60};
  EXPECT_EQ(ipAnnotItemHitTest(page, square, &inside), 1);  // on the frame
  EXPECT_EQ(ipAnnotItemHitTest(page, square, &outside), 0);
  // Unlinking and appending keep the order; an empty list reads as not read yet.
  EXPECT_EQ(ipPageUnlinkAnnotItem(page, note, 0), 0);
  EXPECT_EQ(ipPageGetAnnotList(page), square);
  EXPECT_EQ(ipPageAppendAnnotItem(page, note), 0);
  EXPECT_EQ(square->next, note);
  int32_t untouched = 7;
  EXPECT_EQ(ipAnnotListGetArray(nullptr, &untouched), nullptr);
  EXPECT_EQ(untouched, 7);
  ipSetResourceFolder("");
  ipPageRelease(page);
}

// A generator's annotations without appearances, their Rects listing top before bottom: a note
// without a Name shows the Note icon; an ink annotation draws its InkList strokes (a lone point
// as a dot) in its colour at the Border width; an ink annotation without C cannot be shown.
TEST_F(Annot, NotesAndInkWithoutAppearances) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "",
      {
          "<< /Type /Annot /Subtype /Text /Contents (note) /F 4 /Rect [170 785 173 782] >>",  // 4
          "<< /Type /Annot /Subtype /Ink /C [1 1 0] /Border [0 0 3] /F 4 /Rect [20 90 90 20]"
          " /InkList [[28 50 56 80 85 50 56 22 28 50] [70 70]] >>",  // 5
          "<< /Type /Annot /Subtype /Ink /Rect [0 0 10 10] /InkList [[1 1 5 5]] >>",  // 6: no C
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ipSetResourceFolder((tarvotest::resourcesDir() + "/").c_str());
  int32_t n = 0;
  AnnotItem** all = ipAnnotListGetArray(ipPageGetAnnotList(page), &n);
  ASSERT_EQ(n, 2);
  AnnotItem* note = all[0];
  AnnotItem* ink = all[1];
  free(all);
  EXPECT_EQ(note->kind, ANNOT_TEXT);
  EXPECT_NE(note->normal.list, nullptr);
  EXPECT_EQ(note->rect.bottom, 782);
  EXPECT_EQ(note->rect.top, 785);
  ASSERT_EQ(ink->kind, ANNOT_INK);
  EXPECT_EQ(ink->rect.bottom, 20);
  EXPECT_EQ(ink->rect.top, 90);
  int strokes = 0;
  for (IPVis* v = ink->normal.list; v; v = v->next) {
    ASSERT_EQ(v->type, IP_VIS_PATH);
    EXPECT_FLOAT_EQ(v->lineWidth, 3);
    EXPECT_FLOAT_EQ(v->stroke.c[0], 1);
    EXPECT_FLOAT_EQ(v->stroke.c[2], 0);
    strokes++;
  }
  EXPECT_EQ(strokes, 2);
  // The strokes lie where InkList puts them (widened by at most half the width).
  EXPECT_NEAR(ink->normal.box.left, 28, 1.5);
  EXPECT_NEAR(ink->normal.box.top, 80, 1.5);
  ipSetResourceFolder("");
  ipPageRelease(page);
}

// A note made at top 700, left 100 with the icon Comment: Rect [100 680 119 700], F 28, a pop-up
// (F 28) before it in Annots; a square has F 4 and no IC; a title past 511 bytes is cut at a
// whole character; a page past the last is refused.
TEST_F(Annot, CreatingAndEditing) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect r{700, 100, 600, 300};  // top, left, bottom, right
  KVORect pop{700, 320, 600, 470};
  float red[3] = {1, 0, 0};
  std::u16string longTitle(300, u'\u00e9');  // 600 bytes as UTF-16
  char16_t* title = istrdup(longTitle.c_str());
  AnnotItem* note = ipAnnotItemCreate(doc, 0, &r, "Comment", title, nullptr, nullptr, &pop, 0, red, 0, 0.0f, ANNOT_TEXT);
  ASSERT_NE(note, nullptr);
  EXPECT_FLOAT_EQ(note->opacity, 1.0f);
  KVORect got{};
  ASSERT_EQ(ipAnnotGetRect(note->dict, &got), 0);
  EXPECT_EQ(got.left, 100);
  EXPECT_EQ(got.bottom, 680);
  EXPECT_EQ(got.right, 119);
  EXPECT_EQ(got.top, 700);
  EXPECT_EQ(ipdm::probeQuiet(note->dict, "F")->u.i, 28);
  ASSERT_NE(note->popup, nullptr);
  EXPECT_EQ(ipdm::probeQuiet(note->popup, "F")->u.i, 28);
  EXPECT_EQ(ipPageFindAnnotIndex(page, note->popup), 0);
  EXPECT_EQ(ipPageFindAnnotIndex(page, note->dict), 1);
  EXPECT_NE(ipdm::probeQuiet(note->dict, "M"), nullptr);
  IPObj* t = ipdm::probeQuiet(note->dict, "T");
  ASSERT_NE(t, nullptr);
  EXPECT_LE(t->u.string->length, 511u);
  EXPECT_EQ(t->u.string->length % 2, 0u);  // whole UTF-16 units after the byte-order mark
  ipPageAppendAnnotItem(page, note);

  KVORect sq{200, 10, 100, 110};
  AnnotItem* square = ipAnnotItemCreate(doc, 0, &sq, nullptr, nullptr, nullptr, nullptr, nullptr, 0, red, 0, 1, ANNOT_SQUARE);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(ipdm::probeQuiet(square->dict, "F")->u.i, 4);
  EXPECT_EQ(ipdm::probeRaw(square->dict, "IC"), nullptr);
  EXPECT_EQ(ipAnnotItemSetOpacity(doc, square, 0.5f), 0);
  EXPECT_FLOAT_EQ(ipdm::probeQuiet(square->dict, "CA")->u.r, 0.5f);
  EXPECT_EQ(square->appearanceChanged, 1);

  // Deleting with the view's steps: pop-up, entry, record.
  EXPECT_EQ(ipAnnotItemDeletePopup(page, note), 0);
  EXPECT_EQ(ipPageFindAnnotIndex(page, note->dict), 0);
  EXPECT_EQ(ipPageDeleteAnnot(page, 0, 0), 0);
  EXPECT_EQ(ipPageUnlinkAnnotItem(page, note, 1), 0);

  square->page = 5;
  EXPECT_EQ(ipAnnotItemWriteDict(doc, square, ANNOT_SQUARE, nullptr, 0), 19);
  kvoClearError();
  ipAnnotItemFree(square);
  ipPageRelease(page);
}

// A comment's annotation is deleted from the page with its pop-up; one the page does not hold
// is reported as such.
TEST_F(Annot, DeletingARecordsAnnotation) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect r{700, 100, 600, 300};
  KVORect pop{700, 320, 600, 470};
  float red[3] = {1, 0, 0};
  AnnotItem* note = ipAnnotItemCreate(doc, 0, &r, "Comment", nullptr, nullptr, nullptr, &pop, 0, red, 0, 0.0f, ANNOT_TEXT);
  ASSERT_NE(note, nullptr);
  KVORect sq{200, 10, 100, 110};
  AnnotItem* square = ipAnnotItemCreate(doc, 0, &sq, nullptr, nullptr, nullptr, nullptr, nullptr, 0, red, 0, 1, ANNOT_SQUARE);
  ASSERT_NE(square, nullptr);
  ASSERT_EQ(ipPageGetNumAnnots(page), 3);
  EXPECT_EQ(ipPageDeleteItemAnnot(page, note), 0);
  EXPECT_EQ(ipPageGetNumAnnots(page), 1);
  EXPECT_EQ(ipPageFindAnnotIndex(page, square->dict), 0) << "the other annotation stays";
  EXPECT_EQ(ipPageDeleteItemAnnot(page, note), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Cannot find a corresponding annotation in the PDF");
  kvoClearError();
  ipAnnotItemFree(note);
  ipAnnotItemFree(square);
  ipPageRelease(page);
}

// Moving an ink annotation whose look is unchanged moves every stroke point by the rectangle's
// move; with the look changed the points stay.
TEST_F(Annot, MovingGeometry) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "", {"<< /Type /Annot /Subtype /Ink /Rect [10 10 50 50] /InkList [[10 10 20 30] [40 50]] >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  AnnotItem item{};
  item.kind = ANNOT_INK;
  item.dict = dict(doc, 4);
  item.rect = KVORect{50, 10, 10, 50};
  KVORect moved{55, 15, 15, 55};
  EXPECT_EQ(ipAnnotItemUpdate(page, &item, &moved, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  IPArray* ink = ipdm::probeQuietArray(item.dict, "InkList");
  float x = 0;
  ipdm::number(ipArrayGet(ipArrayGet(ink, 1)->u.array, 1), &x);
  EXPECT_FLOAT_EQ(x, 55);
  item.appearanceChanged = 1;
  KVORect again{60, 20, 20, 60};
  EXPECT_EQ(ipAnnotItemUpdate(page, &item, &again, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  ipdm::number(ipArrayGet(ipArrayGet(ink, 1)->u.array, 1), &x);
  EXPECT_FLOAT_EQ(x, 55);
  ipPageRelease(page);
}

// A highlight over two lines keeps one quad per line: QuadPoints holds 16 numbers, each line's
// corners as top-left, top-right, bottom-left, bottom-right (the order the markup builders read:
// an underline built from those quads lies on each line's bottom edge), the Rect covers both,
// and the saved file is sound and shows both quads to qpdf.
TEST_F(Annot, HighlightOverSeveralLines) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ipPageAddHighlightAnnot(page, nullptr, 2, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(kvoErrorCode(), 10);
  kvoClearError();
  // Quads P1 bottom-left, P2 top-left, P3 top-right, P4 bottom-right.
  KVOQuad lines[2] = {{{{100, 700}, {100, 712}, {300, 712}, {300, 700}}},
                      {{{100, 684}, {100, 696}, {220, 696}, {220, 684}}}};
  KVORect box{712, 100, 684, 300};
  float yellow[3] = {1, 1, 0};
  AnnotItem* item = ipAnnotItemCreate(doc, 0, &box, nullptr, nullptr, nullptr, nullptr, nullptr, 0, yellow, 0, 0.5f,
                                      ANNOT_HIGHLIGHT);
  ASSERT_NE(item, nullptr) << kvoErrorMessage();
  IPColour c{};
  ipColourSetRGB(&c, 1, 1, 0);
  IPVis* list = ipPageAddHighlightAnnot(page, lines, 2, nullptr, &c, 0.5f);
  ASSERT_NE(list, nullptr) << kvoErrorMessage();
  KVORect out{};
  ipAnnotItemAdoptVisList(page, item, list, &out, 0);
  ipPageAppendAnnotItem(page, item);
  IPArray* q = ipdm::probeQuietArray(item->dict, "QuadPoints");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(ipArrayGetCount(q), 16);
  const float want[16] = {100, 712, 300, 712, 100, 700, 300, 700, 100, 696, 220, 696, 100, 684, 220, 684};
  for (int i = 0; i < 16; i++) {
    float v = 0;
    ipdm::number(ipArrayGet(q, i), &v);
    EXPECT_NEAR(v, want[i], 0.01) << "QuadPoints[" << i << "]";
  }
  IPVis* under = ipUnderlineAnnotCreateVisList(page, item, item->dict);
  ASSERT_NE(under, nullptr);
  const float bottoms[2] = {700, 684};
  int lineNo = 0;
  for (IPVis* v = under; v && lineNo < 2; v = v->next, lineNo++) {
    int32_t n = 0;
    KVOPoint* p = ipPathGetPoints(v, &n);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(p[0].y, bottoms[lineNo], 0.01) << "underline " << lineNo;
    EXPECT_NEAR(p[1].y, bottoms[lineNo], 0.01) << "underline " << lineNo;
    EXPECT_LT(p[0].x, p[1].x) << "underline " << lineNo << " runs left to right";
    free(p);
  }
  EXPECT_EQ(lineNo, 2);
  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(item->dict, &r), 0);
  EXPECT_NEAR(r.left, 100, 0.5);
  EXPECT_NEAR(r.right, 300, 0.5);
  EXPECT_NEAR(r.bottom, 684, 0.5);
  EXPECT_NEAR(r.top, 712, 0.5);
  if (system("command -v qpdf >/dev/null 2>&1") == 0) {
    tarvotest::TempDir dir;
    std::string saved = dir.file("highlight.pdf");
    ipPageSetModified(page);
    ASSERT_EQ(ipDocSave(saved.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    EXPECT_EQ(system(("timeout 60 qpdf --check " + saved + " >/dev/null 2>&1").c_str()), 0);
    std::string n = dir.file("n.txt");
    std::string count = "timeout 60 qpdf --json=2 " + saved + " | python3 -c \"import json,sys; "
                        "objs=[v.get('value') for v in json.load(sys.stdin)['qpdf'][1].values()]; "
                        "print(sum(len(o.get('/QuadPoints', [])) for o in objs "
                        "if isinstance(o, dict) and o.get('/Subtype') == '/Highlight'))\" > " + n;
    ASSERT_EQ(system(count.c_str()), 0);
    FILE* f = fopen(n.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int numbers = 0;
    EXPECT_EQ(fscanf(f, "%d", &numbers), 1);
    fclose(f);
    EXPECT_EQ(numbers, 16);
  }
  ipPageRelease(page);
}

}  // namespace
