// The shared page-size controls (see PageSizeControls.h).
#include "windows/source/tavi/PageSizeControls.h"

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <utility>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/utils/strTable.h"

namespace {
// Builds and runs a group of page-size controls inside a dialog, keeping three things in step: the
// chosen kind of size, the unit and the text of the two boxes. Points are the common form:
// standard sizes come from the table in points, and a unit change converts the shown text to
// points and back out. unitShown_ remembers which unit the text is in, since the list already
// holds the new one when its event arrives. ReadSize makes the final check and hands the result to
// the dialog.
const char* const kUnitNames[] = {"percent", "inches", "cm", "mm", "points", "picas"};

// A message of the string table with the engine error recorded and cleared around it, as the
// dialogs' field messages are told.
void tellField(int id, const char* fallback) {
  // The error is recorded before the alert and cleared after it, so it does not outlast the
  // message.
  KVO_SET_ERROR(KVO_ERR_RANGE, "%s", "");
  bool found = false;
  std::string text = getCorvanString(id, &found);
  AlertMessage(found ? text : fallback, false, false);
  kvoClearError();
}
}  // namespace

// Creates the controls on parent, lays them out, binds their events and sets the defaults. The
// event handlers capture this, so the object must live as long as the controls can send events.
TaviPageSizeControls::TaviPageSizeControls(wxWindow* parent, int flags, const char* standardLabel,
                                           const char* customLabel, IPPage* page)
    : parent_(parent), flags_(flags), page_(page) {
  const int gap = parent->FromDIP(6);
  standard_ = new wxRadioButton(parent, flags & kPercent ? 1493 : 1611, standardLabel, wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
  custom_ = new wxRadioButton(parent, 1491, customLabel);
  // Must come before portrait_, which opens a new radio group; made later, this button would join
  // the orientation pair. Without kCurrentSize it stays null, hence the tests on current_
  // elsewhere.
  if (flags & kCurrentSize) current_ = new wxRadioButton(parent, 1482, "&Use current size");
  sizes_ = new wxChoice(parent, 1137);
  for (const TaviPageSize& s : kTaviPageSizes) sizes_->Append(s.name);
  portrait_ = new wxRadioButton(parent, 1330, "P&ortrait", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  landscape_ = new wxRadioButton(parent, 1613, "La&ndscape");
  width_ = new wxTextCtrl(parent, 1046, "");
  height_ = new wxTextCtrl(parent, 1050, "");
  for (wxTextCtrl* box : {width_, height_}) {
    box->SetMaxLength(12);
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("00000.00").x).x, -1));
  }
  units_ = new wxChoice(parent, 1511);
  // Without kPercent the list begins at inches, so its index runs one behind the kUnitNames
  // position; GetUnitKind adds the one back.
  for (int i = flags & kPercent ? 0 : 1; i < 6; i++) units_->Append(kUnitNames[i]);
  // Tab goes through the controls as they are laid out.
  sizes_->MoveAfterInTabOrder(standard_);
  portrait_->MoveAfterInTabOrder(sizes_);
  landscape_->MoveAfterInTabOrder(portrait_);
  custom_->MoveAfterInTabOrder(landscape_);
  width_->MoveAfterInTabOrder(custom_);
  height_->MoveAfterInTabOrder(width_);
  units_->MoveAfterInTabOrder(height_);
  if (current_) current_->MoveAfterInTabOrder(units_);

  sizer_ = new wxBoxSizer(wxVERTICAL);
  auto* standardRow = new wxBoxSizer(wxHORIZONTAL);
  standardRow->Add(standard_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  standardRow->Add(sizes_, 1, wxALIGN_CENTER_VERTICAL);
  sizer_->Add(standardRow, 0, wxEXPAND | wxBOTTOM, gap);
  auto* turns = new wxBoxSizer(wxHORIZONTAL);
  turns->Add(portrait_, 0, wxRIGHT, 2 * gap);
  turns->Add(landscape_);
  sizer_->Add(turns, 0, wxLEFT | wxBOTTOM, 3 * gap);
  sizer_->Add(custom_, 0, wxBOTTOM, gap);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  // The labels get ids because ApplyChoice finds them by id to enable or disable them; no member
  // points to them.
  grid->Add(new wxStaticText(parent, 1059, "&Width:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(width_);
  grid->Add(new wxStaticText(parent, 1061, "&Height:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(height_);
  grid->Add(new wxStaticText(parent, 1487, "&Units:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(units_);
  sizer_->Add(grid, 0, wxLEFT, 3 * gap);
  if (current_) sizer_->Add(current_, 0, wxTOP, gap);

  auto choice = [this](wxCommandEvent&) { ApplyChoice(); };
  standard_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    // ApplyChoice enables the size list first, then OnSizeList replaces any custom numbers in the
    // boxes with the standard size.
    ApplyChoice();
    OnSizeList();
  });
  custom_->Bind(wxEVT_RADIOBUTTON, choice);
  if (current_) current_->Bind(wxEVT_RADIOBUTTON, choice);
  sizes_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSizeList(); });
  portrait_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSizeList(); });
  landscape_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSizeList(); });
  units_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUnit(); });
  for (wxTextCtrl* box : {width_, height_})
    box->Bind(wxEVT_KILL_FOCUS, [this, box](wxFocusEvent& event) {
      event.Skip();
      OnLeaveBox(box);
    });
  // Setting controls from code raises no events, so OnSizeList does not run here and both boxes
  // stay empty until a size is shown.
  units_->SetSelection(0);
  sizes_->SetSelection(1);
  portrait_->SetValue(true);
  standard_->SetValue(true);
  ApplyChoice();
}

