// The replace format dialog of the text find dialog ("Replace Format"): how the text is laid
// out after a replacement (the reflow: the new text only, its containing line or its
// containing paragraph; the line's alignment or the new text's position) and whether letter
// spacing is reset. The find dialog reads the fields after OK; Cancel leaves them as they
// were. The character format to apply (font, size, colours) is not offered yet: those fields
// stay empty, so a replacement keeps the found text's format. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxChoice;

class CRepFormatDialog : public CBCGPDialogStyled {
 public:
  explicit CRepFormatDialog(wxWindow* parent);

  // The character format applied: empty name, size 0 and both colours off for none.
  std::string fontName;
  float size = 0;
  int fillOn = 0, strokeOn = 0;
  int resetLetterSpacing = 0;
  // 0 New Text Only, 1 Containing Line, 2 Containing Paragraph.
  int reflow = 2;
  // Containing Line: 0 Auto, 1 Left, 2 Centre, 3 Right, 4 Full. New Text Only: 0 Left,
  // 1 Centre, 2 Right.
  int alignment = 0, position = 0;

 private:
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  // The alignment list for the containing line, the position list for the new text only,
  // neither for the paragraph; the reflow list's tooltip says what the choice does.
  void OnReflowChange();
  void OnFirstShown() override;

  wxChoice* reflow_ = nullptr;     // 1218
  wxChoice* alignment_ = nullptr;  // 1220
  wxChoice* position_ = nullptr;   // 1222
  wxCheckBox* resetSpacing_ = nullptr;  // 1655
};
