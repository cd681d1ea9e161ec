// The rotate and scale dialogs of the Object menu: modal dialogs that read an angle or scale
// factors, check them and hand the work to the view's selection operations (each one undo
// step); their Copy button first duplicates the selection and turns or scales the copies, the
// whole as one undo step "copy and rotate". Each keeps its window position under its own name.
#pragma once
#include <wx/dialog.h>

class CCorvanTaviView;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// The text as a number for the dialogs: false (engine error 19 "Not a number" recorded) unless
// it passes the numeric-text test; *value then receives its decimal value.
bool taviDialogNumber(const wxString& text, double* value);
// The messages of a refused value: "Please insert a number in the text box" (string 2498) and
// "Please enter a positive number" (2380).
void taviNotANumber(wxWindow* parent);
void taviNotPositive(wxWindow* parent);

class CRotateObjectDialog : public wxDialog {
 public:
  CRotateObjectDialog(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCopy(wxCommandEvent& event);
  // The angle chosen (degrees); false with the message shown when the typed one is no number.
  bool Angle(double* degrees);
  // The values can be applied (else the user was told why).
  bool Valid();
  void StorePosition();

  CCorvanTaviView* view_;
  wxTextCtrl* angle_ = nullptr;
  wxRadioButton* fixed_[3] = {};
  // The group's hidden fourth button: chosen, it leaves the three unchosen (the toolkit keeps
  // one button of a group chosen).
  wxRadioButton* none_ = nullptr;
};

class CScaleObjectDialog : public wxDialog {
 public:
  CScaleObjectDialog(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCopy(wxCommandEvent& event);
  // Uniform (true) or separate factors: the edits, labels and "%" follow.
  void ChooseUniform(bool uniform);
  // The two factors; false with the message shown when an edit holds no number.
  bool Factors(double* sx, double* sy);
  bool Valid();
  void StorePosition();

  CCorvanTaviView* view_;
  wxRadioButton* uniform_ = nullptr;
  wxRadioButton* nonUniform_ = nullptr;
  wxTextCtrl* scale_ = nullptr;
  wxTextCtrl* horizontal_ = nullptr;
  wxTextCtrl* vertical_ = nullptr;
  wxStaticText* uniformLabels_[2] = {};
  wxStaticText* separateLabels_[4] = {};
  wxCheckBox* lineWidth_ = nullptr;
};

// Names of images (dialog 4098): a base name ("Image" at start) and the replace scale mode
// ("Crop to fit" 1, "Fit inside" 2); OK hands both to the view, which names each image the
// user then picks.
class wxChoice;
class NameImagesDlg : public wxDialog {
 public:
  NameImagesDlg(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  CCorvanTaviView* view_;
  wxTextCtrl* name_ = nullptr;
  wxChoice* mode_ = nullptr;
};
