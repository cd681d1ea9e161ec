// The insert-pages dialog and the placement controls (see InsertPagesDialog.h).
#include "windows/source/tavi/InsertPagesDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// ---- the placement controls ----

TaviPlacementControls::TaviPlacementControls(wxWindow* parent, const char* pageLabel) : parent_(parent) {
  const int gap = parent->FromDIP(6);
  placement_ = new wxChoice(parent, 1145);
  placement_->Append("After");
  placement_->Append("Before");
  placement_->SetSelection(0);
  // wxRB_GROUP starts a new group here, so these radios stay independent of any created earlier in
  // the same dialog.
  first_ = new wxRadioButton(parent, 1253, "&First page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  last_ = new wxRadioButton(parent, 1505, "&Last page");
  numbered_ = new wxRadioButton(parent, 1508, pageLabel);
  page_ = taviPageBox(parent, 1032);
  // A four-digit sample that gives the label its width in the first layout; Show puts the real
  // count in.
  of_ = new wxStaticText(parent, 1529, "9999");
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, "Placement");
  box->Add(placement_, 0, wxALL, gap);
  box->Add(first_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  box->Add(last_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(numbered_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(page_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(parent, 1506, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  box->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  sizer_ = box;
  numbered_->SetValue(true);
  // The page box is usable only while the numbered radio is picked; these three handlers keep the
  // two in step.
  first_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { page_->Disable(); });
  last_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { page_->Disable(); });
  numbered_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { page_->Enable(); });
}

// Must run before Read, which checks against count_; while that is still 0, every typed number is
// refused. Page 4 of 10 is shown as "5" of "10", and ChangeValue sends no text event.
void TaviPlacementControls::Show(int page, int count) {
  count_ = count;
  page_->ChangeValue(wxString::Format("%d", page + 1));
  of_->SetLabel(wxString::Format("%d", count));
}

void TaviPlacementControls::FocusPage() {
  numbered_->SetValue(true);
  // Setting a radio from code sends no event, so the handler that enables the box does not run and
  // it is done here. A disabled box could not take the focus.
  page_->Enable();
  page_->SetFocus();
  page_->SelectAll();
}

// The placement is written even when the result is false, the index only on success. Anything but
// "Before" counts as after. The first and last page need no typed number, so the box is not looked
// at for them.
bool TaviPlacementControls::Read(int* index, bool* after) const {
  *after = placement_->GetSelection() != 1;
  if (first_->GetValue()) {
    *index = 0;
    return true;
  }
  if (last_->GetValue()) {
    *index = count_ - 1;
    return true;
  }
  const int number = taviPageNumberOf(taviToUtf16(page_->GetValue()));
  // Typed numbers run from 1 to count_: with 10 pages, 10 becomes index 9 and 11 is refused.
  if (number < 1 || number > count_) {
    taviRefusePageRange(parent_, page_->GetValue());
    return false;
  }
  *index = number - 1;
  return true;
}

// ---- the insert-pages dialog ----

InsertPagesDialog::InsertPagesDialog(wxWindow* parent, bool withSource)
    : PageRangeDialog(parent, withSource ? "Insert Document" : "Insert New Page"), withSource_(withSource) {
  // Without a source nothing is built or bound here, and placement_ stays null until the subclass
  // calls AddInsertControls.
  if (withSource) {
    LogWhenShown("InsertPages");
    auto* top = new wxBoxSizer(wxVERTICAL);
    AddInsertControls(top);
    FinishLayout(top, false);
    Bind(wxEVT_BUTTON, &InsertPagesDialog::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
      SavePosition("InsertPagesDialog");
      // Skip passes the event on to the default cancel handling, which closes the dialog.
      event.Skip();
    }, wxID_CANCEL);
  }
}

// Frees only the small helper object; its controls are children of the dialog and go with it. Null
// is harmless here.
InsertPagesDialog::~InsertPagesDialog() { delete placement_; }

void InsertPagesDialog::AddInsertControls(wxSizer* top) {
  const int gap = FromDIP(6);
  // For blank pages this part is left out and fileName_ stays null, so other code may use it only
  // when withSource_ is set.
  if (withSource_) {
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(new wxStaticText(this, 1545, "From file:"), 0, wxRIGHT, gap);
    fileName_ = new wxStaticText(this, 1509, "file.pdf");
    fileRow->Add(fileName_);
    top->Add(fileRow, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    auto* insert = new wxStaticBoxSizer(wxVERTICAL, this, "Insert");
    AddRangeControls(insert, kRangeAll | kRangeFromTo);
    insert->AddSpacer(gap);
    top->Add(insert, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  }
  placement_ = new TaviPlacementControls(this, "Pa&ge:");
  top->Add(placement_->GetSizer(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
}

// Call this before the dialog is shown, since TransferDataToWindow reads the path, page and count
// kept here. A negative start page becomes 0, and with neither a document nor a view the count is
// 0.
void InsertPagesDialog::SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path,
                                  int startPage) {
  owner_ = owner;
  SetDocument(view);
  doc_ = doc ? doc : view ? view->Doc() : nullptr;
  path_ = path;
  targetCount_ = doc_ ? ipDocGetPageCount(doc_) : 0;
  startPage_ = std::max(startPage, 0);
}

bool InsertPagesDialog::TransferDataToWindow() {
  placement_->Show(startPage_, targetCount_);
  if (withSource_ && !path_.empty()) {
    // The source's page count is the range's.
    IPDoc* source = ipDocOpen(path_.c_str());
    // The file is opened only to count its pages and is freed at once. If it cannot be opened the
    // count is 0, the error is dropped and the boxes still show 1 to 1.
    const int count = source ? ipDocGetPageCount(source) : 0;
    if (source) ipDocFree(source);
    kvoClearError();
    SetRangePageCount(count);
    ShowRange(1, std::max(count, 1));
    // Neither part can be longer than the whole path, so path length plus a terminator is enough
    // for each. The name is read back with c_str() to leave out the unused zero bytes.
    std::string folder(path_.size() + 1, '\0'), name(path_.size() + 1, '\0');
    kvoSplitPath(folder.data(), name.data(), path_.c_str());
    fileName_->SetLabel(wxString::FromUTF8(name.c_str()));
    // The real file name may be wider than the sample text, so the dialog is sized again.
    Fit();
  }
  placement_->FocusPage();
  return true;
}

void InsertPagesDialog::SavePosition(const char* name) {
  taviSavePosition(this, name);
}

// Both checks come before anything is saved or closed, so a refused entry leaves the dialog open
// with its values.
void InsertPagesDialog::OnOK(wxCommandEvent&) {
  int index = 0, first = 0, last = 0;
  bool after = true;
  if (!placement_->Read(&index, &after)) return;
  if (!GetRange(&first, &last, nullptr)) return;
  SavePosition("InsertPagesDialog");
  EndModal(wxID_OK);
  // ShowModal returns only after this handler ends, so the members passed here are still alive
  // after EndModal. The range goes from counting from 1 to counting from 0: pages 2 to 5 are
  // passed as 1 and 4.
  if (view_) view_->InsertPages(doc_, path_.c_str(), index, after, first - 1, last - 1);
}
