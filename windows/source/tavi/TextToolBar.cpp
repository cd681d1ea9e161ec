// The text format bar's state and operations (see TextToolBar.h).
#include "windows/source/tavi/TextToolBar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipnametree.h"
#include "ipd/ipselect.h"
#include "ipd/ipselgalley.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"

namespace {

const char kFontBrowser[] = "Font browser";
const char kNoCommonFont[] = "No Common Font";
const char kSelectFont[] = "Select Font";

// The names that stand for no font ("No Common Font", "Select Font").
bool isNoFontName(const char* name) { return strcmp(name, kNoCommonFont) == 0 || strcmp(name, kSelectFont) == 0; }

// The common "TextAlign" of the selection's paragraphs as a letter code; 0 when absent.
int paraAlignment(IPTLSelection* selection) {
  const char* align = taviParaName(selection, "TextAlign");
  // A missing or mixed "TextAlign" gives 0, which SetAlignmentState shows as left because it
  // matches only 'C', 'R' and 'F'.
  return align ? ipStyleAlignFromName(align) : 0;
}

// "%.1f" with a trailing ".0" dropped.
void printSize(char* out, size_t n, float size) {
  // One decimal is kept, so 10.5 prints as "10.5", while 11.96 prints as "12.0" and then loses its
  // ending to become "12". The length test keeps the pointer out + len - 2 inside the buffer.
  snprintf(out, n, "%.1f", size);
  size_t len = strlen(out);
  if (len > 2 && strcmp(out + len - 2, ".0") == 0) out[len - 2] = 0;
}

}  // namespace

const char* const kTextBarFontSizes[17] = {"4",  "6",  "8",  "9",  "10", "12", "14", "16", "18",
                                           "20", "22", "24", "26", "28", "36", "48", "72"};

// On false, *value is left unwritten, so a caller that passes a member must reset it itself or the
// number of the previous paragraph stays.
bool taviParaNumber(IPTLSelection* selection, const char* key, const char* format, float* value) {
  IPObj* obj = ipTLSelectGetParaAttr(selection, key, format);
  if (!obj) {
    // No common value is an ordinary result here, so the error state is cleared rather than left
    // for a later call to find.
    kvoClearError();
    return false;
  }
  int type = ipObjGetType(obj);
  if (type != 5 && type != 6) return false;  // an integer or a real
  *value = ipObjGetReal(obj);
  return true;
}

const char* taviParaName(IPTLSelection* selection, const char* key) {
  IPObj* obj = ipTLSelectGetParaAttr(selection, key, nullptr);
  if (!obj) {
    kvoClearError();
    return nullptr;
  }
  // Only an object of type 2 is read as a name. Callers get a pointer they must not free, and null
  // covers both a missing value and one of another type.
  return ipObjGetType(obj) == 2 ? ipNameGetStr(ipObjGetName(obj)) : nullptr;
}

TextEditor* TextToolBar::Editor() const { return editor && editor->HasChain() ? editor : nullptr; }

int TextToolBar::AttachEditor(TextEditor* textEditor, IPDoc* doc) {
  if (!textEditor) return 0;
  // The editor is replaced even when the bar is already attached to this document; the early
  // return below then keeps the font name and the remembered caret position.
  editor = textEditor;
  if (attached && document == doc) return 1;
  document = doc;
  attached = 1;
  lastLine = nullptr;
  lastChangeCount = -1;
  // Emptying the stored name first makes SetFontName see a difference, so the label is shown again
  // even if it already read "Font browser".
  fontName[0] = 0;
  SetFontName(kFontBrowser);
  return 1;
}

void TextToolBar::Clear() {
  alignment = 'L';
  SetAlignmentState('L');
  // -1 matches none of the three kinds, so every line-spacing state goes off.
  SetLineSpacingState(-1);
  bold = strikeThrough = underline = italic = superscript = subscript = 0;
  listType = 0;
  // Forgetting the line makes the next caret refresh read the text even at the same place. Font
  // name, size text and indents are left as they were.
  lastLine = nullptr;
}

