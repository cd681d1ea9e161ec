// The rotate and scale dialogs (see ObjectDialogs.h).
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/StyledBases.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include "global/ichar.h"
#include "global/kvoError.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shared by the rotate and scale dialogs, each of which binds it to its own OnCopy.
constexpr int kCopyId = 1448;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }


// A scale of 0 (or less) would collapse the objects: refused with a message.
bool positiveScale(wxWindow* parent, double sx, double sy) {
  // Both factors have to pass. On false the calling dialog stays open, so the user can correct the
  // value.
  if (sx > 0 && sy > 0) return true;
  uiEventLog("object-dialog scale refused");
  taviNotPositive(parent);
  return false;
}

// The name is the key under which the constructor's restoreWindowPosition finds the rectangle
// again, so both calls must use the same one.
void storePosition(wxWindow* window, const char* name) {
  wxRect r = window->GetRect();
  saveWindowPosition(name, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

// Copy: the selection duplicated and the dialog's OK run on the copies, one undo step. The
// values are checked first (valid tells the user what is wrong): a refused value leaves no
// copies behind.
template <typename Dialog>
void copyAndRun(Dialog* dialog, CCorvanTaviView* view, void (Dialog::*ok)(wxCommandEvent&), bool (Dialog::*valid)()) {
  // Without a view or a selection context Copy does nothing, and the dialog stays open.
  IPSelect* select = view ? view->GetSelectContext() : nullptr;
  if (!select || !(dialog->*valid)()) return;
  // String 368 becomes the label of the undo step. The cast below needs ichar to be a 16-bit
  // character.
  std::u16string label = utf8ToU16(getCorvanString(368));
  // A result other than zero means the undo step could not be opened: no copy is made and the
  // dialog stays open. Once it is open, every path below reaches ipSelectUndoEnd.
  if (ipSelectUndoBeginIChar(select, reinterpret_cast<const ichar*>(label.c_str()))) {
    kvoClearError();
    return;
  }
  if (!view->PasteObjectsAtCursor()) kvoClearError();
  // The OK handler is called directly with an event made up for it. It reads the controls again,
  // transforms the selection and ends the modal loop. EndModal does not destroy the dialog, so
  // closing the undo step afterwards still works.
  wxCommandEvent event(wxEVT_BUTTON, wxID_OK);
  (dialog->*ok)(event);
  ipSelectUndoEnd(select);
  kvoClearError();
}

// The filter sees only typed characters, not pasted text, so Factors still checks the content as a
// number.
wxTextCtrl* digitsEdit(wxWindow* parent, int id, const char* value) {
  auto* box = new wxTextCtrl(parent, id, value, wxDefaultPosition, wxSize(70, -1));
  box->Bind(wxEVT_CHAR, taviDigitsOnly);
  return box;
}

}  // namespace

// Falls back on English text when the string table gives nothing, and on a fixed title when there
// is no application object.
void taviNotANumber(wxWindow* parent) {
  uiEventLog("object-dialog not-a-number");
  const wxString message = text(2498);
  wxMessageBox(message.empty() ? wxString("Please insert a number in the text box") : message,
               wxTheApp ? wxTheApp->GetAppDisplayName() : wxString("Tarvo"), wxOK | wxICON_WARNING, parent);
}

void taviNotPositive(wxWindow* parent) {
  const wxString message = text(2380);
  wxMessageBox(message.empty() ? wxString("Please enter a positive number") : message,
               wxTheApp ? wxTheApp->GetAppDisplayName() : wxString("Tarvo"), wxOK | wxICON_WARNING, parent);
}

// Writes the result only on success; on refusal it sets error 19 and leaves the message to the
// caller. The text is cut to 100 bytes before the check, so the check and the conversion see the
// same characters.
bool taviDialogNumber(const wxString& value, double* out) {
  std::string utf8(value.utf8_str());
  if (utf8.size() > 100) utf8.resize(100);
  std::u16string wide = utf8ToU16(utf8);
  if (!istrIsNumber(reinterpret_cast<const ichar*>(wide.c_str()))) {
    KVO_SET_ERROR(19, "%s", "Not a number");
    return false;
  }
  *out = strtod(utf8.c_str(), nullptr);
  return true;
}

// ---- rotate ----

CRotateObjectDialog::CRotateObjectDialog(wxWindow* parent, CCorvanTaviView* view)
    : wxDialog(parent, 4091, "Rotate"), view_(view) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Angle:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // Has no digits filter, unlike the scale fields, so a minus sign can be typed; Angle checks the
  // text when it is read.
  angle_ = new wxTextCtrl(this, 1190, "0", wxDefaultPosition, wxSize(70, -1));
  row->Add(angle_, 0, wxRIGHT, 6);
  row->Add(new wxStaticText(this, wxID_ANY, "degrees"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 10);
  top->Add(new wxStaticText(this, 1587, "Rotate:"), 0, wxLEFT | wxRIGHT, 10);
  // One group of the three and a hidden fourth chosen at the start, so that none of the three
  // is: the toolkit keeps a button of every group chosen (a single button could never be
  // unchosen, and its angle would override the typed one).
  const int ids[3] = {1480, 1486, 1490};
  // The order must match fixedAngles in Angle, which finds the angle by the button's index.
  const char* labels[3] = {"&Clockwise 90", "&Anti-Clockwise 90", "1&80"};
  for (int i = 0; i < 3; i++) {
    // Only the first button opens a group. The following ones, including the hidden fourth, join
    // it by being created next without the style, so no other radio button may be created in
    // between.
    fixed_[i] = new wxRadioButton(this, ids[i], labels[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    top->Add(fixed_[i], 0, wxLEFT | wxRIGHT | wxTOP, 6);
  }
  none_ = new wxRadioButton(this, wxID_ANY, "");
  // It is never added to the sizer and cannot be clicked, so only SetValue chooses it.
  none_->Hide();
  none_->SetValue(true);
  // Entering the angle field chooses the hidden button and so releases a fixed angle chosen
  // earlier; the typed value counts again. Skip lets the text control do its own focus handling.
  angle_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    none_->SetValue(true);
    e.Skip();
  });
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, kCopyId, "Copy"));
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CRotateObjectDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CRotateObjectDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CRotateObjectDialog::OnCopy, this, kCopyId);
  // Centred only when no earlier position can be restored.
  if (!restoreWindowPosition("CRotateObjectDialog", this)) CentreOnParent();
  // With the initial 0 selected, the first key typed replaces it.
  angle_->SetFocus();
  angle_->SelectAll();
  uiEventLog("rotate-dialog shown");
}

