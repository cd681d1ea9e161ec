// The render image box options (see RenderImageDlg.h).
#include "windows/source/tavi/RenderImageDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Lets the user choose format, depth, resolution and transparency for an image box, and whether
// its area is obscured afterwards. The constructor loads the values from the box's dictionary or
// the profile and sets the controls to match. While the dialog is open, OnFormat and OnDepth keep
// the controls in combinations the format allows. OnOK copies the controls into the members,
// stores them and closes, so the getters give the user's choice only after OK.
constexpr const char* kSection = "CRenderImageDlg";
// Same order as the labels in the constructor: the button at index i stands for depth i + 1.
constexpr int kDepthIds[4] = {1479, 1449, 1480, 1579};
}  // namespace

// Rows 0, 1 and 2 give codes 5, 0 and 2. No selection (-1) also gives 5, the PNG code.
int renderFormatCode(int row) { return row == 1 ? 0 : row == 2 ? 2 : 5; }
// The inverse for the three known codes: row 1 gives code 0, and code 0 gives row 1 again.
int renderFormatRow(int code) { return code == 0 ? 1 : code == 2 ? 2 : 0; }

CRenderImageDlg::CRenderImageDlg(IPDict* object, wxWindow* parent, bool snapshot)
    : CBCGPDialogStyled(4456, parent, "Render Image Box"), object_(object) {
  LogWhenShown("RenderImageDlg");
  if (snapshot) {
    const std::string caption = getCorvanString(814);
    SetTitle(wxString::FromUTF8(caption.empty() ? "Save Snapshot" : caption.c_str()));
  }
  // The box's own values, else the profile's.
  int found = 0;
  format_ = 5, depth_ = 4, rez_ = 2;
  int transparent = 0;
  if (object_) ipAnnotGetImageSettings(object_, &format_, &depth_, &rez_, &transparent, &found);
  kvoClearError();
  // With no object, found stays 0 and the profile supplies all four values; the two sources are
  // not mixed.
  if (!found) {
    format_ = profileGetInt(kSection, "initFormat", 5);
    rez_ = profileGetInt(kSection, "initRez", 2);
    depth_ = profileGetInt(kSection, "initDepth", 4);
    transparent = profileGetInt(kSection, "initTransparent", 0);
  }
  transparent_ = transparent != 0;
  // Read from the profile even when the box has its own settings, since those carry no such value.
  remove_ = profileGetInt(kSection, "initRemove", 0) != 0;
  // The index must lie within the nine resolutions, 0 to 8; anything else becomes 2, which is 150
  // dpi. This must come before SetSelection below.
  if (rez_ < 0 || rez_ >= static_cast<int>(sizeof kRenderResolutions / sizeof kRenderResolutions[0])) rez_ = 2;

  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Resolution:"), 0, wxALIGN_CENTER_VERTICAL);
  resolution_ = new wxChoice(this, 1036);
  for (int dpi : kRenderResolutions) resolution_->Append(wxString::Format("%d dpi", dpi));
  resolution_->SetSelection(rez_);
  grid->Add(resolution_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Format:"), 0, wxALIGN_CENTER_VERTICAL);
  formatList_ = new wxChoice(this, 1143);
  for (const char* name : {"PNG", "JPEG", "TIFF"}) formatList_->Append(name);
  formatList_->SetSelection(renderFormatRow(format_));
  grid->Add(formatList_, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 2 * gap);
  auto* box = new wxBoxSizer(wxVERTICAL);
  const char* labels[4] = {"&Bitmap", "&Dithered", "&Greyscale", "&RGB"};
  for (int i = 0; i < 4; i++) {
    // wxRB_GROUP on the first button starts the group, which makes the four exclude one another.
    depths_[i] = new wxRadioButton(this, kDepthIds[i], labels[i], wxDefaultPosition, wxDefaultSize,
                                   i == 0 ? wxRB_GROUP : 0);
    box->Add(depths_[i], 0, wxALL, gap / 2);
    depths_[i]->Bind(wxEVT_RADIOBUTTON, &CRenderImageDlg::OnDepth, this);
  }
  top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  transparency_ = new wxCheckBox(this, 1654, "Retain &Transparency");
  top->Add(transparency_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  obscure_ = new wxCheckBox(this, 1655, "Obscure &Area After Export");
  top->Add(obscure_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  wxButton* ok = nullptr;
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help", &ok), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  CentreOnParent();

  // The shown state: JPEG and TIFF keep no transparency; nor do the depths other than RGB.
  transparency_->SetValue(transparent_);
  obscure_->SetValue(remove_);
  if (format_ == 0 || format_ == 2) NoTransparency();
  // Depths 1 to 3 map to rows 0 to 2; 4 and any unknown value select RGB, row 3.
  const int row = depth_ >= 1 && depth_ <= 3 ? depth_ - 1 : 3;
  depths_[row]->SetValue(true);
  if (row != 3) NoTransparency();
  formatList_->Bind(wxEVT_CHOICE, &CRenderImageDlg::OnFormat, this);
  // OnOK does not skip the event, so the standard wxDialog handling of OK does not run and OnOK
  // must close the dialog itself.
  Bind(wxEVT_BUTTON, &CRenderImageDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("Snapshots"); }, wxID_HELP);
  // A drop-down list with the keyboard would take the default from OK (and Return with it).
  ok->SetFocus();
  uiEventLog("render-image shown format=%d depth=%d rez=%d transparent=%d bitmap=%d", format_, depth_, rez_,
             transparency_->GetValue() ? 1 : 0, depths_[0]->IsEnabled() ? 1 : 0);
}

void CRenderImageDlg::NoTransparency() {
  // The tick must go as well as the enabling, because OnOK reads the value of a disabled box too.
  transparency_->SetValue(false);
  transparency_->Enable(false);
}

void CRenderImageDlg::OnFormat(wxCommandEvent&) {
  const int code = renderFormatCode(formatList_->GetSelection());
  if (code == 0) {
    // JPEG: no bitmap or dithered picture, greyscale in their place.
    if (depths_[0]->GetValue() || depths_[1]->GetValue()) depths_[2]->SetValue(true);
    depths_[0]->Enable(false);
    depths_[1]->Enable(false);
    NoTransparency();
  } else {
    depths_[0]->Enable(true);
    depths_[1]->Enable(true);
    // Going from JPEG back to PNG in RGB enables the box but leaves it unticked, since
    // NoTransparency cleared it.
    if (code == 5) transparency_->Enable(depths_[3]->GetValue());
    else NoTransparency();
  }
}

// Applies the same rule as OnFormat from the other side: both PNG and RGB are needed, whichever
// was chosen last.
void CRenderImageDlg::OnDepth(wxCommandEvent&) {
  if (depths_[3]->GetValue()) {
    transparency_->Enable(renderFormatCode(formatList_->GetSelection()) == 5);
  } else {
    NoTransparency();
  }
}

void CRenderImageDlg::OnOK(wxCommandEvent&) {
  format_ = renderFormatCode(formatList_->GetSelection());
  // RGB stands if no button is set; otherwise the set button decides, so greyscale at index 2
  // gives depth 3.
  depth_ = 4;
  for (int i = 0; i < 4; i++)
    if (depths_[i]->GetValue()) depth_ = i + 1;
  rez_ = resolution_->GetSelection();
  transparent_ = transparency_->GetValue();
  remove_ = obscure_->GetValue();
  // The dictionary is written only when there is one, the profile either way. This choice thus
  // becomes the starting point for the next box without settings of its own.
  if (object_) ipAnnotSetImageSettings(object_, format_, depth_, rez_, transparent_ ? 1 : 0);
  kvoClearError();
  profileWriteInt(kSection, "initFormat", format_);
  profileWriteInt(kSection, "initRez", rez_);
  profileWriteInt(kSection, "initDepth", depth_);
  profileWriteInt(kSection, "initTransparent", transparent_ ? 1 : 0);
  profileWriteInt(kSection, "initRemove", remove_ ? 1 : 0);
  uiEventLog("render-image ok format=%d depth=%d rez=%d transparent=%d remove=%d", format_, depth_, rez_,
             transparent_ ? 1 : 0, remove_ ? 1 : 0);
  // Comes last, so that the members are complete when ShowModal returns to the caller.
  EndModal(wxID_OK);
}
