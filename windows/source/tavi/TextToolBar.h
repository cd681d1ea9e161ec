// The text format bar's state and operations, as the frame's format handlers read and call
// them: the character and paragraph states of the current text (and the pending style for the
// next typed characters), and the changes, which go to the text editor while a text is edited.
// The text editor attaches the bar when editing starts, refreshes it from its selection or
// caret (Update) and clears it when editing ends. GUI-free: the frame's bar shows the font
// name through ShowFontName and finds the editor of its view through Editor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CCorvanTaviView;
class TaviSelectObj;
class TextEditor;
struct IPDoc;
struct IPFont;
struct IPTLSelection;
struct tline;

struct IPSelect;

// The paragraph alignment as its letter code ("L", "C", ...): with selected objects (select
// not null and holding some) their common "TextAlign" on the page, 0 when absent or differing;
// else the common "TextAlign" of the text selection's paragraphs, or of the word at (line,
// index) when there is no selection (-1 when there is no such word); 0 when absent.
int taviTextAlignment(IPSelect* select, int32_t page, IPTLSelection* selection, tline* line, int index);

// A paragraph attribute common to the selection's paragraphs (numbers compared as printed in
// the format) as a number; false when missing, mixed or no number.
bool taviParaNumber(IPTLSelection* selection, const char* key, const char* format, float* value);
// A name attribute common to the selection's paragraphs (borrowed), or null.
const char* taviParaName(IPTLSelection* selection, const char* key);

// The sizes of the bar's font size box, in list order.
extern const char* const kTextBarFontSizes[17];

class TextToolBar {
 public:
  virtual ~TextToolBar() = default;
  // The bar was built or reset: the font label (and the stored name) reads "Font browser".
  virtual void OnReset();
  // Before the bar's layout is saved under (profile, index, id): the label reads "Font browser"
  // again, so that no document's font name is stored with the layout.
  virtual bool SaveState(const char* profile, int index, unsigned id);

  // The view whose text the bar works on (the active view when none was attached).
  void Attach(CCorvanTaviView* target) { view = target; }
  CCorvanTaviView* view = nullptr;
  // The editor that refreshes the bar and its document; the font label shows "Font browser"
  // until a text's font is known. Once only, until Detach. 1 attached, 0 without an editor.
  int AttachEditor(TextEditor* editor, IPDoc* doc);
  void Detach() { attached = 0; }
  TextEditor* editor = nullptr;
  IPDoc* document = nullptr;
  int attached = 0;
  // The bar's controls take clicks (the editor enables it while it has a caret).
  int enabled = 0;

  char alignment = 'L';
  int alignLeft = 1, alignCentre = 0, alignRight = 0, alignJustify = 0;
  float rise = 0;  // 1000000 when the selected chars differ
  int lineSingle = 0, lineOneAndHalf = 0, lineDouble = 0;
  int bold = 0, strikeThrough = 0, underline = 0, italic = 0, superscript = 0, subscript = 0;
  int listType = 0;  // 0 none, 1 numbered, 2 bulleted
  char fontSizeText[20] = "";
  char fontName[128] = "";
  // The indents of the caret's paragraph for the ruler (points), and whether they are the
  // paragraph's (else the line flows around an object and they are its extents).
  float firstIndent = 0, startIndent = 0, endIndent = 0;
  int indentsFromParagraph = 0;
  // The position and the document's change count of the last refresh from the caret.
  tline* lastLine = nullptr;
  int lastIndex = 0;
  int lastChangeCount = -1;

  // Refreshes the states from the selection, or without one from the char at the caret (line,
  // index); the same caret position with no edit in between refreshes nothing.
  void Update(IPTLSelection* selection, tline* line, int index);
  void UpdateFromTextSelection(IPTLSelection* selection, tline* line, int index) { Update(selection, line, index); }
  // Refreshes the states from the text boxes selected as objects on the page (nothing without
  // a selection): their common alignment, size, font, decorations, weight, slant, list, rise.
  void UpdateFromObjectSelection(IPSelect* select, int32_t page);
  void UpdateFromSelection(IPSelect* select, int32_t page) { UpdateFromObjectSelection(select, page); }
  // The line-spacing states from the paragraphs of the text selection: their common "Leading"
  // and "LeadingMode" (a missing mode counts as exact, a missing or mixed leading as custom).
  // Nothing without a selection.
  void UpdateLeadingFromText(IPTLSelection* selection);
  // Editing ended: no alignment but left, no line spacing, no character state, no list.
  void Clear();

