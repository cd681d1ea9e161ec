// The page-range dialog base and the crop-pages dialog built on it.
//
// PageRangeDialog holds the range controls every page-range dialog shares: the current page,
// all pages, or pages from one number to another, and the even/odd restriction; it reads and
// checks the chosen range (a range that is not one of the document is refused with "Please
// enter a valid page range" and the dialog stays open).
//
// CropPageDialog ("Crop Pages") removes the crop of the range's pages (kind 1, "Remove Crop")
// or crops them to their content (kind 2, "Auto Crop", optionally setting the media box too);
// the view's crop operation does the work. The range starts as the thumbnails pane's selection
// or the current page.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <vector>

class CCorvanTaviView;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class PageRangeDialog : public wxDialog {
 public:
  PageRangeDialog(wxWindow* parent, const wxString& title);
  // The view whose document and current page the controls show; before the dialog is shown.
  void SetDocument(CCorvanTaviView* view);
  // First and last page (1-based) and, when asked, the restriction (0 every page, 1 even, 2
  // odd; 0 for the current page). False, with the refusal shown, when the range is not one of
  // the document.
  bool GetRange(int* first, int* last, int* restriction);
  // The pages (0-based) of the chosen range that its restriction keeps; false, with the
  // refusal shown, when the range is not one of the document or keeps no page.
  bool GetPages(std::vector<int32_t>* pages);

 protected:
  // Puts the range controls into the sizer and fills them (call from the subclass's set-up).
  void AddRangeControls(wxSizer* sizer);
  // Shows first..last (1-based) and picks the radio that names it.
  void ShowRange(int first, int last);
  // Ends the layout: OK and Cancel under the controls of top, the dialog fitted to them, and
  // the range of the thumbnails pane's selection, else the current page, shown.
  void FinishLayout(wxSizer* top);

  CCorvanTaviView* view_ = nullptr;
  int pageCount_ = 0;
  int currentPage_ = 0;  // 0-based

 private:
  void ApplyChoice(int choice);

  wxRadioButton* current_ = nullptr;  // 1452
  wxRadioButton* all_ = nullptr;      // 1485
  wxRadioButton* range_ = nullptr;    // 1564
  wxTextCtrl* from_ = nullptr;        // 1573
  wxTextCtrl* to_ = nullptr;          // 1574
  wxStaticText* of_ = nullptr;        // 1504
  wxChoice* restriction_ = nullptr;   // 1153
  wxStaticText* restrictLabel_ = nullptr;  // 4127
};

class CropPageDialog : public PageRangeDialog {
 public:
  // kind 1 remove crop, 2 automatic crop.
  CropPageDialog(wxWindow* parent, CCorvanTaviView* view, int kind);

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void SavePosition();

  int kind_;
  wxCheckBox* setMedia_ = nullptr;  // 1114
};