void TextToolBar::UpdateLeadingFromText(IPTLSelection* selection) {
  if (!selection) return;
  float leading = -1;
  if (!taviParaNumber(selection, "Leading", "%.3f", &leading)) leading = -1;
  const char* mode = taviParaName(selection, "LeadingMode");
  // Both inputs have a fallback: -1 for a leading that is missing or mixed, "Exactly" for a mode
  // that is.
  SetLineSpacingState(taviLineSpacingKind(mode ? mode : "Exactly", leading));
}

void TextToolBar::Update(IPTLSelection* selection, tline* line, int index) {
  if (index < 0 || !line || !editor || !editor->GetCaretLine()) return;
  if (!selection) {
    int changes = document ? ipSelectUndoCount(ipDocGetSelect(document)) : 0;
    // This early return also protects the pending style. ToggleOnTarget flips a flag such as bold
    // without editing the document, so a repeated refresh at the same line, index and change count
    // must not overwrite it with the state of the text.
    if (line == lastLine && index == lastIndex && changes == lastChangeCount) return;
    lastLine = line;
    lastIndex = index;
    lastChangeCount = changes;
    // A caret behind the line's last char shows the state it had.
    if (index > 0 && index >= line->count) return;
  } else {
    // A refresh from a selection overwrites the states, so the remembered caret position no longer
    // describes them. Dropping it forces a full read when the caret comes back.
    lastLine = nullptr;
    lastIndex = 0;
  }
  IPTLSelection* chars = selection;
  IPTLSelection* para = selection;
  IPTLSelection* collapsed = nullptr;
  // Without a selection two temporary ones stand in: para covers the caret's paragraph for
  // paragraph attributes, collapsed is an empty range at the caret for character attributes. The
  // selection SelectParagraphAt returns is not needed and is freed at once.
  if (!selection) {
    IPTLSelection* empty = TextEditor::SelectParagraphAt(line, index, &para);
    free(empty);
    collapsed = ipTLSelectRange(line, index, line, index);
    if (!para || !collapsed) {
      // Either of the two may be null here; free accepts null, so both can be released without a
      // test.
      kvoClearError();
      free(para);
      free(collapsed);
      return;
    }
    chars = collapsed;
  }
  // Indents for the ruler.
  if (ipTLIsRunaround(line)) {
    KVORect galleyBox{};
    firstIndent = 0;
    indentsFromParagraph = 0;
    const KVORect* lineBox = ipTLGetBox(line);
    if (lineBox && ipTLGalleyGetPageBBox(ipTLGetGalley(line), &galleyBox)) {
      // The indents are the gaps between the line's box and its galley's box. With a galley from
      // 100 to 400 and a line from 150 to 380, startIndent is 50 and endIndent is 20. If either
      // box can't be had, both keep their earlier values.
      startIndent = lineBox->left - galleyBox.left;
      endIndent = galleyBox.right - lineBox->right;
    }
    kvoClearError();
  } else {
    if (!taviParaNumber(para, "TextIndent", "%.3f", &firstIndent)) firstIndent = 0;
    if (!taviParaNumber(para, "StartIndent", "%.3f", &startIndent)) startIndent = 0;
    if (!taviParaNumber(para, "EndIndent", "%.3f", &endIndent)) endIndent = 0;
    indentsFromParagraph = 1;
  }
  UpdateLeadingFromText(para);
  alignment = static_cast<char>(paraAlignment(para));
  SetAlignmentState(alignment);
  // Font and size.
  float size = -1;
  IPFont* font = ipTLSelectGetCommonFont(chars, &size);
  int fromStyle = 0;
  char* name = ipTLSelectGetFontName(chars, &fromStyle);
  kvoClearError();
  SetFontName(name && *name ? name : kNoCommonFont);
  // The size starts at -1, so a query that finds no common size leaves the box text empty.
  if (size > 0) printSize(fontSizeText, sizeof fontSizeText, size);
  else fontSizeText[0] = 0;
  underline = ipTLSelectHasDecoration(chars, 0) ? 1 : 0;
  strikeThrough = ipTLSelectHasDecoration(chars, 1) ? 1 : 0;
  // When the font name comes from a style, weight and slant are derived from that name and font;
  // otherwise the characters are asked directly.
  if (name && *name && fromStyle) {
    UpdateStyleFromName(name, font);
  } else {
    bold = ipTLSelectIsBold(chars) ? 1 : 0;
    italic = ipTLSelectIsItalic(chars) ? 1 : 0;
  }
  // The name can go only now: SetFontName made its own copy, but UpdateStyleFromName still read
  // this one.
  free(name);
  float list = 0;
  listType = taviParaNumber(para, "ListType", "%.3f", &list) ? static_cast<int>(list) : 0;
  float common = 0;
  int32_t super = 0;
  if (ipTLSelectGetRise(chars, &common, &super)) {
    rise = common;
    SetRiseState(super);
  } else {
    // 1000000 marks a rise that differs between the characters; neither script state is then
    // shown.
    rise = 1000000.0f;
    SetRiseState(0);
  }
  kvoClearError();
  // Only the temporary selections made above are freed. A selection passed in still belongs to the
  // caller.
  if (!selection) {
    free(para);
    free(collapsed);
  }
  Refreshed();
}

