// The New Document dialog: page size, number of pages and whether the new document opens in a
// new window; its opener reads the fields after OK.
#pragma once
#include <wx/dialog.h>

class CCorvanTaviView;
class wxCheckBox;
class wxSpinCtrl;
class wxTextCtrl;

class NewDocumentDialog : public wxDialog {
 public:
  explicit NewDocumentDialog(wxWindow* parent);
  // A4 portrait, one page, this window.
  void SetDefaults();
  // The view the dialog is opened over (none needed for the fields).
  void Init(CCorvanTaviView* view) { view_ = view; }
  // Reads the fields; false (and the dialog stays) for a size not above 0 or a count below 1.
  bool TransferDataFromWindow() override;

  bool newWindow = false;
  float width = 595, height = 842;  // points
  int pages = 1;

 private:
  CCorvanTaviView* view_ = nullptr;
  wxCheckBox* newWindowBox_ = nullptr;
  wxTextCtrl* widthBox_ = nullptr;
  wxTextCtrl* heightBox_ = nullptr;
  wxSpinCtrl* pagesBox_ = nullptr;
};
