// The page-labels dialog: lists the ranges of the document's page labels (first page, numbering
// style, start number, prefix) and adds, replaces or deletes one; each change goes to the
// document at once (no undo). The opener reads WasChanged to mark the document modified.
#pragma once
#include <cstdint>

#include "windows/source/tavi/StyledBases.h"

class CKestuListCtrl;
class wxButton;
class wxChoice;
class wxTextCtrl;
struct IPDoc;

class CPageLabels : public CBCGPDialogStyled {
 public:
  CPageLabels(IPDoc* doc, wxWindow* parent);
  // The page (0-based) shown in the start-page box when the dialog opens.
  void SetStartPage(int32_t page);
  bool WasChanged() const { return changed_; }

  // The numbering style names by list index ("Not Numbered" has none), and back: no style
  // gives 0, a name not listed 1.
  static const char* StyleName(int index);
  static int StyleIndex(const char* name);

 protected:
  void OnFirstShown() override;

 private:
  bool TransferDataToWindow() override;
  void FillList();
  void SelectRowOfPage(int32_t page);
  void OnRowSelected(wxListEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void LogRows();

  bool changed_ = false;
  int32_t startPage_ = 0;
  IPDoc* doc_;
  int32_t pageCount_ = 0;
  CKestuListCtrl* list_ = nullptr;
  wxTextCtrl* page_ = nullptr;
  wxTextCtrl* prefix_ = nullptr;
  wxTextCtrl* number_ = nullptr;
  wxChoice* style_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* delete_ = nullptr;
};
