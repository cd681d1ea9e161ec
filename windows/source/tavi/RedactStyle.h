// The redaction style dialog: the colour of every redaction box (the preference "Redact
// Colour", one of the eleven colours of findRepRedactColour) and the label written into it (the
// preference "Redact Label", with a history of earlier labels, newest first, at most 20).
// OK writes both into the preferences record; Cancel changes nothing. The new style is used
// by the next redaction; it reaches the settings file when the preferences are saved.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxChoice;
class wxComboBox;
struct CorvanPreferences;

class CRedactStyle : public CBCGPDialogStyled {
 public:
  CRedactStyle(wxWindow* parent, CorvanPreferences* prefs);

  // OK: the colour and the label into the record, the label to the top of its history.
  bool TransferDataFromWindow() override;

 private:
  CorvanPreferences* prefs_;
  wxChoice* colour_ = nullptr;  // 1144
  wxComboBox* label_ = nullptr;  // 4468
};