void TextToolBar::UpdateStyleFromName(const char* name, const void* font) {
  int style = ipFontGetStyle(name, static_cast<const IPFont*>(font));
  // The style code works as 1 bold, 2 italic, 3 both; any other value clears both flags.
  bold = style == 1 || style == 3;
  italic = style == 2 || style == 3;
}

bool TextToolBar::GetEditSelection(IPTLSelection** selection, tline** line, int* index) {
  *selection = nullptr;
  *line = nullptr;
  *index = 0;
  TextEditor* target = Editor();
  if (!target) return false;
  // Here *selection and *line stay null. The change then works on the editor's own selection, and
  // ApplyEditSelection sees the null line and does nothing.
  if (target->HasSelection()) return true;  // the editor's own selection (null: the editor's)
  tline* caret = target->GetCaretLine();
  int at = target->GetCaretIndex();
  if (!caret || at < 0) return false;
  IPTLSelection* word = ipTLSelectWord(caret, at);
  if (!word) {
    kvoClearError();
    return false;
  }
  // Strictly inside: a char of the word before the caret and one at it.
  tline* startLine = nullptr;
  int32_t start = 0;
  tline* endLine = nullptr;
  int32_t end = 0;
  ipTLSelectGetStart(word, &startLine, &start);
  ipTLSelectGetEnd(word, &endLine, &end);
  // Both ends must lie on the caret's line, so a word broken across lines doesn't count. With
  // start 3 and end 8, carets 4 to 7 are inside, while 3 and 8 are not and the toggle changes the
  // pending state.
  bool inside = startLine == caret && endLine == caret && start < at && at < end;
  kvoClearError();
  if (!inside) {
    free(word);
    return false;
  }
  *selection = word;
  *line = caret;
  *index = at;
  // The caller now owns the word's selection and hands it to ApplyEditSelection, which frees it.
  return true;
}

void TextToolBar::ApplyEditSelection(IPTLSelection* selection, tline* line, int index) {
  if (!line) return;
  if (TextEditor* target = Editor()) target->SetCaretAt(line, index);
  free(selection);
  // The caret may be back where the last refresh saw it, so the remembered line is dropped to make
  // the following Update read the changed text.
  lastLine = nullptr;
  if (TextEditor* target = Editor()) Update(nullptr, target->GetCaretLine(), target->GetCaretIndex());
}

void TextToolBar::ToggleOnTarget(int* pending, void (*change)(TextEditor*, IPTLSelection*, int), int kind) {
  IPTLSelection* word = nullptr;
  tline* line = nullptr;
  int index = 0;
  if (!GetEditSelection(&word, &line, &index)) {
    *pending = !*pending;
    return;
  }
  // GetEditSelection succeeds only after finding an editor, so the result of Editor() is used
  // without a null test.
  change(Editor(), word, kind);
  ApplyEditSelection(word, line, index);
}

