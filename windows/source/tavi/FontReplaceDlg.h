// The font problems dialog: a translation import stopped because the document's fonts cannot
// show characters of the imported text. For each problem font (the document's list of the last
// import check) the user picks a substitute that shows every character the text needs (or
// Ignore) and the choice goes into the document's ReplaceFonts dictionary; the dialog moves on
// to the next problem that has no entry yet and whose font is not installed, and ends with OK
// when none is left (or on Enter). Cancel leaves the remaining problems. User-interface thread.
#pragma once
#include <cstdint>

#include "windows/source/tavi/FontNameBox.h"
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxComboBox;
class wxListCtrl;
class wxStaticText;
struct IPDoc;
struct IPFont;
struct IPFontAudit;

class FontReplaceDlg : public CBCGPDialogStyled {
 public:
  explicit FontReplaceDlg(wxWindow* parent);
  // The document's problem list (ipDocGetFontProblems), starting at problem 0.
  void SetContext(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc);
  // wxID_OK: every problem has an entry, or Enter was pressed; wxID_CANCEL otherwise.
  int DoModal();

 private:
  void ShowProblem();
  void ShowFirst();
  // Change (the combo's font, tested first) or Ignore ("(ignore)"): the entry is set and the
  // next problem shown.
  void Resolve(bool ignore);
  void Finish(int answer);

  CCorvanTaviView* view_ = nullptr;
  IPDoc* doc_ = nullptr;
  IPFontAudit* problems_ = nullptr;
  int32_t count_ = 0;
  int32_t current_ = 0;
  TaviFontBoxState fonts_;
  wxStaticText* fontName_ = nullptr;  // 1560
  wxComboBox* combo_ = nullptr;       // 1147
  wxListCtrl* missing_ = nullptr;     // 1646
};
