// The transform panel: a modeless window of the frame that shows the position, size, scale
// and rotation of the objects selected on the page, measured from a reference point picked on
// a three-by-three grid, in the ruler units; values typed into it (applied on Return or on
// leaving the box) move, scale and turn the selection, each change one undo step. Without a
// selection its values are empty and disabled. The reference point is picked on an origin
// button (arrow keys move it); skew is one object's, set through the view.
#pragma once
#include <wx/dialog.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CCorvanTaviView;
class TaviTransform;
class COriginButton;
class wxComboBox;
class wxCheckBox;
class wxTextCtrl;

class TransformDlg : public wxDialog {
 public:
  explicit TransformDlg(CMainFrame* frame);
  ~TransformDlg() override;
  // Re-reads the values of the view's selection; false without a selection. When the values
  // are those shown already, a box the user is typing into keeps what was typed.
  bool Refresh(CCorvanTaviView* view);
  // The keyboard goes to the position's X box.
  void FocusPosition();

 private:
  // Every text is a number; else the user is told, the values are shown again and false.
  bool AreNumbers(std::initializer_list<wxString> texts);
  void ApplyPlacement();
  void ApplyScale(bool horizontal, const wxString& value);
  void ApplyRotation(const wxString& value);
  void ApplySkew(const wxString& value);
  // After a change: the document is marked, the view repainted and the panel refilled.
  void Changed(const char* what, int steps);
  // Puts the selection's values in the boxes; with keepTyping, the focused box keeps a text the
  // user typed when the values have not changed.
  bool Fill(bool keepTyping);
  void OnOrigin(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  int UnitCode() const;

  CMainFrame* frame_;
  int reference_ = 5;
  bool applying_ = false;  // true while the values are set by the program
  COriginButton* origin_ = nullptr;
  int skewShown_ = 0;
  std::vector<std::string> shown_;  // the texts last put in the boxes, in their order
  wxTextCtrl* x_ = nullptr;
  wxTextCtrl* y_ = nullptr;
  wxTextCtrl* width_ = nullptr;
  wxTextCtrl* height_ = nullptr;
  wxComboBox* hScale_ = nullptr;
  wxComboBox* vScale_ = nullptr;
  wxComboBox* rotation_ = nullptr;
  wxComboBox* skew_ = nullptr;
  wxCheckBox* proportional_ = nullptr;
};
