// The swatches dialog: the colours the document already uses as a list (a colour cell and a
// description a row), a fill-and-stroke preview whose front square is the colour being picked,
// and "Restrict to text colours". The find-and-replace-colour dialog opens it to choose a
// colour; after OK the caller reads the front colour. User-interface thread.
#pragma once

#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/StyledBases.h"

class CExListCtrl;
class CFillOrLine;
class CCorvanTaviView;
class wxCheckBox;
struct IPDoc;

class CSwatches : public CBCGPDialogStyled {
 public:
  // view gives the document and, unless SetColours comes first, the starting colours.
  CSwatches(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc);
  // Starts from these colours instead of the current ones; the fill is edited first.
  void SetColours(const PickerColour& fill, const PickerColour& stroke);
  // The colour being picked (the preview's front square).
  const PickerColour& GetCurrentColour() const { return *current_; }
  const PickerColour& GetFill() const { return fill_; }
  const PickerColour& GetStroke() const { return stroke_; }

 private:
  void build();
  void choose(long row);
  void refill();
  void onPreview();

  CCorvanTaviView* view_;
  IPDoc* doc_;
  PickerColour fill_{PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 0, 0, 0};
  PickerColour stroke_{PICKER_MODEL_RGB, PICKER_KIND_NONE, 0};
  PickerColour* current_ = &fill_;
  bool active_ = true, textOnly_ = false, filling_ = false;
  long markedRow_ = -1;
  CExListCtrl* list_ = nullptr;
  CFillOrLine* preview_ = nullptr;
  wxCheckBox* textOnlyBox_ = nullptr;
};