bool CRotateObjectDialog::Angle(double* degrees) {
  // Positive angles turn anti-clockwise, so "Clockwise 90" is -90. A chosen button wins over
  // whatever is in the angle field.
  const double fixedAngles[3] = {-90, 90, 180};
  for (int i = 0; i < 3; i++)
    if (fixed_[i]->GetValue()) {
      *degrees = fixedAngles[i];
      return true;
    }
  // Reached only while the hidden button is chosen: "45" gives 45, and text that is not a number
  // shows the warning and returns false.
  if (taviDialogNumber(angle_->GetValue(), degrees)) return true;
  taviNotANumber(this);
  return false;
}

void CRotateObjectDialog::StorePosition() { storePosition(this, "CRotateObjectDialog"); }

void CRotateObjectDialog::OnOK(wxCommandEvent&) {
  double degrees = 0;
  // Angle has already told the user what is wrong; returning here keeps the dialog open.
  if (!Angle(&degrees)) return;
  {
    // The block ends the busy cursor before the dialog closes.
    wxBusyCursor wait;
    // A failed rotation only has its error cleared; the dialog closes with OK all the same.
    if (view_ && !view_->RotateSelection(degrees)) kvoClearError();
  }
  uiEventLog("rotate-dialog ok degrees=%g", degrees);
  // Saved on both OK and Cancel, so the next dialog opens where this one was left.
  StorePosition();
  EndModal(wxID_OK);
}

void CRotateObjectDialog::OnCancel(wxCommandEvent&) {
  StorePosition();
  EndModal(wxID_CANCEL);
}

// Used by Copy before anything is duplicated. The angle is thrown away, as OnOK reads it again,
// but a wrong entry already shows its message here.
bool CRotateObjectDialog::Valid() {
  double degrees = 0;
  return Angle(&degrees);
}

