// The stamp properties dialog (see StampDialog.h).
#include "windows/source/tavi/StampDialog.h"

#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cmath>

#include "ipd/ipannot.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/utils/profile.h"

// Edits a stamp annotation's icon, opacity and note texts. The constructor builds the controls,
// reads the opacity and lets the title follow the chosen stamp; LoadIconCombo fills the list and
// records the starting row; OnOK compares the controls with the starting values and writes only
// icon and opacity changes to the note. List rows, names_ and currentStamp use the same index, so
// their order must stay in step.
StampDialog::StampDialog(CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup)
    : NoteDialog(4164, view, note, popup) {
  Build();
  slider_ = static_cast<wxSlider*>(FindWindow(4131));
  percent_ = static_cast<wxTextCtrl*>(FindWindow(4130));
  float opacity = note->item ? ipAnnotItemGetOpacity(note->item) : 1.0f;
  // Changes are judged in whole percent: an opacity of 0.333 starts as 33, and unless the slider
  // leaves 33 the finer value stays untouched.
  startOpacity_ = static_cast<int>(std::lround(opacity * 100));
  slider_->SetValue(startOpacity_);
  percent_->ChangeValue(wxString::Format("%d", startOpacity_));
  noteBindOpacity(slider_, percent_);
  combo_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    int index = combo_->GetSelection();
    // A title the user typed stays; the previous stamp's name follows the choice.
    std::string previous = lastIndex_ >= 0 ? annotStampDisplayName(names_[static_cast<size_t>(lastIndex_)]) : "";
    if (index >= 0 && (lastIndex_ < 0 || title_->GetValue() == wxString::FromUTF8(previous)))
      title_->SetValue(wxString::FromUTF8(annotStampDisplayName(names_[static_cast<size_t>(index)])));
    lastIndex_ = index;
  });
  LogWhenShown("StampDialog");
}

void StampDialog::LoadIconCombo() {
  names_.clear();
  for (int i = 0; annotStampName(i); i++) names_.push_back(annotStampName(i));
  combo_->Clear();
  for (const std::string& n : names_) combo_->Append(wxString::FromUTF8(annotStampDisplayName(n)));
  const char* current = note_->item ? ipAnnotItemGetIconName(note_->item) : "";
  // Stays -1 when the note's icon is not in the table; the list then shows no choice and picking a
  // row counts as a change.
  startIndex_ = -1;
  for (size_t i = 0; i < names_.size(); i++)
    if (current && names_[i] == current) startIndex_ = static_cast<int>(i);
  lastIndex_ = startIndex_;
  if (startIndex_ >= 0) combo_->SetSelection(startIndex_);
}

void StampDialog::OnFirstShown() {
  wxPoint at = percent_->GetScreenRect().GetPosition() + wxPoint(percent_->GetSize().x / 2, percent_->GetSize().y / 2);
  uiEventLog("stamp-dialog opacity=%d,%d", at.x, at.y);
}

void StampDialog::OnOK() {
  int index = combo_->GetSelection();
  wxRect r = GetRect();
  saveWindowPosition("StampDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_OK);
  bool changed = false;
  CAnnotMaster* master = note_->master;
  if (index >= 0 && index != startIndex_) {
    master->userStamp = -1;
    master->currentStamp = index;
    note_->ChangeIcon(names_[static_cast<size_t>(index)].c_str());
    changed = true;
  }
  if (slider_->GetValue() != startOpacity_) {
    note_->SetOpacity(slider_->GetValue() / 100.0f);
    changed = true;
  }
  // ApplyStrings stands first so that it runs even when neither icon nor opacity changed; the
  // popup is touched here only when it returns false.
  if (!ApplyStrings() && changed && popup_) popup_->Touch();
  if (changed && view_) view_->Refresh();
}