void TextToolBar::ToggleBold() {
  if (TaviSelectObj* tool = ObjectTool()) {
    tool->ToggleBold();
    return;
  }
  ToggleOnTarget(&bold, [](TextEditor* target, IPTLSelection* word, int) { target->ToggleBold(word); }, 0);
}

void TextToolBar::ToggleItalic() {
  if (TaviSelectObj* tool = ObjectTool()) {
    tool->ToggleItalic();
    return;
  }
  ToggleOnTarget(&italic, [](TextEditor* target, IPTLSelection* word, int) { target->ToggleItalic(word); }, 0);
}

void TextToolBar::ToggleDecoration(int kind) {
  if (TaviSelectObj* tool = ObjectTool()) {
    tool->SetLineStyle(kind == 0 ? 0 : 1);
    return;
  }
  ToggleOnTarget(kind == 0 ? &underline : &strikeThrough,
                 [](TextEditor* target, IPTLSelection* word, int k) {
                   target->ToggleDecoration(word, k);
                   target->UpdateStyleUI();
                 },
                 kind);
}

int taviTextAlignment(IPSelect* select, int32_t page, IPTLSelection* selection, tline* line, int index) {
  if (select && ipSelectGetCount(select) > 0) {
    IPObj* align = ipSelectGetCommonAttrib(select, page, "TextAlign");
    int code = align && ipObjGetType(align) == 2 ? ipStyleAlignFromName(ipNameGetStr(ipObjGetName(align))) : 0;
    kvoClearError();
    return code;
  }
  if (selection) return paraAlignment(selection);
  IPTLSelection* word = line ? TextEditor::SelectWordAt(line, index) : nullptr;
  // -1 tells "no word to ask" apart from 0, "a word without a common alignment".
  if (!word) return -1;
  int code = paraAlignment(word);
  free(word);
  return code;
}

void TextToolBar::ToggleScript(int value) {
  if (TaviSelectObj* tool = ObjectTool()) {
    tool->SetScript(value);
    return;
  }
  TextEditor* target = Editor();
  if (target && target->HasSelection()) {
    // Unlike bold and italic, a script change never takes the word around the caret: without a
    // selection only the pending flags below change.
    target->SetScript(nullptr, value);
  } else if (value == 0) {
    // Turning one script on turns the other off, so the toggle never sets both. With superscript
    // on, the first call with 0 leaves only subscript on, and a second call leaves neither.
    if (!subscript) superscript = 0;
    subscript = !subscript;
  } else {
    if (!superscript) subscript = 0;
    superscript = !superscript;
  }
}

void TextToolBar::SetAlignment(char letter) {
  if (letter == alignment) return;
  if (TaviSelectObj* tool = ObjectTool()) {
    tool->SetTextAlign(ipStyleAlignName(letter));
  } else if (TextEditor* target = Editor()) {
    IPObj name;
    target->SetParagraphAttribute("TextAlign", ipObjSetName(ipStyleAlignName(letter), &name));
  }
  // Only the letter is stored here; the four alignment flags follow when SetAlignmentState next
  // runs.
  alignment = letter;
}

void TextToolBar::SetLineSpacing(const char* name) {
  if (!name || !*name) return;
  if (TaviSelectObj* tool = ObjectTool()) tool->SetLeading(name);
  else if (TextEditor* target = Editor()) target->SetLeadingByName(name);
}

void TextToolBar::ToggleBullets() {
  // Choosing the kind already in force removes the list, and choosing the other kind switches to
  // it: from numbered (1) this goes to 2, from bulleted (2) to 0.
  if (TextEditor* target = Editor()) target->SetListType(nullptr, listType == 2 ? 0 : 2);
}

void TextToolBar::ToggleNumbering() {
  if (TextEditor* target = Editor()) target->SetListType(nullptr, listType == 1 ? 0 : 1);
}

void TextToolBar::ChangeIndent(bool increase) {
  if (TextEditor* target = Editor()) target->ChangeIndent(increase ? 18.0f : -18.0f, nullptr);
}