void CRotateObjectDialog::OnCopy(wxCommandEvent&) {
  copyAndRun(this, view_, &CRotateObjectDialog::OnOK, &CRotateObjectDialog::Valid);
}

// ---- scale ----

CScaleObjectDialog::CScaleObjectDialog(wxWindow* parent, CCorvanTaviView* view)
    : wxDialog(parent, 4090, "Scale"), view_(view) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Opens the group that the non-uniform button joins further down, so choosing one releases the
  // other.
  uniform_ = new wxRadioButton(this, 1481, "&Uniform", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  top->Add(uniform_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  uniformLabels_[0] = new wxStaticText(this, 1460, "&Scale:");
  // The fields hold percentages, so the initial 100 leaves the size unchanged.
  scale_ = digitsEdit(this, 1453, "100");
  uniformLabels_[1] = new wxStaticText(this, 1462, "%");
  row->Add(uniformLabels_[0], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(scale_, 0, wxRIGHT, 6);
  row->Add(uniformLabels_[1], 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 10);
  nonUniform_ = new wxRadioButton(this, 1450, "&Non-Uniform");
  top->Add(nonUniform_, 0, wxLEFT | wxRIGHT, 10);
  auto* grid = new wxFlexGridSizer(2, 3, 6, 6);
  separateLabels_[0] = new wxStaticText(this, 1456, "&Horizontal:");
  horizontal_ = digitsEdit(this, 1192, "100");
  separateLabels_[1] = new wxStaticText(this, 1464, "%");
  separateLabels_[2] = new wxStaticText(this, 1458, "&Vertical:");
  vertical_ = digitsEdit(this, 1193, "100");
  separateLabels_[3] = new wxStaticText(this, 1469, "%");
  grid->Add(separateLabels_[0], 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(horizontal_);
  grid->Add(separateLabels_[1], 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(separateLabels_[2], 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(vertical_);
  grid->Add(separateLabels_[3], 0, wxALIGN_CENTER_VERTICAL);
  top->Add(grid, 0, wxALL, 10);
  lineWidth_ = new wxCheckBox(this, 1654, "Scale line &width");
  top->Add(lineWidth_, 0, wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, kCopyId, "Copy"));
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(top);
  // Some selections can be scaled only uniformly. With this button disabled, the separate fields
  // can never become enabled, since only its handler calls ChooseUniform(false).
  if (view_ && view_->IsUniformScaleOnly()) nonUniform_->Enable(false);
  uniform_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ChooseUniform(true); });
  nonUniform_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ChooseUniform(false); });
  Bind(wxEVT_BUTTON, &CScaleObjectDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CScaleObjectDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CScaleObjectDialog::OnCopy, this, kCopyId);
  if (!restoreWindowPosition("CScaleObjectDialog", this)) CentreOnParent();
  // Brings buttons, fields and focus into step once all the controls exist; until then both sets
  // of fields are enabled.
  ChooseUniform(true);
  uiEventLog("scale-dialog shown uniform-only=%d", view_ && view_->IsUniformScaleOnly() ? 1 : 0);
}

// Keeps the two buttons and their fields in step: exactly one set is enabled at a time. SetValue
// sends no radio button event, so the handlers that call this are not entered again.
void CScaleObjectDialog::ChooseUniform(bool uniform) {
  uniform_->SetValue(uniform);
  nonUniform_->SetValue(!uniform);
  scale_->Enable(uniform);
  for (wxStaticText* t : uniformLabels_) t->Enable(uniform);
  horizontal_->Enable(!uniform);
  vertical_->Enable(!uniform);
  for (wxStaticText* t : separateLabels_) t->Enable(!uniform);
  // The focus goes to a field that has just been enabled, with its text selected for overtyping.
  wxTextCtrl* focus = uniform ? scale_ : horizontal_;
  focus->SetFocus();
  focus->SelectAll();
}

