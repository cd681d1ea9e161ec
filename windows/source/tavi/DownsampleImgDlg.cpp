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

const char kSection[] = "Downsample dialog";

// The leading decimal integer of a box's text (0 without one).
int intOf(const wxTextCtrl* box) { return atoi(box->GetValue().utf8_str()); }

wxTextCtrl* numberBox(wxWindow* parent, int id) {
  auto* box = new wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(60, -1));
  box->Bind(wxEVT_CHAR, taviDigitsOnly);
  return box;
}

}  // namespace

DownsampleImgDlg::DownsampleImgDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Resample Images") {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // One block per image class: its box, "Limit to: N DPI", "Format as:" and the JPEG quality.
  struct Spec {
    ClassControls* c;
    int treatId, limitId, dpiId, formatId, qualityId;
    const char* caption;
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
    const ClassControls* controls = s.c;
    auto update = [this, controls](wxCommandEvent&) { UpdateClass(*controls); };
    c.treat->Bind(wxEVT_CHECKBOX, update);
    c.limit->Bind(wxEVT_CHECKBOX, update);
    c.format->Bind(wxEVT_CHOICE, update);
  }

  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Page Range");
  rangeGroup_ = group->GetStaticBox();
  wxWindow* box = group->GetStaticBox();
  current_ = new wxRadioButton(box, 1452, "&Current Page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  all_ = new wxRadioButton(box, 1485, "&All Pages");
  range_ = new wxRadioButton(box, 1564, "&Pages:");
  group->Add(current_, 0, wxALL, 4);
  group->Add(all_, 0, wxALL, 4);
  auto* rangeRow = new wxBoxSizer(wxHORIZONTAL);
  rangeRow->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  from_ = numberBox(box, 1573);
  rangeRow->Add(from_, 0, wxRIGHT, 4);
  rangeRow->Add(new wxStaticText(box, wxID_ANY, "-"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  to_ = numberBox(box, 1574);
  rangeRow->Add(to_, 0, wxRIGHT, 4);
  of_ = new wxStaticText(box, 1504, "of 9999");
  rangeRow->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  group->Add(rangeRow, 0, wxALL, 4);
  column->Add(group, 0, wxALL | wxEXPAND, 10);

  removeHidden_ = new wxCheckBox(this, 1007, "Remove all hidden (clipped) image data");
  column->Add(removeHidden_, 0, wxLEFT | wxRIGHT, 10);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(column);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

void DownsampleImgDlg::SetDocument(CCorvanTaviView* view, bool selectedOnly) {
  view_ = view;
  selectedOnly_ = selectedOnly;
  IPDoc* doc = getActivePDDoc();
  pageCount_ = doc ? ipDocGetPageCount(doc) : 0;
  Load();
  restoreWindowPosition("DownsampleImgDlg", this);
  uiEventLog("resample-dialog pages=%d selected=%d apply=%d", pageCount_, selectedOnly ? 1 : 0, applyNow);
}

void DownsampleImgDlg::Load() {
  int current = view_ ? view_->GetCurrentPage() + 1 : 1;
  from_->ChangeValue(std::to_string(current));
  to_->ChangeValue(std::to_string(current));
  of_->SetLabel("of " + std::to_string(pageCount_));
  if (selectedOnly_) {
    all_->SetValue(true);
    rangeGroup_->Hide();
    for (wxWindow* w : {static_cast<wxWindow*>(current_), static_cast<wxWindow*>(all_), static_cast<wxWindow*>(range_),
                        static_cast<wxWindow*>(from_), static_cast<wxWindow*>(to_), static_cast<wxWindow*>(of_)})
      w->Hide();
    SetTitle(wxString::FromUTF8(getCorvanString(576)));
  } else {
    rangeGroup_->Show();
    for (wxWindow* w : {static_cast<wxWindow*>(current_), static_cast<wxWindow*>(all_), static_cast<wxWindow*>(range_),
                        static_cast<wxWindow*>(from_), static_cast<wxWindow*>(to_), static_cast<wxWindow*>(of_)})
      w->Show();
    SetTitle("Resample Images");
    // The reduced-size save treats the whole document.
    int choice = applyNow ? profileGetInt(kSection, "initPageRangeRadio", 1) : 1;
    if (pageCount_ <= 1 || choice == 0) current_->SetValue(true);
    else if (choice == 2) range_->SetValue(true);
    else all_->SetValue(true);
    int from = profileGetInt(kSection, "initFrom", 1);
    int to = profileGetInt(kSection, "initTo", 1);
    if (choice == 2) {
      from_->ChangeValue(std::to_string(from < 1 || from > pageCount_ ? 1 : from));
      to_->ChangeValue(std::to_string(to < 1 || to > pageCount_ ? pageCount_ : to));
    }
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
    k.c->dpi->ChangeValue(std::to_string(dpi > 0 ? dpi : 72));
    if (k.quality) {
      int quality = profileGetInt(kSection, k.quality, 0);
      k.c->quality->ChangeValue(std::to_string(quality > 0 ? quality : 75));
    }
    int format = profileGetInt(kSection, k.format, 0);
    k.c->format->SetSelection(format >= 0 && format <= 2 ? format : 0);
    k.c->limit->SetValue(profileGetInt(kSection, k.limit, 1) != 0);
    k.c->treat->SetValue(profileGetInt(kSection, k.treat, 1) != 0);
    UpdateClass(*k.c);
  }
  Layout();
  Fit();
}

void DownsampleImgDlg::UpdateClass(const ClassControls& c) {
  bool on = c.treat->GetValue();
  bool jpeg = on && c.quality && c.format->GetSelection() == 1;
  c.limit->Enable(on);
  c.dpi->Enable(on && c.limit->GetValue());
  c.format->Enable(on);
  c.labels[0]->Enable(on);
  c.labels[1]->Enable(on);
  if (c.quality) {
    c.labels[2]->Enable(jpeg);
    c.quality->Enable(jpeg);
    c.labels[3]->Enable(jpeg);
  }
  if (&c == &colour_) toGrey_->Enable(on);
}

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
    k.out->format = k.c->format->GetSelection() < 0 ? 0 : k.c->format->GetSelection();
    k.out->quality = k.c->quality ? intOf(k.c->quality) : 0;
  }
  f.toGrey = toGrey_->GetValue();
  f.removeHidden = removeHidden_->GetValue();
  return f;
}

bool DownsampleImgDlg::GetPages(std::vector<int32_t>* pages) {
  pages->clear();
  int first = 1, last = pageCount_;
  if (range_->GetValue()) {
    first = intOf(from_);
    last = intOf(to_);
  } else if (current_->GetValue()) {
    first = last = view_ ? view_->GetCurrentPage() + 1 : 1;
  }
  // Pages outside the document would reach the engine as indexes it does not have.
  if (first < 1 || last > pageCount_ || first > last) {
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  for (int p = first; p <= last; p++) pages->push_back(p - 1);
  return true;
}

void DownsampleImgDlg::Save() {
  profileWriteInt(kSection, "initPageRangeRadio", current_->GetValue() ? 0 : range_->GetValue() ? 2 : 1);
  profileWriteInt(kSection, "initFrom", intOf(from_));
  profileWriteInt(kSection, "initTo", intOf(to_));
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
  if (!selectedOnly_ && !GetPages(&settings.pages)) return false;
  int refusal = taviResampleSettingsFromFields(ReadFields(), &settings);
  if (refusal) {
    uiMessageBox(this, getCorvanString(refusal), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  SavePosition();
  Save();
  if (IsModal()) EndModal(wxID_OK);
  if (view_) {
    wxBusyCursor wait;
    view_->ResampleImages(settings);
  }
  return true;
}

void DownsampleImgDlg::OnOk() {
  if (applyNow) {
    Resample();
    return;
  }
  // The reduced-size save: the fields are checked now, so that the resample step the save runs
  // does not stop on them; the save-as prompt follows, this dialog staying open beneath it.
  TaviResampleSettings check;
  std::vector<int32_t> pages;
  if (!selectedOnly_ && !GetPages(&pages)) return;
  if (int refusal = taviResampleSettingsFromFields(ReadFields(), &check)) {
    uiMessageBox(this, getCorvanString(refusal), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = frame ? frame->GetDocument() : nullptr;
  if (!doc || !doc->GetKvoDoc()) return;
  doc->SetModifiedFlag(true);
  frame->ExecuteCommand(ID_FILE_SAVE_AS, 0);
}

void DownsampleImgDlg::OnCancel() {
  SavePosition();
  if (IsModal()) EndModal(wxID_CANCEL);
}
