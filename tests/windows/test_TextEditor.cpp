// The text modes' editor on a real page ("Hello World" in Helvetica, 24 points at 72 700):
// clicks place the caret between characters, typing and deleting change the saved text as
// poppler reads it, each change is one undo step that puts the old text back, the characters
// after the caret keep their spacing, a character the font cannot show is refused, and in
// typewriter mode a click away from text starts a new text at the point. In the text-edit mode
// the same keys work on the page's text boxes: typed text reflows in its box, a selection is
// replaced, and undo takes every step back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlbackground.h"
#include "ipd/iptlchain.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptline.h"
#include "ipd/ipselgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreplace.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlfield.h"
#include "ipd/iptllink.h"
#include "ipd/iptlselect.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "support/testsupport.h"
#include "platform/ui/clipboard.h"
#include "ipd/iptltab.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/TaviSelect.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextToolBar.h"

namespace {

// A one-page file (612 x 792) of the content, its font F1 Helvetica.
std::string helveticaPdf(const std::string& content) {
  std::vector<std::string> b = dmtest::pagesDoc(1);
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>";
  b.push_back(doctest::PdfBuilder::stream("", content));
  b.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return dmtest::makePdf(b);
}

class TextEditing : public dmtest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    load();
  }
  // Opens the page afresh (each load is a new file).
  void load() {
    static int n = 0;
    doc = open(helveticaPdf("BT /F1 24 Tf 72 700 Td (Hello World) Tj ET"), "t" + std::to_string(n++) + ".pdf");
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  // The saved document's page text as pdftotext reads it (one line, spaces kept).
  std::string savedText() {
    std::string path = dir.file("saved.pdf");
    if (ipDocSave(path.c_str(), doc, 0, 0, 0, 0, 0)) return "save failed: " + std::string(kvoErrorMessage());
    tarvotest::RunResult r = tarvotest::runProgram({"pdftotext", "-raw", path, "-"});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\f')) out.pop_back();
    return out;
  }
  void undoAll() {
    IPSelect* select = ipDocGetSelect(doc);
    while (ipSelectUndoCount(select) > 0) ipUndoInfoFree(ipSelectUndo(select));
  }
  // The installed fonts the program would find: only DejaVu's folder, until the test ends;
  // false without fonts-dejavu-core.
  bool useDejaVuFolder() {
    const char* folders[] = {"/usr/share/fonts/truetype/dejavu"};
    if (!kvoIsDirectory(folders[0]) || ipSetSystemFontPath(folders, 1) != 0) return false;
    fontFolderSet = true;
    return true;
  }
  void TearDown() override {
    if (fontFolderSet) ipSetSystemFontPath(nullptr, 0);
    DocTest::TearDown();
  }
  bool fontFolderSet = false;
};

// Helvetica's advances at 24 points: "Hello " ends at x = 133.4, "W" spans 133.4 to 156, the
// text ends at 196.
TEST_F(TextEditing, TypingAndDeletingChangeTheSavedTextAndUndoPutsItBack) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    float x;                    // the click on the baseline's height
    std::vector<int> keys;      // keys first
    const char* typed;
    const char* expected;
  } cases[] = {
      {"before W", 134, {}, "Big ", "Hello Big World"},
      {"at the end, five back", 195, {8, 8, 8, 8, 8}, "There", "Hello There"},
      {"Delete at the start", 73, {TextEditor::kHome, 46}, "J", "Jello World"},
      {"arrows move the caret", 73, {39, 39, 39, 39, 39, 37}, "p", "Hellpo World"},
  };
  for (bool undo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (undo ? ", undone" : ""));
      load();
      TextEditor editor(doc);
      ASSERT_EQ(editor.OnButtonDown(0, {c.x, 705}), 1) << "a press on text opens it";
      for (int k : c.keys) EXPECT_EQ(editor.OnKeyDown(k), 1);
      for (const char* p = c.typed; *p; p++) ASSERT_EQ(editor.TypeChar(static_cast<unsigned char>(*p)), 1) << *p;
      EXPECT_EQ(editor.GetTextUtf8(), c.expected);
      editor.EndEditing();
      if (undo) undoAll();
      EXPECT_EQ(savedText(), undo ? "Hello World" : c.expected);
    }
  }
}

TEST_F(TextEditing, CharactersAfterTheCaretKeepTheirPlaceBesideTheNewOne) {
  TextEditor editor(doc);
  ASSERT_EQ(editor.OnButtonDown(0, {134, 705}), 1);
  IPVis* before = editor.GetText();
  ASSERT_NE(before, nullptr);
  // The 'W' and the 'd' before typing.
  float w0 = before->u.text.codes->chars[6].startX, d0 = before->u.text.codes->chars[10].startX;
  ASSERT_EQ(editor.TypeChar('i'), 1);  // Helvetica 'i' is 222 units: 5.328 points
  const CodeString* cs = editor.GetText()->u.text.codes;
  ASSERT_EQ(cs->count, 12);
  EXPECT_NEAR(cs->chars[6].startX, w0, 0.01) << "the new character stands where the W began";
  EXPECT_NEAR(cs->chars[7].startX, w0 + 5.328, 0.01);
  EXPECT_NEAR(cs->chars[11].startX, d0 + 5.328, 0.01);
  KVOPoint bottom, top;
  ASSERT_TRUE(editor.GetCaret(&bottom, &top));
  EXPECT_NEAR(bottom.x, w0 + 5.328, 0.01) << "the caret follows the typed character";
  EXPECT_GT(top.y, bottom.y);
}

TEST_F(TextEditing, ACharacterTheFontCannotShowIsRefusedAndChangesNothing) {
  TextEditor editor(doc);
  ASSERT_EQ(editor.OnButtonDown(0, {134, 705}), 1);
  EXPECT_EQ(editor.TypeChar(0xFDD0), 0) << "a noncharacter: no font has it";
  EXPECT_NE(editor.GetLastProblem(), "");
  EXPECT_EQ(ipSelectUndoCount(ipDocGetSelect(doc)), 0);
  EXPECT_EQ(editor.GetTextUtf8(), "Hello World");
  EXPECT_EQ(editor.TypeChar(0xE9), 1) << "e acute is in the Latin encoding";
  EXPECT_EQ(editor.GetTextUtf8(), "Hello \xC3\xA9World");
}

// Real files with subset fonts (Type 1 programs of a TeX file reached through their glyph
// names, a TrueType subset with its own codes): every character a font shows somewhere on the
// page has a code to type it with, whichever text of that font is edited.
TEST_F(TextEditing, EveryCharacterAFontShowsOnThePageCanBeTyped) {
  std::vector<std::string> files = {
      tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf",
      tarvotest::corpusDir() + "/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf"};
  // A manual of the TeX distribution, where it is installed: fonts subset to a few glyphs.
  const char* manual = "/usr/share/doc/texlive-doc/texlive/texlive-en/texlive-en.pdf";
  if (FILE* f = fopen(manual, "rb")) {
    fclose(f);
    files.push_back(manual);
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    IPDoc* doc = openPath(path);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    IPPage* page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageParse(page), 0);
    std::map<IPFont*, std::set<uint32_t>> shown;
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_TEXT || !v->u.text.font || !v->u.text.codes) continue;
      for (int32_t i = 0; i < v->u.text.codes->count; i++) {
        char16_t u[4];
        if (ipFontGetUnicode(doc, v->u.text.font, v->u.text.codes->chars[i].code, u, 4) == 1 && u[0] > 32)
          shown[v->u.text.font].insert(u[0]);
      }
    }
    ASSERT_FALSE(shown.empty());
    int tried = 0;
    for (auto& [font, chars] : shown) {
      for (uint32_t u : chars) {
        tried++;
        EXPECT_GE(ipFontMapCharToGlyph(font, u, 0), 0) << "U+" << std::hex << u;
      }
    }
    EXPECT_GT(tried, 10);
    ipPageRelease(page);
  }
}

// A TrueType subset (sample 002's DejaVu Sans) lacks most capitals and digits: typed in the
// middle of a line, those go into the installed DejaVu Sans, the line splitting at the caret and
// its rest moving on; poppler reads the typed words in place. Undo takes each step back.
TEST_F(TextEditing, ACharacterTheSubsetLacksIsTypedInAnInstalledFontLikeIt) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string path =
      tarvotest::corpusDir() + "/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf";
  if (!useDejaVuFolder()) GTEST_SKIP() << "fonts-dejavu-core missing";
  struct Case {
    const char* what;
    size_t at;             // the caret: characters into the line's text "em ipsum ..."
    const char* typed;
    const char16_t* rest;  // how the text that moves on begins
    const char* expected;  // the saved line's start
  } cases[] = {
      {"after Lorem", 2, " Hello Tarvo 123", u" ip", "Lorem Hello Tarvo 123 ipsum dolor sit amet,"},
      {"at the text's start", 0, "Hello", u"em", "LorHelloem ipsum dolor sit amet,"},
  };
  for (const Case& c : cases) {
    for (bool undo : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (undo ? ", undone" : ""));
      doc = openPath(path);
      ASSERT_NE(doc, nullptr) << kvoErrorMessage();
      IPPage* page = ipDocGetPage(doc, 0);
      ASSERT_NE(page, nullptr);
      ASSERT_EQ(ipPageParse(page), 0);
      // The characters' own Unicode values (gap marks passed) and where each stands.
      auto textOf = [&](IPVis* v, std::vector<const CodeChar*>* at) {
        std::u16string text;
        for (int32_t i = 0; v->type == IP_VIS_TEXT && v->u.text.codes && i < v->u.text.codes->count; i++) {
          const CodeChar& ch = v->u.text.codes->chars[i];
          char16_t u[4];
          if (ch.code == 0xFFFC || ipFontGetUnicode(doc, v->u.text.font, ch.code, u, 4) != 1) continue;
          text += u[0];
          if (at) at->push_back(&ch);
        }
        return text;
      };
      // The press: at the start of a character of the first line's "em ipsum ..." (its "L", "o"
      // and "r" are texts of their own, kerned apart).
      KVOPoint press{0, 0};
      float restX = 0;
      for (IPVis* v = page->first; v && press.x == 0; v = ipVisNextInOrder(v)) {
        std::vector<const CodeChar*> at;
        if (textOf(v, &at).rfind(u"em ipsum", 0) != 0) continue;
        press = KVOPoint{at[c.at]->startX + 0.5f, at[c.at]->startY + 2};
        restX = at[c.at]->startX;
      }
      ipPageRelease(page);
      ASSERT_NE(press.x, 0) << "no text starting with \"em ipsum\"";
      TextEditor editor(doc);
      ASSERT_EQ(editor.OnButtonDown(0, press), 1);
      ASSERT_EQ(editor.GetCaretIndex(), static_cast<int>(c.at));
      for (const char* p = c.typed; *p; p++)
        ASSERT_EQ(editor.TypeChar(static_cast<unsigned char>(*p)), 1) << *p << ": " << editor.GetLastProblem();
      EXPECT_EQ(editor.TypeChar(0xFDD0), 0);
      EXPECT_NE(editor.GetLastProblem().find("U+FDD0"), std::string::npos) << editor.GetLastProblem();
      editor.EndEditing();
      // The line's rest stands the typed run further on.
      page = ipDocGetPage(doc, 0);
      float movedX = 0;
      for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
        std::vector<const CodeChar*> at;
        if (textOf(v, &at).rfind(c.rest, 0) == 0 && at.size() > 10) movedX = at[0]->startX;
      }
      ipPageRelease(page);
      EXPECT_GT(movedX, restX + 20) << "the rest of the line did not move on";
      if (undo) undoAll();
      std::string text = savedText();
      std::string first = text.substr(0, text.find('\n'));
      EXPECT_EQ(first.rfind(undo ? "Lorem ipsum dolor sit amet," : c.expected, 0), 0u) << first;
    }
  }
}

// A substitute for a font problem must show every character the text needs but spaces; a
// ligature it has no glyph for passes when it shows the ligature's letters (DejaVu Sans Mono
// has f and i but no ffi), a character it lacks is the one reported.
TEST_F(TextEditing, AFontProblemSubstituteMayShowALigatureByItsLetters) {
  if (!useDejaVuFolder()) GTEST_SKIP() << "fonts-dejavu-core missing";
  IPFont* mono = ipSystemFontLoadByName(nullptr, 0, doc, "DejaVu Sans Mono", 1, 0);
  ASSERT_NE(mono, nullptr) << kvoErrorMessage();
  ASSERT_NE(ipFontCheckChar(mono, 0xFB03, nullptr, nullptr, 0), 0) << "the face has an ffi glyph";
  kvoClearError();
  const uint16_t ligature[] = {'a', ' ', 0xFB03, 'b', 0};
  EXPECT_EQ(taviFirstUnshownChar(mono, ligature), 0u);
  const uint16_t ideograph[] = {'a', 0x4E00, 0x4E01, 0};
  EXPECT_EQ(taviFirstUnshownChar(mono, ideograph), 0x4E00u);
}

TEST_F(TextEditing, TypewriterStartsANewTextAtTheClickAndTextModeDoesNot) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TextEditor editor(doc);
  EXPECT_EQ(editor.OnButtonDown(0, {100, 300}), 0) << "text mode: no text there";
  editor.SetTypewriterMode(1);
  editor.SetTypingDefaults("", 18);
  ASSERT_EQ(editor.OnButtonDown(0, {100, 300}), 1);
  EXPECT_EQ(editor.GetText(), nullptr) << "nothing is made before the first character";
  for (const char* p = "Typed"; *p; p++) ASSERT_EQ(editor.TypeChar(static_cast<unsigned char>(*p)), 1);
  IPVis* t = editor.GetText();
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->u.text.matrix.e, 100);
  EXPECT_FLOAT_EQ(t->u.text.matrix.f, 300);
  EXPECT_FLOAT_EQ(t->u.text.fontSize, 18);
  EXPECT_EQ(savedText(), "Hello World\nTyped");
  // Deleting every character takes the object away; typing again makes a new one there.
  for (int i = 0; i < 5; i++) EXPECT_EQ(editor.OnKeyDown(TextEditor::kBackspace), 1);
  EXPECT_EQ(editor.GetText(), nullptr);
  EXPECT_EQ(savedText(), "Hello World");
  ASSERT_EQ(editor.TypeChar('A'), 1);
  EXPECT_EQ(savedText(), "Hello World\nA");
}

