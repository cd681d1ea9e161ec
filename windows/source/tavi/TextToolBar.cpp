// The text format bar's state and operations (see TextToolBar.h).
#include "windows/source/tavi/TextToolBar.h"

#include <wx/combobox.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipd/ipfobject.h"
#include "ipd/ipstyle.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/RibbonBar.h"
#include "windows/source/tavi/TextEditor.h"

TextEditor* TextToolBar::Editor() const {
  CCorvanTaviView* v = view ? view : getActiveView();
  if (!v || !v->IsTextEditMode() || !v->HasActiveTextBox()) return nullptr;
  return v->GetTextEditor();
}

void TextToolBar::ToggleBold() {
  TextEditor* editor = Editor();
  if (editor && editor->HasSelection()) editor->ToggleBold(nullptr);
  else bold = !bold;
}

void TextToolBar::ToggleItalic() {
  TextEditor* editor = Editor();
  if (editor && editor->HasSelection()) editor->ToggleItalic(nullptr);
  else italic = !italic;
}

void TextToolBar::ToggleDecoration(int kind) {
  TextEditor* editor = Editor();
  if (editor && editor->HasSelection()) editor->ToggleDecoration(nullptr, kind);
  else if (kind == 0) underline = !underline;
  else strikeThrough = !strikeThrough;
}

void TextToolBar::ToggleScript(int value) {
  TextEditor* editor = Editor();
  if (editor && editor->HasSelection()) {
    editor->SetScript(nullptr, value);
  } else if (value == 0) {
    if (!subscript) superscript = 0;
    subscript = !subscript;
  } else {
    if (!superscript) subscript = 0;
    superscript = !superscript;
  }
}

void TextToolBar::SetAlignment(char letter) {
  if (letter == alignment) return;
  if (TextEditor* editor = Editor()) {
    IPObj name;
    editor->SetParagraphAttribute("TextAlign", ipObjSetName(ipStyleAlignName(letter), &name));
  }
  alignment = letter;
}

void TextToolBar::SetLineSpacing(const char* name) {
  if (!name || !*name) return;
  if (TextEditor* editor = Editor()) editor->SetLeadingByName(name);
}

void TextToolBar::ToggleBullets() {
  if (TextEditor* editor = Editor()) editor->SetListType(nullptr, listType == 2 ? 0 : 2);
}

void TextToolBar::ToggleNumbering() {
  if (TextEditor* editor = Editor()) editor->SetListType(nullptr, listType == 1 ? 0 : 1);
}

void TextToolBar::ChangeIndent(bool increase) {
  if (TextEditor* editor = Editor()) editor->ChangeIndent(increase ? 18.0f : -18.0f, nullptr);
}

void TextToolBar::SetFontSize(const char* text) {
  if (!text || !*text) return;
  float size = strtof(text, nullptr);
  if (!(size >= 1)) return;
  TextEditor* editor = Editor();
  if (editor && editor->HasSelection()) {
    editor->SetFontSizeIfChanged(size);
    return;
  }
  snprintf(fontSizeText, sizeof fontSizeText, "%.1f", size);
  size_t n = strlen(fontSizeText);
  if (n > 2 && strcmp(fontSizeText + n - 2, ".0") == 0) fontSizeText[n - 2] = 0;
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
  alignLeft = !alignCentre && !alignRight && !alignJustify;
  return alignJustify != 0;
}

void TextToolBar::SetFontName(const char* name) {
  if (!name || strcmp(name, fontName) == 0) return;
  snprintf(fontName, sizeof fontName, "%s", name);
  CMainFrame* frame = GetMainFrame();
  if (wxComboBox* box = findToolbarComboBox(1560))
    if (!box->HasFocus()) box->ChangeValue(wxString::FromUTF8(fontName));
  if (CKestuBCGRibbonBar* ribbon = frame ? frame->GetKestuRibbonBar() : nullptr)
    ribbon->SetFontName(wxString::FromUTF8(fontName));
}
