// The rotate-pages dialog (see RotatePageDialog.h).
#include "windows/source/tavi/RotatePageDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <vector>

#include "global/kvoError.h"
#include "ipd/ippage.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Lets the user choose a turn and a page range and hands both to the frame. SetView builds the
// controls, so it must run before SetDirection and OnOK, which use the radio buttons without a
// null check; it also selects clockwise, so the direction has to be set after it. OK and Cancel
// both store the window's position, but when GetPages fails the dialog stays open.
RotatePageDialog::RotatePageDialog(wxWindow* parent) : PageRangeDialog(parent, "Rotate Pages") {
  LogWhenShown("RotatePages");
  Bind(wxEVT_BUTTON, &RotatePageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    event.Skip();
  }, wxID_CANCEL);
}

void RotatePageDialog::SetView(CCorvanTaviView* view, CMainFrame* frame) {
  frame_ = frame;
  SetDocument(view);
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* turns = new wxStaticBoxSizer(wxVERTICAL, this, "Direction");
  clockwise_ = new wxRadioButton(this, 1480, "&Clockwise 90", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  anticlockwise_ = new wxRadioButton(this, 1486, "&Anti-Clockwise 90");
  half_ = new wxRadioButton(this, 1490, "1&80");
  for (wxRadioButton* r : {clockwise_, anticlockwise_, half_}) turns->Add(r, 0, wxLEFT | wxRIGHT | wxTOP, gap);
  turns->AddSpacer(gap);
  clockwise_->SetValue(true);
  top->Add(turns, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  // The current page's rotation.
  int code = 0;
  if (IPPage* page = view ? view->GetCurrentIPPage() : nullptr) code = ipPageGetRotation(page);
  kvoClearError();
  // The index code & 3 stays within the four entries whatever the page reports; without a view or
  // page it is entry 0.
  const int ids[4] = {2478, 2558, 2477, 2557};
  auto* now = new wxBoxSizer(wxHORIZONTAL);
  now->Add(new wxStaticText(this, wxID_ANY, "Current Rotation:"), 0, wxRIGHT, gap);
  now->Add(new wxStaticText(this, 1584, wxString::FromUTF8(getCorvanString(ids[code & 3]).c_str())));
  top->Add(now, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  // The range's captions keep clear of the directions' keys.
  AddRangeControls(top, kRangeEvery, "All Pa&ges", "C&urrent Page");
  FinishLayout(top);
}

// Any value other than 0 and 2 selects clockwise, the same fallback that OnOK uses.
void RotatePageDialog::SetDirection(int direction) {
  (direction == 0 ? anticlockwise_ : direction == 2 ? half_ : clockwise_)->SetValue(true);
}

void RotatePageDialog::SavePosition() {
  taviSavePosition(this, "RotatePageDialog");
}

void RotatePageDialog::OnOK(wxCommandEvent&) {
  std::vector<int32_t> pages;
  if (!GetPages(&pages)) return;
  SavePosition();
  // EndModal only ends the modal loop and this method runs on, so the members can still be read
  // for the request to the frame.
  EndModal(wxID_OK);
  const int direction = anticlockwise_->GetValue() ? 0 : half_->GetValue() ? 2 : 1;
  if (frame_) frame_->RotatePagesOfActiveView(pages, direction);
}
