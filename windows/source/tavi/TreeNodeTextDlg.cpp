// The tree-item text dialog (see TreeNodeTextDlg.h).
#include "windows/source/tavi/TreeNodeTextDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/ui.h"

// Lets the user edit one text in a multi-line box and reports by its modal result how it was left:
// OK, Cancel or kProperties. The text is not written anywhere from here; the caller fetches it
// with GetText after the dialog ends and while the object still exists.
CDLG_TreeNodeText::CDLG_TreeNodeText(wxWindow* parent, const wxString& text, const wxString& subtype)
    : CBCGPDialogStyled(4842, parent, subtype.empty() ? wxString("Comment") : subtype) {
  LogWhenShown("TreeNodeText");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "&Text (Shift+Enter for a new line):"), 0, wxLEFT | wxRIGHT | wxTOP, gap * 2);
  edit_ = new wxTextCtrl(this, 1066, text, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  edit_->SetMinSize(FromDIP(wxSize(320, 120)));
  top->Add(edit_, 1, wxEXPAND | wxALL, gap * 2);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* properties = new wxButton(this, kProperties, "&Properties...");
  row->Add(properties, 0, wxALIGN_CENTER_VERTICAL);
  row->AddStretchSpacer(1);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->SetAffirmativeButton(ok);
  buttons->SetCancelButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);
  SetSizerAndFit(top);
  // The edited text stays in the box, so GetText still gives it after this result too.
  properties->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kProperties); });
  // Enter is the dialog's OK; Shift+Enter starts a new line of the text.
  edit_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    // Caught at key-down, before the multi-line box can insert a line break; returning without
    // Skip swallows the key.
    if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) && !e.ShiftDown()) {
      EndModal(wxID_OK);
      return;
    }
    e.Skip();
  });
  edit_->SetFocus();
  edit_->SelectAll();
}

wxString CDLG_TreeNodeText::GetText() const { return edit_->GetValue(); }

void CDLG_TreeNodeText::OnFirstShown() {
  // The middle of the box in screen coordinates: a box at 100,200 of size 320 by 120 logs 260,260.
  wxPoint at = edit_->GetScreenRect().GetPosition() + wxPoint(edit_->GetSize().x / 2, edit_->GetSize().y / 2);
  uiEventLog("contents-dialog edit=%d,%d", at.x, at.y);
}