// The page's text boxes, opened through the document engine's form of the document.
class TextBoxEditing : public TextEditing {
 protected:
  Runway* runway = nullptr;
  std::vector<KVODoc*> kdocs;
  int32_t buildLines = 0;
  void SetUp() override {
    buildLines = ipGetBuildTextLines();
    ipSetMakeTextLines(1);
    TextEditing::SetUp();
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
  }
  void TearDown() override {
    for (KVODoc* k : kdocs) kvoDocFree(k);
    runwayFree(runway);
    ipSetMakeTextLines(buildLines);
    TextEditing::TearDown();
  }
  KVODoc* wrap() {
    KVODoc* k = kvoDocCreateFromIPDoc(runway, doc, 0);
    if (k) kdocs.push_back(k);
    return k;
  }
  // The editor set to make boxes on the document, typing 12-point Helvetica.
  void boxEditor(TextEditor* editor) {
    KVODoc* kdoc = wrap();
    ASSERT_NE(kdoc, nullptr);
    editor->SetRunwayDocument(kdoc);
    editor->SetTypingDefaults("Helvetica", 12);
  }
  // A new text box from a band dragged on page 1.
  void bandBox(TextEditor* editor, KVOPoint from, KVOPoint to) {
    editor->OnLButtonDown(0, 0, from);
    editor->OnMouseMove(0, from);
    editor->OnMouseMove(0, to);
    ASSERT_EQ(editor->OnLButtonUp(0, 0, to), 1) << editor->GetLastProblem();
  }
  // The editor on the view of page 1 with the "Hello World" box opened by a click.
  void openHello(TaviHeadlessView* view, TextEditor* editor) {
    KVODoc* kdoc = wrap();
    ASSERT_NE(kdoc, nullptr);
    view->SetCurrentPage(0);
    editor->SetRunwayDocument(kdoc);
    editor->SetToolView(view);
    ASSERT_EQ(editor->OnLButtonDown(0, 0, {134, 705}), 1);
    editor->OnLButtonUp(0, 0, {134, 705});
  }
  // The "Hello World" box with a second paragraph "abc" typed, left again, for the object tool.
  void twoLineBox(TaviHeadlessView* view, TextEditor* editor, TaviSelectObj* tool, IPPage** page) {
    ASSERT_NO_FATAL_FAILURE(openHello(view, editor));
    ASSERT_EQ(editor->MoveByCommand(TextEditor::kEnd, 0), 1);
    for (char c : std::string("\rabc"))
      ASSERT_EQ(editor->OnChar(static_cast<uint8_t>(c)), 1) << editor->GetLastProblem();
    *page = ipTLGetPage(editor->GetCaretLine());
    ASSERT_NE(*page, nullptr);
    editor->LeaveTextMode();
    tool->SetView(view);
    tool->SetTextEditor(editor);
  }
  // The page's text boxes that are on it (not deleted).
  static std::vector<galley*> liveBoxes(IPPage* page) {
    std::vector<galley*> out;
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
      if (ipVisIsLinked(page, &g->group) && !g->deleted) out.push_back(g);
    return out;
  }
  // Around the "Hello World" box, for object selection.
  static constexpr KVORect kHelloBlock{690, 60, 730, 220};
  // The box opened and left again, then selected as an object of the tool (which formats
  // through the editor).
  void selectHelloBlock(TaviHeadlessView* view, TextEditor* editor, TaviSelectObj* tool) {
    ASSERT_NO_FATAL_FAILURE(openHello(view, editor));
    editor->LeaveTextMode();
    IPSelect* s = ipDocGetSelect(doc);
    ipSelectClear(s);
    ASSERT_EQ(ipSelectRect(s, 0, &kHelloBlock), 0) << kvoErrorMessage();
    tool->SetView(view);
    tool->SetTextEditor(editor);
  }
};

TEST_F(TextBoxEditing, TypingAndDeletingInATextBoxChangeTheSavedTextAndUndoPutsItBack) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    float x;                // the click, a little above the baseline
    std::vector<int> keys;  // keys first
    bool selectFromStart;   // the keys' moves select from the click on
    const char* typed;
    const char* expected;
  } cases[] = {
      {"before W", 134, {}, false, "Big ", "Hello Big World"},
      {"at the end, five back", 195.5f, {8, 8, 8, 8, 8}, false, "There", "Hello There"},
      {"Delete at the start", 73, {TextEditor::kHome, 46}, false, "J", "Jello World"},
      {"arrows move the caret", 73, {39, 39, 39, 39, 39, 37}, false, "p", "Hellpo World"},
      {"a selection is replaced", 73, {39, 39, 39, 39, 39}, true, "J", "J World"},
  };
  for (bool undo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (undo ? ", undone" : ""));
      load();
      KVODoc* kdoc = wrap();
      ASSERT_NE(kdoc, nullptr) << kvoErrorMessage();
      TextEditor editor(doc);
      editor.SetRunwayDocument(kdoc);
      ASSERT_EQ(editor.OpenChainAt(0, {c.x, 705}), 1) << "a press on text opens its box";
      ASSERT_TRUE(editor.HasChain());
      KVOPoint bottom, top;
      EXPECT_TRUE(editor.GetCaret(&bottom, &top));
      EXPECT_NEAR(bottom.x, c.x, 6) << "the caret stands at the press";
      // Shift held over the moves selects from where they start.
      if (c.selectFromStart) editor.OnKeyDown(TextEditor::kShift);
      for (int k : c.keys) EXPECT_EQ(editor.OnKeyDown(k), 1);
      if (c.selectFromStart) {
        EXPECT_EQ(editor.OnKeyUp(TextEditor::kShift), 1);
        EXPECT_TRUE(editor.HasSelection());
        EXPECT_FALSE(editor.SelectionQuads(0).empty());
      }
      for (const char* p = c.typed; *p; p++) ASSERT_EQ(editor.TypeChar(static_cast<unsigned char>(*p)), 1) << *p;
      EXPECT_EQ(editor.GetTextUtf8(), c.expected);
      EXPECT_EQ(editor.GetLastProblem(), "");
      editor.LeaveTextMode();
      EXPECT_FALSE(editor.HasTextBox());
      if (undo) undoAll();
      EXPECT_EQ(savedText(), undo ? "Hello World" : c.expected);
    }
  }
}

TEST_F(TextBoxEditing, APressAwayFromTextOpensNothingAndTheTypewriterKeepsItsOwnTexts) {
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  editor.SetRunwayDocument(kdoc);
  EXPECT_EQ(editor.OpenChainAt(0, {100, 300}), 0);
  EXPECT_FALSE(editor.HasChain());
  editor.SetTypewriterMode(1);
  EXPECT_EQ(editor.OpenChainAt(0, {134, 705}), 0) << "the typewriter does not open text boxes";
  // A character no font has is typed but reported.
  editor.SetTypewriterMode(0);
  ASSERT_EQ(editor.OpenChainAt(0, {134, 705}), 1);
  editor.TypeChar(0xFDD0);
  EXPECT_NE(editor.GetLastProblem(), "");
}

// Grow and shrink step every selected char along the ladder, one undo step each; without a
// selection nothing changes. Selected as an object, the box fills the bar the same way.
TEST_F(TextBoxEditing, TheFormatBarStepsTheSelectedSizeAndFollowsSelectedBoxes) {
  {
    TaviHeadlessView view(doc);
    TextToolBar bar;
    view.formatBar_ = &bar;
    TextEditor editor(doc);
    ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
    IPSelect* select = ipDocGetSelect(doc);
    const int steps = ipSelectUndoCount(select);
    bar.ShrinkFont();
    EXPECT_EQ(ipSelectUndoCount(select), steps) << "no selection, no step";
    EXPECT_EQ(bar.FontNameDiffers(u"Times"), 0) << "neither a selection nor objects";
    ASSERT_EQ(editor.SelectAll(), 1);
    EXPECT_EQ(bar.FontNameDiffers(u"Helvetica"), 0);
    EXPECT_EQ(bar.FontNameDiffers(u"Times"), 1);
    // A paragraph value is set once: the same value again records nothing.
    bar.SetParaValue(18, "StartIndent");
    bar.SetParaValue(18, "StartIndent");
    EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
    float indent = 0;
    ASSERT_TRUE(taviParaNumber(editor.GetSelection(), "StartIndent", "%.3f", &indent));
    EXPECT_FLOAT_EQ(indent, 18);
    bar.IncreaseFontSize();
    bar.IncreaseFontSize();
    EXPECT_EQ(ipSelectUndoCount(select), steps + 3);
    EXPECT_STREQ(bar.fontSizeText, "28");
    bar.DecreaseFontSize();
    EXPECT_STREQ(bar.fontSizeText, "26");
  }
  load();
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  TaviSelectObj tool(doc);
  ASSERT_NO_FATAL_FAILURE(selectHelloBlock(&view, &editor, &tool));
  TextToolBar bar;
  bar.UpdateFromSelection(nullptr, 0);
  EXPECT_STREQ(bar.fontName, "");
  bar.UpdateFromObjectSelection(ipDocGetSelect(doc), 0);
  EXPECT_STREQ(bar.fontName, "Helvetica");
  EXPECT_STREQ(bar.fontSizeText, "24");
  EXPECT_EQ(bar.bold + bar.italic + bar.underline + bar.listType, 0);
}

// The bar's font lookups: names that stand for no font give none, a loaded one is shown; the
// size box's number, or 12 without a box or a number; a name's place in the bar's list.
TEST(TextFormatting, FormatBarFontLookups) {
  struct Bar : TextToolBar {
    std::u16string asked;
    std::string box;
    bool hasBox = false;
    IPFont* LoadFontByName(const std::u16string& name) override {
      asked = name;
      return name == u"Liberation Serif" ? reinterpret_cast<IPFont*>(this) : nullptr;
    }
    bool SizeBoxText(std::string* text) const override {
      *text = box;
      return hasBox;
    }
  } bar;
  // The lookups keep the name and size as preferences: put them back afterwards.
  CorvanPreferences* prefs = getCorvanPreferences();
  const std::string keptName = prefs->fontName, keptSize = prefs->fontSize;
  bar.OnReset();
  EXPECT_STREQ(bar.fontName, "Font browser");
  for (const char16_t* none : {u"No Common Font", u"Select Font"}) EXPECT_EQ(bar.SelectFontByName(none), nullptr);
  EXPECT_EQ(bar.SelectFontByName(nullptr), nullptr);
  EXPECT_EQ(bar.asked, u"") << "no load for a name that stands for no font";
  EXPECT_EQ(bar.SelectFontByName(u"Missing Sans"), nullptr);
  EXPECT_STREQ(bar.fontName, "Font browser");
  EXPECT_NE(bar.SelectFontByName(u"Liberation Serif"), nullptr);
  EXPECT_STREQ(bar.fontName, "Liberation Serif");
  EXPECT_NE(bar.GetCurrentFont(), nullptr);
  bar.SetFontName("No Common Font");
  bar.asked.clear();
  EXPECT_EQ(bar.GetCurrentFont(), nullptr);
  EXPECT_EQ(bar.asked, u"");

  EXPECT_EQ(bar.GetCurrentFontSize(), 12.0f);
  bar.hasBox = true;
  for (const auto& [text, size] : std::vector<std::pair<std::string, float>>{{"10.5", 10.5f}, {"abc", 12}, {"", 12}}) {
    bar.box = text;
    EXPECT_EQ(bar.GetCurrentFontSize(), size) << text;
  }

  bar.fontNames = {"Helvetica", "Liberation Serif"};
  EXPECT_EQ(bar.FindFont(u"Liberation Serif"), 1);
  EXPECT_EQ(bar.FindFont(u"Liberation"), -1);
  EXPECT_EQ(bar.FindFont(nullptr), -1);
  EXPECT_EQ(prefs->fontName, "Liberation Serif");
  EXPECT_EQ(prefs->fontSize, "10.5");
  prefs->fontName = keptName;
  prefs->fontSize = keptSize;
}

TEST(TextFormatting, FontSizeLadder) {
  struct Case {
    float size, grow, shrink;
  } cases[] = {{1, 4, 1},    {3, 4, 2},    {4, 8, 3},    {6.4f, 8, 5}, {8, 9, 4},    {10, 12, 9},
               {12, 14, 10}, {13, 14, 12}, {27, 28, 26}, {28, 36, 26}, {30, 36, 28}, {36, 48, 28},
               {48, 72, 36}, {60, 72, 48}, {72, 74, 48}, {73, 75, 72}, {80, 82, 78}};
  for (const Case& c : cases) {
    EXPECT_EQ(taviStepFontSize(c.size, true), c.grow) << c.size;
    EXPECT_EQ(taviStepFontSize(c.size, false), c.shrink) << c.size;
  }
}

// "World" selected in the box and formatted through the engine's setters, each command one
// undo step; without the edit rights nothing changes and the user is told.
TEST_F(TextBoxEditing, FormattingCommandsChangeTheSelectionAsOneUndoStepEach) {
  if (!tarvotest::haveProgram("mutool")) GTEST_SKIP() << "mutool missing";
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  editor.SetRunwayDocument(kdoc);
  ASSERT_EQ(editor.OpenChainAt(0, {134, 705}), 1);
  editor.OnKeyDown(TextEditor::kShift);
  for (int i = 0; i < 5; i++) ASSERT_EQ(editor.OnKeyDown(TextEditor::kRight), 1);
  editor.OnKeyUp(TextEditor::kShift);
  ASSERT_TRUE(editor.HasSelection());
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);

  editor.SetRights(0);
  EXPECT_EQ(editor.ToggleBold(nullptr), 0) << "no rights: nothing done";
  EXPECT_EQ(editor.GetLastProblem(), "The permissions set for this document do not allow editing");
  EXPECT_EQ(ipSelectUndoCount(select), steps);

  editor.SetRights(8);
  EXPECT_EQ(editor.SetFontSize(14), 1) << editor.GetLastProblem();
  EXPECT_EQ(editor.SetFontSizeIfChanged(14), 1);  // the same size: no step
  EXPECT_EQ(editor.StepFontSize(1), 1) << editor.GetLastProblem();  // 14 grows to 16
  EXPECT_EQ(editor.SetLeadingByName("Double"), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), steps + 3);
  EXPECT_EQ(editor.GetTextUtf8(), "Hello World");
  IPColour red{}, fill{}, stroke{};
  ipColourFromRGB24(&red, 0xFF0000);
  EXPECT_EQ(editor.SetFillColour(&red, 0), 1) << editor.GetLastProblem();
  int32_t states[2];
  float width = 0;
  EXPECT_EQ(editor.GetSelectionColours(&fill, &stroke, states, &width), 0);
  EXPECT_EQ(states[0], -3) << "one fill colour";
  uint32_t rgb = 0;
  EXPECT_EQ(ipColourGetRGB24(nullptr, &fill, &rgb), 0);
  EXPECT_EQ(rgb, 0xFF0000u);

  std::string path = dir.file("formatted.pdf");
  ASSERT_EQ(ipDocSave(path.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  std::string stext = tarvotest::runProgram({"mutool", "draw", "-F", "stext", "-o", "-", path}).out;
  EXPECT_NE(stext.find("size=\"16\""), std::string::npos) << stext;
  EXPECT_NE(stext.find("size=\"24\""), std::string::npos) << "Hello keeps its size";
  EXPECT_EQ(stext.find("size=\"14\""), std::string::npos);

  // Undone as the object tool undoes (each text step's chain laid out again).
  editor.LeaveTextMode();
  TaviSelectObj objects(doc);
  while (ipSelectUndoCount(select) > steps) {
    int page = -1;
    ASSERT_EQ(objects.Undo(&page), 0);
  }
  EXPECT_EQ(savedText(), "Hello World");
  std::string plain = dir.file("plain.pdf");
  ASSERT_EQ(ipDocSave(plain.c_str(), doc, 0, 0, 0, 0, 0), 0);
  stext = tarvotest::runProgram({"mutool", "draw", "-F", "stext", "-o", "-", plain}).out;
  EXPECT_EQ(stext.find("size=\"16\""), std::string::npos) << "undone" << stext;
}

}  // namespace

