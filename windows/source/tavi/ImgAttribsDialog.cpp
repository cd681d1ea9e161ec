// The image tag dialog (see ImgAttribsDialog.h).
#include "windows/source/tavi/ImgAttribsDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipimage.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
// The name is kept as at most this many bytes of UTF-8 (cut at a character's start).
constexpr size_t kMaxName = 100;
}  // namespace

// The text box itself sets no length limit, so a longer name is shortened here without a message
// when OnOK reads it.
std::string ImgAttribsDialog::cutName(const wxString& text) {
  std::string name(text.utf8_str());
  if (name.size() <= kMaxName) return name;
  // name[end] is the first byte to be dropped; while it is a UTF-8 continuation byte the cut would
  // split a character, so the end moves back. With 99 ASCII letters and then a two-byte character,
  // byte 100 is a continuation byte, the end becomes 99 and the whole character goes.
  size_t end = kMaxName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) end--;
  return name.substr(0, end);
}

ImgAttribsDialog::ImgAttribsDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, IPPage* page, IPVis* image)
    : CBCGPDialogStyled(4053, parent, "Tag (for dynamic image replacement)"),
      view_(view),
      doc_(doc),
      page_(page),
      image_(image) {
  LogWhenShown("ImageTag");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Image Name:"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxTextCtrl(this, 1605, "");
  name_->SetMinSize(wxSize(FromDIP(220), -1));
  grid->Add(name_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Fit Mode:"), 0, wxALIGN_CENTER_VERTICAL);
  fit_ = new wxChoice(this, 1136);
  // The row order is part of the stored format: OnOK writes row + 1, so row 0 is scale 1 and row 1
  // is scale 2.
  fit_->Append("Crop to Fit");
  fit_->Append("Fit inside");
  grid->Add(fit_, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", ""), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnOK(event); }, wxID_OK);
  Bind(wxEVT_BUTTON, &ImgAttribsDialog::OnCancel, this, wxID_CANCEL);
  SetSizerAndFit(top);
  CentreOnParent();
}

bool ImgAttribsDialog::TransferDataToWindow() {
  result_ = 0;
  const char* stored = image_ ? ipImageGetName(image_) : nullptr;
  char fallback[64] = "";
  // An image without a name is offered a default one. It is only shown here and reaches the image
  // when OnOK stores it.
  if (!stored || !stored[0]) {
    ipImageDefaultName(page_, image_, fallback, sizeof fallback);
    stored = fallback;
  }
  name_->ChangeValue(wxString::FromUTF8(stored));
  int scale = image_ ? ipImageGetScale(image_) : 1;
  // Scale values other than 2 select the first row, so OK would then write 1.
  fit_->SetSelection(scale == 2 ? 1 : 0);
  kvoClearError();
  uiEventLog("image-tag shown name=%s scale=%d", stored, scale);
  name_->SetFocus();
  name_->SelectAll();
  return true;
}

void ImgAttribsDialog::OnOK(wxCommandEvent&) {
  std::string name = cutName(name_->GetValue());
  // The keys go into the image's own dictionary; its data stays as it is in the file.
  int rc = image_ ? ipImageSetName(image_, name.c_str()) : KVO_ERR_MISSING_ARGS;
  // The scale is tried only after the name was accepted, and rc keeps the first error for the log.
  if (rc == 0) rc = ipImageSetScale(image_, fit_->GetSelection() + 1);
  if (rc != 0) {
    uiEventLog("image-tag failed code=%d", rc);
    uiMessageBox(this, "Unable to update image attributes", getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  uiEventLog("image-tag name=%s scale=%d", name.c_str(), fit_->GetSelection() + 1);
  taviSavePosition(this, "ImageAttributesDialog");
  // The document counts as modified only once both values are in the image.
  if (view_ && view_->GetDocument()) view_->GetDocument()->SetModifiedFlag(true);
  result_ = 1;
  EndModal(wxID_OK);
}

// Cancel leaves result_ at 0, as TransferDataToWindow set it, and still remembers the window's
// place.
void ImgAttribsDialog::OnCancel(wxCommandEvent&) {
  taviSavePosition(this, "ImageAttributesDialog");
  EndModal(wxID_CANCEL);
}