void TaviPageSizeControls::PointsToUnit(int kind, float* x, float* y) const { pointsToPageUnits(page_, kind, x, y); }

void TaviPageSizeControls::UnitToPoints(int kind, float* x, float* y) const { pageUnitsToPoints(page_, kind, x, y); }

// Example: "cm" is index 1 without percent and index 2 with it; both give kind 2.
int TaviPageSizeControls::GetUnitKind() const { return GetUnit() + (flags_ & kPercent ? 0 : 1); }

// Relabels without converting: the box text stays as it is and is from now on taken to be in this
// unit. Show a size afterwards if the text was in another one. An index outside the list becomes
// 0.
void TaviPageSizeControls::SetUnit(int index) {
  if (index < 0 || index >= static_cast<int>(units_->GetCount())) index = 0;
  units_->SetSelection(index);
  unitShown_ = index;
}

int TaviPageSizeControls::GetUnit() const { return std::max(units_->GetSelection(), 0); }

void TaviPageSizeControls::SetSizeIndex(int index) {
  // An index outside the table falls back to entry 1, the constructor's default.
  sizes_->SetSelection(index >= 0 && index < kTaviPageSizeCount ? index : 1);
}

int TaviPageSizeControls::GetSizeIndex() const { return std::max(sizes_->GetSelection(), 0); }

void TaviPageSizeControls::SetPortrait(bool portrait) { (portrait ? portrait_ : landscape_)->SetValue(true); }

bool TaviPageSizeControls::IsPortrait() const { return portrait_->GetValue(); }

// Asking for kCurrent when that button was not created selects the standard choice. The box text
// is not changed.
void TaviPageSizeControls::SetChoice(int choice) {
  (choice == kCustom ? custom_ : choice == kCurrent && current_ ? current_ : standard_)->SetValue(true);
  ApplyChoice();
}

int TaviPageSizeControls::GetChoice() const {
  return custom_->GetValue() ? kCustom : current_ && current_->GetValue() ? kCurrent : kStandard;
}

// Enables only the controls that belong to the choice; with the current size chosen, both the
// standard and the custom controls are off.
void TaviPageSizeControls::ApplyChoice() {
  const int choice = GetChoice();
  sizes_->Enable(choice == kStandard);
  portrait_->Enable(choice == kStandard);
  landscape_->Enable(choice == kStandard);
  for (int id : {1046, 1050, 1511, 1059, 1061, 1487})
    if (wxWindow* w = parent_->FindWindow(id)) w->Enable(choice == kCustom);
}

void TaviPageSizeControls::ShowSize(float width, float height) {
  // Tells dialogs that follow the boxes that this change is not the user's; OnLeaveBox also does
  // nothing while it is set.
  updating = true;
  width_->ChangeValue(taviSizeText(width, flags_ & kPercent));
  height_->ChangeValue(taviSizeText(height, flags_ & kPercent));
  updating = false;
}

void TaviPageSizeControls::ShowSizePoints(float width, float height) {
  PointsToUnit(GetUnitKind(), &width, &height);
  ShowSize(width, height);
}

