// The print dialog: the printer (the desktop's print queues, the default one first chosen),
// fit to page, greyscale and print annotations, the range (all pages, the current page, or
// pages from and to) and the number of copies. The options are the view's to read and to keep
// in the profile; the dialog only shows and checks them. User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSpinCtrl;

class CTarvoPrintDialog : public CBCGPDialogStyled {
 public:
  // The options shown first; pages are 1-based, currentPage the view's.
  CTarvoPrintDialog(wxWindow* parent, bool fitToPage, bool greyscale, bool printAnnots, int minPage, int maxPage,
                    int currentPage, const std::vector<std::string>& printers, const std::string& defaultPrinter);

  // Read back after OK.
  bool fitToPage = false;
  bool greyscale = false;
  bool printAnnots = true;
  bool currentPage = false;  // "Current page" chosen
  int fromPage = 1, toPage = 1;
  int copies = 1;
  std::string printer;  // "" when the desktop has no queue to name

 private:
  void OnOK(wxCommandEvent& event);

  int current_;
  wxChoice* printerList_ = nullptr;
  wxCheckBox* fit_ = nullptr;
  wxCheckBox* grey_ = nullptr;
  wxCheckBox* annots_ = nullptr;
  wxRadioButton* all_ = nullptr;
  wxRadioButton* currentChoice_ = nullptr;
  wxRadioButton* range_ = nullptr;
  wxSpinCtrl* from_ = nullptr;
  wxSpinCtrl* to_ = nullptr;
  wxSpinCtrl* copies_ = nullptr;
  std::vector<std::string> printers_;
};
