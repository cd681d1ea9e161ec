// "Text Spacing" (dialog 4735): the modeless panel beside the page that shows and changes the
// letter, word, paragraph and line spacing of the edited text (the selection, else the word
// or paragraph at the caret). The frame makes it once, shows it for "Spacing..." and hides it
// on close (its place kept as "TextSpacingDialog"); while shown it follows every refresh of the
// text format bar. Each value goes to the text editor when its box is left, inside an undo
// step ("Paragraph Spacing", "Letter Spacing"). Mixed values show as empty boxes, and an empty
// box changes nothing; a box that does not hold a number is refused with a message.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class TextSpacingDlg : public CBCGPDialogStyled {
 public:
  explicit TextSpacingDlg(wxWindow* frame);
  // Fills the panel from the view's text editor; empties and disables it outside text
  // editing or without a caret line.
  void Refresh(CCorvanTaviView* view);

 private:
  void ApplyParaSpace();
  void ApplyLetterSpace(bool word);
  void ApplyLeading();
  void ChooseMode();
  void ChooseUnit();
  void ShowMode(int mode);
  // The number in the box; false for an empty box (nothing to change) or, after a message,
  // for a text that is no number.
  bool ReadBox(wxTextCtrl* box, float* value);
  CCorvanTaviView* view_ = nullptr;
  bool applying_ = true;
  float lines_ = 0, points_ = 0, leading_ = 1000000.0f;
  const char* mode_ = nullptr;  // "AtLeast", "Exactly", "Auto" or null
  float paraSpace_ = -10000.0f, letterSpace_ = -10000.0f, wordSpace_ = -10000.0f;
  int unit_ = 2;  // the units-table row of the paragraph space
  wxTextCtrl* letter_ = nullptr;  // 1331
  wxTextCtrl* word_ = nullptr;    // 1336
  wxTextCtrl* para_ = nullptr;    // 1223
  wxChoice* units_ = nullptr;     // 4714
  wxChoice* modes_ = nullptr;     // 1139
  wxTextCtrl* line_ = nullptr;    // 1348
  wxStaticText* lineUnit_ = nullptr;  // 1350
};