namespace {

bool readFile(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
  fclose(f);
  return true;
}

// The open chain's text, line by line (markers left out, word spaces as spaces).
std::string chainText(TextEditor& editor) {
  std::string out;
  for (tline* l = editor.GetCaretLine() ? ipTLGetFirst(editor.GetCaretLine()) : nullptr; l; l = ipTLGetNext(l))
    for (int32_t i = 0; i < ipTLGetNumChars(l); i++) {
      uint32_t u = ipTLGetUnicode(l, i);
      if (u == IP_TL_SPACE_MARK) out.push_back(' ');
      else if (!ipTLIsMarkerAt(l, i) && u < 128) out.push_back(static_cast<char>(u));
    }
  return out;
}

// The selection's text as a copy puts it on the clipboard.
std::string copiedText(TextEditor& editor, UiMemoryClipboard& clipboard) {
  if (!editor.Copy()) return "copy failed: " + editor.GetLastProblem();
  std::string text;
  clipboard.Get("UTF8_STRING", &text);
  return text;
}

}  // namespace

// The mouse and keys of the text-edit mode on "Hello World": a press places the caret, a drag
// selects, a double click selects the word, a third click the line; Shift extends; word and
// chain moves; Return is a paragraph break.
TEST_F(TextBoxEditing, MouseAndKeysPlaceTheCaretAndSelect) {
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  UiMemoryClipboard clipboard;
  editor.SetClipboard(&clipboard);
  long long now = 1000;
  editor.SetClock([&] { return now; });
  editor.SetRunwayDocument(kdoc);
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {134, 705}), 1);
  EXPECT_EQ(editor.GetCaretIndex(), 6);
  EXPECT_FALSE(editor.HasSelection());
  // A drag to the end selects "World"; the release ends it.
  editor.OnMouseMove(0, {160, 705});
  editor.OnMouseMove(0, {197, 705});
  EXPECT_EQ(editor.OnLButtonUp(0, 0, {197, 705}), 0);
  EXPECT_EQ(copiedText(editor, clipboard), "World");
  // Shift+press extends from the anchor back to "lo World".
  ASSERT_EQ(editor.OnLButtonDown(TextEditor::kFlagShift, 0, {110, 705}), 1);
  editor.OnLButtonUp(TextEditor::kFlagShift, 0, {110, 705});
  EXPECT_EQ(copiedText(editor, clipboard), "lo ");
  // Double click: the word; a press soon after: the line; a second double click: the paragraph.
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {80, 705}), 1);
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {80, 705}), 1);
  EXPECT_EQ(copiedText(editor, clipboard), "Hello");
  now += 300;
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {80, 705}), 1);
  EXPECT_EQ(copiedText(editor, clipboard).rfind("Hello World", 0), 0u);
  now += 300;
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {80, 705}), 1);
  EXPECT_EQ(copiedText(editor, clipboard).rfind("Hello World", 0), 0u);
  // Too late for a third click: a plain press places the caret.
  now += 2000;
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {134, 705}), 1);
  EXPECT_FALSE(editor.HasSelection());
  // Word moves, extended: from "World" back over "Hello ".
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kLeft, 1), 1);
  EXPECT_EQ(editor.GetCaretIndex(), 0);
  EXPECT_EQ(copiedText(editor, clipboard), "Hello ");
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kRight, 0), 1);
  EXPECT_EQ(editor.GetCaretIndex(), 6);
  EXPECT_FALSE(editor.HasSelection());
  ASSERT_EQ(editor.SelectAll(), 1);
  EXPECT_EQ(copiedText(editor, clipboard).rfind("Hello World", 0), 0u);
  // The char a position at the line's end follows: its last real char, the mark stepped over.
  tline* line = editor.GetCaretLine();
  IPTLSelection* last = TextEditor::SelectWordAt(line, ipTLGetNumChars(line));
  ASSERT_NE(last, nullptr);
  tline* at = nullptr;
  int32_t index = -1;
  ipTLSelectGetStart(last, &at, &index);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(ipTLGetUnicode(at, index), static_cast<uint32_t>('d'));
  EXPECT_EQ(ipTLSelectGetNumChars(last), 1);
  free(last);
  // Characters: control codes are ignored; Return breaks the paragraph.
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {134, 705}), 1);
  EXPECT_EQ(editor.OnChar(1), 0);
  EXPECT_EQ(editor.OnChar(27), 0);
  EXPECT_EQ(editor.OnChar(TextEditor::kReturn), 1) << editor.GetLastProblem();
  // Two lines now: Up and Down move between them.
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kHome, 0), 1);
  EXPECT_EQ(editor.GetTextUtf8(), "Hello ");
  ASSERT_EQ(editor.LineDown(), 1);
  EXPECT_EQ(editor.GetTextUtf8(), "World");
  ASSERT_EQ(editor.LineUp(), 1);
  EXPECT_EQ(editor.GetTextUtf8(), "Hello ");
  EXPECT_EQ(editor.LineUp(), 0);
  editor.SetRights(0);
  EXPECT_EQ(editor.OnChar('x'), 0);
  EXPECT_EQ(editor.GetLastProblem(), "The permissions set for this document do not allow editing");
}

// A band dragged on no text makes a new text box (heightened to the typing size), one undo
// step; a band narrower than 5 points makes none.
TEST_F(TextBoxEditing, ABandOnNoTextMakesANewTextBox) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  editor.SetRunwayDocument(kdoc);
  editor.SetTypingDefaults("Helvetica", 12);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  // Too narrow.
  EXPECT_EQ(editor.OnLButtonDown(0, 0, {100, 300}), 0);
  editor.OnMouseMove(0, {100, 300});
  editor.OnMouseMove(0, {104, 290});
  EXPECT_EQ(editor.OnLButtonUp(0, 0, {104, 290}), 0);
  EXPECT_FALSE(editor.HasChain());
  EXPECT_EQ(ipSelectUndoCount(select), steps);
  // A flat band of 200 points.
  EXPECT_EQ(editor.OnLButtonDown(0, 0, {100, 300}), 0);
  editor.OnMouseMove(0, {100, 300});
  editor.OnMouseMove(0, {300, 298});
  KVORect band{};
  int page = -1;
  ASSERT_TRUE(editor.GetRubberBand(&band, &page));
  EXPECT_EQ(page, 0);
  ASSERT_EQ(editor.OnLButtonUp(0, 0, {300, 298}), 1) << editor.GetLastProblem();
  EXPECT_FALSE(editor.GetRubberBand(nullptr, nullptr));
  ASSERT_TRUE(editor.HasChain());
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  for (const char* p = "Boxed"; *p; p++) ASSERT_EQ(editor.OnChar(static_cast<unsigned char>(*p)), 1) << *p;
  EXPECT_EQ(editor.GetTextUtf8(), "Boxed");
  editor.LeaveTextMode();
  std::string text = savedText();
  EXPECT_NE(text.find("Hello World"), std::string::npos) << text;
  EXPECT_NE(text.find("Boxed"), std::string::npos) << text;
}

// A copy puts plain text, "HTML Format" and the stamp on the clipboard; a paste in this process
// takes the engine's copy; another program's text replaces it; rich text and HTML keep styles.
TEST_F(TextBoxEditing, CopyAndPasteOfOwnAndForeignText) {
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  UiMemoryClipboard clipboard;
  editor.SetClipboard(&clipboard);
  long long now = 1000;
  editor.SetClock([&] { return now; });
  editor.SetRunwayDocument(kdoc);
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {80, 705}), 1);
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {80, 705}), 1);
  ASSERT_EQ(copiedText(editor, clipboard), "Hello");
  now += 5000;  // the next press is no third click
  std::string block, stamp;
  ASSERT_TRUE(clipboard.Get("HTML Format", &block));
  EXPECT_TRUE(ClipboardHasHTML(&clipboard));
  EXPECT_FALSE(ClipboardHasRichText(&clipboard));
  // The header's offsets point at <html>, the fragment and the block's end.
  const size_t startHtml = std::stoul(block.substr(block.find("StartHTML:") + 10, 8));
  const size_t endHtml = std::stoul(block.substr(block.find("EndHTML:") + 8, 8));
  const size_t startFragment = std::stoul(block.substr(block.find("StartFragment:") + 14, 8));
  EXPECT_EQ(block.compare(startHtml, 6, "<html>"), 0);
  EXPECT_EQ(endHtml, block.size());
  EXPECT_NE(block.substr(startFragment).find("Hello"), std::string::npos);
  ASSERT_TRUE(clipboard.Get(kUiOwnerStampFormat, &stamp));
  EXPECT_EQ(stamp, uiOwnerStamp());
  // Own paste at the end: the clip's chars, one undo step.
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {197, 705}), 1);
  ASSERT_EQ(editor.Paste(), 1) << editor.GetLastProblem();
  EXPECT_STREQ(editor.GetLastPasteKind(), "clip");
  EXPECT_EQ(chainText(editor), "Hello WorldHello");
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  // Another program's plain text.
  clipboard.Put({{"UTF8_STRING", "!"}});
  ASSERT_EQ(editor.Paste(), 1);
  EXPECT_STREQ(editor.GetLastPasteKind(), "plain");
  EXPECT_EQ(chainText(editor), "Hello WorldHello!");
  // Rich text: the word comes 18 points red.
  clipboard.Put({{"text/rtf", "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\fs36\\cf1 Red}"}, {"UTF8_STRING", "Red"}});
  ASSERT_EQ(editor.Paste(), 1);
  EXPECT_STREQ(editor.GetLastPasteKind(), "rtf");
  EXPECT_EQ(chainText(editor), "Hello WorldHello!Red");
  // Without formatting the same clipboard pastes its plain text.
  editor.SetPasteWithFormatting(false);
  ASSERT_EQ(editor.Paste(), 1);
  EXPECT_STREQ(editor.GetLastPasteKind(), "plain");
  // Garbage that is neither: plain text or nothing.
  editor.SetPasteWithFormatting(true);
  clipboard.Put({{"text/html", "\x01\x02"}});
  EXPECT_EQ(editor.Paste(), 0);
  editor.SetRights(0);
  clipboard.Put({{"UTF8_STRING", "no"}});
  EXPECT_EQ(editor.Paste(), 0);
  EXPECT_EQ(editor.Copy(), 0);
}

TEST(TextClipboard, HtmlFormatBlockAndRecords) {
  const std::string block = taviHtmlFormatBlock("0123456789");
  EXPECT_EQ(block.substr(0, 97),
            "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000180\r\nStartFragment:00000134\r\n"
            "EndFragment:00000144\r\n");
  EXPECT_EQ(block.size(), 180u);
  EXPECT_EQ(block.substr(134, 10), "0123456789");
  EXPECT_STREQ(ClipboardFormatName(13), "CF_UNICODETEXT");
  EXPECT_STREQ(ClipboardFormatName(999), "Unknown");

  TextEditor editor(nullptr);
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<p>a   b</p>", "a b"},
      {"<html><body><h1>Big</h1>x<br>y</body></html>", "Big\nx\ry"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<IPInsertCharInfo> r = editor.HtmlRecords(c.html);
    std::string text;
    for (const IPInsertCharInfo& i : r)
      if (i.code) text.push_back(static_cast<char>(i.code));
    EXPECT_EQ(text, c.text) << c.html;
  }
  std::vector<IPInsertCharInfo> h = editor.HtmlRecords("<h1>Big</h1><p><b>b</b>n</p>");
  ASSERT_GE(h.size(), 6u);
  EXPECT_FLOAT_EQ(h[0].size, 24);
  EXPECT_EQ(h[0].style & 1, 1);
  EXPECT_FLOAT_EQ(h[4].size, 12);
  EXPECT_EQ(h[4].style & 1, 1) << "b";
  EXPECT_EQ(h[5].style & 1, 0) << "n";

  std::vector<IPInsertCharInfo> rtf =
      editor.RichTextRecords("{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\qc\\fs36\\cf1 R\\line\\par}");
  ASSERT_EQ(rtf.size(), 4u);
  EXPECT_EQ(rtf[0].code, 'R');
  EXPECT_FLOAT_EQ(rtf[0].size, 18);
  uint32_t rgb = 0;
  EXPECT_EQ(ipColourGetRGB24(nullptr, &rtf[0].fill, &rgb), 0);
  EXPECT_EQ(rgb, 0xFF0000u);
  EXPECT_EQ(rtf[1].code, 13) << "a line break";
  EXPECT_EQ(rtf[2].code, 10) << "a paragraph mark";
  EXPECT_EQ(rtf[2].style, 2) << "centred";
  EXPECT_EQ(rtf[3].code, 0);
}

