// The user restrictions dialog (see UserConfigDialog.h).
#include "windows/source/tavi/UserConfigDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "ipd/iprestrictions.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows a document's user restrictions as check boxes and writes them back on OK. The rows of
// kRows tie each restriction key to a box: boxes_[i] belongs to kRows[i] throughout. SetView has
// to come before the dialog is shown, because TransferDataToWindow, which wxWidgets calls as the
// dialog opens, reads the document through view_. OK stores the values, marks the document and has
// the frame and the view take them up; Cancel saves only the window position.
struct Entry {
  const char* key;
  int id;
  const char* text;
};
// In the dialog's order, top to bottom.
const Entry kRows[] = {
    {"ApprovalRequired", 1663, "&Approval required after editing"},
    {"FlightCheckDocs", 1661, "&Basic problem report on save"},
    {"NoSystemFonts", 1086, "Edit using existing &fonts only"},
    {"RestrictColours", 1104, "Edit using existing &colours only"},
    {"NoTextResize", 1100, "&Disable text re-sizing"},
    {"LockLeft", 1023, "&Lock left alignment of all objects"},
    {"PreserveAspectRatio", 1660, "&Preserve aspect ratio during scaling"},
};
// The order the entries are written in.
const char* const kWriteOrder[] = {"NoSystemFonts", "LockLeft", "NoTextResize", "PreserveAspectRatio",
                                   "FlightCheckDocs", "ApprovalRequired", "RestrictColours"};

// Null when the view or its document is missing, which the callers must test.
IPDoc* documentOf(CCorvanTaviView* view) { return view && view->GetDocument() ? view->GetDocument()->GetPDDoc() : nullptr; }

}  // namespace

UserConfigDialog::UserConfigDialog(wxWindow* parent) : CBCGPDialogStyled(4085, parent, "User Restrictions") {
  LogWhenShown("UserRestrictions");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* list = new wxBoxSizer(wxVERTICAL);
  // kEntries must not exceed the rows of kRows, as it bounds each loop over them.
  for (int i = 0; i < kEntries; i++) {
    boxes_[i] = new wxCheckBox(this, kRows[i].id, kRows[i].text);
    list->Add(boxes_[i], 0, wxTOP, i ? gap : 0);
  }
  top->Add(list, 0, wxALL, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  Bind(wxEVT_BUTTON, &UserConfigDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &UserConfigDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("user_restrictions"); }, wxID_HELP);
  SetSizerAndFit(top);
  CentreOnParent();
}

void UserConfigDialog::SetView(CCorvanTaviView* view) {
  view_ = view;
  templateId_ = 4085;
}

bool UserConfigDialog::TransferDataToWindow() {
  work_ = 0;
  IPDoc* doc = documentOf(view_);
  // Without a document the test stops before the read and every box is left unticked.
  for (int i = 0; i < kEntries; i++) boxes_[i]->SetValue(doc && ipDocGetUserRestriction(doc, kRows[i].key) != 0);
  boxes_[0]->SetFocus();
  return true;
}

void UserConfigDialog::OnOK(wxCommandEvent&) {
  IPDoc* doc = documentOf(view_);
  // The document is looked up again here, and without one nothing is written and the dialog ends
  // as cancelled.
  if (!doc) {
    uiMessageBox(this, getCorvanString(2483), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    EndModal(wxID_CANCEL);
    return;
  }
  // The write order differs from the row order, so each key is looked up in kRows to find its box:
  // "NoSystemFonts" is written first but belongs to boxes_[2].
  for (const char* key : kWriteOrder)
    for (int i = 0; i < kEntries; i++)
      if (strcmp(kRows[i].key, key) == 0) ipDocSetUserRestriction(doc, key, boxes_[i]->GetValue() ? 1 : 0);
  int noSystemFonts = ipDocGetUserRestriction(doc, "NoSystemFonts");
  // This setting is kept outside the document as well, and is set only when the document's value
  // differs from it.
  if (noSystemFonts != ipGetNoSystemFonts()) ipSetNoSystemFonts(noSystemFonts);
  wxBusyCursor wait;
  view_->GetDocument()->SetModifiedFlag(true);
  taviSavePosition(this, "UserConfigDialog");
  std::string set;
  // Lists the ticked keys in row order: with boxes 4 and 5 ticked the log has
  // "NoTextResize,LockLeft".
  for (int i = 0; i < kEntries; i++)
    if (boxes_[i]->GetValue()) set += std::string(set.empty() ? "" : ",") + kRows[i].key;
  uiEventLog("user-restrictions %s", set.empty() ? "none" : set.c_str());
  // Comes after the writing, so that the frame finds the new values in the document.
  if (CMainFrame* frame = GetMainFrame()) frame->ApplyUserRestrictions();
  view_->Refresh();
  EndModal(wxID_OK);
}

void UserConfigDialog::OnCancel(wxCommandEvent&) {
  taviSavePosition(this, "UserConfigDialog");
  EndModal(wxID_CANCEL);
}
