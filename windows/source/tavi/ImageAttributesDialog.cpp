// The image replacement tag dialog (see ImageAttributesDialog.h).
#include "windows/source/tavi/ImageAttributesDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/kvoError.h"
#include "ipd/ipimage.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/utils/strTable.h"

// These four map between engine letters and list rows. Any unknown letter gives row 1, and a list
// without a selection (-1) gives 'M' or 'C', so the middle choice is the default both ways.
int imageAlignVRow(int code) { return code == 'T' ? 0 : code == 'B' ? 2 : 1; }
int imageAlignVCode(int row) { return row == 0 ? 'T' : row == 2 ? 'B' : 'M'; }
int imageAlignHRow(int code) { return code == 'L' ? 0 : code == 'R' ? 2 : 1; }
int imageAlignHCode(int row) { return row == 0 ? 'L' : row == 2 ? 'R' : 'C'; }

ImageAttributesDialog::ImageAttributesDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, IPPage* page,
                                             IPVis* image)
    : ImgAttribsDialog(parent, view, doc, page, image) {
  // The base's grid gets the two alignment rows; its button row gets "&Remove" before OK.
  auto* top = GetSizer();
  // Relies on the base class's layout: item 0 of its top sizer must be a wxFlexGridSizer and item
  // 1 the button row. Changing that order in the base means changing it here.
  auto* grid = dynamic_cast<wxFlexGridSizer*>(top->GetItem(static_cast<size_t>(0))->GetSizer());
  grid->Add(new wxStaticText(this, wxID_ANY, "&Vertical alignment:"), 0, wxALIGN_CENTER_VERTICAL);
  alignV_ = new wxChoice(this, 1137);
  for (const char* row : {"Top", "Middle", "Bottom"}) alignV_->Append(row);
  grid->Add(alignV_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Horizontal alignment:"), 0, wxALIGN_CENTER_VERTICAL);
  alignH_ = new wxChoice(this, 1138);
  for (const char* row : {"Left", "Center", "Right"}) alignH_->Append(row);
  grid->Add(alignH_, 1, wxEXPAND);
  remove_ = new wxButton(this, 3, "&Remove");
  if (auto* buttons = top->GetItem(static_cast<size_t>(1))->GetSizer()) buttons->Insert(0, remove_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(12));
  Bind(wxEVT_BUTTON, &ImageAttributesDialog::OnRemove, this, 3);
  // The keyboard goes name, fit mode, the alignments, Remove, then the dialog's buttons.
  alignV_->MoveAfterInTabOrder(fit_);
  // Each call anchors on the control placed just before it, so these moves must stay in this
  // order. Without them the new controls would follow the base's in order of creation.
  alignH_->MoveAfterInTabOrder(alignV_);
  remove_->MoveAfterInTabOrder(alignH_);
  // Sets the minimum size and refits the window now that the rows and the button added above need
  // more room than the base's layout.
  top->SetSizeHints(this);
  Fit();
  CentreOnParent();
}

// The base runs first for its own fields, then the alignments are filled in. Without an image they
// show Middle and Center.
bool ImageAttributesDialog::TransferDataToWindow() {
  ImgAttribsDialog::TransferDataToWindow();
  alignV_->SetSelection(imageAlignVRow(image_ ? ipImageGetAlignV(image_) : 'M'));
  alignH_->SetSelection(imageAlignHRow(image_ ? ipImageGetAlignH(image_) : 'C'));
  const char* name = image_ ? ipImageGetName(image_) : nullptr;
  // Remove is offered only when the image has a non-empty name.
  remove_->Enable(name && name[0]);
  kvoClearError();
  return true;
}

// The setters run as a chain in which each needs the one before to return 0. The first failure
// skips the rest, shows the message and leaves the dialog open; what earlier setters did is not
// rolled back here.
void ImageAttributesDialog::OnOK(wxCommandEvent&) {
  const std::string name = cutName(name_->GetValue());
  // A null image becomes an error code at once, so no setter is called with it and the usual
  // failure message appears.
  int rc = image_ ? ipImageSetName(image_, name.c_str()) : KVO_ERR_MISSING_ARGS;
  // Row 1 of the fit list is stored as scale 2; any other row, or no selection, as 1.
  if (rc == 0) rc = ipImageSetScale(image_, fit_->GetSelection() == 1 ? 2 : 1);
  if (rc == 0) rc = ipImageSetAlignH(image_, imageAlignHCode(alignH_->GetSelection()));
  if (rc == 0) rc = ipImageSetAlignV(image_, imageAlignVCode(alignV_->GetSelection()));
  if (rc != 0) {
    uiEventLog("image-tag failed code=%d", rc);
    const std::string message = getCorvanString(2559);
    uiMessageBox(this, message.empty() ? "Unable to update image attributes" : message, getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  uiEventLog("image-tag name=%s scale=%d alignh=%c alignv=%c", name.c_str(), fit_->GetSelection() == 1 ? 2 : 1,
             imageAlignHCode(alignH_->GetSelection()), imageAlignVCode(alignV_->GetSelection()));
  taviSavePosition(this, "ImageAttributesDialog");
  // Reached only after all four setters succeeded, so a failed OK does not mark the document
  // modified from here.
  if (view_ && view_->GetDocument()) view_->GetDocument()->SetModifiedFlag(true);
  result_ = 1;
  EndModal(wxID_OK);
}

// Acts at once and bypasses OnOK, so edits in the boxes are dropped. It ends with wxID_CANCEL and
// leaves result_ alone, so the caller does not see it as an OK.
void ImageAttributesDialog::OnRemove(wxCommandEvent&) {
  if (view_ && image_) view_->RemoveImageAttributes(image_);
  uiEventLog("image-tag removed");
  EndModal(wxID_CANCEL);
}