void TextToolBar::SetFontSize(const char* text) {
  if (!text || !*text) return;
  float size = strtof(text, nullptr);
  // The test is written as a negation so that NaN is refused too; text without a number parses as
  // 0 and is ignored.
  if (!(size >= 1)) return;
  if (TaviSelectObj* tool = ObjectTool()) {
    // Nothing when the blocks already have that size (their common size to one decimal).
    float common = ipSelectGetCommonFontSize(tool->GetIPSelect(), tool->GetPage());
    kvoClearError();
    // A common size of 11.96 rounds to 12.0, so asking for 12 changes nothing, while 12.5 is
    // applied.
    if (std::fabs(std::round(common * 10) / 10 - size) >= 0.0005f) tool->SetFontSize(size);
    return;
  }
  TextEditor* target = Editor();
  if (target && target->HasSelection()) {
    target->SetFontSizeIfChanged(size);
    return;
  }
  // Without a selection the size is only noted in the bar's text.
  printSize(fontSizeText, sizeof fontSizeText, size);
}

void TextToolBar::SetLineSpacingState(int kind) {
  lineSingle = kind == 0;
  lineOneAndHalf = kind == 1;
  lineDouble = kind == 2;
}

bool TextToolBar::SetAlignmentState(char letter) {
  alignCentre = letter == 'C';
  alignRight = letter == 'R';
  alignJustify = letter == 'F';
  // Left is the fallback for whatever is not 'C', 'R' or 'F', including 0 for a mixed alignment,
  // so exactly one state is set.
  alignLeft = !alignCentre && !alignRight && !alignJustify;
  return alignJustify != 0;
}

void TextToolBar::SetRiseState(int value) {
  superscript = value == 1;
  subscript = value == -1;
}

void TextToolBar::SetFontName(const char* name) {
  // An unchanged name returns here, which spares the window a redraw; code that needs the label
  // shown again empties fontName first.
  if (!name || strcmp(name, fontName) == 0) return;
  snprintf(fontName, sizeof fontName, "%s", name);
  ShowFontName(fontName);
}

void TextToolBar::OnReset() {
  fontName[0] = 0;
  SetFontName(kFontBrowser);
}

bool TextToolBar::SaveState(const char* profile, int index, unsigned id) {
  (void)profile;
  (void)index;
  (void)id;
  // The label only: the stored name stays the text's (the next refresh shows it again).
  ShowFontName(kFontBrowser);
  return true;
}

void TextToolBar::UpdateFromObjectSelection(IPSelect* select, int32_t page) {
  if (!select || ipSelectGetCount(select) <= 0) return;
  IPObj* align = ipSelectGetCommonAttrib(select, page, "TextAlign");
  alignment = static_cast<char>(align && ipObjGetType(align) == 2 ? ipStyleAlignFromName(ipNameGetStr(ipObjGetName(align))) : 0);
  SetAlignmentState(alignment);
  float size = ipSelectGetCommonFontSize(select, page);
  if (size > 0) printSize(fontSizeText, sizeof fontSizeText, size);
  else fontSizeText[0] = 0;
  char* name = ipSelectGetCommonFontName(select, page);
  SetFontName(name && *name ? name : kNoCommonFont);
  free(name);
  underline = ipSelectHasDecoration(select, page, 0) ? 1 : 0;
  strikeThrough = ipSelectHasDecoration(select, page, 1) ? 1 : 0;
  bold = ipSelectGetCommonBold(select, page) ? 1 : 0;
  italic = ipSelectGetCommonItalic(select, page) ? 1 : 0;
  IPObj* list = ipSelectGetCommonAttrib(select, page, "ListType");
  // An integer or a real is accepted; a missing, mixed or other value counts as no list.
  listType = list && (ipObjGetType(list) == 5 || ipObjGetType(list) == 6) ? static_cast<int>(ipObjGetReal(list)) : 0;
  // The galleys' rise query tells only whether each has a common rise.
  if (ipSelectHasRise(select, page)) {
    rise = 0;
  } else {
    rise = 1000000.0f;
  }
  SetRiseState(0);
  kvoClearError();
  Refreshed();
}

void TextToolBar::GrowFont() {
  TextEditor* target = Editor();
  if (target && target->HasSelection()) target->StepFontSize(1);
  // Focus goes back to the view even when there was no selection to change.
  FocusView();
}

