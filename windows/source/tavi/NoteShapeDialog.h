// The shape and text-markup properties dialog (4109; its caption by subtype: "Square
// Properties", "Circle Properties", ...): fill (on or off, colour), line colour and width,
// opacity and the note texts. OK applies only what changed and makes the choices the tool's
// defaults. User-interface thread; the caller destroys it.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CAnnotNote;
class CNotePopup;
class CCorvanTaviView;
class wxCheckBox;
class CColourButton;
struct CustomColours;
class wxSlider;
class wxTextCtrl;

class NoteShapeDialog : public CBCGPDialogStyled {
 public:
  // The fill and line of the annotation are read from its record.
  NoteShapeDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup);
  NoteShapeDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup, const float* fill,
                  bool fillOn, const float* line, bool lineOn, int subtype, float lineWidth);
  void OnInitDialog();
  void OnOK();

 private:
  void OnFirstShown() override;
  // The colour button's chooser titled CAPTION for the colour COMPONENTS (its custom colours
  // CUSTOM); OK stores the choice there and shows it on the button.
  void ChooseColour(CColourButton* button, const char* caption, float* components, CustomColours* custom);
  CCorvanTaviView* view_;
  CAnnotNote* note_;
  CNotePopup* popup_;
  int template_;
  int subtype_;
  bool fillAtStart_ = false;
  // The current fill and line colours (the buttons' choices) and those at the start.
  float fill_[3] = {1, 1, 1}, fillAtStart3_[3] = {1, 1, 1};
  float line_[3] = {1, 0, 0}, lineAtStart_[3] = {1, 0, 0};
  bool lineOn_ = true;
  float widthAtStart_ = 1;
  int opacityAtStart_ = 100;
  wxCheckBox* fillCheck_ = nullptr;          // 1115
  CColourButton* fillColour_ = nullptr;      // 1273
  CColourButton* lineColour_ = nullptr;      // 1684
  wxTextCtrl* width_ = nullptr;              // 1313
  wxSlider* slider_ = nullptr;               // 4131
  wxTextCtrl* percent_ = nullptr;            // 4130
  wxTextCtrl* title_ = nullptr;              // 1514
  wxTextCtrl* author_ = nullptr;             // 1055
  wxTextCtrl* modified_ = nullptr;           // 1520
};