// Bold on text in an unembedded standard font: it takes the family's bold face (or a bold
// drawn from the face), or it says it failed; never success with nothing changed.
TEST_F(TextBoxEditing, BoldOnAStandardFontChangesTheTextOrFails) {
  if (!tarvotest::haveProgram("pdffonts") || !tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "pdffonts or qpdf missing";
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TextEditor editor(doc);
  editor.SetRunwayDocument(kdoc);
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {160, 705}), 1);
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {160, 705}), 1);
  ASSERT_TRUE(editor.HasSelection());
  int rc = editor.ToggleBold(nullptr);
  editor.LeaveTextMode();
  std::string path = dir.file("bold.pdf");
  ASSERT_EQ(ipDocSave(path.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  tarvotest::RunResult fonts = tarvotest::runProgram({"pdffonts", path});
  std::string qdf = dir.file("bold.qdf");
  tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", path, qdf});
  std::string content;
  ASSERT_TRUE(readFile(qdf, &content));
  if (rc == 1) {
    // A bold face, or the glyphs outlined in their own colour.
    const bool boldFace = fonts.out.find("Bold") != std::string::npos;
    const bool outlined = content.find("2 Tr") != std::string::npos;
    EXPECT_TRUE(boldFace || outlined) << "bold reported done but nothing drawn bold: " << fonts.out;
  } else {
    EXPECT_NE(editor.GetLastProblem(), "");
  }
}

// The chain tool: presses on three boxes chain them in that order (numbered 1 to 3), a second
// press takes a box out, a press on no box drops the chain, Delete drops it too, and Disconnect
// unlinks every box in one undo step.
TEST_F(TextBoxEditing, TheChainToolLinksBoxesInPressOrder) {
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(boxEditor(&editor));
  // Two more boxes below "Hello World", each from a band.
  for (float top : {600.0f, 500.0f}) {
    ASSERT_NO_FATAL_FAILURE(bandBox(&editor, {72, top}, {300, top - 60}));
    editor.LeaveTextMode();
  }
  TaviHeadlessView view(doc);
  view.SetCurrentPage(0);
  TaviSelect chain(&view);
  auto press = [&](float x, float y) { return chain.OnLButtonDown(0, view.PageToClient(0, KVOPoint{x, y})); };
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  ASSERT_NE(press(100, 705), nullptr);
  ASSERT_NE(press(100, 570), nullptr);
  ASSERT_NE(press(100, 470), nullptr);
  std::vector<TaviSelect::Box> boxes = chain.ChainBoxes(0);
  ASSERT_EQ(boxes.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(boxes[i].number, i + 1);
  EXPECT_GT(boxes[0].rect.top, boxes[1].rect.top);
  EXPECT_GT(boxes[1].rect.top, boxes[2].rect.top);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 2) << "one step a link (the first press only picks)";
  // The middle box again: out of the chain.
  ASSERT_NE(press(100, 570), nullptr);
  EXPECT_EQ(chain.ChainBoxes(0).size(), 2u);
  // No box: the chain is dropped, the boxes stay linked.
  EXPECT_EQ(press(500, 100), nullptr);
  EXPECT_FALSE(chain.HasChain());
  TaviSelect again(&view);
  ASSERT_NE(again.OnLButtonDown(0, view.PageToClient(0, KVOPoint{100, 705})), nullptr);
  EXPECT_EQ(again.ChainBoxes(0).size(), 2u) << "a press on a linked box when no chain is held takes its chain";
  EXPECT_EQ(again.OnKeyDown(TaviSelect::kDelete), 1);
  EXPECT_FALSE(again.HasChain());
  // Disconnect: one undo step, nothing held after.
  ASSERT_NE(press(100, 705), nullptr);
  ASSERT_EQ(chain.ChainBoxes(0).size(), 2u);
  const int before = ipSelectUndoCount(select);
  EXPECT_EQ(chain.Disconnect(), 1);
  EXPECT_EQ(ipSelectUndoCount(select), before + 1);
  EXPECT_FALSE(chain.HasChain());
  ASSERT_NE(press(100, 470), nullptr);
  EXPECT_EQ(chain.ChainBoxes(0).size(), 1u) << "the boxes are no longer linked";
}

// Split gives the chain's box of two paragraphs one box a paragraph in one undo step, which
// joins them again; without a chain there is nothing to split. The text tool then opens the
// chain at its start.
TEST_F(TextBoxEditing, TheChainToolSplitsABoxPerParagraph) {
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(boxEditor(&editor));
  ASSERT_NO_FATAL_FAILURE(bandBox(&editor, {72, 600}, {300, 500}));
  for (uint32_t c : std::u32string(U"One\rTwo")) ASSERT_EQ(editor.OnChar(c), 1);
  editor.LeaveTextMode();
  TaviHeadlessView view(doc);
  view.SetCurrentPage(0);
  TaviSelect chain(&view);
  EXPECT_EQ(chain.Split(), 0);
  ASSERT_NE(chain.OnLButtonDown(0, view.PageToClient(0, KVOPoint{100, 590})), nullptr);
  ASSERT_EQ(chain.ChainBoxes(0).size(), 1u);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  ASSERT_EQ(chain.Split(), 1);
  std::vector<TaviSelect::Box> boxes = chain.ChainBoxes(0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[0].rect.bottom, boxes[1].rect.bottom);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_TRUE(view.messages_.empty());
  ipUndoInfoFree(ipSelectUndo(select));
  EXPECT_EQ(chain.ChainBoxes(0).size(), 1u);
  // The text tool opens the chain tool's chain at its start.
  ASSERT_EQ(editor.OpenChain(chain.GetChain()), 1);
  EXPECT_EQ(editor.GetCaretIndex(), 0);
  EXPECT_EQ(editor.GetTextUtf8().rfind("One", 0), 0u) << editor.GetTextUtf8();
  // The editor's own split leaves two boxes that are no longer linked, in one undo step.
  const int before = ipSelectUndoCount(select);
  const galley* first = ipTLGetGalley(editor.GetCaretLine());
  ASSERT_EQ(editor.SplitTextBlocks(), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), before + 1);
  int pageBoxes = 0;
  for (tline* l = ipTLGetFirst(editor.GetCaretLine()); l; l = ipTLGetNext(l))
    EXPECT_EQ(ipTLGetGalley(l), first) << "the chain holds only the caret's box";
  for (galley* g = ipTLPageGetGalleys(ipTLGetPage(editor.GetCaretLine())); g; g = g->next) pageBoxes += !g->deleted;
  EXPECT_GE(pageBoxes, 3) << "Hello World's box and the two split ones";
}

// The frame of the open box: its right edge handle dragged in narrows the box in one "resize"
// step; a press on the handle that does not move changes nothing;
// without the edit right there are no handles.
TEST_F(TextBoxEditing, DraggingAFrameHandleResizesTheBox) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  galley* gal = editor.GetCaretLine()->gal;
  ASSERT_NE(gal, nullptr);
  KVORect before{};
  ASSERT_TRUE(ipTLGalleyGetPageBBox(gal, &before));
  const KVOPoint edge{before.right, (before.top + before.bottom) / 2};
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  // A press on the handle that does not move.
  ASSERT_EQ(editor.OnLButtonDown(0, 0, edge), 1);
  EXPECT_EQ(editor.GetHandleKind(), 6);
  EXPECT_EQ(editor.OnLButtonUp(0, 0, edge), 1);
  KVORect same{};
  ipTLGalleyGetPageBBox(gal, &same);
  EXPECT_FLOAT_EQ(same.right, before.right);
  EXPECT_EQ(ipSelectUndoCount(select), steps);
  EXPECT_EQ(editor.HandleKindAtPoint(view.PageToClient(0, edge)), 6);
  EXPECT_EQ(editor.HandleKindAtPoint(view.PageToClient(0, {before.left + 20, edge.y})), 0);
  // Dragged in to x = 150.
  ASSERT_EQ(editor.OnLButtonDown(0, 0, edge), 1);
  editor.OnMouseMove(0, {170, edge.y});
  EXPECT_EQ(editor.HandleKindAtPoint(view.PageToClient(0, {0, 0})), 6);
  editor.OnMouseMove(0, {150, edge.y});
  ASSERT_EQ(editor.OnLButtonUp(0, 0, {150, edge.y}), 1) << editor.GetLastProblem();
  KVORect after{};
  ASSERT_TRUE(ipTLGalleyGetPageBBox(gal, &after));
  EXPECT_NEAR(after.right, 150, 1);
  EXPECT_NEAR(after.left, before.left, 0.01);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  // The box of one line keeps its text unbroken; nothing is lost.
  ASSERT_TRUE(editor.HasChain());
  EXPECT_NE(editor.GetTextUtf8().find("Hello World"), std::string::npos) << editor.GetTextUtf8();
  EXPECT_GE(view.modified_, 1);
  // Without the edit right a press on the handle is a press on the text.
  editor.SetRights(16);
  KVORect now{};
  ipTLGalleyGetPageBBox(gal, &now);
  editor.OnLButtonDown(0, 0, {now.right, (now.top + now.bottom) / 2});
  EXPECT_EQ(editor.GetHandleKind(), 0);
  editor.OnLButtonUp(0, 0, {now.right, (now.top + now.bottom) / 2});
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
}

// The overlay of the open box: its frame with the edge handles and, the chain ending there, the
// red link square, drawn once and erased again on the view's layer; auto-scroll takes a dragged
// handle to the window's edge and the release gives the box that edge.
TEST_F(TextBoxEditing, TheOverlayShowsTheOpenBoxFrameAndAutoScrollTakesAHandleToTheEdge) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  editor.DrawOverlay(1);
  const size_t drawn = view.GetXorShapes().size();
  EXPECT_EQ(drawn, 1u + 4u + 2u) << "outline, four edge handles, the link square's outline and fill";
  size_t red = 0;
  for (const TaviXorShape& shape : view.GetXorShapes()) red += shape.rgb == 0xFF0000 && shape.filled;
  EXPECT_EQ(red, 1u);
  editor.DrawOverlay(1);
  EXPECT_EQ(view.GetXorShapes().size(), drawn) << "a drawn overlay is not drawn twice";
  editor.EraseOverlay(1);
  EXPECT_TRUE(view.GetXorShapes().empty());
  editor.RepaintOverlay();
  EXPECT_EQ(view.GetXorShapes().size(), drawn);
  KVORect before{};
  galley* gal = editor.GetCaretLine()->gal;
  ASSERT_TRUE(ipTLGalleyGetPageBBox(gal, &before));
  const KVOPoint edge{before.right, (before.top + before.bottom) / 2};
  // The link square is a handle of its own.
  const KVORect link = [&] {
    for (const TaviXorShape& shape : view.GetXorShapes())
      if (shape.filled) return KVORect{shape.points[0].y, shape.points[0].x, shape.points[2].y, shape.points[2].x};
    return KVORect{};
  }();
  EXPECT_EQ(editor.HandleKindAtPoint({(link.left + link.right) / 2, (link.top + link.bottom) / 2}), 9);
  ASSERT_EQ(editor.OnLButtonDown(0, 0, edge), 1);
  ASSERT_TRUE(editor.IsDraggingHandle());
  editor.OnMouseMove(0, {edge.x + 10, edge.y});
  editor.TrackHandleToEdge(1);  // the window's right edge: the page's, x = 612
  float widest = 0, reach = 0;  // the frame's outline is the widest shape
  for (const TaviXorShape& shape : view.GetXorShapes()) {
    float l = 1e9f, r = -1e9f;
    for (const KVOPoint& p : shape.points) l = std::min(l, p.x), r = std::max(r, p.x);
    if (r - l > widest) widest = r - l, reach = r;
  }
  EXPECT_NEAR(reach, 612, 1) << "the dragged frame reaches the window's edge";
  ASSERT_EQ(editor.OnLButtonUp(0, 0, {612, edge.y}), 1) << editor.GetLastProblem();
  EXPECT_FALSE(editor.IsDraggingHandle());
  KVORect after{};
  ASSERT_TRUE(ipTLGalleyGetPageBBox(gal, &after));
  EXPECT_NEAR(after.right, 612, 1);
  EXPECT_NEAR(after.left, before.left, 0.01);
}

// A page without text or boxes asks whether to recognise the text (Yes posts command 4726); a
// page with invisible text warns once per document; a page of visible text says nothing.
TEST_F(TextBoxEditing, APageWithoutEditableTextIsReported) {
  auto pageDoc = [&](const std::string& content) {
    static int n = 0;
    return open(helveticaPdf(content), "report" + std::to_string(n++) + ".pdf");
  };
  struct Case {
    const char* content;
    bool yes;
    size_t questions, messages;
    std::vector<int> commands;
  } cases[] = {
      {"0 0 m 100 100 l S", true, 1, 0, {4726}},
      {"0 0 m 100 100 l S", false, 1, 0, {}},
      {"BT 3 Tr /F1 24 Tf 72 700 Td (Hidden) Tj ET BT /F1 24 Tf 72 600 Td (Shown) Tj ET", true, 0, 1, {}},
      {"BT /F1 24 Tf 72 700 Td (Shown) Tj ET", true, 0, 0, {}},
  };
  for (const Case& c : cases) {
    IPDoc* d = pageDoc(c.content);
    ASSERT_NE(d, nullptr) << kvoErrorMessage();
    IPPage* page = ipDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    TaviHeadlessView view(d);
    view.SetCurrentPage(0);
    view.answerYes_ = c.yes;
    TextEditor editor(d);
    editor.SetToolView(&view);
    editor.ReportNoEditableText();
    editor.ReportNoEditableText();
    EXPECT_EQ(view.questions_.size(), c.questions * 2) << c.content;
    EXPECT_EQ(view.messages_.size(), c.messages) << c.content;
    std::vector<int> posted = c.commands;
    if (!posted.empty()) posted.push_back(posted[0]);
    EXPECT_EQ(view.commands_, posted) << c.content;
    ipPageRelease(page);
  }
  // Through the mouse only the release of a click that opened no text reports, and the open
  // box's own hidden marks are not invisible text.
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  EXPECT_EQ(editor.OnLButtonDown(0, 0, {300, 300}), 0);
  editor.OnLButtonUp(0, 0, {300, 300});
  EXPECT_TRUE(view.messages_.empty() && view.questions_.empty()) << "a click beside visible text";
  IPDoc* blank = pageDoc("0 0 m 100 100 l S");
  ASSERT_NE(blank, nullptr);
  TaviHeadlessView blankView(blank);
  blankView.SetCurrentPage(0);
  TextEditor blankEditor(blank);
  blankEditor.SetToolView(&blankView);
  blankEditor.OnLButtonDown(0, 0, {300, 300});
  blankEditor.OnMouseMove(0, {400, 400});
  blankEditor.OnLButtonUp(0, 0, {400, 400});
  blankEditor.EndRubberBand();
  EXPECT_TRUE(blankView.questions_.empty()) << "a band is no click";
  blankEditor.OnLButtonDown(0, 0, {300, 300});
  blankEditor.OnLButtonUp(0, 0, {300, 300});
  EXPECT_EQ(blankView.questions_.size(), 1u);
}

namespace {

// The format bar follows the open box: attached and filled when editing starts, refreshed from
// the caret only when the position or the document changed, from a selection every time;
// a toggle with the caret inside a word changes the word and leaves the caret, between words
// it only changes the pending state; leaving the text clears and disables the bar.
TEST_F(TextBoxEditing, TheFormatBarFollowsTheCaretAndTheSelection) {
  TaviHeadlessView view(doc);
  TextToolBar bar;
  view.formatBar_ = &bar;
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  EXPECT_EQ(bar.attached, 1);
  EXPECT_EQ(bar.enabled, 1);
  EXPECT_STREQ(bar.fontName, "Helvetica");
  EXPECT_STREQ(bar.fontSizeText, "24");
  EXPECT_EQ(bar.alignLeft + bar.alignCentre + bar.alignRight + bar.alignJustify, 1);

  // The same caret, nothing edited: no refresh.
  snprintf(bar.fontSizeText, sizeof bar.fontSizeText, "stale");
  editor.UpdateStyleUI();
  EXPECT_STREQ(bar.fontSizeText, "stale");

  // Between words (the caret before "World"): a pending state only, no step.
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  bar.ToggleDecoration(0);
  EXPECT_EQ(bar.underline, 1);
  EXPECT_EQ(ipSelectUndoCount(select), steps);

  // Inside "Hello": the word is underlined in one step, the caret stays, nothing selected.
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kHome), 1);
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kRight), 1);
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kRight), 1);
  EXPECT_EQ(bar.underline, 0) << "refreshed from the caret's char";
  tline* line = editor.GetCaretLine();
  bar.ToggleDecoration(0);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_EQ(editor.GetCaretLine(), line);
  EXPECT_EQ(editor.GetCaretIndex(), 2);
  EXPECT_FALSE(editor.HasSelection());
  EXPECT_EQ(bar.underline, 1);

  // A selection refreshes from its chars: "World" at 14 points.
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kEnd), 1);
  editor.OnKeyDown(TextEditor::kShift);
  for (int i = 0; i < 5; i++) ASSERT_EQ(editor.OnKeyDown(TextEditor::kLeft), 1);
  editor.OnKeyUp(TextEditor::kShift);
  ASSERT_TRUE(editor.HasSelection());
  EXPECT_EQ(bar.underline, 0);
  ASSERT_EQ(editor.SetFontSize(14), 1) << editor.GetLastProblem();
  EXPECT_STREQ(bar.fontSizeText, "14");
  ASSERT_EQ(editor.SetLeadingByName("Double"), 1) << editor.GetLastProblem();
  EXPECT_EQ(bar.lineDouble, 1);
  EXPECT_EQ(bar.lineSingle + bar.lineOneAndHalf, 0);

  editor.LeaveTextMode();
  EXPECT_EQ(bar.enabled, 0);
  EXPECT_EQ(bar.underline + bar.bold + bar.italic + bar.lineDouble + bar.listType, 0);
  EXPECT_EQ(bar.alignment, 'L');
}

