// The resample dialog (see DownsampleImgDlg.h).
#include "windows/source/tavi/DownsampleImgDlg.h"
#include "windows/source/tavi/StyledBases.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows three similar blocks of image settings, fills them from the profile and turns the fields
// into a settings record that the view resamples with. The constructor lays out the controls and
// an empty page range group; SetDocument then adds the range controls, loads the stored values and
// sizes the window, so it has to run before the dialog is shown. On OK, apply-now mode goes
// through Resample, which checks, stores, closes and calls the view; otherwise OnOk checks the
// same fields and starts the save-as. Save and Load each hold a table of profile keys, and the two
// must agree.
const char kSection[] = "Downsample dialog";

// The leading decimal integer of a box's text (0 without one).
int intOf(const wxTextCtrl* box) { return atoi(box->GetValue().utf8_str()); }

wxTextCtrl* numberBox(wxWindow* parent, int id) {
  auto* box = new wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(60, -1));
  box->Bind(wxEVT_CHAR, taviDigitsOnly);
  return box;
}

}  // namespace

DownsampleImgDlg::DownsampleImgDlg(wxWindow* parent) : PageRangeDialog(parent, "Resample Images") {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // One block per image class: its box, "Limit to: N DPI", "Format as:" and the JPEG quality.
  struct Spec {
    // Points at a member of the dialog, so the loop below fills colour_, grey_ and mono_ in place.
    ClassControls* c;
    int treatId, limitId, dpiId, formatId, qualityId;
    const char* caption;
    // The position in this list is what the profile stores and ReadFields returns, so reordering
    // it changes the meaning of saved settings. Position 1 is JPEG for colour and greyscale but
    // CCITT Group 3 for monochrome.
    const char* formats[3];
  } specs[] = {{&colour_, 1043, 1046, 4627, 1135, 4628, "Colour Images", {"Unchanged", "JPEG", "ZIP"}},
               {&grey_, 1044, 1047, 1034, 1136, 4629, "Greyscale Images", {"Unchanged", "JPEG", "ZIP"}},
               {&mono_, 1045, 4640, 1036, 1137, 0, "Monochrome Images", {"Unchanged", "CCITT Group 3", "CCITT Group 4"}}};
  for (Spec& s : specs) {
    ClassControls& c = *s.c;
    c.treat = new wxCheckBox(this, s.treatId, s.caption);
    column->Add(c.treat, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    c.limit = new wxCheckBox(this, s.limitId, "Limit to:");
    row->Add(c.limit, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    c.dpi = numberBox(this, s.dpiId);
    row->Add(c.dpi, 0, wxRIGHT, 4);
    c.labels[0] = new wxStaticText(this, wxID_ANY, "DPI");
    row->Add(c.labels[0], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    c.labels[1] = new wxStaticText(this, wxID_ANY, "Format as:");
    row->Add(c.labels[1], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    c.format = new wxChoice(this, s.formatId);
    for (const char* f : s.formats) c.format->Append(f);
    row->Add(c.format, 0, wxRIGHT, 12);
    // An id of 0 means the class has no quality box. Its quality pointer and labels 2 and 3 then
    // stay null, which is why the other methods test quality before touching them.
    if (s.qualityId) {
      c.labels[2] = new wxStaticText(this, wxID_ANY, "JPEG quality:");
      row->Add(c.labels[2], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
      c.quality = numberBox(this, s.qualityId);
      row->Add(c.quality, 0, wxRIGHT, 4);
      c.labels[3] = new wxStaticText(this, wxID_ANY, "%");
      row->Add(c.labels[3], 0, wxALIGN_CENTER_VERTICAL);
    }
    column->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    if (s.c == &colour_) {
      toGrey_ = new wxCheckBox(this, 1042, "Convert to greyscale");
      column->Add(toGrey_, 0, wxLEFT | wxTOP, 30);
    }
    // The handler outlives specs, which ends with the constructor. It therefore captures a pointer
    // to the member controls, not the loop's reference.
    const ClassControls* controls = s.c;
    auto update = [this, controls](wxCommandEvent&) { UpdateClass(*controls); };
    c.treat->Bind(wxEVT_CHECKBOX, update);
    c.limit->Bind(wxEVT_CHECKBOX, update);
    c.format->Bind(wxEVT_CHOICE, update);
  }

  // The range controls are made with the view known (SetDocument); their group goes here.
  rangeGroup_ = new wxStaticBoxSizer(wxVERTICAL, this, "Page Range");
  column->Add(rangeGroup_, 0, wxALL | wxEXPAND, 10);

  removeHidden_ = new wxCheckBox(this, 1007, "Remove all hidden (clipped) image data");
  column->Add(removeHidden_, 0, wxLEFT | wxRIGHT, 10);
  column->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  SetSizer(column);
  // None of these handlers calls Skip, so the default button and close handling of wxWidgets does
  // not run, and the dialog ends just where EndModal is called. The close box takes the Cancel
  // path and so also stores the position.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

// The order matters: selectedOnly_ is read by Load, and the range controls must exist before they
// can be hidden by id or given values.
void DownsampleImgDlg::SetDocument(CCorvanTaviView* view, bool selectedOnly) {
  selectedOnly_ = selectedOnly;
  PageRangeDialog::SetDocument(view);
  AddRangeControls(rangeGroup_);
  // No even/odd restriction here: every page of the range is treated.
  for (int id : {1153, 4127})
    if (wxWindow* w = FindWindow(id)) w->Hide();
  Load();
  // Sizing comes after Load because a sizer leaves hidden items out of its minimum size, and Load
  // hides the range group for selected images.
  GetSizer()->SetSizeHints(this);
  Fit();
  restoreWindowPosition("DownsampleImgDlg", this);
  LogWhenShown("DownsampleImgDlg");
  uiEventLog("resample-dialog pages=%d selected=%d apply=%d", pageCount_, selectedOnly ? 1 : 0, applyNow);
}

void DownsampleImgDlg::OnFirstShown() {
  // The screen centre of the colour JPEG quality box, for the window tests.
  wxRect r = colour_.quality->GetScreenRect();
  uiEventLog("resample-dialog at=%d,%d", r.x + r.width / 2, r.y + r.height / 2);
}

void DownsampleImgDlg::Load() {
  if (selectedOnly_) {
    // The range is still set to the whole document although its controls are hidden; Resample
    // passes the selectedOnly flag and does not ask for pages in this mode.
    ShowRange(1, pageCount_);
    rangeGroup_->GetStaticBox()->Hide();
    rangeGroup_->ShowItems(false);
    SetTitle(wxString::FromUTF8(getCorvanString(576)));
  } else {
    SetTitle("Resample Images");
    // The reduced-size save treats the whole document.
    int choice = applyNow ? profileGetInt(kSection, "initPageRangeRadio", 1) : 1;
    int from = profileGetInt(kSection, "initFrom", 1), to = profileGetInt(kSection, "initTo", 1);
    // The stored range may come from a longer document. With 10 pages, a stored 4 to 20 becomes 4
    // to 10, and 12 to 15 becomes 1 to 10. From is corrected first because to is compared with it.
    if (from < 1 || from > pageCount_) from = 1;
    if (to > pageCount_ || to < from) to = pageCount_;
    // currentPage_ counts from 0 and the range boxes from 1. A document of one page takes this
    // branch whatever the stored choice was.
    if (pageCount_ <= 1 || choice == 0) ShowRange(currentPage_ + 1, currentPage_ + 1);
    else if (choice == 2) ShowRange(from, to);
    else ShowRange(1, pageCount_);
  }
  toGrey_->SetValue(profileGetInt(kSection, "initGrey", 0) != 0);
  removeHidden_->SetValue(profileGetInt(kSection, "initCrop", 0) != 0);
  struct {
    ClassControls* c;
    const char *dpi, *quality, *format, *limit, *treat;
  } keys[] = {{&colour_, "initDPIFromCol", "initColJpegQuality", "initColourComp", "initResampleColCheck", "initDownsampleCol"},
              {&grey_, "initDPIFromGrey", "initGreyJpegQuality", "initGreyComp", "initResampleGreyCheck", "initDownsampleGrey"},
              {&mono_, "initDPIFromMono", nullptr, "initMonoComp", "initResampleMonoCheck", "initDownsampleMono"}};
  for (auto& k : keys) {
    int dpi = profileGetInt(kSection, k.dpi, 0);
    // A missing, zero or negative value shows as 72 DPI, and likewise 75 for the quality below.
    // ChangeValue sets the text without sending a change event.
    k.c->dpi->ChangeValue(std::to_string(dpi > 0 ? dpi : 72));
    if (k.quality) {
      int quality = profileGetInt(kSection, k.quality, 0);
      k.c->quality->ChangeValue(std::to_string(quality > 0 ? quality : 75));
    }
    int format = profileGetInt(kSection, k.format, 0);
    // A stored position outside 0 to 2 falls back to 0, "Unchanged", as each list has three
    // entries.
    k.c->format->SetSelection(format >= 0 && format <= 2 ? format : 0);
    k.c->limit->SetValue(profileGetInt(kSection, k.limit, 1) != 0);
    k.c->treat->SetValue(profileGetInt(kSection, k.treat, 1) != 0);
    // Setting a control from code sends no event, so the handlers bound in the constructor do not
    // run and the enabled states must be brought up to date here.
    UpdateClass(*k.c);
  }
}

void DownsampleImgDlg::UpdateClass(const ClassControls& c) {
  bool on = c.treat->GetValue();
  // Position 1 means JPEG just for classes with a quality box; the test of c.quality keeps
  // monochrome's CCITT Group 3 from counting as JPEG.
  bool jpeg = on && c.quality && c.format->GetSelection() == 1;
  c.limit->Enable(on);
  // The DPI box needs both ticks: the class treated and its limit on.
  c.dpi->Enable(on && c.limit->GetValue());
  c.format->Enable(on);
  c.labels[0]->Enable(on);
  c.labels[1]->Enable(on);
  if (c.quality) {
    c.labels[2]->Enable(jpeg);
    c.quality->Enable(jpeg);
    c.labels[3]->Enable(jpeg);
  }
  // The class is recognised by its address, so callers must pass the member itself; a copy of
  // colour_ would leave the greyscale box unchanged.
  if (&c == &colour_) toGrey_->Enable(on);
}

// Takes the values as they stand, including those of disabled controls, and refuses nothing; the
// range checks are left to taviResampleSettingsFromFields.
TaviResampleFields DownsampleImgDlg::ReadFields() const {
  TaviResampleFields f;
  struct {
    const ClassControls* c;
    TaviResampleClass* out;
  } classes[] = {{&colour_, &f.colour}, {&grey_, &f.grey}, {&mono_, &f.mono}};
  for (auto& k : classes) {
    k.out->treat = k.c->treat->GetValue();
    k.out->limit = k.c->limit->GetValue();
    k.out->dpi = intOf(k.c->dpi);
    // A choice without a selection reports -1, which is passed on as 0, "Unchanged".
    k.out->format = k.c->format->GetSelection() < 0 ? 0 : k.c->format->GetSelection();
    k.out->quality = k.c->quality ? intOf(k.c->quality) : 0;
  }
  f.toGrey = toGrey_->GetValue();
  f.removeHidden = removeHidden_->GetValue();
  return f;
}

void DownsampleImgDlg::Save() {
  auto* current = dynamic_cast<wxRadioButton*>(FindWindow(1452));
  auto* range = dynamic_cast<wxRadioButton*>(FindWindow(1564));
  // The "all pages" button is not looked up: when neither the current page nor the range button is
  // found and checked, 1 is stored.
  profileWriteInt(kSection, "initPageRangeRadio", current && current->GetValue() ? 0 : range && range->GetValue() ? 2 : 1);
  if (auto* from = dynamic_cast<wxTextCtrl*>(FindWindow(1573))) profileWriteInt(kSection, "initFrom", intOf(from));
  if (auto* to = dynamic_cast<wxTextCtrl*>(FindWindow(1574))) profileWriteInt(kSection, "initTo", intOf(to));
  profileWriteInt(kSection, "initGrey", toGrey_->GetValue() ? 1 : 0);
  profileWriteInt(kSection, "initCrop", removeHidden_->GetValue() ? 1 : 0);
  struct {
    const ClassControls* c;
    const char *dpi, *quality, *format, *limit, *treat;
  } keys[] = {{&colour_, "initDPIFromCol", "initColJpegQuality", "initColourComp", "initResampleColCheck", "initDownsampleCol"},
              {&grey_, "initDPIFromGrey", "initGreyJpegQuality", "initGreyComp", "initResampleGreyCheck", "initDownsampleGrey"},
              {&mono_, "initDPIFromMono", nullptr, "initMonoComp", "initResampleMonoCheck", "initDownsampleMono"}};
  for (auto& k : keys) {
    profileWriteInt(kSection, k.dpi, intOf(k.c->dpi));
    // Monochrome has a null key here and a null quality box, so this test guards both.
    if (k.quality) profileWriteInt(kSection, k.quality, intOf(k.c->quality));
    profileWriteInt(kSection, k.format, k.c->format->GetSelection() < 0 ? 0 : k.c->format->GetSelection());
    profileWriteInt(kSection, k.limit, k.c->limit->GetValue() ? 1 : 0);
    profileWriteInt(kSection, k.treat, k.c->treat->GetValue() ? 1 : 0);
  }
}

void DownsampleImgDlg::SavePosition() {
  wxRect r = GetRect();
  saveWindowPosition("DownsampleImgDlg", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

bool DownsampleImgDlg::Resample() {
  TaviResampleSettings settings;
  settings.selectedOnly = selectedOnly_ ? 1 : 0;
  // A refused page range returns before anything is stored or closed, so the user can correct it.
  // Selected images need no page list.
  if (!selectedOnly_ && !GetPages(&settings.pages)) return false;
  // 0 means the fields were accepted; another value is the number of the string that explains the
  // refusal.
  int refusal = taviResampleSettingsFromFields(ReadFields(), &settings);
  if (refusal) {
    uiMessageBox(this, getCorvanString(refusal), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  SavePosition();
  Save();
  // EndModal may be called just while the dialog runs modally, and this method is public. The
  // settings were read into a local record beforehand, so the view's work does not depend on the
  // controls.
  if (IsModal()) EndModal(wxID_OK);
  if (view_) {
    wxBusyCursor wait;
    view_->ResampleImages(settings);
  }
  return true;
}

void DownsampleImgDlg::OnOk() {
  if (applyNow) {
    // The result is not needed: Resample closes the dialog itself on success and leaves it open on
    // a refusal.
    Resample();
    return;
  }
  // The reduced-size save: the fields are checked now, so that the resample step the save runs
  // does not stop on them; the save-as prompt follows, this dialog staying open beneath it.
  TaviResampleSettings check;
  // Both pages and check are thrown away; this pass serves to find a refusal before the save
  // begins.
  std::vector<int32_t> pages;
  if (!selectedOnly_ && !GetPages(&pages)) return;
  if (int refusal = taviResampleSettingsFromFields(ReadFields(), &check)) {
    uiMessageBox(this, getCorvanString(refusal), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
  if (!doc || !doc->GetKvoDoc()) return;
  // No image has been resampled at this point; the flag is set before the save-as command runs.
  doc->SetModifiedFlag(true);
  frame->ExecuteCommand(ID_FILE_SAVE_AS, 0);
}

// Keeps the window position but not the fields, so the settings stored earlier stay in force.
void DownsampleImgDlg::OnCancel() {
  SavePosition();
  if (IsModal()) EndModal(wxID_CANCEL);
}
