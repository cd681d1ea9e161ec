// Undo entries of attribute, clip, layer, page and redaction edits on content read from a
// page: each edit recorded, undone back to the page as it was (content written, object state,
// page boxes and rotation) and done again to the same result; pushers that cannot record
// refuse; redacted texts replaced in the strings of a saved file until the step is undone.
#include "ipd/ipundo.h"
#include "ipd/ipborder.h"

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;

// Red filled square, blue stroked square, green filled square, a black line, a text.
const char* kShapes =
    "1 0 0 rg 10 10 20 20 re f 0 0 1 RG 2 w 100 10 20 20 re S 0 1 0 rg 200 10 20 20 re f "
    "0 0 0 RG 300 10 m 400 50 l S BT /F1 12 Tf 10 700 Td (Hello) Tj ET";
// Resources for kShapes: its Tf operator selects /F1, so the tests that load kShapes pass this
// dictionary along with it.
const char* kFontRes = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Counts from 0 along the next links only, without going into groups, and gives null when the list
// ends first. In kShapes 0 is the red square, 1 the blue outline, 2 the green square, 3 the line
// and 4 the text. An edit that wraps or adds objects can shift these places, so look an object up
// again after one.
IPVis* nth(IPPage* page, int n) {
  IPVis* v = page->first;
  while (v && n-- > 0) v = v->next;
  return v;
}

// Edges are written as stored, not normalised, so a box with swapped edges gives a different text
// from the same area in normal order.
std::string boxText(const KVORect& r) {
  std::ostringstream o;
  o << r.left << "," << r.bottom << "," << r.right << "," << r.top;
  return o.str();
}

// Everything an edit of these kinds can change: the written content (layers' resource names
// left out: a layer made again gets a new one), each object's flags, paint, layer, opacity,
// dash and box (guides left out: page-box changes lay them out again), and the page's boxes
// and rotation.
std::string state(IPPage* page, const std::string& content) {
  std::ostringstream o;
  // /Properties3 and /Properties7 both become /Properties, so only the number is lost; a layer
  // mark that appears or disappears still changes the text.
  o << std::regex_replace(content, std::regex("/Properties[0-9]+"), "/Properties") << "\n";
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (ipPathGetGuideFlags(v)) continue;
    // Normalised first, so that two boxes covering the same area compare equal whichever way their
    // edges are stored. The int casts below cut fractions: 49.2 and 49.8 print alike, and a shift
    // that stays within one unit does not show.
    KVORect b = ipRectNormalised(v->bbox);
    o << int(v->type) << ":" << int(v->hidden) << int(v->locked) << (v->layer ? "L" : "-") << " p" << int(v->paint)
      << " t" << int(v->textRender) << " o" << v->opacity << " f" << int(v->fill.kind) << "/" << v->fill.c[0]
      << " s" << int(v->stroke.kind) << "/" << v->stroke.c[2] << " box" << int(b.left) << "," << int(b.bottom) << ","
      << int(b.right) << "," << int(b.top);
    // The entry count stands for the dash, and -1 keeps a path with no dash array apart from one
    // whose array is empty.
    if (v->type == IP_VIS_PATH) o << " d" << (v->u.path.dash ? ipArrayGetCount(v->u.path.dash) : -1);
    // The kind of the enclosing group is what shows that an object was wrapped, as the make clip
    // case does.
    if (v->parent) o << " in" << int(v->parent->groupKind);
    o << "\n";
  }
  // Page values come last and are read from the page itself, so a turn or resize shows even when
  // no object has changed.
  o << "Rotate " << ipPageGetRotate(page) << " Media " << boxText(page->mediaBox) << " Crop "
    << boxText(page->cropBox);
  return o.str();
}

// One row of the edit table. The op runs twice, once inside a Begin/End pair and once alone after
// the undo, so it must find its objects afresh on each run and push its own entry. It returns 0 on
// success and any other value on failure.
struct Case {
  const char* name;
  std::function<void(ContentPage&, IPSelect*)> setup;  // made before recording (may be null)
  std::function<int(ContentPage&, IPSelect*)> op;      // pushes its entry, then edits
  std::function<void(const IPUndoInfo*)> info;         // checks on the undo's report (may be null)
};

