// The page dialogs of the Pages menu in their plain form: delete, rotate and re-order pages of
// the document, insert the pages of another PDF file, and insert a new blank page. Each reads
// its choices, checks them (a range that is not one of the document is refused and the dialog
// stays open) and on OK hands them to the view's page operation. Each logs
// "dialog TITLE cut=N" once shown (N: 1 when a control is cut off or smaller than it asks).
#pragma once
#include <string>

#include <wx/dialog.h>

#include "windows/source/tavi/CropPageDialog.h"

class CCorvanTaviView;
class CMainFrame;
class wxChoice;
class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;
struct IPDoc;

// Logs the dialog's fit once it is first shown (see above).
void logDialogFit(wxDialog* dialog);

// "Delete Pages": a range of the document; all its pages cannot go.
class DeletePageDialog : public PageRangeDialog {
 public:
  DeletePageDialog(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);
};

// "Rotate Pages": a range turned a quarter clockwise ("&Clockwise 90", the default), a quarter
// anticlockwise ("&Anti-Clockwise 90") or a half turn ("&180").
class RotatePageDialog : public PageRangeDialog {
 public:
  RotatePageDialog(wxWindow* parent, CCorvanTaviView* view, CMainFrame* frame);
  // 0 anticlockwise, 1 clockwise, 2 half turn: the radio chosen before the dialog opens.
  void SetDirection(int direction);

 private:
  void OnOK(wxCommandEvent& event);

  CMainFrame* frame_;
  wxRadioButton* clockwise_ = nullptr;
  wxRadioButton* anticlockwise_ = nullptr;  // 1486
  wxRadioButton* half_ = nullptr;
};

// "Re-order Pages": pages from..to moved before or after a page of the document.
class ReorderPageDialog : public wxDialog {
 public:
  ReorderPageDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, int pageCount, int currentPage);

 private:
  void OnOK(wxCommandEvent& event);

  CCorvanTaviView* view_;
  IPDoc* doc_;
  int pageCount_;
  wxSpinCtrl* from_ = nullptr;
  wxSpinCtrl* to_ = nullptr;
  wxSpinCtrl* target_ = nullptr;
  wxRadioButton* before_ = nullptr;
  wxRadioButton* after_ = nullptr;
};

// "Insert Pages": all or some pages of a PDF file put before or after a page of the document.
class InsertPagesDialog : public wxDialog {
 public:
  // sourcePages: the file's page count (at least 1).
  InsertPagesDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, const std::string& path, int sourcePages,
                    int currentPage);

 private:
  void OnOK(wxCommandEvent& event);

  CCorvanTaviView* view_;
  IPDoc* doc_;
  std::string path_;
  int sourcePages_;
  wxRadioButton* all_ = nullptr;
  wxRadioButton* some_ = nullptr;
  wxSpinCtrl* first_ = nullptr;
  wxSpinCtrl* last_ = nullptr;
  wxSpinCtrl* target_ = nullptr;
  wxRadioButton* before_ = nullptr;
  wxRadioButton* after_ = nullptr;
};

// "Insert New Page": one blank page of a chosen size (that of the current page, Letter, Legal,
// A4, A3, A5) before or after a page of the document.
class InsertNewPageDialog : public wxDialog {
 public:
  InsertNewPageDialog(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);

  CCorvanTaviView* view_;
  wxChoice* size_ = nullptr;
  wxSpinCtrl* target_ = nullptr;
  wxRadioButton* before_ = nullptr;
  wxRadioButton* after_ = nullptr;
};