void TaviPageSizeControls::StandardSize(float* width, float* height) const {
  const TaviPageSize& s = kTaviPageSizes[GetSizeIndex()];
  *width = s.width;
  *height = s.height;
  // Landscape is the table entry with its sides exchanged: 612 x 792 would become 792 x 612.
  if (!IsPortrait()) std::swap(*width, *height);
}

void TaviPageSizeControls::OnSizeList() {
  float w, h;
  StandardSize(&w, &h);
  ShowSizePoints(w, h);
  if (!standard_->GetValue()) {
    standard_->SetValue(true);
    ApplyChoice();
  }
}

// A box that cannot be read gives -1 for its own side only; no message is shown, unlike in
// ReadSize.
void TaviPageSizeControls::ShownSize(float* width, float* height) const {
  if (!taviReadSizeText(taviToUtf16(width_->GetValue()), false, width)) *width = -1;
  if (!taviReadSizeText(taviToUtf16(height_->GetValue()), false, height)) *height = -1;
}

void TaviPageSizeControls::OnUnit() {
  // The shown size from the old unit into points and on into the new one.
  const int oldKind = unitShown_ + (flags_ & kPercent ? 0 : 1);
  float w, h;
  ShownSize(&w, &h);
  // Converts only when both sides are positive; otherwise the text stays as typed. Example: 2
  // inches becomes 144 points, then 50.8 when mm is picked.
  if (w > 0 && h > 0) {
    UnitToPoints(oldKind, &w, &h);
    unitShown_ = GetUnit();
    ShowSizePoints(w, h);
  }
  // Needed also when nothing was converted, or the next change would start from the wrong unit.
  unitShown_ = GetUnit();
  if (!custom_->GetValue()) {
    custom_->SetValue(true);
    ApplyChoice();
  }
}

void TaviPageSizeControls::OnLeaveBox(wxTextCtrl* box) {
  if (updating || !box->IsEnabled()) return;
  float value = 0;
  // Unreadable text and -1 are left alone here; ReadSize reports them on OK.
  if (!taviReadSizeText(taviToUtf16(box->GetValue()), false, &value) || value == -1) return;
  // The 0.001 is a tolerance for float rounding: 0.0095 passes, while 0.005 is replaced.
  if (value + 0.001f < 0.01f) {
    updating = true;
    // The text is corrected before the alert, so a further loss of focus finds an acceptable
    // value.
    box->ChangeValue("0.01");
    updating = false;
    tellField(2554, "Value inserted is too low. 0.01 inserted");
  }
}

// Writes the outputs only on success. A standard size comes back in points whatever inPoints says,
// so a caller passing false must check GetChoice before applying the unit.
bool TaviPageSizeControls::ReadSize(float* width, float* height, bool inPoints) {
  const int choice = GetChoice();
  if (choice == kCurrent) {
    *width = *height = -1;
    return true;
  }
  float w = 0, h = 0;
  if (choice == kStandard) {
    StandardSize(&w, &h);
  } else {
    if (!taviReadSizeText(taviToUtf16(width_->GetValue()), true, &w) || w == -1) {
      tellField(2555, "Please insert a numeric character in the 'width' text box");
      width_->SetFocus();
      return false;
    }
    if (!taviReadSizeText(taviToUtf16(height_->GetValue()), true, &h) || h == -1) {
      tellField(2556, "Please insert a numeric character in the 'height' text box");
      height_->SetFocus();
      return false;
    }
  }
  // The size as points, for the bounds.
  float pw = w, ph = h;
  if (choice == kCustom) UnitToPoints(GetUnitKind(), &pw, &ph);
  if (!taviPageSideAllowed(pw) || !taviPageSideAllowed(ph)) {
    // If both sides are out of bounds, the width is the one named and focused.
    wxTextCtrl* box = taviPageSideAllowed(pw) ? height_ : width_;
    uiEventLog("page-size refused %.2fx%.2f", pw, ph);
    AlertMessage(strFormat(getCorvanString(2562), {taviPageSideAllowed(pw) ? "height" : "width"}), false, false);
    // Under the standard choice the boxes are disabled, so focus is left where it is.
    if (box->IsEnabled()) box->SetFocus();
    return false;
  }
  if (inPoints || choice == kStandard) {
    *width = pw;
    *height = ph;
  } else {
    *width = w;
    *height = h;
  }
  return true;
}
