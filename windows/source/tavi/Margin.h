// The margins dialog in its crop kind: the four margins (in the ruler unit) to which the pages
// of a range are cropped, the range being the current page, all pages or pages from one
// number to another. The crop tool opens it with the margins of the box the user dragged.
#pragma once
#include <wx/dialog.h>

class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;
struct UnitRow;

class Margin : public wxDialog {
 public:
  // currentPage 0-based; pageCount at least 1.
  Margin(wxWindow* parent, int currentPage, int pageCount, const UnitRow& unit);
  // Margins in points: left, bottom, right, top.
  void SetInitialMargins(const float margins[4]);
  // False when a margin is not a number of at least 0 (the dialog then stays open).
  bool GetMargins(float margins[4]) const;
  // The page range, 0-based and in order.
  void GetRange(int* first, int* last) const;

 private:
  void OnOK(wxCommandEvent& event);

  const UnitRow& unit_;
  int current_, count_;
  wxTextCtrl* margin_[4] = {};
  wxRadioButton* currentPage_ = nullptr;
  wxRadioButton* allPages_ = nullptr;
  wxRadioButton* somePages_ = nullptr;
  wxSpinCtrl* from_ = nullptr;
  wxSpinCtrl* to_ = nullptr;
  bool fitLogged_ = false;
};