KVOPoint pt(float x, float y) { return KVOPoint{x, y}; }

// Drives each row through the same cycle on a newly loaded page: edit, undo, edit again, undo
// again. The texts from state() are compared after each step, so an undo that restores only part
// of what state() prints fails here.
TEST_F(ContentPage, EditsUndoToThePageAsItWasAndRedoToTheSameResult) {
  const std::vector<Case> cases = {
      {"hide", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 0);
         // The entry is pushed before the object is touched, because undo has to bring back the
         // state from before the edit. A refusal by the pusher is returned at once and leaves the
         // object unedited.
         if (int rc = ipSelectUndoSaveHide(s, v, 0)) return rc;
         ipVisSetHidden(v, 1);
         return 0;
       },
       [](const IPUndoInfo* i) { EXPECT_GT(i->repaint.right, i->repaint.left); }},
      {"show", [](ContentPage& t, IPSelect*) { ipVisSetHidden(nth(t.page, 1), 1); },
       [](ContentPage& t, IPSelect* s) {
         // The setup has already hidden this object, so the snapshot taken before the edit shows
         // it hidden and undo must hide it again.
         IPVis* v = nth(t.page, 1);
         if (int rc = ipSelectUndoSaveShow(s, v, 0)) return rc;
         ipVisSetHidden(v, 0);
         return 0;
       },
       nullptr},
      {"lock", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 2);
         if (int rc = ipSelectUndoSaveLock(s, v, 0)) return rc;
         return ipVisSetLocked(v, 1);
       },
       [](const IPUndoInfo* i) { EXPECT_EQ(i->lock, 1); }},
      {"unlock", [](ContentPage& t, IPSelect*) { ipVisSetLocked(nth(t.page, 2), 1); },
       [](ContentPage& t, IPSelect* s) {
         // Starts from the locked state made by the setup; the report after undo gives lock 0, the
         // value the edit set, not the one undo restored.
         IPVis* v = nth(t.page, 2);
         if (int rc = ipSelectUndoSaveUnlock(s, v, 0)) return rc;
         return ipVisSetLocked(v, 0);
       },
       [](const IPUndoInfo* i) {
         EXPECT_EQ(i->lock, 0);
         EXPECT_EQ(i->page, 0);
       }},
      {"remove fill", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 0);
         // The last argument says which colour the entry covers; the next case uses the same
         // pusher for the stroke.
         if (int rc = ipSelectUndoSaveRemoveColour(s, v, 0, IP_UNDO_REMOVE_FILL)) return rc;
         ipVisRemoveFill(v);
         return 0;
       },
       nullptr},
      {"remove stroke", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 1);
         if (int rc = ipSelectUndoSaveRemoveColour(s, v, 0, IP_UNDO_REMOVE_STROKE)) return rc;
         ipVisRemoveStroke(v);
         return 0;
       },
       nullptr},
      {"remove text fill", nullptr,
       [](ContentPage& t, IPSelect* s) {
         // Object 4 is the text, so the same pusher and the same removal are tried on something
         // that is not a path.
         IPVis* v = nth(t.page, 4);
         if (int rc = ipSelectUndoSaveRemoveColour(s, v, 0, IP_UNDO_REMOVE_FILL)) return rc;
         ipVisRemoveFill(v);
         return 0;
       },
       nullptr},
      {"make clip",
       [](ContentPage& t, IPSelect* s) { ASSERT_EQ(ipSelectAdd(s, t.page, nth(t.page, 2), 1), 0); },
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 2);
         // This pusher needs a selection, which is why the setup adds the object first; without
         // one it refuses, as the refusal test below checks. The second run relies on the
         // selection still being there after the undo.
         if (int rc = ipSelectUndoSaveMakeClip(s, v, 0)) return rc;
         return ipGroupWrapInClip(t.page, v) ? 0 : 4;
       },
       nullptr},
      {"layers", nullptr,
       [](ContentPage& t, IPSelect* s) {
         // Each run makes a new layer dictionary, so the written resource name may differ between
         // the first edit and the repeat. That is the difference state() removes from the content.
         IPDict* ocg = ipDocNewDictObj(t.doc);
         if (!ocg || ipdm::putName(ocg, "Type", "OCG")) return 4;
         // Two objects that are not neighbours, the red square and the line, go into one entry, so
         // a single undo must take both off the layer.
         IPVis* objects[2] = {nth(t.page, 0), nth(t.page, 3)};
         if (int rc = ipSelectUndoSaveLayers(s, 0, objects, 2)) return rc;
         for (IPVis* v : objects) v->layer = ocg;
         return 0;
       },
       nullptr},
      {"add", nullptr,
       [](ContentPage& t, IPSelect* s) {
         KVOPoint line[2] = {pt(50, 400), pt(150, 450)};
         // Here the order is reversed: the object has to exist before an entry can refer to it, so
         // the path is created first and the pusher is called last.
         IPVis* v = ipPathCreate(t.page, 0, line, 2, IP_PAINT_STROKE);
         if (!v) return 4;
         return ipSelectUndoSaveAdd(s, v, 0, "line");
       },
       nullptr},
      {"opacity", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 0);
         if (int rc = ipSelectUndoSaveOpacity(s, v, 0, "set opacity")) return rc;
         ipVisSetOpacity(t.page, v, 0.5f);
         return 0;
       },
       [](const IPUndoInfo* i) { EXPECT_NE(i->object, nullptr); }},
      {"dash", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 1);
         if (int rc = ipSelectUndoSaveDash(s, v, 0)) return rc;
         IPArray* a = ipArrayCreate(t.doc, 0);
         IPObj n;
         if (!a || ipArrayAppend(a, ipObjSetInt(3, &n)) || ipArrayAppend(a, ipObjSetInt(3, &n))) return 4;
         // The array holds two entries, so state() prints d2 for this path after the edit.
         v->u.path.dash = a;
         v->u.path.dashPhase = 0;
         return 0;
       },
       nullptr},
      {"line points", nullptr,
       [](ContentPage& t, IPSelect* s) {
         IPVis* v = nth(t.page, 3);
         if (int rc = ipSelectUndoSaveLinePoints(s, v, 0)) return rc;
         KVOPoint a = pt(310, 100), b = pt(500, 120);
         return ipPathSetLineEnds(t.page, v, &a, &b);
       },
       nullptr},
      {"rotate page", nullptr,
       [](ContentPage& t, IPSelect* s) {
         // Page indexes in this list start at 0, and the undo report gives the same index back in
         // pages[0].
         int32_t pages[1] = {0};
         if (int rc = ipSelectUndoSaveRotatePage(s, pages, 1)) return rc;
         return ipPageSetRotate(t.page, 90);
       },
       [](const IPUndoInfo* i) {
         EXPECT_EQ(i->pageGeometry, 1);
         EXPECT_EQ(i->pageChange, 1);
         ASSERT_EQ(i->pageCount, 1);
         EXPECT_EQ(i->pages[0], 0);
       }},
      {"resize page", nullptr,
       [](ContentPage& t, IPSelect* s) {
         // This list counts pages from 1, unlike the one for rotation: 1 is passed for the first
         // page, and the report below names it as page 0.
         int32_t pages[1] = {1};
         if (int rc = ipSelectUndoSaveResizePage(s, pages, 1)) return rc;
         // Zero initialisation leaves left and bottom at 0, so the new page area is 300 by 400
         // from the origin.
         KVORect r{};
         r.right = 300;
         r.top = 400;
         if (int rc = ipPageSetMediaBox(t.page, &r)) return rc;
         return ipPageSetCropBox(t.page, &r);
       },
       [](const IPUndoInfo* i) {
         EXPECT_EQ(i->page, 0);
         EXPECT_EQ(i->pageCount, 1);
       }},
      {"crop page", nullptr,
       [](ContentPage& t, IPSelect* s) {
         if (int rc = ipSelectUndoSaveCropPage(s, 0, t.page, 1)) return rc;
         KVORect r{};
         r.left = r.bottom = 50;
         r.right = 500;
         r.top = 700;
         return ipPageSetCropBox(t.page, &r);
       },
       [](const IPUndoInfo* i) {
         EXPECT_EQ(i->pageGeometry, 1);
         EXPECT_EQ(i->repaint.right, 612);  // the whole page shows again
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new load for each row keeps one edit from leaking into the next; the selection is fetched
    // after it because it belongs to the loaded document.
    ASSERT_EQ(load(kShapes, kFontRes), 0);
    IPSelect* select = ipDocGetSelect(doc);
    if (c.setup) c.setup(*this, select);
    // Taken after the setup, so undo is expected to return to the prepared page and not to the
    // page as loaded.
    const std::string before = state(page, write());
    // Begin and End join what the op pushes into one step with the row's name as its label. The
    // label check below depends on this: the add case passes "line" to its pusher, yet the step is
    // called "add".
    ASSERT_EQ(ipSelectUndoBegin(select, c.name), 0);
    ASSERT_EQ(c.op(*this, select), 0) << kvoErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(select), 0);
    const std::string after = state(page, write());
    // Guards the comparisons that follow: an edit that changed nothing would make the undo check
    // pass without proving anything.
    EXPECT_NE(after, before);
    EXPECT_STREQ(ipSelectUndoGetTopLabel(select), c.name);
    IPUndoInfo* info = ipSelectUndo(select);
    ASSERT_NE(info, nullptr) << kvoErrorMessage();
    if (c.info) c.info(info);
    ipUndoInfoFree(info);
    // One undo must use up the whole step, leaving no entry of it behind.
    EXPECT_EQ(ipSelectUndoCount(select), 0);
    EXPECT_EQ(state(page, write()), before);
    // Done again, the edit gives the same page, and undoing it again the first one.
    ASSERT_EQ(c.op(*this, select), 0) << kvoErrorMessage();
    EXPECT_EQ(state(page, write()), after);
    ipUndoInfoFree(ipSelectUndo(select));
    EXPECT_EQ(state(page, write()), before);
    ipSelectUndoClear(select);
  }
}

