// The problem report: a modeless window that walks the results of a document check one
// problem at a time (the kinds to show chosen by three boxes with their counts) and brings
// the view to each problem's object. It owns the results it is given until it closes.
#pragma once
#include <cstdint>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
class wxButton;
class wxCheckBox;
class wxStaticText;
struct IPFlightCheck;
struct IPFlightCheckItem;

class CFlightCheckDialog : public CBCGPDialogStyled {
 public:
  explicit CFlightCheckDialog(CMainFrame* frame);
  ~CFlightCheckDialog() override;
  // Takes the results (null empties the window) and the show flags per kind (non-CMYK colour,
  // low resolution, overset text: 1 show, 0 hide, 255 keep the box).
  void SetRecords(IPFlightCheck* records, CCorvanTaviView* view, const uint8_t show[3] = nullptr);
  // Shows the window on the first problem.
  void ShowReport();
  // "&Show Next Problem": the next record of a shown kind, or "No more problems found" (the
  // walk starts again from the first).
  void ShowNextProblem();

 private:
  void OnClose(int answer);
  void BringViewTo(const IPFlightCheckItem* item);

  CCorvanTaviView* view_ = nullptr;
  CMainFrame* frame_;
  IPFlightCheck* records_ = nullptr;
  IPFlightCheckItem* current_ = nullptr;
  int index_ = -1;
  int counter_ = 0;
  uint8_t show_[3] = {1, 1, 1};
  wxCheckBox* kinds_[3] = {};
  wxStaticText* counts_[3] = {};
  wxStaticText* number_ = nullptr;
  wxStaticText* problem_ = nullptr;
  wxStaticText* type_ = nullptr;
  wxStaticText* page_ = nullptr;
  wxButton* saveAnyway_ = nullptr;
};