// The line-spacing states come from the text itself whenever they are asked for (the bar's
// state may be stale: a dialog or an undo changed the leading without moving the caret): the
// caret's paragraph through a selection made for the question, a selection's paragraphs, and
// a selection over paragraphs of different spacing shows none of the three.
TEST_F(TextBoxEditing, TheLineSpacingShownIsReadFromTheEditedText) {
  TaviHeadlessView view(doc);
  TextToolBar bar;
  view.formatBar_ = &bar;
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.SetLeadingByName("1.5 Line"), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kEnd, 0), 1);
  for (char c : std::string("\rabc")) ASSERT_EQ(editor.OnChar(static_cast<uint8_t>(c)), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.SetLeadingByName("Double"), 1) << editor.GetLastProblem();
  auto shown = [&](IPTLSelection* selection) {
    bar.SetLineSpacingState(0);  // stale: single
    bar.UpdateLeadingFromText(selection);
    return std::to_string(bar.lineSingle) + std::to_string(bar.lineOneAndHalf) + std::to_string(bar.lineDouble);
  };
  auto atCaret = [&] {
    IPTLSelection* paragraph = nullptr;
    free(TextEditor::SelectParagraphAt(editor.GetCaretLine(), editor.GetCaretIndex(), &paragraph));
    std::string s = shown(paragraph);
    free(paragraph);
    return s;
  };
  EXPECT_EQ(atCaret(), "001");  // "abc"
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kUp), 1);
  EXPECT_EQ(atCaret(), "010");  // "Hello World"
  ASSERT_EQ(editor.SelectAll(), 1);
  EXPECT_EQ(shown(editor.GetSelection()), "000");
  EXPECT_EQ(shown(nullptr), "100");  // nothing to read: left as it was
}

// A font change the font cannot show asks the missing-characters question first (Cancel: no
// change, no step; Ignore: the font is set where it can be); a typing run with a char no
// font shows asks once when the run ends, a clean run never.
TEST_F(TextBoxEditing, MissingCharactersAreOfferedAnotherFont) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  IPFont* helvetica = editor.GetCaretLine()->chars[0]->u.text.font;
  ASSERT_NE(helvetica, nullptr);

  ASSERT_EQ(editor.TypeChar('a'), 1);
  EXPECT_TRUE(editor.IsTypingRunPending());
  EXPECT_EQ(editor.CheckTypingRun(), 1);
  EXPECT_TRUE(view.missingCharsAsked_.empty()) << "a run the font shows asks nothing";

  ASSERT_EQ(editor.TypeChar('b'), 1);
  editor.TypeChar(0xFDD0);  // no font has it
  EXPECT_FALSE(editor.HasSelection()) << "typed text stays unselected during the run";
  EXPECT_EQ(editor.CheckTypingRun(), 0);
  ASSERT_EQ(view.missingCharsAsked_.size(), 1u);
  EXPECT_EQ(view.missingCharsAsked_[0], "Helvetica");
  EXPECT_FALSE(editor.HasSelection());
  EXPECT_EQ(editor.CheckTypingRun(), 1) << "the run was examined once";

  // The unshowable char selected: checked as a run it asks (the selection stays); a font
  // change asks, Cancel changes nothing.
  editor.OnKeyDown(TextEditor::kShift);
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kLeft), 1);
  editor.OnKeyUp(TextEditor::kShift);
  ASSERT_TRUE(editor.HasSelection());
  EXPECT_EQ(editor.CheckRunFromSelection(nullptr), 0);
  EXPECT_EQ(view.missingCharsAsked_.size(), 2u);
  ASSERT_TRUE(editor.HasSelection());
  view.missingCharsAsked_.pop_back();
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  view.missingCharsAnswer_ = 2;
  EXPECT_EQ(editor.ChangeFont(helvetica, nullptr, 0), 0);
  EXPECT_EQ(view.missingCharsAsked_.size(), 2u);
  EXPECT_EQ(ipSelectUndoCount(select), steps);
  view.missingCharsAnswer_ = 5;
  EXPECT_EQ(editor.ChangeFont(helvetica, nullptr, 0), 1) << editor.GetLastProblem();
  EXPECT_EQ(view.missingCharsAsked_.size(), 3u);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_EQ(editor.GetTextUtf8().find("Hello ab"), 0u) << editor.GetTextUtf8();
}

}  // namespace

namespace {

// The typewriter on text boxes: a 12-point square drawn on the page is a tick box, a text box
// its own area; the hover over an area marches ants round it (a timer steps them), away from
// it they stop. A press on the empty tick box types a centred "X" in a box of its own, the next
// press toggles it to "." and back; a press on free page starts a 72-point box at the point.
TEST_F(TextBoxEditing, TheTypewriterFindsWritingAreasTicksBoxesAndMarchesAnts) {
  doc = open(helveticaPdf("BT /F1 24 Tf 72 700 Td (Hello World) Tj ET 300 300 12 12 re S 100 100 40 40 re S"),
             "ticks.pdf");
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  TaviHeadlessView view(doc);
  view.SetCurrentPage(0);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(boxEditor(&editor));
  editor.SetToolView(&view);

  struct Case {
    KVOPoint at;
    int found, tick;
  } cases[] = {{{306, 306}, 1, 1}, {{120, 120}, 0, 0} /* 40 points: no tick box */, {{400, 400}, 0, 0}};
  for (const Case& c : cases) {
    KVORect area{};
    int second = -1, tick = -1;
    galley* gal = reinterpret_cast<galley*>(1);
    EXPECT_EQ(ipTLFindWritingArea(&area, &second, &tick, 12, 0, &gal, page, &c.at), c.found) << c.at.x;
    EXPECT_EQ(tick, c.tick);
    EXPECT_EQ(gal, nullptr);
    if (c.tick) {
      EXPECT_NEAR(area.left, 300, 1);
      EXPECT_NEAR(area.top, 312, 1);
    }
  }

  editor.SetTypewriterMode(1);
  editor.TrackHover(view.PageToClient(0, {306, 306}));
  EXPECT_TRUE(editor.AntsRunning());
  EXPECT_EQ(view.timers_.count(550461), 1u);
  const size_t dots = view.GetXorShapes().size();
  EXPECT_GT(dots, 20u);
  const std::vector<TaviXorShape> before = view.GetXorShapes();
  editor.OnAntsTimer();
  EXPECT_NEAR(static_cast<double>(view.GetXorShapes().size()), static_cast<double>(dots), 4)
      << "the ants step round, a dash more or less";
  EXPECT_FALSE(view.GetXorShapes() == before);
  editor.TrackHover(view.PageToClient(0, {400, 400}));
  EXPECT_FALSE(editor.AntsRunning());
  EXPECT_TRUE(view.GetXorShapes().empty());
  EXPECT_EQ(view.timers_.count(550461), 0u);

  IPSelect* select = ipDocGetSelect(doc);
  const std::string ticks[] = {"X", ".", "X"};
  for (const std::string& expected : ticks) {
    SCOPED_TRACE(expected);
    const int steps = ipSelectUndoCount(select);
    EXPECT_EQ(editor.OnLButtonDown(0, 0, {306, 306}), 0);
    editor.OnLButtonUp(0, 0, {306, 306});
    EXPECT_GT(ipSelectUndoCount(select), steps);
    EXPECT_FALSE(editor.HasChain()) << "the caret is cleared after a tick";
    galley* box = nullptr;
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
      if (g->first && ipTLGalleyIsCheckBox(g)) box = g;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(ipTLGalleyIsTextPlus(box));
    ASSERT_GT(box->first->count, 0);
    EXPECT_EQ(ipTLGetUnicode(box->first, 0), static_cast<uint32_t>(expected[0]));
    KVORect r{};
    ipTLGalleyGetBBox(box, &r);
    EXPECT_NEAR((r.left + r.right) / 2, 306, 1.5) << "the box is the tick box";
  }

  // Free page: a box from the point to the page's right margin (half an inch from the edge),
  // so that typing wraps as on a page of text, typed into.
  EXPECT_EQ(editor.OnLButtonDown(0, 0, {400, 400}), 0);
  ASSERT_TRUE(editor.HasChain());
  KVORect made{}, crop{};
  ASSERT_TRUE(editor.GetCaretBoxRect(&made));
  ipPageGetCropBox(page, &crop);
  EXPECT_NEAR(made.left, 400, 1);
  EXPECT_NEAR(made.right, crop.right - 36, 1);
  EXPECT_TRUE(ipTLGalleyIsTextPlus(ipTLGetGalley(editor.GetCaretLine())));
  ASSERT_EQ(editor.TypeChar('Q'), 1) << editor.GetLastProblem();
  editor.LeaveTextMode();
  ipPageRelease(page);
  EXPECT_NE(savedText().find("Q"), std::string::npos) << savedText();
}

}  // namespace

namespace {

// After an edit only the changed line is repainted, grown by 7 pixels; the caret's moves
// scroll it into view; the zoom for editing makes the caret line 25 pixels high, a line over
// 50 pixels first going to the page width.
TEST_F(TextBoxEditing, EditsRepaintTheirLinesAndTheCaretIsKeptInView) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  view.invalidated_.clear();
  ASSERT_EQ(editor.TypeChar('x'), 1);
  ASSERT_FALSE(view.invalidated_.empty());
  const KVORect line = ipRectNormalised(*ipTLGetBox(editor.GetCaretLine()));
  bool covered = false;
  for (const KVORect& r : view.invalidated_) {
    const KVORect n = ipRectNormalised(r);
    EXPECT_LT(n.right - n.left, 400) << "a line, not the page";
    covered = covered || (n.left <= line.left - 6.9f && n.right >= line.right + 6.9f && n.bottom <= line.bottom - 6.9f &&
                          n.top >= line.top + 6.9f);
  }
  EXPECT_TRUE(covered) << "the typed line, grown by 7 pixels";

  view.ensuredVisible_.clear();
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kRight), 1);
  ASSERT_FALSE(view.ensuredVisible_.empty());
  EXPECT_EQ(view.ensuredVisible_.back().first, 0);
  KVOPoint bottom, top;
  ASSERT_TRUE(editor.GetCaret(&bottom, &top));
  const KVORect seen = ipRectNormalised(view.ensuredVisible_.back().second);
  EXPECT_LE(seen.left, bottom.x + 0.5f);
  EXPECT_GE(seen.right, bottom.x - 0.5f);

  const float height = line.top - line.bottom;
  view.zoom_ = 60 / height;  // over 50 pixels
  editor.ZoomForEditing();
  ASSERT_FALSE(view.zoomRequests_.empty());
  EXPECT_EQ(view.zoomRequests_.front().first, 2);
  view.zoomRequests_.clear();
  view.zoom_ = 12 / height;
  editor.ZoomForEditing();
  ASSERT_FALSE(view.zoomRequests_.empty());
  EXPECT_EQ(view.zoomRequests_.back().first, 3);
  EXPECT_NEAR(height * view.zoom_, 25, 0.01);
}

}  // namespace

namespace {

// The leading steps by a tenth in "Auto" mode (1.2 grows to 1.32) and by a point in the
// others, one undo step each; a marked box carries the export stamp.
TEST_F(TextBoxEditing, LeadingStepsAndTheExportMark) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.SetLeadingByName("Single"), 1) << editor.GetLastProblem();
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  ASSERT_EQ(editor.StepLeading(1), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_NEAR(ipTLGetParaReal(editor.GetCaretLine(), "Leading"), 1.32, 0.001);
  ASSERT_EQ(editor.SetLeadingByName("14"), 1);
  ASSERT_EQ(editor.StepLeading(0), 1);
  EXPECT_NEAR(ipTLGetParaReal(editor.GetCaretLine(), "Leading"), 13, 0.001);

  EXPECT_EQ(ipTLGalleyGetInt(editor.GetCaretLine()->gal, "MarkForExport"), 0);
  EXPECT_EQ(editor.MarkForExport(), 1);
  EXPECT_NE(ipTLGalleyGetInt(editor.GetCaretLine()->gal, "MarkForExport"), 0);
}


// Disable Hyphenation: the box's NoHyphenate goes onto each of its paragraphs in one undo
// step, is what the box reads back, and the undo takes it off every paragraph again.
TEST_F(TextBoxEditing, TheBoxsNoHyphenateReachesEveryParagraphAsOneStep) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kEnd, 0), 1);
  for (char c : std::string("\rabc")) ASSERT_EQ(editor.OnChar(static_cast<uint8_t>(c)), 1) << editor.GetLastProblem();
  galley* box = ipTLGetGalley(editor.GetCaretLine());
  ASSERT_NE(box, nullptr);
  tline* first = ipTLGalleyGetFirstLine(box);
  tline* last = editor.GetCaretLine();
  ASSERT_NE(ipTLGetParaStart(first), ipTLGetParaStart(last));
  EXPECT_EQ(ipGalleyGetNoHyphenate(box), 0);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  IPObj on;
  ASSERT_EQ(editor.SetGalleyAttribute("NoHyphenate", ipObjSetInt(1, &on)), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  box = ipTLGetGalley(editor.GetCaretLine());
  EXPECT_EQ(ipGalleyGetNoHyphenate(box), 1);
  EXPECT_EQ(ipTLGetNoHyphenate(ipTLGalleyGetFirstLine(box)), 1);
  EXPECT_EQ(ipTLGetNoHyphenate(editor.GetCaretLine()), 1);
  ipUndoInfoFree(ipSelectUndo(select));
  box = ipTLGetGalley(editor.GetCaretLine());
  EXPECT_EQ(ipGalleyGetNoHyphenate(box), 0);
  EXPECT_EQ(ipTLGetNoHyphenate(editor.GetCaretLine()), 0);
}

}  // namespace

