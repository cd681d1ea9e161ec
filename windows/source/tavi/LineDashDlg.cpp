/*
 * Edits a line's dash pattern as a row of small number boxes filled from left to right. The
 * constructor copies the given pattern into the boxes and keeps it as the starting state. Each
 * text change reopens or closes the boxes, so that a box can be typed in only when those before it
 * are filled. OK gathers the numbers up to the first empty box and refuses a pattern of zeros,
 * after which the caller fetches the list and learns whether it differs from the start.
 */
#include "windows/source/tavi/LineDashDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>

#include "platform/ui/ui.h"
#include "windows/source/tavi/ObjectDialogs.h"

// A null pointer gives an empty pattern, and entries beyond kSlots are dropped. start_ holds the
// shortened copy, so the later comparison is with what the boxes could show.
LineDashDlg::LineDashDlg(wxWindow* parent, const int32_t* dashes, int count)
    : CBCGPDialogStyled(4821, parent, "Line Dash") {
  LogWhenShown("LineDash");
  std::string logged;
  for (int i = 0; dashes && i < std::min(count, kSlots); i++) {
    start_.push_back(dashes[i]);
    logged += (i ? "," : "") + std::to_string(dashes[i]);
  }
  uiEventLog("line-dash-dialog start=%s", logged.c_str());
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Dash:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  for (int i = 0; i < kSlots; i++) {
    if (i) row->Add(new wxStaticText(this, wxID_ANY, "-"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap / 2);
    const wxString text = i < static_cast<int>(start_.size()) ? wxString::Format("%d", start_[i]) : wxString();
    boxes_[i] = new wxTextCtrl(this, 1314 + i, text, wxDefaultPosition, wxSize(FromDIP(40), -1));
    boxes_[i]->SetMaxLength(3);
    boxes_[i]->Bind(wxEVT_CHAR, taviDigitsOnly);
    boxes_[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FollowFilled(); });
    row->Add(boxes_[i], 0, wxALIGN_CENTER_VERTICAL);
  }
  row->Add(new wxStaticText(this, wxID_ANY, "points"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &LineDashDlg::OnOK, this, wxID_OK);
  // The boxes got their first texts before the handlers were bound, so the enabling has to be done
  // once by hand.
  FollowFilled();
  CentreOnParent();
  boxes_[0]->SetFocus();
}

// A box is enabled while all those before it hold text. With 3, empty, 2 the first two are open
// and the third is disabled but keeps its 2, which counts again once the gap is filled.
void LineDashDlg::FollowFilled() {
  bool open = true;
  for (wxTextCtrl* box : boxes_) {
    box->Enable(open);
    open = open && !box->GetValue().empty();
  }
}

void LineDashDlg::OnOK(wxCommandEvent&) {
  dashes_.clear();
  for (wxTextCtrl* box : boxes_) {
    long value = 0;
    // Stopping at the first gap leaves out text kept in disabled boxes: 3, empty, 2 yields just 3.
    // With the first box empty the list is empty, and that is accepted.
    if (box->GetValue().empty()) break;
    if (!box->GetValue().ToLong(&value)) value = 0;
    dashes_.push_back(static_cast<int32_t>(value));
  }
  // A pattern of nothing but zeros draws no line at all: refused, the dialog stays.
  if (!dashes_.empty() && std::all_of(dashes_.begin(), dashes_.end(), [](int32_t d) { return d == 0; })) {
    uiEventLog("line-dash-dialog refused all-zero");
    taviNotPositive(this);
    // Emptied so that cancelling after a refusal does not leave the rejected zeros in GetDashes().
    dashes_.clear();
    boxes_[0]->SetFocus();
    boxes_[0]->SelectAll();
    return;
  }
  uiEventLog("line-dash-dialog ok count=%d", static_cast<int>(dashes_.size()));
  EndModal(wxID_OK);
}

// The list is filled by OnOK, so the result and the changed flag have meaning only after OK. The
// comparison covers length and order as well as the numbers.
std::vector<int32_t> LineDashDlg::GetDashes(bool* changed) const {
  if (changed) *changed = dashes_ != start_;
  return dashes_;
}
