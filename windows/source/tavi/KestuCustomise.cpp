// The toolbar customisation window (see KestuCustomise.h).
#include "windows/source/tavi/KestuCustomise.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/ToolbarLayout.h"
#include "windows/source/utils/strTable.h"

// Rows are filled from the toolbar table while the frame says which bars exist and which are
// shown. The handlers are bound after the list is filled, and each change goes to the frame at
// once, so closing has nothing to apply or undo.
KestuCustomise::KestuCustomise(CMainFrame* frame, int previousTable)
    : CBCGPDialogStyled(wxID_ANY, frame, "Customise"), frame_(frame), previousTable_(previousTable) {
  LogWhenShown("KestuCustomise");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "&Toolbars:"), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxCheckListBox(this, wxID_ANY);
  int count = 0;
  const TaviToolbarDef* defs = taviToolbars(&count);
  for (int i = 0; i < count; i++) {
    // A toolbar the frame does not have gets no row, so row numbers and table indexes can drift
    // apart. With entry 1 missing, bars_ holds 0, 2, ... and row 1 means table entry 2. Append and
    // push_back must stay paired.
    if (!frame_->GetToolBar(defs[i].name)) continue;
    // The title comes from the string table, then from the table's own text, and last from the
    // bar's internal name, so a row is never left without a caption for want of a string.
    std::string title = defs[i].titleString ? getCorvanString(defs[i].titleString) : std::string();
    if (title.empty()) title = defs[i].title ? defs[i].title : defs[i].name;
    const int at = list_->Append(wxString::FromUTF8(title.c_str()));
    list_->Check(at, frame_->IsToolBarShown(defs[i].name));
    bars_.push_back(i);
  }
  const wxSize best = list_->GetBestSize();
  list_->SetMinSize(wxSize(std::max(best.x, FromDIP(220)), std::max(best.y, FromDIP(200))));
  if (!bars_.empty()) list_->SetSelection(0);
  row->Add(list_, 1, wxEXPAND | wxRIGHT, gap);
  reset_ = new wxButton(this, wxID_ANY, "&Reset");
  reset_->Enable(!bars_.empty());
  row->Add(reset_, 0);
  top->Add(row, 1, wxEXPAND | wxALL, 2 * gap);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* close = new wxButton(this, wxID_CLOSE, "&Close");
  buttons->SetCancelButton(close);
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  close->SetDefault();
  // Escape acts as the Close button and so ends in OnClose, as a click does.
  SetEscapeId(wxID_CLOSE);
  SetSizerAndFit(top);
  CentreOnParent();
  list_->Bind(wxEVT_CHECKLISTBOX, &KestuCustomise::OnToggle, this);
  list_->Bind(wxEVT_LISTBOX, &KestuCustomise::OnSelect, this);
  // Space turns the chosen row's box over (the toolkit's list only takes clicks on the box).
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    const int row = list_->GetSelection();
    if (event.GetKeyCode() != WXK_SPACE || row == wxNOT_FOUND || event.HasAnyModifiers()) {
      event.Skip();
      return;
    }
    // Check() called from code sends no event, so the handler is called by hand with a made-up
    // event carrying the row. The key is not skipped, which keeps the list from handling Space a
    // second time.
    list_->Check(row, !list_->IsChecked(row));
    wxCommandEvent toggled(wxEVT_CHECKLISTBOX, list_->GetId());
    toggled.SetInt(row);
    OnToggle(toggled);
  });
  reset_->Bind(wxEVT_BUTTON, &KestuCustomise::OnReset, this);
  Bind(wxEVT_BUTTON, &KestuCustomise::OnClose, this, wxID_CLOSE);
  // The window is modeless, so closing has to destroy it; merely hiding it would leave the
  // destructor's work undone and the normal accelerator table in force.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  list_->SetFocus();
}

// The order matters: the mode is tested before the old table is put back, as afterwards it would
// tell of previousTable_ instead. The frame is used here and so must outlive this window.
KestuCustomise::~KestuCustomise() {
  if (frame_->GetAcceleratorMode() == ACCEL_NORMAL) saveKeyboardState();
  frame_->SetAcceleratorMode(previousTable_);
  uiEventLog("customise closed accel=%d", frame_->GetAcceleratorMode());
}

// The box has already turned when this runs, so the new state is read from the list. The row comes
// from the event and not from the selection, because a box can be clicked on a row that is not
// selected.
void KestuCustomise::OnToggle(wxCommandEvent& event) {
  const int row = event.GetInt();
  if (row < 0 || row >= static_cast<int>(bars_.size())) return;
  int count = 0;
  const TaviToolbarDef* defs = taviToolbars(&count);
  frame_->ShowToolBar(defs[bars_[row]].name, list_->IsChecked(row));
}

void KestuCustomise::OnSelect(wxCommandEvent&) { reset_->Enable(list_->GetSelection() != wxNOT_FOUND); }

void KestuCustomise::OnReset(wxCommandEvent&) {
  const int row = list_->GetSelection();
  if (row < 0 || row >= static_cast<int>(bars_.size())) return;
  int count = 0;
  const TaviToolbarDef* defs = taviToolbars(&count);
  frame_->ResetToolBar(defs[bars_[row]].name);
}

void KestuCustomise::OnClose(wxCommandEvent&) { Destroy(); }
