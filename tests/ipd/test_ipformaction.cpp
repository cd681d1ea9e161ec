// Form actions: kinds and submit formats, reset by name, by reference and by exclusion, values
// given to widgets, the import file found in the document's folder only, hide chains.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipformaction.h"
#include "ipd/ippage.h"

namespace {

// Builds a one-page PDF whose push button go carries the action under test, opens it, and checks
// how the action is read, run, replaced or removed. A test hands its action text to actionDoc,
// finds the field records of page 0 by name, and then compares return codes and the widget
// dictionaries, where the effect of an action has to show. The tests for kinds, resets and imports
// open a fresh document per case, so changes don't carry over; the list box test keeps one
// document and clears its old result itself. Calls expected to fail are followed by kvoClearError,
// because the error state outlives the call.
class FormAction : public dmtest::DocTest {};

// Fields 5 (text with DV), 6 (text without DV), 7 (radio group with kids 8, 9), 10 (push button
// with the action under test), 11 (a list box).
std::vector<std::string> actionDoc(const std::string& action) {
  // The first string becomes object 4, so the position in this list plus 4 gives the object
  // number: the stream at position 8 is object 12. Inserting an entry in the middle shifts the
  // references here and the 7 0 R used by a reset case.
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/AcroForm 4 0 R",
      {
          "<< /Fields [5 0 R 6 0 R 7 0 R 10 0 R 11 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /P 3 0 R /Rect [0 0 50 20] /V (typed) /DV (start) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /P 3 0 R /Rect [0 30 50 50] /V (typed) >>",
          "<< /FT /Btn /Ff 49152 /T (r) /P 3 0 R /V /One /Kids [8 0 R 9 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /P 3 0 R /Rect [0 60 10 70] /AS /One "
          "/AP << /N << /One 12 0 R /Off 12 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /P 3 0 R /Rect [20 60 30 70] /AS /Off "
          "/AP << /N << /Two 12 0 R /Off 12 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /P 3 0 R /Rect [100 0 150 20] "
          "/MK << /CA (Go) >> /AP << /N 12 0 R >> /A " + action + " >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /T (l) /P 3 0 R /Rect [0 100 50 150] "
          "/Opt [[(x) (Ex)] [(y) (Why)]] >>",
          doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"),
      });
  // Index 2 holds object 3, the page, rewritten to add Annots. Object 7 is left out because the
  // radio group has no widget of its own; its kids 8 and 9 stand for it.
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>";
  return b;
}

// Gives the first record with that name. Both radio kids answer to r, taking the name from their
// parent, so the callers get kid 8, the one that starts with AS One.
IPAcroForm* byName(IPPage* page, const char* name) {
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
    char* n = ipAcroFormGetFieldName(r);
    bool same = n && !strcmp(n, name);
    // The name is a copy owned by the caller, so it is compared first and freed before either way
    // out of the loop body.
    free(n);
    if (same) return r;
  }
  return nullptr;
}

// A missing V becomes "-", which keeps a removed value apart from an empty string; names come back
// as their bare text.
std::string valueOf(IPDict* d) {
  IPObj* v = ipdm::probeRaw(d, "V");
  if (!v) return "-";
  if (v->type == IP_NAME) return ipNameGetStr(v->u.name);
  return dmtest::DocTest::text(v);
}

}  // namespace

// The submit flags are bit sums: 36 is 32 + 4 and gives format 2, 260 is 256 + 4 and gives format
// 4, so the higher bit decides over the 4. Without Flags the format is 1, and actions that don't
// submit report 0. A dictionary without S counts as no action, while an S outside the handled
// kinds is IP_ACTION_OTHER.
TEST_F(FormAction, KindsAndSubmitFormat) {
  struct Case {
    const char* action;
    int32_t kind;
    int32_t format;
  } cases[] = {
      {"<< /S /SubmitForm /Flags 36 /F << /FS /URL /F (http://x/) >> >>", IP_ACTION_SUBMIT, 2},
      {"<< /S /SubmitForm /F << /F (http://x/) >> >>", IP_ACTION_SUBMIT, 1},
      {"<< /S /SubmitForm /Flags 260 >>", IP_ACTION_SUBMIT, 4},
      {"<< /S /ResetForm >>", IP_ACTION_RESET, 0},
      {"<< /S /Hide /T (a) >>", IP_ACTION_HIDE, 0},
      {"<< /S /Launch >>", IP_ACTION_OTHER, 0},
      {"<< /Foo 1 >>", IP_ACTION_NONE, 0},
  };
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(actionDoc(c.action)));
    ASSERT_TRUE(d);
    IPPage* page = ipDocGetPage(d, 0);
    IPAcroForm* go = byName(page, "go");
    ASSERT_TRUE(go) << c.action;
    EXPECT_EQ(ipAcroFormGetActionType(go), c.kind) << c.action;
    EXPECT_EQ(ipAcroFormGetSubmitFormat(go), c.format) << c.action;
  }
}