namespace {

// A background goes just behind the box, in its colour and size, as one undo step; removing
// it takes it away.
TEST_F(TextBoxEditing, ABoxGetsABackgroundAndLosesIt) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  galley* gal = editor.GetCaretLine()->gal;
  EXPECT_EQ(editor.RemoveBackground(), 0) << "none yet";
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  IPColour yellow{};
  ipColourFromRGB24(&yellow, 0xFFFF00);
  ASSERT_EQ(editor.AddBackground(&yellow), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  IPVis* background = ipTLGalleyGetBackground(gal, 2);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->next, &gal->group) << "drawn just before the box";
  uint32_t rgb = 0;
  EXPECT_EQ(ipColourGetRGB24(nullptr, &background->fill, &rgb), 0);
  EXPECT_EQ(rgb, 0xFFFF00u);
  KVORect box{};
  ipTLGalleyGetBBox(gal, &box);
  const KVORect b = ipRectNormalised(background->bbox), g = ipRectNormalised(box);
  EXPECT_NEAR(b.left, g.left, 4.5);
  EXPECT_NEAR(b.bottom, g.bottom, 4.5);
  EXPECT_EQ(editor.RemoveBackground(), 1);
  EXPECT_EQ(ipTLGalleyGetBackground(gal, 2), nullptr);
}

}  // namespace

// The way into editing from outside: a selection of a box's text is taken with its chain (the
// caret at its end) and brought into view; the typewriter takes none.
TEST_F(TextBoxEditing, ASelectionFromOutsideOpensItsChainSelected) {
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  TaviHeadlessView view(doc);
  view.SetCurrentPage(0);
  TextEditor editor(doc);
  UiMemoryClipboard clipboard;
  editor.SetClipboard(&clipboard);
  editor.SetRunwayDocument(kdoc);
  editor.SetToolView(&view);
  ASSERT_EQ(editor.OpenChainAt(0, {134, 705}), 1);
  // "World": chars 6 to 10, both ends included.
  IPTLSelection* world = ipTLSelectRange(editor.GetCaretLine(), 10, editor.GetCaretLine(), 6);
  ASSERT_NE(world, nullptr);
  editor.LeaveTextMode();
  ASSERT_FALSE(editor.HasChain());
  editor.SetTypewriterMode(1);
  EXPECT_EQ(editor.TakeSelection(world), 0);
  editor.SetTypewriterMode(0);
  EXPECT_EQ(editor.TakeSelection(nullptr), 0);
  ASSERT_EQ(editor.TakeSelection(world), 1);
  free(world);
  EXPECT_TRUE(editor.HasChain());
  EXPECT_EQ(editor.GetPage(), 0);
  EXPECT_EQ(copiedText(editor, clipboard), "World");
  EXPECT_EQ(editor.GetCaretIndex(), 11) << "the caret behind the selection";
  view.ensuredVisible_.clear();
  editor.CentreSelection(nullptr, 1);
  ASSERT_EQ(view.ensuredVisible_.size(), 1u);
  EXPECT_EQ(view.ensuredVisible_[0].first, 0);
  const KVORect& area = view.ensuredVisible_[0].second;
  EXPECT_GT(area.left, 130) << "the word, not its line";
  EXPECT_LT(area.bottom, 705);
  EXPECT_GT(area.top, 705);
}

TEST(TextFormatting, TheCentredPartOfASelectionGrowsWhileItFits) {
  const std::vector<KVORect> lines = {
      {700, 72, 688, 300}, {686, 72, 674, 500}, {672, 72, 660, 200}, {658, 72, 646, 540}};
  struct Case {
    const char* what;
    float width, height;
    KVORect want;  // top, left, bottom, right
  } cases[] = {
      {"all fit", 1000, 1000, {700, 72, 646, 540}},
      {"the line that makes it too wide is still added", 300, 1000, {700, 72, 674, 500}},
      {"too tall after three lines", 1000, 30, {700, 72, 660, 500}},
      {"the first line alone when it does not fit", 100, 1000, {700, 72, 688, 300}},
  };
  for (const Case& c : cases) {
    KVORect got = TextEditor::CentreArea(lines, c.width, c.height);
    EXPECT_FLOAT_EQ(got.left, c.want.left) << c.what;
    EXPECT_FLOAT_EQ(got.right, c.want.right) << c.what;
    EXPECT_FLOAT_EQ(got.bottom, c.want.bottom) << c.what;
    EXPECT_FLOAT_EQ(got.top, c.want.top) << c.what;
  }
  EXPECT_FLOAT_EQ(TextEditor::CentreArea({}, 100, 100).right, 0);
}

namespace {

// The style bits of the char before the caret (the one just typed).
uint16_t typedStyle(TextEditor& editor) {
  tline* line = editor.GetCaretLine();
  const int index = editor.GetCaretIndex();
  if (!line || index < 1 || index > line->count) return 0xFFFF;
  return ipTLCharInsertStyle(line->chars[index - 1]);
}

// The format bar's toggles, set with nothing selected, are pending: the next typed chars take
// them (bold, italic, underline, strike-through, super- and subscript), each char one undo
// step that takes it back. Without a bar typed text takes the look of the text at the caret,
// and a paragraph break keeps its paragraph's alignment unless it carries one.
TEST_F(TextBoxEditing, PendingFormatBarTogglesReachTypedCharacters) {
  struct Case {
    const char* what;
    int bold, italic, underline, strike, super, sub;
    uint16_t expected;
  } cases[] = {
      {"nothing pending", 0, 0, 0, 0, 0, 0, 0},
      {"bold", 1, 0, 0, 0, 0, 0, 1},
      {"italic", 0, 1, 0, 0, 0, 0, 2},
      {"underline", 0, 0, 1, 0, 0, 0, 0x20},
      {"bold underline", 1, 0, 1, 0, 0, 0, 0x21},
      {"strike-through", 0, 0, 0, 1, 0, 0, 4},
      {"superscript", 0, 0, 0, 0, 1, 0, 0x10},
      {"subscript", 0, 0, 0, 0, 0, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    TaviHeadlessView view(doc);
    TextToolBar bar;
    view.formatBar_ = &bar;
    TextEditor editor(doc);
    ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
    ASSERT_EQ(bar.attached, 1);
    // The caret before "World": the toggles only change the pending state.
    IPSelect* select = ipDocGetSelect(doc);
    const int steps = ipSelectUndoCount(select);
    if (c.bold) bar.ToggleBold();
    if (c.italic) bar.ToggleItalic();
    if (c.underline) bar.ToggleDecoration(0);
    if (c.strike) bar.ToggleDecoration(1);
    if (c.super) bar.ToggleScript(1);
    if (c.sub) bar.ToggleScript(0);
    EXPECT_EQ(ipSelectUndoCount(select), steps) << "a pending toggle is no step";
    // Italic needs a face of the font (bold is drawn bold without one).
    uint16_t expected = c.expected;
    if (c.italic) {
      int found = 0;
      ipFontGetStyleVariant(doc, editor.GetCaretLine()->chars[0]->u.text.font, 2, &found);
      kvoClearError();
      if (!found) expected = 0;
    }
    ASSERT_EQ(editor.TypeChar('a'), 1) << editor.GetLastProblem();
    EXPECT_EQ(typedStyle(editor), expected);
    ASSERT_EQ(editor.TypeChar('b'), 1) << editor.GetLastProblem();
    EXPECT_EQ(typedStyle(editor), expected) << "the toggles stay for the run";
    EXPECT_EQ(editor.GetTextUtf8(), "Hello abWorld");
    EXPECT_EQ(ipSelectUndoCount(select), steps + 2);
    editor.LeaveTextMode();
    undoAll();
    EXPECT_EQ(savedText(), "Hello World");
  }

  // No bar: the typed char looks like the bold word it is typed into.
  load();
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {160, 705}), 1);
  ASSERT_EQ(editor.ToggleBold(nullptr), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kEnd), 1);
  ASSERT_EQ(editor.TypeChar('s'), 1) << editor.GetLastProblem();
  EXPECT_EQ(typedStyle(editor) & 1, 1) << "bold like the word";
  ASSERT_EQ(editor.OnKeyDown(TextEditor::kHome), 1);
  ASSERT_EQ(editor.TypeChar('t'), 1) << editor.GetLastProblem();
  EXPECT_EQ(typedStyle(editor), 0) << "regular like \"Hello\"";

  // A paragraph break without alignment bits keeps the centred paragraph; with bit 8 it is
  // justified.
  IPObj centre;
  ASSERT_EQ(editor.SetParagraphAttribute("TextAlign", ipObjSetName("Center", &centre)), 1);
  for (uint16_t style : {uint16_t{0}, uint16_t{8}}) {
    IPInsertCharInfo keys[2]{};
    keys[0].code = 10;
    keys[0].style = style;
    tline* line = editor.GetCaretLine();
    ASSERT_GT(ipTLInsertChars(line, 1, keys), 0);
    IPObj* align = ipTLGetParaAttr(line, "TextAlign");
    ASSERT_NE(align, nullptr);
    EXPECT_STREQ(ipNameGetStr(ipObjGetName(align)), style ? "Justify" : "Center") << style;
  }
  editor.LeaveTextMode();
}

}  // namespace

namespace {

// "Hello World" selected as an object: the object tool formats the whole text block through
// the editor's steps, one undo step each, and the editor's own caret stays where it was.
// With text blocks selected in object mode the format bar's buttons format the blocks through
// the object tool, not the pending style of the next typed characters.
TEST_F(TextBoxEditing, TheFormatBarFormatsSelectedTextBlocksInObjectMode) {
  struct ObjectBar : TextToolBar {
    TaviSelectObj* tool = nullptr;
    TaviSelectObj* ObjectTool() const override { return tool; }
  };
  struct Case {
    const char* what;
    std::function<void(TextToolBar&)> press;
    std::function<bool(IPSelect*)> done;
  } cases[] = {
      {"bold", [](TextToolBar& b) { b.ToggleBold(); }, [](IPSelect* s) { return ipSelectGetCommonBold(s, 0) != 0; }},
      {"underline", [](TextToolBar& b) { b.ToggleDecoration(0); },
       [](IPSelect* s) { return ipSelectHasDecoration(s, 0, 0) != 0; }},
      {"size", [](TextToolBar& b) { b.SetFontSize("18"); },
       [](IPSelect* s) { return std::fabs(ipSelectGetCommonFontSize(s, 0) - 18) < 0.01; }},
      {"centred", [](TextToolBar& b) { b.SetAlignment('C'); },
       [](IPSelect* s) {
         IPObj* align = ipSelectGetCommonAttrib(s, 0, "TextAlign");
         return align && std::string(ipNameGetStr(ipObjGetName(align))) == "Center";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    TaviHeadlessView view(doc);
    TextEditor editor(doc);
    TaviSelectObj tool(doc);
    ASSERT_NO_FATAL_FAILURE(selectHelloBlock(&view, &editor, &tool));
    IPSelect* s = ipDocGetSelect(doc);
    ObjectBar bar;
    bar.tool = &tool;
    const int steps = ipSelectUndoCount(s);
    ASSERT_FALSE(c.done(s));
    c.press(bar);
    EXPECT_TRUE(c.done(s));
    EXPECT_EQ(ipSelectUndoCount(s), steps + 1) << "one step";
    EXPECT_EQ(bar.bold + bar.underline, 0) << "no pending style";
    EXPECT_STREQ(bar.fontSizeText, "");
  }
}

TEST_F(TextBoxEditing, TheObjectToolFormatsSelectedTextBlocks) {
  struct Case {
    const char* what;
    std::function<int(TaviSelectObj&)> command;
    std::function<bool(IPSelect*)> done;
  } cases[] = {
      {"font size", [](TaviSelectObj& t) { return t.SetFontSize(18); },
       [](IPSelect* s) { return std::fabs(ipSelectGetCommonFontSize(s, 0) - 18) < 0.01; }},
      {"underline", [](TaviSelectObj& t) { return t.SetLineStyle(0); },
       [](IPSelect* s) { return ipSelectHasDecoration(s, 0, 0); }},
      {"superscript", [](TaviSelectObj& t) { return t.SetScript(1); },
       [](IPSelect* s) {
         int32_t n = 0;
         galley** boxes = ipSelectGetGalleys(s, &n);
         const bool raised = n > 0 && boxes[0]->first && boxes[0]->first->count > 0 &&
                             boxes[0]->first->chars[0]->u.text.rise > 0;
         free(boxes);
         return raised;
       }},
      {"centred", [](TaviSelectObj& t) { return t.SetTextAlign("Center"); },
       [](IPSelect* s) {
         IPObj* align = ipSelectGetCommonAttrib(s, 0, "TextAlign");
         return align && std::string(ipNameGetStr(ipObjGetName(align))) == "Center";
       }},
      {"bold", [](TaviSelectObj& t) { return t.ToggleBold() == 1 ? 0 : 1; },
       [](IPSelect* s) { return ipSelectGetCommonBold(s, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    TaviHeadlessView view(doc);
    TextEditor editor(doc);
    TaviSelectObj tool(doc);
    ASSERT_NO_FATAL_FAILURE(selectHelloBlock(&view, &editor, &tool));
    IPSelect* s = ipDocGetSelect(doc);
    ASSERT_TRUE(ipSelectHasGalleys(s, 0)) << "the text block is selected";
    EXPECT_FALSE(c.done(s));
    const int steps = ipSelectUndoCount(s);
    ASSERT_EQ(c.command(tool), 0) << kvoErrorMessage() << editor.GetLastProblem();
    EXPECT_TRUE(c.done(s));
    EXPECT_EQ(ipSelectUndoCount(s), steps + 1) << "one step";
    EXPECT_FALSE(editor.HasChain()) << "the editor is left as it was";
    EXPECT_GT(view.modified_, 0);
    int page = -1;
    ASSERT_EQ(tool.Undo(&page), 0);
    EXPECT_EQ(savedText(), "Hello World");
    view.rights_ = 0;
    ipSelectClear(s);
    ASSERT_EQ(ipSelectRect(s, 0, &kHelloBlock), 0);
    EXPECT_FALSE(c.done(s)) << "undone";
    EXPECT_EQ(c.command(tool), c.what == std::string("bold") ? 1 : TaviSelectObj::kRefused) << "no edit right";
    EXPECT_EQ(ipSelectUndoCount(s), steps);
  }
}

}  // namespace

namespace {

// The alignment the format bar shows: the edited paragraph's (the word at the caret, or the
// selection), else the selected text blocks' common one; a text block is no image and
// carries no image attributes.
TEST_F(TextBoxEditing, TheAlignmentShownIsTheEditedParagraphsOrTheSelectedBlocks) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  EXPECT_EQ(taviTextAlignment(nullptr, 0, nullptr, nullptr, 0), -1) << "no position";
  IPObj centre;
  ASSERT_EQ(editor.SetParagraphAttribute("TextAlign", ipObjSetName("Center", &centre)), 1);
  EXPECT_EQ(taviTextAlignment(nullptr, 0, nullptr, editor.GetCaretLine(), editor.GetCaretIndex()), 'C');
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {160, 705}), 1);
  ASSERT_TRUE(editor.HasSelection());
  EXPECT_EQ(taviTextAlignment(nullptr, 0, editor.GetSelection(), nullptr, 0), 'C');
  editor.LeaveTextMode();

  IPSelect* s = ipDocGetSelect(doc);
  ipSelectClear(s);
  EXPECT_EQ(taviTextAlignment(s, 0, nullptr, nullptr, 0), -1) << "an empty object selection does not count";
  const KVORect around{690, 60, 730, 220};
  ASSERT_EQ(ipSelectRect(s, 0, &around), 0) << kvoErrorMessage();
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  tool.SetTextEditor(&editor);
  ASSERT_EQ(tool.SetTextAlign("End"), 0);
  EXPECT_EQ(taviTextAlignment(s, 0, nullptr, nullptr, 0), 'R');
  EXPECT_FALSE(tool.CanCarryAttributes());
}

}  // namespace

namespace {

// Undoes every step after `steps` as the object tool does.
void undoTo(IPDoc* doc, int steps) {
  IPSelect* select = ipDocGetSelect(doc);
  TaviSelectObj objects(doc);
  while (ipSelectUndoCount(select) > steps) {
    int page = -1;
    ASSERT_EQ(objects.Undo(&page), 0) << kvoErrorMessage();
  }
}

// The ruler's line ends: a line narrower than 10 points is refused with the warning; the
// caret's line takes both edges, a selection's lines the dragged one; undo puts them back. The
// same for the manual line width.
TEST_F(TextBoxEditing, TheRulersLineEndsMoveTheLinesAndUndoPutsThemBack) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  tline* line = editor.GetCaretLine();
  float left = 0, right = 0;
  ipTLGetExtents(line, &left, &right);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);

  EXPECT_EQ(editor.SetLinePosition(100, 109, 1), 0);
  ASSERT_FALSE(view.messages_.empty());
  EXPECT_EQ(view.messages_.back(), "Please make the line wider.");
  EXPECT_EQ(editor.SetLinePosition(60, 400, 3), 0) << "kind 1 or 2 only";
  EXPECT_EQ(ipSelectUndoCount(select), steps);

  ASSERT_EQ(editor.SetLinePosition(60, 400, 1), 1) << editor.GetLastProblem();
  line = editor.GetCaretLine();
  float l = 0, r = 0;
  ipTLGetExtents(line, &l, &r);
  EXPECT_FLOAT_EQ(l, 60);
  EXPECT_FLOAT_EQ(r, 400);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);