void TextToolBar::ShrinkFont() {
  TextEditor* target = Editor();
  if (target && target->HasSelection()) target->StepFontSize(0);
  FocusView();
}

IPFont* TextToolBar::GetCurrentFont() {
  if (!fontName[0] || isNoFontName(fontName)) return nullptr;
  // The preference is written before loading, so the name is kept even if the font does not load.
  getCorvanPreferences()->fontName = fontName;
  std::u16string wide;
  if (char16_t* w = utf8toistrAlloc(fontName)) {
    wide = w;
    free(w);
  }
  return LoadFontByName(wide);
}

float TextToolBar::GetCurrentFontSize() {
  std::string text;
  if (!SizeBoxText(&text)) return 12.0f;
  float size = strtof(text.c_str(), nullptr);
  // Text without a number parses as 0 and gives the default of 12, leaving the stored preference
  // alone.
  if (size == 0 || !std::isfinite(size)) return 12.0f;
  getCorvanPreferences()->fontSize = text;
  return size;
}

IPFont* TextToolBar::SelectFontByName(const char16_t* name) {
  if (!name) return nullptr;
  char* utf8 = istrtoUTF8Alloc(name);
  if (!utf8) {
    kvoClearError();
    return nullptr;
  }
  IPFont* font = isNoFontName(utf8) ? nullptr : LoadFontByName(name);
  // The bar changes its font name only after the font has loaded, so a failed choice leaves the
  // old name showing.
  if (font) SetFontName(utf8);
  free(utf8);
  return font;
}

int TextToolBar::FindFont(const char16_t* name) const {
  if (!name) return -1;
  char* utf8 = istrtoUTF8Alloc(name);
  if (!utf8) {
    kvoClearError();
    return -1;
  }
  int found = -1;
  for (size_t i = 0; i < fontNames.size() && found < 0; i++)
    if (fontNames[i] == utf8) found = static_cast<int>(i);
  free(utf8);
  return found;
}

// The selected objects are asked first, then the editor's selection; a caret alone gives 0.
int TextToolBar::FontNameDiffers(const char16_t* name) {
  char* common = nullptr;
  if (TaviSelectObj* tool = ObjectTool()) {
    common = ipSelectGetCommonFontName(tool->GetIPSelect(), tool->GetPage());
  } else if (TextEditor* target = Editor(); target && target->GetSelection()) {
    int fromStyle = 0;
    common = ipTLSelectGetFontName(target->GetSelection(), &fromStyle);
  } else {
    return 0;
  }
  kvoClearError();
  // The buffer holds 99 bytes and the terminator, which is why the common name is cut to 99 below.
  // A null name stays "" and so differs from any common font.
  char given[100] = "";
  if (name) istrtoUTF8(given, sizeof given, name);
  int differs = 1;
  if (common && *common) {
    // Base names: at most 99 bytes.
    if (strlen(common) > 99) common[99] = 0;
    differs = strcmp(common, given) != 0;
  }
  free(common);
  return differs;
}

void TextToolBar::SetParaValue(float value, const char* attribute) {
  TextEditor* target = Editor();
  if (!target || !attribute || !target->GetCaretLine()) return;
  IPTLSelection* own =
      target->GetSelection() ? nullptr : TextEditor::SelectWordAt(target->GetCaretLine(), target->GetCaretIndex());
  IPTLSelection* on = target->GetSelection() ? target->GetSelection() : own;
  float current = 0;
  // Only the current value is rounded. With 36 asked for, a stored 36.04 rounds to 36.0 and counts
  // as the same, while 36.06 rounds to 36.1 and is replaced.
  const bool same = on && taviParaNumber(on, attribute, "%.3f", &current) &&
                    std::fabs(std::round(current * 10) / 10 - value) < 0.0005f;
  // The word was needed only for the comparison; the change itself goes through the editor, which
  // is given just the attribute and the number.
  free(own);
  kvoClearError();
  if (same) return;
  IPObj number;
  target->SetParagraphAttribute(attribute, ipObjSetReal(value, &number));
}
