// Form XObjects in the display list: the BBox clip of a form group, changed forms written
// again (or in place for plain forms) and checked with qpdf and pdftoppm, and objects gathered
// into a new form.
#include "ipd/ipform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisualtransform.h"

namespace {

using contenttest::ContentPage;

bool haveTools() {
  return system("command -v qpdf >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0;
}

// The page as pdftoppm draws it at 72 dpi (RGB bytes, 612 x 792), empty on failure.
std::vector<unsigned char> render(const std::string& pdf, const std::string& out) {
  std::string cmd = "timeout 60 pdftoppm -r 72 -singlefile " + pdf + " " + out + " 2>/dev/null";
  if (system(cmd.c_str()) != 0) return {};
  std::ifstream in(out + ".ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  if (magic != "P6" || w != 612 || h != 792 || !in.good()) return {};
  return px;
}

// Pixels that differ outside the given page-space boxes (each grown by 2 pixels).
int differOutside(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                  const std::vector<KVORect>& boxes) {
  int n = 0;
  for (int y = 0; y < 792; y++) {
    for (int x = 0; x < 612; x++) {
      size_t i = (static_cast<size_t>(y) * 612 + x) * 3;
      if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
      float px = x + 0.5f, py = 792 - y - 0.5f;
      bool inside = false;
      for (const KVORect& r : boxes)
        inside = inside || (px >= r.left - 2 && px <= r.right + 2 && py >= r.bottom - 2 && py <= r.top + 2);
      if (!inside) n++;
    }
  }
  return n;
}

KVORect rect(float left, float bottom, float right, float top) {
  KVORect r{};
  r.left = left;
  r.bottom = bottom;
  r.right = right;
  r.top = top;
  return r;
}

std::vector<IPVis*> ofType(IPVis* v, uint8_t type) {
  std::vector<IPVis*> out;
  for (; v; v = ipVisNextInOrder(v))
    if (v->type == type) out.push_back(v);
  return out;
}

std::string form(const std::string& extra) { return "<< /Type /XObject /Subtype /Form " + extra + " >>"; }

}  // namespace

// A form's BBox clips its objects: form group, clip group, the BBox as an even-odd clip path,
// then the form's objects; a form without a BBox is not clipped; one that draws nothing
// leaves nothing.
TEST_F(ContentPage, FormGroupsClipToTheirBBox) {
  struct Case {
    const char* dict;
    const char* content;
    bool group, clip;
  } cases[] = {
      {"/BBox [0 0 50 40] /Matrix [2 0 0 2 10 10]", "0 0 10 10 re f", true, true},
      {"", "0 0 10 10 re f", true, false},
      {"/BBox [0 0 50 40]", "q Q", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    ASSERT_EQ(load("/F Do", "<< /XObject << /F 5 0 R >> >>", {{form(c.dict), c.content}}), 0);
    IPVis* g = page->first;
    if (!c.group) {
      EXPECT_EQ(g, nullptr);
      continue;
    }
    ASSERT_TRUE(g && g->type == IP_VIS_GROUP && g->groupKind == IP_GROUP_FORM);
    IPVis* inner = g->child;
    ASSERT_NE(inner, nullptr);
    if (c.clip) {
      ASSERT_TRUE(inner->type == IP_VIS_GROUP && inner->groupKind == IP_GROUP_CLIP);
      IPVis* clip = inner->child;
      ASSERT_TRUE(clip && clip->type == IP_VIS_PATH);
      EXPECT_EQ(clip->paint, IP_PATH_EOCLIP);
      EXPECT_NEAR(clip->bbox.left, 10, 1e-3);
      EXPECT_NEAR(clip->bbox.top, 90, 1e-3);
      EXPECT_NEAR(clip->bbox.right, 110, 1e-3);
      inner = clip->next;
    }
    ASSERT_TRUE(inner && inner->type == IP_VIS_PATH);
    EXPECT_EQ(inner->paint, IP_PATH_FILL);
    // Written back unchanged: by reference.
    EXPECT_NE(write().find("/F Do"), std::string::npos);
  }
}

// A form that draws nothing, after one that draws, leaves what follows at the top of the
// list: the objects after it were once put inside the form before it, and written as that
// form's Do they were lost (filled-in field values of a flattened form page).
TEST_F(ContentPage, EmptyFormKeepsLaterObjectsOutOfTheFormBefore) {
  ASSERT_EQ(load("q /A Do Q q /E Do Q q /B Do Q 0 0 5 5 re f", "<< /XObject << /A 5 0 R /E 6 0 R /B 7 0 R >> >>",
                 {{form("/BBox [0 0 50 40]"), "0 0 10 10 re f"},
                  {form("/BBox [0 0 50 40]"), "q Q"},
                  {form("/BBox [0 0 50 40]"), "BT ET 1 1 2 2 re S"}}),
            0);
  std::vector<uint8_t> top;
  for (IPVis* v = page->first; v; v = v->next) top.push_back(v->type == IP_VIS_GROUP ? v->groupKind : 100 + v->type);
  const std::vector<uint8_t> want = {IP_GROUP_FORM, IP_GROUP_FORM, 100 + IP_VIS_PATH};
  EXPECT_EQ(top, want);
  std::string out = write();
  EXPECT_NE(out.find("/A Do"), std::string::npos) << out;
  size_t b = out.find("/B Do");
  ASSERT_NE(b, std::string::npos) << out;
  EXPECT_NE(out.find("5 5 l", b), std::string::npos) << out;
}

// A path inside a nested form is moved and the file saved: qpdf reads it cleanly, and only
// the old and new places of the path draw differently. Forms with a transparency group are
// written again (other keys kept, BBox the group's box, identity Matrix, a new name); plain
// forms are written in place.
TEST_F(ContentPage, MovedPathInsideANestedFormIsSaved) {
  if (!haveTools()) GTEST_SKIP() << "qpdf or pdftoppm not installed";
  for (bool transparency : {true, false}) {
    SCOPED_TRACE(transparency ? "transparency groups" : "plain forms");
    std::string group = transparency ? " /Group << /S /Transparency >>" : "";
    ASSERT_EQ(load("/Fo Do", "<< /XObject << /Fo 5 0 R >> >>",
                   {{form("/BBox [0 0 300 300]" + group + " /Resources << /XObject << /Fi 6 0 R >> >>"),
                     "q 1 0 0 1 50 50 cm /Fi Do Q"},
                    {form("/BBox [0 0 100 100] /Matrix [2 0 0 2 0 0] /Foo 7" + group + " /Resources << >>"),
                     "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 20 0 10 10 re f"}}),
              0);
    std::vector<unsigned char> before = render(dir.file("t.pdf"), dir.file("before"));
    ASSERT_FALSE(before.empty());
    std::vector<IPVis*> paths = ofType(page->first, IP_VIS_PATH);
    IPVis* red = nullptr;
    for (IPVis* p : paths)
      if (p->paint == IP_PATH_FILL && !red) red = p;
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->bbox.left, 50, 1e-3);
    IPVis* inner = ipVisGetEnclosingForm(red);
    IPVis* outer = ipVisGetEnclosingForm(inner);
    ASSERT_TRUE(inner && outer);
    IPMatrix up{1, 0, 0, 1, 0, 100};
    ASSERT_EQ(ipVisTransform(page, red, 1, &up), 0);
    EXPECT_TRUE(ipFormGetRecord(inner)->modified && ipFormGetRecord(outer)->modified);
    EXPECT_EQ(ipFormIsPlain(inner), transparency ? 0 : 1);

    std::string saved = dir.file("moved.pdf");
    ASSERT_EQ(ipDocSave(saved.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    std::string check = "timeout 60 qpdf --check " + saved + " >/dev/null 2>&1";
    EXPECT_EQ(system(check.c_str()), 0);
    std::vector<unsigned char> after = render(saved, dir.file("after"));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(differOutside(before, after, {rect(50, 50, 70, 70), rect(50, 150, 70, 170)}), 0);
    EXPECT_NE(before, after);

    // Read back: the moved path where it was put, inside the forms as they were saved.
    drop();
    doc = openPath(saved);
    ASSERT_NE(doc, nullptr);
    page = ipDocGetPage(doc, 0);
    ASSERT_EQ(ipPageParse(page), 0);
    std::vector<IPVis*> forms;
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_FORM) forms.push_back(v);
    ASSERT_EQ(forms.size(), transparency ? 2u : 0u);
    for (IPVis* f : forms) {
      IPFormRecord* rec = ipFormGetRecord(f);
      IPDict* d = rec->stream->dict;
      EXPECT_STRNE(ipNameGetStr(rec->name), "Fo");
      EXPECT_STRNE(ipNameGetStr(rec->name), "Fi");
      IPMatrix m;
      ASSERT_EQ(ipArrayGetMatrix(&m, ipDictGet(d, "Matrix", IP_ARRAY)->u.array), 0);
      EXPECT_TRUE(ipMatrixIsIdentity(&m));
      EXPECT_NE(ipDictGet(d, "Group", IP_DICT), nullptr);
      KVORect box;
      ASSERT_EQ(ipRectFromArray(&box, ipDictGet(d, "BBox", IP_ARRAY)->u.array), 0);
      // The outer form's box is its BBox clip; the inner one's is its own clip, in page space.
      EXPECT_NEAR(box.left, f == forms[0] ? 0 : 50, 1e-3);
      EXPECT_NEAR(box.top, f == forms[0] ? 300 : 250, 1e-3);
    }
    if (transparency) {
      EXPECT_NE(ipDictGet(ipFormGetRecord(forms[1])->stream->dict, "Foo", IP_INT), nullptr);
    }
    paths = ofType(page->first, IP_VIS_PATH);
    bool moved = false;
    for (IPVis* p : paths) moved = moved || (p->paint == IP_PATH_FILL && std::fabs(p->bbox.bottom - 150) < 1e-3);
    EXPECT_TRUE(moved);
  }
}

// Edits inside a form and their undo: once every change made to the form is undone it is
// drawn by reference again; a form changed before the step stays written out, and one whose
// stream was written again meanwhile is written again after the undo.
TEST_F(ContentPage, UndoneEditsLeaveTheFormDrawnByReference) {
  enum Edit { RECOLOUR, MOVE, DELETE };
  struct Case {
    Edit edit;
    bool changedBefore;
  } cases[] = {{RECOLOUR, false}, {MOVE, false}, {DELETE, false}, {RECOLOUR, true}, {MOVE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edit) + (c.changedBefore ? " changed before" : ""));
    ASSERT_EQ(load("/F Do", "<< /XObject << /F 5 0 R >> >>",
                   {{form("/BBox [0 0 100 100]"), "0 0 1 rg 0 0 10 10 re f 0 1 0 RG 20 20 m 40 40 l S"}}),
              0);
    std::vector<IPVis*> paths = ofType(page->first, IP_VIS_PATH);
    ASSERT_GE(paths.size(), 2u);
    IPVis* square = paths[paths.size() - 2];
    IPVis* g = ipVisGetEnclosingForm(square);
    ASSERT_NE(g, nullptr);
    if (c.changedBefore) ipFormMarkModified(square);
    IPSelect* sel = ipDocGetSelect(doc);
    ASSERT_EQ(ipSelectAdd(sel, page, square, 1), 0);
    if (c.edit == RECOLOUR) {
      IPColour red;
      ipColourFromRGB24(&red, 0xFF0000);
      ASSERT_EQ(ipSelectUndoBegin(sel, "colour"), 0);
      ASSERT_EQ(ipSelectSetPaintColour(sel, &red, 0, 1, 0), 0);
      ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    } else if (c.edit == MOVE) {
      ASSERT_EQ(ipSelectMove(sel, 5, 5, 0), 0);
    } else {
      ASSERT_EQ(ipSelectDelete(sel, 0, "delete", nullptr), 0);
    }
    EXPECT_EQ(write().find("/F Do"), std::string::npos);  // a plain form: written in place
    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << kvoErrorMessage();
    ipUndoInfoFree(info);
    std::string out = write();
    EXPECT_EQ(out.find("/F Do") != std::string::npos, !c.changedBefore) << out;
    ipSelectClear(sel);
  }

  // A transparency form written again (a new stream that holds the red square) before the
  // undo: the undone colour must be written again too.
  ASSERT_EQ(load("/F Do", "<< /XObject << /F 5 0 R >> >>",
                 {{form("/BBox [0 0 100 100] /Group << /S /Transparency >>"), "0 0 1 rg 0 0 10 10 re f"}}),
            0);
  IPVis* square = ofType(page->first, IP_VIS_PATH).back();
  IPFormRecord* rec = ipFormGetRecord(ipVisGetEnclosingForm(square));
  ASSERT_NE(rec, nullptr);
  IPSelect* sel = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(sel, page, square, 1), 0);
  IPColour red;
  ipColourFromRGB24(&red, 0xFF0000);
  ASSERT_EQ(ipSelectUndoBegin(sel, "colour"), 0);
  ASSERT_EQ(ipSelectSetPaintColour(sel, &red, 0, 1, 0), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  write();
  EXPECT_FALSE(rec->modified);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_TRUE(rec->modified);
  ipSelectClear(sel);
}

// Objects gathered into a new form draw as before; with the origin flag the form's content
// starts at 0 0 and the group's matrix moves it back. An existing form is scaled from its
// BBox onto the objects' box.
TEST_F(ContentPage, ObjectsBecomeANewForm) {
  ASSERT_EQ(load("1 0 0 rg 100 100 50 50 re f 0 0 1 rg 200 100 20 20 re f", "<< >>",
                 {{form("/BBox [0 0 10 10] /Name /E"), "0 0 10 10 re f"}}),
            0);
  std::vector<unsigned char> before = haveTools() ? render(dir.file("t.pdf"), dir.file("before")) : std::vector<unsigned char>{};
  IPVis* first = page->first;
  IPVis* last = first->next;
  IPVis* g = ipFormCreateFromObjects(doc, page, page->resources, first, last, nullptr, 1);
  ASSERT_NE(g, nullptr) << kvoErrorMessage();
  EXPECT_EQ(page->first, g);
  EXPECT_EQ(g->child, first);
  EXPECT_FLOAT_EQ(g->u.group.matrix.e, 100);
  EXPECT_FLOAT_EQ(g->u.group.matrix.f, 100);
  EXPECT_NEAR(first->bbox.left, 100, 1e-3);  // the objects stay where they were
  IPFormRecord* rec = ipFormGetRecord(g);
  ASSERT_TRUE(rec && rec->stream);
  KVORect box;
  ASSERT_EQ(ipRectFromArray(&box, ipDictGet(rec->stream->dict, "BBox", IP_ARRAY)->u.array), 0);
  EXPECT_NEAR(box.left, 0, 1e-3);
  EXPECT_NEAR(box.right, 120, 1e-3);
  std::string out = write();
  EXPECT_NE(out.find("1 0 0 1 100 100 cm\n/" + std::string(ipNameGetStr(rec->name)) + " Do"), std::string::npos) << out;
  if (!before.empty()) {
    ipPageSetModified(page);
    std::string saved = dir.file("formed.pdf");
    ASSERT_EQ(ipDocSave(saved.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    std::string check = "timeout 60 qpdf --check " + saved + " >/dev/null 2>&1";
    EXPECT_EQ(system(check.c_str()), 0);
    EXPECT_EQ(differOutside(before, render(saved, dir.file("after")), {}), 0);
  }

  // The existing form E over the first path alone: scaled from 10 x 10 onto 50 x 50.
  ASSERT_EQ(load("0 0 1 rg 100 100 50 50 re f", "<< >>", {{form("/BBox [0 0 10 10] /Name /E"), "0 0 10 10 re f"}}), 0);
  IPStream* e = ipDocGetObj(doc, ipRefPack(5, 0))->u.stream;
  g = ipFormCreateFromObjects(doc, page, page->resources, page->first, page->first, e, 0);
  ASSERT_NE(g, nullptr) << kvoErrorMessage();
  EXPECT_FLOAT_EQ(g->u.group.matrix.a, 5);
  EXPECT_FLOAT_EQ(g->u.group.matrix.e, 100);
  EXPECT_NE(write().find("/E Do"), std::string::npos);
  // An existing form without a Name is refused.
  ASSERT_EQ(load("100 100 50 50 re f", "<< >>", {{form("/BBox [0 0 10 10]"), ""}}), 0);
  e = ipDocGetObj(doc, ipRefPack(5, 0))->u.stream;
  EXPECT_EQ(ipFormCreateFromObjects(doc, page, page->resources, page->first, page->first, e, 0), nullptr);
}