  ASSERT_EQ(editor.SelectAll(), 1);
  ASSERT_EQ(editor.SetLinePosition(70, 300, 2), 1) << editor.GetLastProblem();
  ipTLGetExtents(editor.GetCaretLine(), &l, &r);
  EXPECT_FLOAT_EQ(l, 60) << "the left end stays";
  EXPECT_FLOAT_EQ(r, 300);
  EXPECT_TRUE(editor.HasSelection()) << "the selection is kept";
  EXPECT_EQ(editor.GetTextUtf8(), "Hello World");

  editor.LeaveTextMode();
  ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps));
  ipTLGetExtents(line, &l, &r);
  EXPECT_FLOAT_EQ(l, left);
  EXPECT_FLOAT_EQ(r, right);
  EXPECT_EQ(savedText(), "Hello World");

  // Manual line width holds the caret's line at the ends its text has now (the ruler then sets
  // them); automatic gives it back to the box. Each is one step; undo puts the ends and the
  // switch back.
  ASSERT_EQ(editor.OpenChainAt(0, {134, 705}), 1);
  line = editor.GetCaretLine();
  ASSERT_FALSE(ipTLIsRunaround(line));
  const int before = ipSelectUndoCount(select);
  ASSERT_EQ(editor.SetManualLineWidth(1), 1) << editor.GetLastProblem();
  line = editor.GetCaretLine();
  EXPECT_TRUE(ipTLIsRunaround(line));
  ipTLGetExtents(line, &l, &r);
  EXPECT_NEAR(l, 72, 0.5) << "the line's own ends: where its text stands";
  EXPECT_NEAR(r, 196, 1);
  EXPECT_EQ(ipSelectUndoCount(select), before + 1);
  ASSERT_EQ(editor.SetLinePosition(60, 400, 1), 1) << "the ruler moves a manual line's ends";
  ASSERT_EQ(editor.SetManualLineWidth(0), 1);
  EXPECT_FALSE(ipTLIsRunaround(editor.GetCaretLine()));
  EXPECT_EQ(ipSelectUndoCount(select), before + 3);
  editor.SetRights(0);
  EXPECT_EQ(editor.SetManualLineWidth(1), 0);
  EXPECT_EQ(editor.GetLastProblem(), "The permissions set for this document do not allow editing");
  EXPECT_FALSE(ipTLIsRunaround(editor.GetCaretLine()));
  editor.LeaveTextMode();
  ASSERT_NO_FATAL_FAILURE(undoTo(doc, before + 2));
  EXPECT_TRUE(ipTLIsRunaround(line)) << "undoing automatic makes the line manual again";
  ipTLGetExtents(line, &l, &r);
  EXPECT_FLOAT_EQ(l, 60);
  ASSERT_NO_FATAL_FAILURE(undoTo(doc, before));
  EXPECT_FALSE(ipTLIsRunaround(line));
  ipTLGetExtents(line, &l, &r);
  EXPECT_FLOAT_EQ(l, left);
  EXPECT_FLOAT_EQ(r, right);
  EXPECT_EQ(savedText(), "Hello World");
}

// Line snap keeps a line at its baseline when a leading change would move it; a line without
// it moves.
TEST_F(TextBoxEditing, LineSnapHoldsALineWhereItStands) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kEnd, 0), 1);
  for (char c : std::string("\rabc")) ASSERT_EQ(editor.OnChar(static_cast<uint8_t>(c)), 1) << editor.GetLastProblem();
  tline* second = editor.GetCaretLine();
  ASSERT_NE(second, ipTLGetFirst(second)) << "a second line";
  const float before = second->baseline;

  ASSERT_EQ(editor.SetLineSnap(1), 1) << editor.GetLastProblem();
  EXPECT_EQ(editor.GetCaretLine()->snap, 1);
  ASSERT_EQ(editor.SelectAll(), 1);
  ASSERT_EQ(editor.SetLeadingByName("Double"), 1) << editor.GetLastProblem();
  EXPECT_NEAR(editor.GetCaretLine()->baseline, before, 0.01) << "snapped";

  ASSERT_EQ(editor.SetLineSnap(0), 1);
  ASSERT_EQ(editor.SetLeadingByName("Single"), 1);
  ASSERT_EQ(editor.SetLeadingByName("Double"), 1);
  EXPECT_LT(editor.GetCaretLine()->baseline, before - 5) << "free to move";
}

// A text box rebuilt from its text: taken apart and set again into a box holding the same text,
// with the caret at its start, in one step; undo gives the page its text back. A marked area
// becomes a box stamped for export, and an analysed area a box.
TEST_F(TextBoxEditing, ABoxIsRebuiltFromItsTextAndAnAreaIsAnalysedIntoABox) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  IPPage* page = ipTLGetPage(editor.GetCaretLine());
  ASSERT_NE(page, nullptr);

  ASSERT_EQ(editor.RebuildTextBox(), 1) << editor.GetLastProblem();
  ASSERT_NE(editor.GetCaretLine(), nullptr);
  EXPECT_EQ(editor.GetCaretIndex(), 0);
  EXPECT_EQ(chainText(editor), "Hello World");
  // Boxes on the page, and its text objects outside any box.
  auto boxes = [&] {
    int n = 0;
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) n += ipVisIsLinked(page, &g->group) ? 1 : 0;
    return n;
  };
  auto looseText = [&] {
    int n = 0;
    for (IPVis* v = page->first; v; v = v->next) n += v->type == IP_VIS_TEXT ? 1 : 0;
    return n;
  };
  EXPECT_EQ(boxes(), 1) << "the boxes on the page";
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_EQ(savedText(), "Hello World");

  // Rebuilt again, then both undone: the page's one box with its text, each char once.
  ASSERT_EQ(editor.RebuildTextBox(), 1) << editor.GetLastProblem();
  EXPECT_EQ(chainText(editor), "Hello World");
  EXPECT_EQ(boxes(), 1);
  editor.LeaveTextMode();
  for (int undone = 1; undone <= 2; undone++) {
    ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps + 2 - undone));
    EXPECT_EQ(boxes(), 1) << undone << " undone";
    EXPECT_EQ(looseText(), 0) << undone << " undone";
    EXPECT_EQ(savedText(), "Hello World") << undone << " undone";
  }
  // The one box holds each char of "Hello World" once, in its own group.
  auto restoredChars = [&] {
    galley* restored = ipTLPageGetGalleys(page);
    while (restored && !ipVisIsLinked(page, &restored->group)) restored = restored->next;
    int chars = 0;
    for (tline* l = restored ? restored->first : nullptr; l && l->gal == restored; l = l->next)
      for (int32_t k = 0; k < l->count; k++) {
        EXPECT_EQ(l->chars[k]->line, l);
        EXPECT_EQ(l->chars[k]->parent, &restored->group) << "each char in the restored box's group";
        chars += ipTLCharIsMarker(l->chars[k]) ? 0 : 1;
      }
    return chars;
  };
  EXPECT_EQ(restoredChars(), 11);

  // Rebuilt from the selected word: "World" gets a box of its own; undone, the one box again.
  ASSERT_EQ(editor.OnLButtonDown(0, 0, {134, 705}), 1);
  editor.OnLButtonUp(0, 0, {134, 705});
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {170, 705}), 1);
  ASSERT_TRUE(editor.HasSelection());
  ASSERT_EQ(editor.RebuildTextBox(), 1) << editor.GetLastProblem();
  EXPECT_EQ(boxes(), 2);
  EXPECT_EQ(chainText(editor).find("Hello"), std::string::npos) << chainText(editor);
  editor.LeaveTextMode();
  ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps));
  EXPECT_EQ(boxes(), 1);
  EXPECT_EQ(looseText(), 0);
  EXPECT_EQ(savedText(), "Hello World");
  EXPECT_EQ(restoredChars(), 11);

  editor.Reset();
  ASSERT_EQ(editor.RebuildMarkedTextBox(kHelloBlock), 1) << editor.GetLastProblem();
  ASSERT_NE(editor.GetCaretLine(), nullptr);
  EXPECT_NE(ipTLGalleyGetInt(editor.GetCaretLine()->gal, "MarkForExport"), 0);
  EXPECT_EQ(chainText(editor), "Hello World");
  EXPECT_EQ(savedText(), "Hello World") << "marked";

  ASSERT_EQ(editor.ReanalyseArea(kHelloBlock), 1) << editor.GetLastProblem();
  EXPECT_EQ(editor.GetCaretLine(), nullptr) << "the chain is let go";
  EXPECT_EQ(savedText(), "Hello World");
}

// Undoing a rebuild gives the box back as it was set: the paragraph's tab stop, the typed tab
// and the letter and word spacing given to the text (the rebuild clears the spacing).
TEST_F(TextBoxEditing, UndoingARebuildGivesBackTabsAndSpacing) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  // A tab stop of the paragraph, a tab typed, spacing given to the whole text.
  ASSERT_NE(ipTLTabAdd(ipTLGetParaStyle(editor.GetCaretLine(), nullptr), 'L', 300), nullptr) << kvoErrorMessage();
  ASSERT_EQ(editor.MoveByCommand(TextEditor::kEnd, 0), 1);
  ASSERT_EQ(editor.OnChar('\t'), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.OnChar('x'), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.SelectAll(), 1);
  ASSERT_EQ(editor.SetLetterSpacing(3), 1) << editor.GetLastProblem();
  ASSERT_EQ(editor.SetWordSpacing(4), 1) << editor.GetLastProblem();
  struct Char {
    IPVis* v;
    uint16_t tab;
    int32_t codes;
    float charSpacing, setCharSpacing, wordSpacing, setWordSpacing;
    bool operator==(const Char& o) const {
      return v == o.v && tab == o.tab && codes == o.codes && charSpacing == o.charSpacing &&
             setCharSpacing == o.setCharSpacing && wordSpacing == o.wordSpacing && setWordSpacing == o.setWordSpacing;
    }
  };
  auto chars = [&](tline* first) {
    std::vector<Char> out;
    for (tline* l = first; l; l = l->next)
      for (int32_t k = 0; k < l->count; k++) {
        IPVis* v = l->chars[k];
        if (v->type != IP_VIS_TEXT) continue;
        const IPText& t = v->u.text;
        const uint16_t tab = (t.flags & IP_TEXT_TAB) || ipTLCharCode(v) == IP_TL_MARK_TAB ? 1 : 0;
        out.push_back(Char{v, tab, t.codes ? t.codes->count : 0,
                           t.charSpacing, t.setCharSpacing, t.wordSpacing, t.setWordSpacing});
      }
    return out;
  };
  tline* first = ipTLGetFirst(editor.GetCaretLine());
  galley* box = first->gal;
  const std::vector<Char> before = chars(first);
  ASSERT_NE(before.front().setCharSpacing, 0);
  ASSERT_NE(ipTLTabFind(ipTLGetParaStyle(first, nullptr), 300), nullptr);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);

  ASSERT_EQ(editor.MoveByCommand(TextEditor::kEnd, 0), 1);
  ASSERT_EQ(editor.RebuildTextBox(), 1) << editor.GetLastProblem();
  editor.LeaveTextMode();
  ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps));
  ASSERT_FALSE(box->deleted);
  const std::vector<Char> after = chars(box->first);
  ASSERT_EQ(after.size(), before.size());
  auto show = [](const Char& c) {
    char text[160];
    snprintf(text, sizeof text, "%p tab %d codes %d spacing %g/%g words %g/%g", static_cast<void*>(c.v), c.tab,
             c.codes, c.charSpacing, c.setCharSpacing, c.wordSpacing, c.setWordSpacing);
    return std::string(text);
  };
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_TRUE(after[i] == before[i]) << "char " << i << ": " << show(after[i]) << ", was " << show(before[i]);
  EXPECT_NE(ipTLTabFind(ipTLGetParaStyle(box->first, nullptr), 300), nullptr) << "the paragraph's tab stop";
}

// Selected text blocks split into one block per line (then disconnected, a step each) and are
// joined back into one chain; undo gives the one box back. The text stays as it was.
TEST_F(TextBoxEditing, SelectedBlocksSplitPerLineAndJoinIntoOneChain) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  TaviSelectObj tool(doc);
  IPPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(twoLineBox(&view, &editor, &tool, &page));
  IPSelect* s = ipDocGetSelect(doc);
  auto boxes = [&] { return liveBoxes(page); };
  const KVORect both{640, 60, 730, 300};  // bottom, left, top, right
  auto selectBoth = [&] {
    ipSelectClear(s);
    ASSERT_EQ(ipSelectRect(s, 0, &both), 0) << kvoErrorMessage();
  };
  ASSERT_EQ(boxes().size(), 1u);
  const int steps = ipSelectUndoCount(s);
  EXPECT_EQ(tool.JoinTextBlocks(), nullptr) << "nothing selected";

  ASSERT_NO_FATAL_FAILURE(selectBoth());
  ASSERT_EQ(tool.SplitTextBlocks(), 1);
  std::vector<galley*> split = boxes();
  ASSERT_EQ(split.size(), 2u) << "a box per line";
  for (galley* g : split) EXPECT_EQ(ipTLCountGalleyChanges(g->first), 0) << "disconnected";
  EXPECT_EQ(ipSelectUndoCount(s), steps + 2) << "the split and the disconnection";
  EXPECT_EQ(tool.GetSelectedCount(), 0);
  EXPECT_EQ(savedText(), "Hello World\nabc");

  ASSERT_NO_FATAL_FAILURE(selectBoth());
  tline* first = tool.JoinTextBlocks();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ipTLCountGalleyChanges(ipTLGetFirst(first)), 1) << "two boxes in one chain";
  EXPECT_STREQ(ipSelectUndoGetTopLabel(s), "Join Text Blocks");
  EXPECT_EQ(savedText(), "Hello World\nabc");

  ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps));
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(savedText(), "Hello World\nabc");
}

