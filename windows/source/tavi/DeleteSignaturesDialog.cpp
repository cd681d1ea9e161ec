// The stored signatures' delete dialog (see DeleteSignaturesDialog.h).
#include "windows/source/tavi/DeleteSignaturesDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <string>

#include "global/appshell.h"
#include "global/file.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
// Control ids of the list and the Delete button; the button's handler is bound by its id.
constexpr int kList = 1206, kDelete = 1612;

std::string signaturesFolder() {
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  return std::string(data) + "/signatures";
}
}  // namespace

CDeleteSignaturesDialog::CDeleteSignaturesDialog(CMainFrame* frame)
    : CBCGPDialogStyled(4720, frame, "Delete Signatures"), frame_(frame) {}

// Builds the controls, fills the list and runs the dialog. As the controls are made here and not
// in the constructor, each object is meant for one call.
int CDeleteSignaturesDialog::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  list_ = new wxListCtrl(this, kList, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
  bool found = false;
  // The found flag, not an empty text, decides whether the built-in heading is used.
  std::string column = getCorvanString(263, &found);
  list_->AppendColumn(wxString::FromUTF8(found ? column.c_str() : "Name"));
  list_->SetColumnWidth(0, FromDIP(290));
  // The room is the sizer's: a size given to the list itself passes to its inner window, which
  // then asks for the header's height as well.
  top->Add(list_, 1, wxEXPAND | wxALL, 10)->SetMinSize(FromDIP(wxSize(300, 200)));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  delete_ = new wxButton(this, kDelete, "Dele&te");
  buttons->Add(delete_, 0);
  buttons->AddStretchSpacer();
  auto* close = new wxButton(this, wxID_CANCEL, "Close");
  buttons->Add(close, 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CANCEL);
  CentreOnParent();
  // Selecting and deselecting both matter: the Delete button must follow the selection in either
  // direction.
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateDelete(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateDelete(); });
  list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
    if (e.GetKeyCode() == WXK_DELETE || e.GetKeyCode() == WXK_BACK) OnDelete();
    else e.Skip();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, kDelete);
  // The rows must exist before the button's state is worked out from the selection.
  Fill();
  UpdateDelete();
  list_->SetFocus();
  LogWhenShown("DeleteSignatures");
  int answer = ShowModal();
  taviSavePosition(this, "DeleteSignaturesDialog");
  return answer;
}

void CDeleteSignaturesDialog::Fill() {
  // Row i of the list shows names_[i], and OnDelete relies on that match. Without a frame the list
  // is empty.
  names_ = frame_ ? frame_->SignatureNames() : std::vector<std::string>();
  list_->DeleteAllItems();
  for (size_t i = 0; i < names_.size(); i++)
    list_->InsertItem(static_cast<long>(i), wxString::FromUTF8(names_[i].c_str()));
}

void CDeleteSignaturesDialog::OnFirstShown() {
  wxRect row;
  bool has = list_->GetItemCount() > 0 && list_->GetItemRect(0, row);
  // Logs a point inside the first row, a quarter across and halfway down, in screen coordinates,
  // or -1,-1 when there are no rows.
  wxPoint r = has ? list_->ClientToScreen(wxPoint(row.x + row.width / 4, row.y + row.height / 2)) : wxPoint(-1, -1);
  wxPoint d = delete_->GetScreenPosition() + wxPoint(delete_->GetSize().x / 2, delete_->GetSize().y / 2);
  uiEventLog("delsigs shown rows=%d at row0=%d,%d delete=%d,%d", list_->GetItemCount(), r.x, r.y, d.x, d.y);
}

void CDeleteSignaturesDialog::OnDelete() {
  std::string folder = signaturesFolder();
  long last = -1;
  int removed = 0;
  // The search starts from the top each time because a deletion moves the later rows up. With rows
  // 1 and 3 of five selected, row 1 goes first and the old row 3 is then found at 2.
  for (long r; (r = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
    // A reference into names_, so its last use must come before the erase.
    const std::string& name = names_[static_cast<size_t>(r)];
    kvoUnlink(storedSignature(folder, name, ".pdf").c_str());
    kvoUnlink(storedSignature(folder, name, ".txt").c_str());
    uiEventLog("delsigs deleted %s", name.c_str());
    // The name and the row go together, which keeps the indexes equal for the next pass.
    names_.erase(names_.begin() + r);
    list_->DeleteItem(r);
    last = r;
    removed++;
  }
  if (removed == 0) return;
  // The frame reads its list again first, because Fill copies the names from the frame.
  if (frame_) frame_->LoadSignatureList();
  Fill();
  // The selection moves to the row now at the last deleted place, or to the final row if that is
  // past the end. After deleting rows 3 and 4 of five, last is 3 and becomes 2. An empty list
  // gives -1 and selects nothing.
  if (last >= list_->GetItemCount()) last = list_->GetItemCount() - 1;
  if (last >= 0) {
    list_->SetItemState(last, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  UpdateDelete();
}

void CDeleteSignaturesDialog::UpdateDelete() { delete_->Enable(list_->GetSelectedItemCount() > 0); }
