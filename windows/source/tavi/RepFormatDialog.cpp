// The replace format dialog (see RepFormatDialog.h).
#include "windows/source/tavi/RepFormatDialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

namespace {
// Edits the layout options applied after a text replacement, held in public fields that the caller
// sets before showing the dialog and reads after OK. TransferDataToWindow copies the fields into
// the controls, and TransferDataFromWindow copies them back on OK. OnReflowChange, run at filling
// and after each choice in the reflow list, decides which of the two placement lists is shown.
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
}  // namespace

CRepFormatDialog::CRepFormatDialog(wxWindow* parent) : CBCGPDialogStyled(4080, parent, text(292)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "After Replacement:");
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1, 1);
  // Row numbers are the stored field values in all three lists, so reordering the strings would
  // change what a saved number means.
  const wxString reflows[] = {"New Text Only", "Containing Line", "Containing Paragraph"};
  reflow_ = new wxChoice(this, 1218, wxDefaultPosition, wxDefaultSize, 3, reflows);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Reflow:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(reflow_, 1, wxEXPAND);
  const wxString alignments[] = {"Auto", "Left", "Centre", "Right", "Full"};
  const wxString positions[] = {"Left", "Centre", "Right"};
  alignment_ = new wxChoice(this, 1220, wxDefaultPosition, wxDefaultSize, 5, alignments);
  position_ = new wxChoice(this, 1222, wxDefaultPosition, wxDefaultSize, 3, positions);
  // Both placement lists share one grid cell; OnReflowChange shows one at a time, which then gets
  // the full width.
  auto* place = new wxBoxSizer(wxHORIZONTAL);
  place->Add(alignment_, 1, wxEXPAND);
  place->Add(position_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Alignment:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(place, 1, wxEXPAND);
  group->Add(grid, 0, wxEXPAND | wxALL, 6);
  resetSpacing_ = new wxCheckBox(this, 1655, "Reset le&tter spacing");
  group->Add(resetSpacing_, 0, wxALL, 6);
  top->Add(group, 0, wxEXPAND | wxALL, 10);
  reflow_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnReflowChange(); });
  FinishWithOkCancel(top, "OK");
  LogWhenShown("ReplaceFormat");
}

bool CRepFormatDialog::TransferDataToWindow() {
  // A value out of range shows a default row, here the paragraph; the field itself changes only on
  // OK.
  reflow_->SetSelection(reflow >= 0 && reflow < 3 ? reflow : 2);
  alignment_->SetSelection(alignment >= 0 && alignment < 5 ? alignment : 0);
  position_->SetSelection(position >= 0 && position < 3 ? position : 0);
  resetSpacing_->SetValue(resetLetterSpacing != 0);
  // SetSelection sends no choice event, so the matching list must be brought up by hand.
  OnReflowChange();
  reflow_->SetFocus();
  CentreOnParent();
  return true;
}

bool CRepFormatDialog::TransferDataFromWindow() {
  reflow = reflow_->GetSelection();
  // Both placement fields are written whatever the reflow, as a hidden list keeps its selection.
  // Only the reflow value tells which one applies.
  alignment = alignment_->GetSelection();
  position = position_->GetSelection();
  resetLetterSpacing = resetSpacing_->GetValue() ? 1 : 0;
  uiEventLog("replace-format reflow=%d alignment=%d position=%d", reflow, alignment, position);
  return true;
}

void CRepFormatDialog::OnReflowChange() {
  int choice = reflow_->GetSelection();
  // Choice 0 shows the position list, 1 the alignment list, and 2 the alignment list greyed out.
  alignment_->Show(choice != 0);
  alignment_->Enable(choice == 1);
  position_->Show(choice == 0);
  position_->Enable(choice == 0);
  static const char* const tips[3] = {"Aligns the New text in the area occupied by the Old text",
                                      "Reflows only the line containing the New Text", "Reflows the entire paragraph"};
  reflow_->SetToolTip(tips[choice >= 0 && choice < 3 ? choice : 2]);
  // Showing or hiding a list does not rearrange the row; the sizer must run again.
  Layout();
}

void CRepFormatDialog::OnFirstShown() {
  // Screen coordinates are logged once the window is up. The point is the list's centre: x 100
  // with width 80 gives 140.
  wxRect r = reflow_->GetScreenRect();
  uiEventLog("replace-format-dialog reflow=%d,%d", r.x + r.width / 2, r.y + r.height / 2);
}