// "Merge vertically" on two selected boxes, as the view runs it in one undo step: the object
// tool links them, the chain is joined into one box and what did not join is disconnected. The
// joined box holds both lines in order, the saved text is unchanged, and one undo gives both
// boxes back with their own lines.
TEST_F(TextBoxEditing, TwoSelectedBoxesMergeIntoOneAndOneUndoSplitsThemAgain) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  TaviSelectObj tool(doc);
  IPPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(twoLineBox(&view, &editor, &tool, &page));
  IPSelect* s = ipDocGetSelect(doc);
  auto boxes = [&] { return liveBoxes(page); };
  auto lineTexts = [&](galley* g) {
    std::u16string all;
    for (tline* l = g->first; l && l->gal == g; l = l->next)
      for (int32_t i = 0; i < l->count; i++) all += static_cast<char16_t>(ipTLGetUnicode(l, i));
    return all;
  };
  const KVORect both{640, 60, 730, 300};
  ipSelectClear(s);
  ASSERT_EQ(ipSelectRect(s, 0, &both), 0) << kvoErrorMessage();
  ASSERT_EQ(tool.SplitTextBlocks(), 1);
  ASSERT_EQ(boxes().size(), 2u);
  const int steps = ipSelectUndoCount(s);

  ipSelectClear(s);
  ASSERT_EQ(ipSelectRect(s, 0, &both), 0) << kvoErrorMessage();
  ASSERT_EQ(ipSelectUndoBeginICharPage(s, u"Join Text Blocks", 12), 0);
  tline* chain = tool.JoinTextBlocks();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(ipTLChainJoin(chain), 0) << kvoErrorMessage();
  ipTLUnlinkGalleys(chain);
  ASSERT_EQ(ipSelectUndoEnd(s), 0);
  std::vector<galley*> joined = boxes();
  ASSERT_EQ(joined.size(), 1u);
  const std::u16string text = lineTexts(joined[0]);
  EXPECT_LT(text.find(u"Hello"), text.find(u"abc")) << "both lines, in order";
  EXPECT_EQ(ipSelectUndoCount(s), steps + 1) << "one step";
  EXPECT_EQ(savedText(), "Hello World\nabc");

  ASSERT_NO_FATAL_FAILURE(undoTo(doc, steps));
  std::vector<galley*> back = boxes();
  ASSERT_EQ(back.size(), 2u) << "undo gives both boxes back";
  for (galley* g : back) EXPECT_EQ(ipTLCountGalleyChanges(g->first), 0) << "disconnected again";
  EXPECT_EQ(savedText(), "Hello World\nabc");
}

// Tab-order mode: a click numbers the text field under it once (a second click keeps the
// number), the numbers show as labels, and starting the mode again numbers afresh.
TEST_F(TextBoxEditing, TabOrderClicksNumberAFieldOnce) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  TaviSelectObj tool(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  tline* line = editor.GetCaretLine();
  IPPage* page = ipTLGetPage(line);
  ASSERT_NE(page, nullptr);
  IPTLSelection* hello = ipTLSelectRange(line, 0, line, 4);
  IPDict* field = ipTLFieldCreateDict(page, nullptr);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(ipTLSelectSetField(field, hello), nullptr) << kvoErrorMessage();
  free(hello);
  editor.LeaveTextMode();
  tool.SetView(&view);
  auto tabOrder = [&] {
    char* n = ipStyleGetStr(field, "TabOrder");
    std::string out = n ? n : "";
    free(n);
    return out;
  };
  auto click = [&](KVOPoint at) {
    const KVOPoint c = view.PageToClient(0, at);
    tool.ButtonDown(0, c);
    tool.ButtonUp(0, c);
  };

  tool.SetTabOrderMode(1);
  ASSERT_EQ(tool.IsTabOrderMode(), 1);
  click({180, 705});
  EXPECT_EQ(tabOrder(), "") << "World is not in the field";
  click({100, 705});
  EXPECT_EQ(tabOrder(), "1");
  EXPECT_EQ(tool.GetSelectedCount(), 0) << "clicks number, they do not select";
  // The view's press and release in page points number the same way.
  bool changed = false;
  EXPECT_EQ(tool.ButtonDown(0, KVOPoint{100, 705}, false, false, 1), TaviSelectObj::kBand);
  EXPECT_EQ(tool.ButtonUp(KVOPoint{100, 705}, false, &changed), 0);
  EXPECT_EQ(tabOrder(), "1") << "kept";
  EXPECT_EQ(tool.GetSelectedCount(), 0);
  tool.DrawTabOrder();
  ASSERT_EQ(view.GetLabels().size(), 1u);
  EXPECT_EQ(view.GetLabels()[0].text, "1");
  EXPECT_EQ(view.GetLabels()[0].height, 20);

  tool.SetTabOrderMode(0);
  view.ClearLabels();
  tool.DrawTabOrder();
  EXPECT_TRUE(view.GetLabels().empty()) << "labels only in the mode";
  EXPECT_EQ(tabOrder(), "1");
  tool.SetTabOrderMode(1);
  EXPECT_EQ(tabOrder(), "") << "numbered afresh";
  tool.SetTabOrderMode(0);
}

// Export-marking mode: a click flips the export mark of the text block under it, a second
// click flips it back, a Shift click elsewhere keeps the selection's marks, and a press on the
// selection selects instead of moving it. Marked blocks are drawn marked.
TEST_F(TextBoxEditing, ClicksInExportMarkingModeFlipTheBlocksMark) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  TaviSelectObj tool(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  galley* box = editor.GetCaretLine()->gal;
  ASSERT_NE(box, nullptr);
  editor.LeaveTextMode();
  tool.SetView(&view);
  tool.SetTextEditor(&editor);
  CorvanPreferences* prefs = getCorvanPreferences();
  ASSERT_NE(prefs, nullptr);
  struct Restore {
    CorvanPreferences* p;
    ~Restore() { p->markForExport = 0; }
  } restore{prefs};
  auto click = [&](KVOPoint at, bool shift) {
    bool changed = false;
    const TaviSelectObj::Operation op = tool.ButtonDown(0, at, shift, false, 1);
    EXPECT_EQ(tool.ButtonUp(at, shift, &changed), 0) << kvoErrorMessage();
    return op;
  };
  const KVOPoint hello{100, 705}, empty{400, 300};

  click(hello, false);
  EXPECT_EQ(ipTLGalleyGetInt(box, "MarkForExport"), 0) << "outside the mode a click only selects";
  prefs->markForExport = 1;
  EXPECT_EQ(click(hello, false), TaviSelectObj::kBand) << "no move on the selection";
  EXPECT_NE(ipTLGalleyGetInt(box, "MarkForExport"), 0);
  EXPECT_EQ(tool.GetSelectedCount(), 1);
  view.ClearLabels();
  tool.DrawExportMarks();
  EXPECT_EQ(view.GetExportMarks().size(), 1u);
  click(empty, true);
  EXPECT_NE(ipTLGalleyGetInt(box, "MarkForExport"), 0) << "Shift keeps the selection's marks";
  click(hello, false);
  EXPECT_EQ(ipTLGalleyGetInt(box, "MarkForExport"), 0) << "flipped back";
  EXPECT_EQ(savedText(), "Hello World");
}

// The selected word is redacted in one step: gone from the saved text and recorded for the
// save's string filter; without the edit right nothing happens.
TEST_F(TextBoxEditing, TheSelectedTextIsRedacted) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  EXPECT_EQ(editor.Redact(), 0) << "nothing selected";
  ASSERT_EQ(editor.OnLButtonDblClk(0, 0, {170, 705}), 1);
  ASSERT_TRUE(editor.HasSelection());
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  editor.SetRights(16);
  EXPECT_EQ(editor.Redact(), 0);
  EXPECT_EQ(ipSelectUndoCount(select), steps);
  editor.SetRights(8 | 16);
  ASSERT_EQ(editor.Redact(), 1) << editor.GetLastProblem();
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
  EXPECT_FALSE(editor.HasSelection());
  EXPECT_NE(ipDocHasRedactions(doc), 0);
  const std::string text = savedText();
  EXPECT_EQ(text.find("World"), std::string::npos) << text;
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
}

// The font panel gets the selection's common font name and size.
TEST_F(TextBoxEditing, TheFontPanelShowsTheSelectionsFont) {
  TaviHeadlessView view(doc);
  TextEditor editor(doc);
  ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
  ASSERT_EQ(editor.SelectAll(), 1);
  ASSERT_EQ(editor.ShowFontPanel(), 1) << editor.GetLastProblem();
  ASSERT_EQ(view.fontPanels_.size(), 1u);
  EXPECT_EQ(view.fontPanels_[0].first, "Helvetica");
  EXPECT_FLOAT_EQ(view.fontPanels_[0].second, 24);
}

}  // namespace

namespace {
int oversetWarnings = 0;
void countOversetWarning() { oversetWarnings++; }
}  // namespace

// An edit that makes a box overflow raises the warning once, and again only after the box fitted
// again. A box that overflows already when its editing begins (saved so and read back, its
// hidden lines kept) gets the view's quiet notice beside its overset mark instead, once while
// the editor lives, and typing on in it warns of nothing.
TEST_F(TextBoxEditing, OverflowIsWarnedWhenAnEditCausesItAndNoticedOnceWhenTheBoxHadIt) {
  TextEditor::SetOversetNotice(countOversetWarning);
  oversetWarnings = 0;
  const int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(2);
  const std::string saved = dir.file("overset.pdf");
  {
    TaviHeadlessView view(doc);
    TextEditor editor(doc);
    ASSERT_NO_FATAL_FAILURE(openHello(&view, &editor));
    EXPECT_FALSE(editor.IsOverset());
    // "Hello " and "World" no longer fit the one-line box.
    ASSERT_EQ(editor.OnChar(TextEditor::kReturn), 1) << editor.GetLastProblem();
    EXPECT_TRUE(editor.IsOverset());
    EXPECT_EQ(oversetWarnings, 1);
    ASSERT_EQ(editor.OnChar(TextEditor::kReturn), 1);
    EXPECT_EQ(oversetWarnings, 1) << "one warning while the text stays overflowing";
    EXPECT_TRUE(view.oversetNotices_.empty());
    // Reopened in the same editor, the box told of by the warning gets no notice.
    editor.LeaveTextMode();
    ASSERT_EQ(editor.OpenChainAt(0, {80, 705}), 1);
    EXPECT_TRUE(editor.IsOverset());
    EXPECT_TRUE(view.oversetNotices_.empty());
    editor.LeaveTextMode();
    ASSERT_EQ(ipDocSave(saved.c_str(), doc, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  }
  ipSetLayoutInfoLevel(level);
  doc = openPath(saved);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TaviHeadlessView view(doc);
  view.SetCurrentPage(0);
  TextEditor editor(doc);
  KVODoc* kdoc = wrap();
  ASSERT_NE(kdoc, nullptr);
  editor.SetRunwayDocument(kdoc);
  editor.SetToolView(&view);
  ASSERT_EQ(editor.OpenChainAt(0, {80, 705}), 1);
  EXPECT_TRUE(editor.IsOverset());
  ASSERT_EQ(view.oversetNotices_.size(), 1u) << "the box read back overflowing is told of as its editing begins";
  // Beside the mark on the box's right edge, a sixth of its height above its bottom.
  galley* box = ipTLGetGalley(editor.GetCaretLine());
  KVORect area{};
  ASSERT_TRUE(box && ipTLGalleyGetPageBBox(box, &area));
  const KVOPoint topRight = view.PageToClient(0, {area.right, area.top});
  const KVOPoint bottomLeft = view.PageToClient(0, {area.left, area.bottom});
  EXPECT_NEAR(view.oversetNotices_[0].x, topRight.x, 0.5);
  EXPECT_NEAR(view.oversetNotices_[0].y, bottomLeft.y - (bottomLeft.y - topRight.y) / 6, 0.5);
  ASSERT_EQ(editor.OnChar('x'), 1) << editor.GetLastProblem();
  EXPECT_EQ(oversetWarnings, 1) << "typing into a box that overflowed already warns of nothing";
  editor.LeaveTextMode();
  ASSERT_EQ(editor.OpenChainAt(0, {80, 705}), 1);
  EXPECT_EQ(view.oversetNotices_.size(), 1u) << "once per box";
  // Once the text fits again (the x and the two breaks deleted), the next overflow an edit
  // makes is warned of.
  ASSERT_EQ(editor.OnKeyDown(8), 1);
  ASSERT_EQ(editor.OnKeyDown(35), 1);  // the line's end
  ASSERT_EQ(editor.OnKeyDown(46), 1);
  ASSERT_EQ(editor.OnKeyDown(46), 1);
  ASSERT_FALSE(editor.IsOverset()) << editor.GetTextUtf8();
  ASSERT_EQ(editor.OnChar(TextEditor::kReturn), 1);
  EXPECT_TRUE(editor.IsOverset());
  EXPECT_EQ(oversetWarnings, 2);
  EXPECT_EQ(view.oversetNotices_.size(), 1u);
  editor.LeaveTextMode();
  // Another box opened straight from an overflowing one is judged afresh: its own overflow is
  // warned of.
  doc = open(helveticaPdf("BT /F1 24 Tf 72 700 Td (Hello World) Tj ET BT /F1 24 Tf 72 400 Td (Second) Tj ET"),
             "two.pdf");
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TextEditor second(doc);
  KVODoc* kdoc2 = wrap();
  ASSERT_NE(kdoc2, nullptr);
  second.SetRunwayDocument(kdoc2);
  ASSERT_EQ(second.OpenChainAt(0, {134, 705}), 1);
  ASSERT_EQ(second.OnChar(TextEditor::kReturn), 1);
  ASSERT_TRUE(second.IsOverset());
  EXPECT_EQ(oversetWarnings, 3);
  ASSERT_EQ(second.OpenChainAt(0, {100, 405}), 1);
  EXPECT_FALSE(second.IsOverset());
  ASSERT_EQ(second.OnChar(TextEditor::kReturn), 1);
  EXPECT_TRUE(second.IsOverset());
  EXPECT_EQ(oversetWarnings, 4);
  TextEditor::SetOversetNotice(nullptr);
}
