// "File Properties" (4727): the name in the portfolio, the extracted file, its type and its
// size of one portfolio member that is not a PDF file, read-only. OK keeps the window's place
// ("FilePropsDialog"). User-interface thread.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviDoc;
class CCorvanTaviView;
class wxTextCtrl;
struct IPCollectionEntry;

class FilePropsDialog : public CBCGPDialogStyled {
 public:
  explicit FilePropsDialog(wxWindow* parent);
  // The caller's view and document and the member (nothing is shown without one).
  void SetEntry(CCorvanTaviView* view, CCorvanTaviDoc* doc, const IPCollectionEntry* entry);
  // "%.2f MB (%.1f KB)" of a size in bytes.
  static wxString SizeText(int64_t bytes);

 private:
  void OnOK();
  wxTextCtrl* name_;  // 1515
  wxTextCtrl* file_;  // 1509
  wxTextCtrl* type_;  // 1510
  wxTextCtrl* size_;  // 1524
  CCorvanTaviView* view_ = nullptr;
  CCorvanTaviDoc* doc_ = nullptr;
  const IPCollectionEntry* entry_ = nullptr;
};