// Bit 1 of Flags turns the Fields list from a selection into an exclusion, and a missing list acts
// as an empty one. With Flags 1 and [(b)], b keeps "typed", a goes back to its DV "start" and the
// radio button is switched off.
TEST_F(FormAction, ResetSelections) {
  struct Case {
    const char* action;
    const char* a;  // V of field a afterwards
    const char* b;
    const char* radioAS;
  } cases[] = {
      {"<< /S /ResetForm >>", "typed", "typed", "One"},                  // include nothing
      {"<< /S /ResetForm /Flags 1 >>", "start", "-", "Off"},            // exclude nothing: all
      {"<< /S /ResetForm /Fields [(b)] >>", "typed", "-", "One"},
      {"<< /S /ResetForm /Flags 1 /Fields [(b)] >>", "start", "typed", "Off"},
      {"<< /S /ResetForm /Fields [(r)] >>", "typed", "typed", "Off"},   // the kids by the group's T
      {"<< /S /ResetForm /Fields [7 0 R] >>", "typed", "typed", "One"}, // the parent's reference: no kid
  };
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(actionDoc(c.action)));
    ASSERT_TRUE(d);
    IPPage* page = ipDocGetPage(d, 0);
    IPAcroForm* go = byName(page, "go");
    // Success doesn't mean that something was reset: the first case selects no field and still
    // returns 0.
    ASSERT_EQ(ipAcroFormExecuteResetAction(d, go), 0) << c.action;
    EXPECT_EQ(valueOf(byName(page, "a")->widget), c.a) << c.action;
    // Field b has no DV, so a reset has to remove V altogether, not store an empty string; valueOf
    // shows that as "-".
    EXPECT_EQ(valueOf(byName(page, "b")->widget), c.b) << c.action;
    IPAcroForm* radio = byName(page, "r");
    // The group's V sits in object 7, not in the kid, so the kid's appearance state is what tells
    // whether the button was switched off.
    EXPECT_STREQ(ipdm::nameOf(radio->widget, "AS"), c.radioAS) << c.action;
    // The record follows the dictionary: a text without V shows nothing.
    IPAcroForm* b = byName(page, "b");
    if (!strcmp(c.b, "-")) EXPECT_TRUE(b->valueText && !b->valueText[0]) << c.action;
  }
  IPDoc* d = open(dmtest::makePdf(actionDoc("<< /S /Hide /T (a) >>")));
  // The button carries a Hide action here, and running it as a reset has to be refused with 35.
  EXPECT_EQ(ipAcroFormExecuteResetAction(d, byName(ipDocGetPage(d, 0), "go")), 35);
  kvoClearError();
}

// Strings are matched against the export values of Opt, where x has index 0 and y index 1, and
// numbers are taken as indexes. So [(y) (x)] gives I "1 0", in the order of the value and not
// sorted. Mixing both kinds fails with 35, an unknown string with 3.
TEST_F(FormAction, ValueArraysOnListBoxes) {
  IPDoc* d = open(dmtest::makePdf(actionDoc("<< /S /ResetForm >>")));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* list = byName(page, "l");
  ASSERT_TRUE(list);
  struct Case {
    const char* value;
    int rc;
    const char* indexes;  // I afterwards, "-" for none
  } cases[] = {{"[(y) (x)]", 0, "1 0"}, {"[(y) 3]", 35, "-"}, {"[(zz)]", 3, "-"}, {"[1]", 0, "1"}};
  for (const Case& c : cases) {
    ipdm::remove(list->widget, "I");
    IPObj v{};
    ASSERT_EQ(ipDocParseText(d, d->parseContext, &v, c.value, IP_ARRAY), 0);
    EXPECT_EQ(ipAcroFormSetValueObj(d, list, &v, 0), c.rc) << c.value;
    kvoClearError();
    IPArray* i = ipdm::probeQuietArray(list->widget, "I");
    std::string got = "-";
    if (i) {
      got.clear();
      for (int32_t k = 0; k < ipArrayGetCount(i); k++) got += (k ? " " : "") + std::to_string(ipArrayGet(i, k)->u.i);
    }
    EXPECT_EQ(got, c.indexes) << c.value;
  }
}

