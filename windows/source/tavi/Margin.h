// The page-margins dialog ("Page Margins"): four margins in the ruler unit, "Tie values
// together" to keep them equal, "Reset" to zero them, over a range of pages (optionally the even
// or the odd ones). In its crop kind ("Crop Pages") each page of the range is cropped to its own
// media box made smaller by the margins; otherwise the margins become each page's margin guides.
// Margins that are not numbers of 0 or more are refused and the dialog stays open.
#pragma once
#include "windows/source/tavi/PageRangeDialog.h"

#include "global/kvoGeom.h"

class wxCheckBox;
class wxTextCtrl;
struct IPDoc;
struct IPPage;

class Margin : public PageRangeDialog {
 public:
  // page (borrowed): the page whose margins the boxes start with; crop: the crop kind.
  Margin(wxWindow* parent, IPPage* page, bool crop, CCorvanTaviView* view);
  // The margins of a rectangle (page space of the dialog's page) within its media box, as the
  // page is shown; the range starts as that page alone.
  void SetInitialRect(const KVORect& rect);
  // Margins in points as shown: top, left, bottom, right.
  float margins[4] = {0, 0, 0, 0};

 protected:
  void OnFirstShown() override;

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void Tie(wxTextCtrl* from);

  IPDoc* doc_ = nullptr;
  IPPage* page_ = nullptr;
  bool crop_ = false;
  bool tie_ = false;
  double perUnit_ = 1;  // points per unit
  wxTextCtrl* boxes_[4] = {};  // 4132 top, 1131 left, 1304 bottom, 1133 right
  wxCheckBox* tieBox_ = nullptr;  // 1654
};