  void ToggleBold();
  void ToggleItalic();
  // 0 underline, 1 strike-through.
  void ToggleDecoration(int kind);
  // 1 superscript, 0 subscript.
  void ToggleScript(int value);
  void ToggleSuperscript() { ToggleScript(1); }
  void ToggleSubscript() { ToggleScript(0); }
  // "L", "C", "R", "F", "A", "f".
  void SetAlignment(char letter);
  // "Single", "1.5 Line", "Double"; empty is ignored.
  void SetLineSpacing(const char* name);
  void ToggleBullets();
  void ToggleNumbering();
  // 18 points more (increase) or less.
  void ChangeIndent(bool increase);
  void ShiftIndent(bool increase) { ChangeIndent(increase); }
  // An empty text or a value below 1 is ignored.
  void SetFontSize(const char* text);
  // The editor's selected chars one size step up (grow) or down, one undo step; nothing
  // without a selection.
  void GrowFont();
  void ShrinkFont();
  void IncreaseFontSize() { GrowFont(); }
  void DecreaseFontSize() { ShrinkFont(); }
  // The font of the bar's font name loaded into the document (the name kept as the "Font
  // Name" preference); null for "No Common Font", "Select Font" or a name that does not load.
  IPFont* GetCurrentFont();
  // The number in the size box (kept as the "Font Size" preference); 12 when the box is
  // missing or holds no number.
  float GetCurrentFontSize();
  // The font of the name loaded into the document, then shown as the bar's font; null for a
  // null name, "No Common Font", "Select Font" or a name that does not load.
  IPFont* SelectFontByName(const char16_t* name);
  // 1 when the name is not the font common to the selection (in object mode: to the selected
  // text boxes of the page) or there is no common font; 0 when it is, and without either.
  int FontNameDiffers(const char16_t* name);
  // A numeric paragraph attribute (the ruler's indents) on the selection or, without one, the
  // word at the caret; nothing when their paragraphs hold it already (to one decimal).
  void SetParaValue(float value, const char* attribute);
  // The index of the name in the bar's font list (fontNames), -1 when it is not there.
  int FindFont(const char16_t* name) const;
  // The names of the bar's font list (the frame's font-name box fills it).
  std::vector<std::string> fontNames;
  // A UTF-8 font name shown as the bar's font (and the ribbon's) when it differs.
  void SetFontName(const char* name);
  // 0 single, 1 one and a half, 2 double; other values clear all three.
  void SetLineSpacingState(int kind);
  // Sets the four alignment states; whether justify is set.
  bool SetAlignmentState(char letter);
  // 1 superscript, -1 subscript, else neither.
  void SetRiseState(int value);
  // The target of a style toggle: the editor's selection (*line null), or the word around the
  // caret when the caret lies strictly inside it (*line, *index: the caret to put back).
  // False without one (the toggle then changes the pending state).
  bool GetEditSelection(IPTLSelection** selection, tline** line, int* index);
  // After a change on the word at the caret: the caret back at (line, index), no selection, the
  // bar refreshed, the word's selection freed. Nothing when line is null.
  void ApplyEditSelection(IPTLSelection* selection, tline* line, int index);

 protected:
  // The editor the changes go to (null when no text is edited).
  virtual TextEditor* Editor() const;
  // In object mode with text blocks selected: the view's object tool, which formats them
  // (its text editor made first); else null and the changes go to the editor.
  virtual TaviSelectObj* ObjectTool() const { return nullptr; }
  // The window shows the font name (the bar's label, the ribbon's font control).
  virtual void ShowFontName(const char* name) { (void)name; }
  // The states were read anew from the text (the windows that follow the bar refresh).
  virtual void Refreshed() {}
  // The font of a name loaded into the bar's document (the frame's font browser loads it).
  virtual IPFont* LoadFontByName(const std::u16string& name) { (void)name; return nullptr; }
  // The text of the size box's edit field; false when there is no box.
  virtual bool SizeBoxText(std::string* text) const { (void)text; return false; }
  // The view takes the keyboard focus back after a change.
  virtual void FocusView() {}

 private:
  void UpdateStyleFromName(const char* name, const void* font);
  // A style change on the target of GetEditSelection (kind: the change's argument); without a
  // target the pending flag flips.
  void ToggleOnTarget(int* pending, void (*change)(TextEditor*, IPTLSelection*, int), int kind);
};