// Checks both halves of a refusal: the pusher returns a nonzero code, and the stack stays empty,
// so there is no half-made entry for a later undo to find.
TEST_F(ContentPage, PushersThatCannotRecordRefuseTheEdit) {
  ASSERT_EQ(load(kShapes, kFontRes), 0);
  IPSelect* select = ipDocGetSelect(doc);
  // The page is loaded once for all rows, so these pointers stay good, but a row that alters an
  // object must put it back.
  IPVis* square = nth(page, 0);
  IPVis* line = nth(page, 3);
  const struct {
    const char* name;
    std::function<int()> push;
  } cases[] = {
      {"no object", [&] { return ipSelectUndoSaveHide(select, nullptr, 0); }},
      {"remove colour of an unpainted path",
       [&] {
         // The paint mode is changed just for the call and restored before returning, since the
         // rows after this one use the same square.
         uint8_t paint = square->paint;
         square->paint = IP_PATH_NO_PAINT;
         int rc = ipSelectUndoSaveRemoveColour(select, square, 0, IP_UNDO_REMOVE_FILL);
         square->paint = paint;
         return rc;
       }},
      {"dash of a text", [&] { return ipSelectUndoSaveDash(select, nth(page, 4), 0); }},
      {"line points of a square", [&] { return ipSelectUndoSaveLinePoints(select, square, 0); }},
      {"make clip without a selection", [&] { return ipSelectUndoSaveMakeClip(select, square, 0); }},
      {"pattern matrix of a plain fill",
       [&] {
         // The square has a plain red fill, so there is no pattern whose matrix could be recorded,
         // even though the matrix passed in is valid.
         IPMatrix m;
         ipMatrixSetIdentity(&m);
         return ipSelectUndoSavePatternMatrix(select, square, 0, &m);
       }},
      {"page not loaded", [&] { return ipSelectUndoSaveLock(select, line, 5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.push(), 0);
    EXPECT_EQ(ipSelectUndoCount(select), 0);
    // Clears the error left by the refusal so that it does not carry over into the next row.
    kvoClearError();
  }
  // While recording is suspended nothing is pushed and the edit goes on.
  ipSelectUndoSuspend(select, 1);
  // The 0 tells the caller to go ahead with its edit, just as a recorded entry would; only the
  // count below shows that nothing was kept.
  EXPECT_EQ(ipSelectUndoSaveHide(select, square, 0), 0);
  ipSelectUndoSuspend(select, 0);
  EXPECT_EQ(ipSelectUndoCount(select), 0);
}

TEST_F(ContentPage, PatternMatrixAndAnnotationEntries) {
  const char* res =
      "<< /Pattern << /P1 << /PatternType 2 /Matrix [2 0 0 2 5 5] /Shading << /ShadingType 2 /ColorSpace "
      "/DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
      ">> >> >> >>";
  // The path is filled with a shading pattern whose matrix is [2 0 0 2 5 5], the value that the
  // first undo has to bring back.
  ASSERT_EQ(load("/Pattern cs /P1 scn 10 10 50 50 re f", res), 0);
  IPSelect* select = ipDocGetSelect(doc);
  IPVis* path = page->first;
  while (path && path->type != IP_VIS_PATH) path = ipVisNextInOrder(path);
  ASSERT_NE(path, nullptr);
  IPDict* pattern = path->fill.patternDict;
  ASSERT_NE(pattern, nullptr);
  // The caller hands over the old matrix itself, so these numbers must match the /Matrix in the
  // resources above.
  IPMatrix old{2, 0, 0, 2, 5, 5};
  ASSERT_EQ(ipSelectUndoSavePatternMatrix(select, path, 0, &old), 0);
  IPArray* m = ipdm::probeArray(pattern, "Matrix");
  IPObj v;
  // Index 4 is the fifth of the six matrix numbers, the horizontal shift e. It goes from 5 to 40
  // here, and reading 5 after the undo shows that the saved matrix was written back.
  ASSERT_EQ(ipArrayPut(m, 4, ipObjSetReal(40, &v)), 0);
  ipUndoInfoFree(ipSelectUndo(select));
  IPMatrix back;
  ASSERT_EQ(ipArrayGetMatrix(&back, ipdm::probeArray(pattern, "Matrix")), 0);
  EXPECT_EQ(back.e, 5);
  // An identity saved matrix takes the key away.
  IPMatrix identity;
  ipMatrixSetIdentity(&identity);
  // PDF takes a pattern without a /Matrix to have the identity, so removing the key restores the
  // same meaning.
  ASSERT_EQ(ipSelectUndoSavePatternMatrix(select, path, 0, &identity), 0);
  ipUndoInfoFree(ipSelectUndo(select));
  EXPECT_EQ(ipdm::probe(pattern, "Matrix"), nullptr);

  // Annotation and widget entries hand the item back to the caller with its area.
  int annot = 0, widget = 0;
  KVORect area{};
  area.left = 10;
  area.bottom = 20;
  area.right = 30;
  area.top = 40;
  ASSERT_EQ(ipSelectUndoSaveAnnot(select, 0, IP_UNDO_ANNOT, &annot, &v, &area, "move note"), 0);
  ASSERT_EQ(ipSelectUndoSaveAnnot(select, 0, IP_UNDO_WIDGET, &widget, nullptr, &area, "field"), 0);
  // Widget first, since the stack returns the latest entry first and the annotation was pushed
  // before it.
  for (auto [item, type] : {std::pair<void*, int>{&widget, IP_UNDO_WIDGET}, {&annot, IP_UNDO_ANNOT}}) {
    IPUndoInfo* info = ipSelectUndo(select);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->annotItem, item);
    EXPECT_EQ(info->annotType, type);
    EXPECT_EQ(info->annotObject, type == IP_UNDO_ANNOT ? static_cast<void*>(&v) : nullptr);
    EXPECT_EQ(info->repaint.top, 40);
    ipUndoInfoFree(info);
  }
}

TEST_F(ContentPage, RedactedWordsLeaveEverySavedStringUntilUndone) {
  // With one page, the extra objects are numbered from 4: the Info dictionary is 4, the form field
  // 5 and the font descriptor 6. The references in the catalog text and in the trailer entry below
  // rely on this order.
  std::vector<std::string> b = dmtest::pagesDoc(1, "/AcroForm << /Fields [5 0 R] /DR << /Font << /F1 << /Type /Font /Subtype /Type1 "
                                                 "/BaseFont /Secret /FontDescriptor 6 0 R >> >> >> >>",
                                                 {"<< /Title (Secret plan, secretary notes) >>",
                                                  "<< /FT /Tx /T (name) /V (the SECRET word) >>",
                                                  "<< /Type /FontDescriptor /FontName /Secret /Flags 32 /Style "
                                                  "(secret) >>"});
  IPDoc* d = open(dmtest::makePdf(b, "/Info 4 0 R"));
  ASSERT_NE(d, nullptr);
  IPSelect* select = ipDocGetSelect(d);
  ASSERT_EQ(ipSelectUndoBegin(select, "Redact"), 0);
  ASSERT_EQ(ipSelectUndoSaveRedaction(select, "secret", 1, 0), 0);
  ASSERT_EQ(ipSelectUndoSaveRedaction(select, "secret", 1, 0), 0);  // a repeat: one record
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  int32_t n = 0;
  IPRedaction** records = ipSelectUndoGetRedactions(select, &n);
  EXPECT_EQ(n, 1);
  // Only the returned array is freed; the redaction stays in force, as the next check shows.
  free(records);
  EXPECT_EQ(ipDocHasRedactions(d), 1);

  std::string out = dir.file("redacted.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  std::string bytes = tarvotest::readFile(out);
  // Title and field value are separate strings in the file, and both must change. The six letters
  // become four X marks, so the length of the word is not kept, and "secretary" stays although it
  // begins with the word.
  EXPECT_NE(bytes.find("(XXXX plan, secretary notes)"), std::string::npos);  // whole words only
  EXPECT_NE(bytes.find("(the XXXX word)"), std::string::npos);                // any letter case
  EXPECT_NE(bytes.find("(secret)"), std::string::npos);                       // font descriptors kept
  EXPECT_EQ(ipGetRedactedFieldValues(), 1);                                   // the field's value changed

  ipUndoInfoFree(ipSelectUndo(select));
  EXPECT_EQ(ipDocHasRedactions(d), 0);
  // Saving again to the same path gives the original words back, so the first save did not change
  // the strings held by the open document for good.
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  bytes = tarvotest::readFile(out);
  EXPECT_NE(bytes.find("(Secret plan, secretary notes)"), std::string::npos);
  EXPECT_NE(bytes.find("(the SECRET word)"), std::string::npos);
  // The count describes the latest save and is not a running total: it was 1 after the redacting
  // save and is 0 now.
  EXPECT_EQ(ipGetRedactedFieldValues(), 0);

  // A later step on a page that is then deleted empties the undo stack: the word stays
  // redacted at the save all the same (its step can no longer be undone).
  ASSERT_EQ(ipSelectUndoSaveRedaction(select, "secret", 1, 0), 0);
  // The new page lands at index 1, after the only page, which is where the next lines fetch and
  // delete it.
  ASSERT_EQ(ipDocInsertNewPage(d, 0, 0, 0, -1, -1), 0) << kvoErrorMessage();
  IPPage* added = ipDocGetPage(d, 1);
  // This step is on the page about to go. Since a deleted page cannot be restored by undo, the
  // deletion drops the whole stack, including the older redaction step.
  ASSERT_EQ(ipSelectUndoSaveCropPage(select, 1, added, 0), 0);
  ipPageRelease(added);
  ASSERT_EQ(ipDocDeletePage(d, 1), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 0);
  // The redaction outlives its undo step: with the stack empty the document still reports one, and
  // the save below applies it.
  EXPECT_EQ(ipDocHasRedactions(d), 1);
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  bytes = tarvotest::readFile(out);
  EXPECT_NE(bytes.find("(XXXX plan, secretary notes)"), std::string::npos);
  EXPECT_NE(bytes.find("(the XXXX word)"), std::string::npos);
}

}  // namespace

// Page steps follow their pages when the page sequence changes: a turn and a crop made before
// pages were moved and inserted are taken back on the pages where those pages now lie; a
// deleted page that a step was made on empties the stack.
TEST_F(ContentPage, PageStepsFollowTheirPagesWhenPagesMove) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(4)));
  ASSERT_NE(d, nullptr);
  IPSelect* select = ipDocGetSelect(d);
  // Fetches the page anew on each call, so the answer belongs to whatever page now lies at that
  // index; -1 means the page could not be had and can't be mistaken for a rotation of 0.
  auto rotation = [d](int32_t index) {
    IPPage* p = ipDocGetPage(d, index);
    int r = p ? ipPageGetRotation(p) : -1;
    ipPageRelease(p);
    return r;
  };
  const int32_t turned[] = {0};
  // Both steps are made before the page order changes, with the indexes of that moment: the turn
  // on 0 and the crop on 2.
  ASSERT_EQ(ipSelectUndoSaveRotatePage(select, turned, 1), 0);
  IPPage* first = ipDocGetPage(d, 0);
  ASSERT_EQ(ipPageSetRotate(first, 90), 0);
  ipPageRelease(first);
  IPPage* third = ipDocGetPage(d, 2);
  ASSERT_EQ(ipSelectUndoSaveCropPage(select, 2, third, 0), 0);
  const KVORect crop{500, 50, 50, 400};
  ASSERT_EQ(ipPageSetCropBox(third, &crop), 0);
  ipPageRelease(third);
  // Page 4 first, a new page after page 2: the turned page is now index 1, the cropped one 4.
  ASSERT_EQ(ipDocMovePages(d, 3, 1, 0, 1), 0);
  ASSERT_EQ(ipDocInsertNewPage(d, 1, 0, 0, 612, 792), 0);
  // Moving and inserting pages neither adds steps nor drops them; they only change the page a step
  // points to.
  ASSERT_EQ(ipSelectUndoCount(select), 2);
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  // The crop was recorded last and comes back first, with the page's present index 4 instead of
  // the 2 it was recorded with.
  EXPECT_EQ(info->page, 4);
  ipUndoInfoFree(info);
  IPPage* cropped = ipDocGetPage(d, 4);
  KVORect now{};
  ipPageGetCropBox(cropped, &now);
  KVORect media{};
  ipPageGetMediaBox(cropped, &media);
  // A crop box equal to the media box shows that the crop set above is gone from the page at its
  // new place.
  EXPECT_EQ(boxText(now), boxText(media));
  ipPageRelease(cropped);
  info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->page, 1);
  ipUndoInfoFree(info);
  // Reads the rotation at the page's new index, so an undo applied to old index 0 would leave 90
  // here.
  EXPECT_EQ(rotation(1), 0);
  // A step on a page that is deleted cannot be taken back: the stack empties.
  first = ipDocGetPage(d, 0);
  // Index 0 now holds the page that was last at the start, and it carries the only step left on
  // the stack.
  ASSERT_EQ(ipSelectUndoSaveCropPage(select, 0, first, 0), 0);
  ipPageRelease(first);
  // No step was made on the page at index 3, so the step on page 0 survives its deletion; deleting
  // page 0 itself then empties the stack.
  ASSERT_EQ(ipDocDeletePage(d, 3), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 1);
  ASSERT_EQ(ipDocDeletePage(d, 0), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 0);
}
