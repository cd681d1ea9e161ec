// The swatches dialog (see Swatches.h).
#include "windows/source/tavi/Swatches.h"

#include <cmath>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ColourButtons.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Lets the user pick a fill or stroke colour from a list of swatches, with a preview showing both.
// The member current_ points at either fill_ or stroke_, and a chosen row is applied through it,
// so it has to follow the preview's front square. The constructor builds everything, so SetColours
// can replace the starting colours before the dialog is shown. Refilling the list and SetColours
// each raise a flag that makes choose ignore selections meanwhile.
const char kPosition[] = "SwatchesDialog";

}  // namespace

CSwatches::CSwatches(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc)
    : CBCGPDialogStyled(4002, parent, wxString::FromUTF8(getCorvanString(4002).c_str())), view_(view), doc_(doc) {
  build();
}

// Rows are ignored while active_ is false, so a selection arriving midway cannot alter the new
// colours. The stroke goes behind to match current_, which is set back to the fill.
void CSwatches::SetColours(const PickerColour& fill, const PickerColour& stroke) {
  fill_ = fill;
  stroke_ = stroke;
  current_ = &fill_;
  active_ = false;
  // A value that has a colour is previewed as a plain colour whatever its kind; otherwise its own
  // kind is passed on.
  preview_->SetFill(fill_.HasColour() ? PICKER_KIND_COLOUR : fill_.GetKind(), taviPickerBGR(fill_));
  preview_->SetStroke(stroke_.HasColour() ? PICKER_KIND_COLOUR : stroke_.GetKind(), taviPickerBGR(stroke_));
  preview_->SetStrokeFront(false);
  active_ = true;
}

void CSwatches::build() {
  // The colours the dialog starts from: the selection's or the drawing state's.
  float width = 1;
  std::string fillName, strokeName;
  if (view_) ReadCurrentColours(view_, &fill_, &stroke_, &width, &fillName, &strokeName);

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(new wxStaticText(this, 1345, "No of &Colours :"), 1, wxALIGN_CENTER_VERTICAL);
  preview_ = new CFillOrLine(this, 1265, FromDIP(wxSize(40, 40)));
  preview_->SetName("Fill or Stroke");
  preview_->SetToolTip("Fill or Stroke: click the square behind to pick it, the arrow to swap them");
  head->Add(preview_, 0, wxLEFT, FromDIP(10));
  top->Add(head, 0, wxEXPAND | wxALL, FromDIP(10));
  list_ = new CExListCtrl(this, 1203, wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, FromDIP(25));
  list_->InsertColumn(1, wxString(), wxLIST_FORMAT_LEFT, FromDIP(100));
  list_->SetMinSize(FromDIP(wxSize(240, 200)));
  top->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
  textOnlyBox_ = new wxCheckBox(this, 1654, "Restrict to text colours");
  top->Add(textOnlyBox_, 0, wxALL, FromDIP(10));
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(top);

  bool strokeFront = current_ == &stroke_;
  preview_->SetStroke(stroke_.HasColour() ? PICKER_KIND_COLOUR : stroke_.GetKind(), taviPickerBGR(stroke_));
  preview_->SetFill(fill_.HasColour() ? PICKER_KIND_COLOUR : fill_.GetKind(), taviPickerBGR(fill_));
  preview_->SetStrokeFront(strokeFront);
  // The first fill comes before the handlers are bound, so it cannot reach them.
  refill();

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { choose(e.GetIndex()); });
  // Activating a row closes the dialog only when a row is marked; refill resets the mark to -1, so
  // nothing chosen from the old rows counts.
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    if (markedRow_ >= 0) EndModal(wxID_OK);
  });
  textOnlyBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    textOnly_ = textOnlyBox_->GetValue();
    refill();
  });
  preview_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onPreview(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // A grey colour beside a colour of another model is given as RGB, so both share a model.
    PickerColour& side = fill_.HasColour() && stroke_.HasColour() && fill_.GetModel() != stroke_.GetModel() &&
                                 stroke_.GetModel() == PICKER_MODEL_GREY
                             ? stroke_
                             : fill_;
    if (side.HasColour() && side.GetModel() == PICKER_MODEL_GREY) {
      float r, g, b;
      side.Get(PICKER_MODEL_RGB, &r, &g, &b);
      side.Set(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, r, g, b);
    }
    const wxRect r = GetRect();
    saveWindowPosition(kPosition, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
    EndModal(wxID_OK);
  }, wxID_OK);
  // Centring comes after the restore, so with a parent the stored place gives way to the centre
  // while the size is kept.
  restoreWindowPosition(kPosition, this);
  if (GetParent()) CentreOnParent();
  LogWhenShown("Swatches");
}

void CSwatches::refill() {
  filling_ = true;
  FillSwatchList(list_, doc_, textOnly_);
  list_->AutoSizeColumns();
  markedRow_ = -1;
  filling_ = false;
  // The dialog is as wide as its columns; its height may grow.
  int columns = list_->GetColumnWidth(0) + list_->GetColumnWidth(1) + FromDIP(30);
  // The minimum width only grows. Columns of 60 and 200 plus a margin of 30 raise 240 to 290, and
  // a later list with narrower columns keeps 290, so ticking the box does not make the dialog
  // shrink.
  if (columns > list_->GetMinSize().x) list_->SetMinSize(wxSize(columns, list_->GetMinSize().y));
  Fit();
  uiEventLog("swatches-dialog rows=%d", list_->GetItemCount());
}

// A refill can raise selection events of its own; filling_ keeps them from being taken as the
// user's choice.
void CSwatches::choose(long row) {
  if (filling_ || !active_ || row < 0) return;
  ChooseSwatchRow(list_, row, &markedRow_, doc_, current_, preview_);
}

// The swap exchanges the values while current_ still points at the same member, so the pointer is
// set from the preview afterwards. After a swap with the fill in front, current_ is &fill_ and
// holds what was the stroke colour.
void CSwatches::onPreview() {
  if (preview_->LastPress() == 1) std::swap(fill_, stroke_);
  current_ = preview_->IsStrokeFront() ? &stroke_ : &fill_;
}
