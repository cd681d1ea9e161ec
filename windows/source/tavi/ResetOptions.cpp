// The field chooser of reset and submit actions (see ResetOptions.h).
#include "windows/source/tavi/ResetOptions.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

// Fills the rows from the document's reset fields and ticks them from given. Every later step
// works through rowRecord_, which maps a row to its record in all_.
ResetOptions::ResetOptions(wxWindow* parent, IPDoc* doc, IPAcroForm* record, const std::vector<ResetFieldEntry>& given,
                           bool exclude, int mode)
    : CBCGPDialogStyled(4768, parent, mode == 1 ? "Field Selection" : "Reset a Form") {
  (void)record;
  int32_t count = 0;
  // The array comes from malloc, so its entries are copied into all_ and it is freed with free.
  // Without a document or an array all_ stays empty and the list has no rows.
  if (ResetFieldEntry* a = doc ? ipAcroFormGetDocResetWidgetArray(doc, &count, mode == 1 ? 1 : 0) : nullptr) {
    all_.assign(a, a + count);
    free(a);
  }
  kvoClearError();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, mode == 1 ? "Select the fields to submit" : "Select field to reset:"), 0,
           wxALL, 8);
  fields_ = new wxCheckListBox(this, 4731, wxDefaultPosition, wxSize(280, 200));
  fields_->SetName("Fields");
  // The widgets of one field share its row.
  for (size_t i = 0; i < all_.size(); i++) {
    // Only the last row's name is compared, so this relies on records of one name standing
    // together: names a, a, b give rowRecord_ {0, 2}.
    if (!rowRecord_.empty() && strcmp(all_[rowRecord_.back()].name, all_[i].name) == 0) continue;
    rowRecord_.push_back(i);
    fields_->Append(wxString::FromUTF8(all_[i].name));
  }
  for (unsigned row = 0; row < rowRecord_.size(); row++) {
    bool named = false;
    for (const ResetFieldEntry& e : given) named = named || strcmp(e.name, all_[rowRecord_[row]].name) == 0;
    // With given holding only b, b alone is ticked, or with exclude each row but b; an empty given
    // ticks every row whatever exclude says.
    fields_->Check(row, given.empty() || (exclude ? !named : named));
  }
  top->Add(fields_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  FinishWithOkCancel(top, "OK");
  Bind(wxEVT_BUTTON, &ResetOptions::OnOK, this, wxID_OK);
  // Space ticks or unticks the selected row (the keyboard's way to the check boxes).
  fields_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    int row = fields_->GetSelection();
    if (event.GetKeyCode() != WXK_SPACE || row == wxNOT_FOUND) {
      event.Skip();
      return;
    }
    fields_->Check(row, !fields_->IsChecked(row));
  });
  fields_->SetFocus();
  if (!rowRecord_.empty()) fields_->SetSelection(0);
  LogWhenShown("ResetOptions");
}

std::vector<ResetFieldEntry> ResetOptions::GetFields() const { return chosen_; }

// Builds chosen_ before Skip lets the dialog's own OK handling close the window. With three rows,
// two ticked give two records, while none or three leave the list empty.
void ResetOptions::OnOK(wxCommandEvent& event) {
  chosen_.clear();
  unsigned ticked = 0;
  for (unsigned row = 0; row < rowRecord_.size(); row++) ticked += fields_->IsChecked(row) ? 1 : 0;
  // None or every row ticked: all fields.
  if (ticked > 0 && ticked < rowRecord_.size())
    for (unsigned row = 0; row < rowRecord_.size(); row++)
      if (fields_->IsChecked(row)) chosen_.push_back(all_[rowRecord_[row]]);
  uiEventLog("reset-options ticked=%u rows=%u", ticked, static_cast<unsigned>(rowRecord_.size()));
  taviSavePosition(this, "ResetOptions");
  event.Skip();
}