// Turns the percentages into factors. Uniform "150" gives 1.5 for both directions; separate "50"
// and "200" give 0.5 and 2. A false result means the user has already seen a message.
bool CScaleObjectDialog::Factors(double* sx, double* sy) {
  if (uniform_->GetValue()) {
    if (!taviDialogNumber(scale_->GetValue(), sx)) {
      taviNotANumber(this);
      return false;
    }
    *sx /= 100;
    *sy = *sx;
    // A field holding "0" passes the number check and is refused here.
    return positiveScale(this, *sx, *sy);
  }
  // Both fields are read before either is divided, and one warning covers both: a wrong horizontal
  // value leaves the vertical one unread.
  if (!taviDialogNumber(horizontal_->GetValue(), sx) || !taviDialogNumber(vertical_->GetValue(), sy)) {
    taviNotANumber(this);
    return false;
  }
  *sx /= 100;
  *sy /= 100;
  return positiveScale(this, *sx, *sy);
}

void CScaleObjectDialog::StorePosition() { storePosition(this, "CScaleObjectDialog"); }

void CScaleObjectDialog::OnOK(wxCommandEvent&) {
  // The check box is not an argument of ScaleSelection but a setting of its own, so it has to be
  // set before the scaling call.
  ipSetScaleLineWidth(lineWidth_->GetValue() ? 1 : 0);
  double sx = 1, sy = 1;
  if (!Factors(&sx, &sy)) return;
  {
    wxBusyCursor wait;
    // As with rotation, a failure only has its error cleared and the dialog still closes with OK.
    if (view_ && !view_->ScaleSelection(sx, sy)) kvoClearError();
  }
  uiEventLog("scale-dialog ok sx=%g sy=%g", sx, sy);
  StorePosition();
  EndModal(wxID_OK);
}

void CScaleObjectDialog::OnCancel(wxCommandEvent&) {
  StorePosition();
  EndModal(wxID_CANCEL);
}

// Runs the same checks as OnOK, including the one for positive values, so that Copy makes no
// duplicates for a scale that would be refused.
bool CScaleObjectDialog::Valid() {
  double sx = 1, sy = 1;
  return Factors(&sx, &sy);
}

void CScaleObjectDialog::OnCopy(wxCommandEvent&) {
  copyAndRun(this, view_, &CScaleObjectDialog::OnOK, &CScaleObjectDialog::Valid);
}

// ---- image names ----

NameImagesDlg::NameImagesDlg(wxWindow* parent, CCorvanTaviView* view)
    : wxDialog(parent, 4098, "Name Images"), view_(view) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Image Name:"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxTextCtrl(this, 1035, "Image", wxDefaultPosition, wxSize(160, -1));
  grid->Add(name_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Replace scale mode:"), 0, wxALIGN_CENTER_VERTICAL);
  wxString modes[2] = {"Crop to fit", "Fit inside"};
  mode_ = new wxChoice(this, 1136, wxDefaultPosition, wxDefaultSize, 2, modes);
  // Without this the choice would start with nothing selected.
  mode_->SetSelection(0);
  grid->Add(mode_, 1, wxEXPAND);
  top->Add(grid, 0, wxALL | wxEXPAND, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, 3153, "Help"));
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &NameImagesDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &NameImagesDlg::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, 3153);
  // The stored name differs from the class name; OnOK and OnCancel save under this same one.
  if (!restoreWindowPosition("NameImagesDialog", this)) CentreOnParent();
  name_->SetFocus();
  name_->SelectAll();
  uiEventLog("name-images-dialog shown");
}

void NameImagesDlg::OnOK(wxCommandEvent&) {
  // Both values are taken from the controls before the dialog is ended.
  const std::string name = name_->GetValue().ToStdString(wxConvUTF8);
  // Maps the list position to the view's mode: "Crop to fit" (0) becomes 1 and "Fit inside" (1)
  // becomes 2. No selection (-1) also gives 1.
  const int mode = mode_->GetSelection() == 1 ? 2 : 1;
  storePosition(this, "NameImagesDialog");
  EndModal(wxID_OK);
  // Started after EndModal, so the dialog is already on its way out when the view begins the
  // ordering. Cancel never gets here and only saves the position.
  if (view_) view_->StartImageTagOrdering(name, mode);
}

void NameImagesDlg::OnCancel(wxCommandEvent&) {
  storePosition(this, "NameImagesDialog");
  EndModal(wxID_CANCEL);
}
