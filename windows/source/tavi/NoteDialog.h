// The sticky-note properties dialog (4070, "Note Properties"): the note's icon, colour, title
// and author (its modification time shown); OK applies only what changed and remembers the
// icon and colour as the sticky-note tool's. The stamp dialog derives from it. User-interface
// thread; the caller destroys it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "windows/source/tavi/StyledBases.h"

class CAnnotNote;
class CBitmapPickerCombo;
class CNotePopup;
class CCorvanTaviView;
class wxChoice;
class CColourButton;
class wxBitmap;
class wxFlexGridSizer;
class wxItemContainer;
class wxTextCtrl;

// The note icon NAME ("Note", "NoteDown", ...) drawn from its file in the installation's
// "icons" folder at its own size, a point a pixel without smoothing (so its yellow stays exact)
// on white; an invalid image when the file is missing or cannot be drawn.
wxImage noteIconImage(const char* name);

class NoteDialog : public CBCGPDialogStyled {
 public:
  NoteDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup);
  ~NoteDialog() override;
  // Fills the combo (1541) and selects the note's entry (none without a match).
  virtual void LoadIconCombo();

 protected:
  void Build();
  void OnFirstShown() override;
  // The note dialog's pictures: each icon with its yellow in the chosen colour (the
  // selection kept).
  void TintIcons(const wxColour& colour);
  virtual void OnOK();
  // The title and author edits changed the note's texts: they are set and saved.
  bool ApplyStrings();
  CCorvanTaviView* view_;
  CAnnotNote* note_;
  CNotePopup* popup_;
  int template_;
  wxChoice* combo_ = nullptr;                 // 1541 of the stamp dialog (names)
  CBitmapPickerCombo* icons_ = nullptr;       // 1541 of the note dialog (pictures)
  wxItemContainer* items_ = nullptr;          // whichever of the two 1541 is
  wxWindow* field_ = nullptr;
  std::vector<wxBitmap> plain_;                      // the icons as drawn, yellow kept
  std::vector<std::unique_ptr<wxBitmap>> pictures_;  // the tinted pictures the combo shows
  CColourButton* colour_ = nullptr;           // 1250
  wxTextCtrl* title_ = nullptr;               // 1514
  wxTextCtrl* author_ = nullptr;              // 1055
  wxTextCtrl* modified_ = nullptr;            // 1520
  wxFlexGridSizer* grid_ = nullptr;
  std::vector<std::string> names_;            // the combo's entries
  int startIndex_ = -1;
  float startColour_[3] = {1, 1, 0};
  uint32_t chosen_ = 0;                       // the colour chosen (0xBBGGRR)
};

class wxSlider;
// The opacity controls of the stamp and shape dialogs: the slider writes its position into the
// percent edit; the edit's leading digits move the slider (above 100: "100").
void noteBindOpacity(wxSlider* slider, wxTextCtrl* percent);
class wxButton;
class wxDialog;
class wxSizer;
// The OK (default) and Cancel row at the bottom of the note dialogs, the dialog fitted to it.
wxButton* noteAddOkCancel(wxDialog* dialog, wxSizer* top, int gap);
// The whole title, author and modified rows of the note dialogs into the grid.
void noteAddTextRows(wxWindow* parent, wxFlexGridSizer* grid, CAnnotNote* note, wxTextCtrl** title,
                     wxTextCtrl** author, wxTextCtrl** modified, const char* titleLabel);