TEST_F(FormAction, ImportFromTheDocumentFolderOnly) {
  std::string fdf = "%FDF-1.2\n1 0 obj << /FDF << /Fields [<< /T (b) /V (imported) >>] >> >> endobj\n"
                    "trailer << /Root 1 0 R >>\n%%EOF\n";
  {
    FILE* f = fopen(dir.file("data.fdf").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(fdf.data(), 1, fdf.size(), f);
    fclose(f);
  }
  // Read as plain text, sub/../data.fdf leads back to the file that exists, yet it is refused like
  // ../data.fdf: the form of the name decides. Both give the same code 15 as a missing file.
  struct Case {
    const char* name;
    int rc;
  } cases[] = {{"data.fdf", 0}, {"../data.fdf", 15}, {"sub/../data.fdf", 15}, {"missing.fdf", 15}};
  for (const Case& c : cases) {
    std::string action = std::string("<< /S /ImportData /F << /F (") + c.name + ") >> >>";
    IPDoc* d = open(dmtest::makePdf(actionDoc(action)));
    ASSERT_TRUE(d);
    IPPage* page = ipDocGetPage(d, 0);
    int changed = 0;
    EXPECT_EQ(ipAcroFormExecuteImportAction(d, byName(page, "go"), &changed), c.rc) << c.name;
    // A refused import must leave the field as it was, so b still holds "typed" whenever the code
    // isn't 0.
    EXPECT_EQ(valueOf(byName(page, "b")->widget), c.rc ? "typed" : "imported") << c.name;
    kvoClearError();
  }
  // An absolute name is refused as well.
  std::string action = "<< /S /ImportData /F << /F (" + dir.file("data.fdf") + ") >> >>";
  IPDoc* d = open(dmtest::makePdf(actionDoc(action)));
  int changed = 0;
  // The file exists and lies in the test's folder, so 15 here comes from the absolute form of the
  // name.
  EXPECT_EQ(ipAcroFormExecuteImportAction(d, byName(ipDocGetPage(d, 0), "go"), &changed), 15);
  kvoClearError();
}

TEST_F(FormAction, HideChainAndCreatedActions) {
  IPDoc* d = open(dmtest::makePdf(actionDoc("<< /S /Hide /T (a) /Next << /S /Hide /T [(b)] /H false >> >>")));
  ASSERT_TRUE(d);
  IPPage* page = ipDocGetPage(d, 0);
  IPAcroForm* go = byName(page, "go");
  // Sets the no-view bit 0x20 together with the print bit 4, so that showing b can be seen to
  // clear one bit and keep the other.
  ipdm::putInt(byName(page, "b")->widget, "F", 0x20 | 4);
  int32_t count = 0;
  // Next is followed, so one call handles both actions and returns their targets in chain order: a
  // to hide, then b to show because of H false. The caller frees the array.
  HideTarget* targets = ipAcroFormExecuteHideAction(page, go, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(targets[0].hide, 1);
  EXPECT_EQ(targets[1].hide, 0);
  // Field a had no F entry; hiding it creates one that holds just 0x20.
  EXPECT_EQ(ipdm::probeQuiet(byName(page, "a")->widget, "F")->u.i, 0x20);
  // 0x24 without 0x20 leaves 4, so the print bit survives.
  EXPECT_EQ(ipdm::probeQuiet(byName(page, "b")->widget, "F")->u.i, 4);
  free(targets);
  // Submit created with a field list and format 2; errors for a missing address.
  ResetFieldEntry names[1] = {};
  snprintf(names[0].name, sizeof names[0].name, "a");
  EXPECT_EQ(ipAcroFormAddSubmitAction(d, go, 2, "", names, 1), 24);
  kvoClearError();
  // Takes the place of the Hide chain on the same button, which the type check on the next line
  // confirms.
  ASSERT_EQ(ipAcroFormAddSubmitAction(d, go, 2, "https://example.org/f", names, 1), 0);
  EXPECT_EQ(ipAcroFormGetActionType(go), IP_ACTION_SUBMIT);
  EXPECT_EQ(ipAcroFormGetSubmitFormat(go), 2);
  char* url = ipAcroFormGetSubmitURLStr(go);
  EXPECT_STREQ(url, "https://example.org/f");
  free(url);
  // Starts at 1 so that the 0 expected below proves the call wrote it.
  int exclude = 1;
  ResetFieldEntry* listed = ipAcroFormGetSubmitFields(go, &count, &exclude);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(listed[0].name, "a");
  EXPECT_EQ(exclude, 0);
  free(listed);
  ResetFieldEntry* all = ipAcroFormGetDocResetWidgetArray(d, &count, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(count, 5);  // a, b, the two radio kids (named by their parent), l; no push button
  EXPECT_STREQ(all[0].name, "a");
  free(all);
  // Removing the action brings the button back to IP_ACTION_NONE, the same answer as for an action
  // without S.
  ASSERT_EQ(ipAcroFormRemoveAction(d, go), 0);
  EXPECT_EQ(ipAcroFormGetActionType(go), IP_ACTION_NONE);
}
