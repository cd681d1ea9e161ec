// The text format bar's state and operations, as the frame's format handlers read and call
// them: the character and paragraph states of the current text (and the pending style for the
// next typed characters), and the changes, which go to the text editor while a text is edited.
#pragma once

class CCorvanTaviView;
class TextEditor;

class TextToolBar {
 public:
  // The view whose text the bar works on (the active view when none was attached).
  void Attach(CCorvanTaviView* target) { view = target; }
  CCorvanTaviView* view = nullptr;

  char alignment = 'L';
  int alignLeft = 1, alignCentre = 0, alignRight = 0, alignJustify = 0;
  float rise = 0;
  int lineSingle = 0, lineOneAndHalf = 0, lineDouble = 0;
  int bold = 0, strikeThrough = 0, underline = 0, italic = 0, superscript = 0, subscript = 0;
  int listType = 0;  // 0 none, 1 numbered, 2 bulleted
  char fontSizeText[20] = "";
  char fontName[128] = "";

  void ToggleBold();
  void ToggleItalic();
  // 0 underline, 1 strike-through.
  void ToggleDecoration(int kind);
  // 1 superscript, 0 subscript.
  void ToggleScript(int value);
  // "L", "C", "R", "F", "A", "f".
  void SetAlignment(char letter);
  // "Single", "1.5 Line", "Double"; empty is ignored.
  void SetLineSpacing(const char* name);
  void ToggleBullets();
  void ToggleNumbering();
  // 18 points more (increase) or less.
  void ChangeIndent(bool increase);
  // An empty text or a value below 1 is ignored.
  void SetFontSize(const char* text);
  // A UTF-8 font name shown as the bar's font (and the ribbon's) when it differs.
  void SetFontName(const char* name);
  // 0 single, 1 one and a half, 2 double; other values clear all three.
  void SetLineSpacingState(int kind);
  // Sets the four alignment states; whether justify is set.
  bool SetAlignmentState(char letter);

 private:
  TextEditor* Editor() const;

};
