/*
 * Keeps the rows of a result window and shows them in a virtual list that asks for the text of a
 * cell when it draws it. A subclass adds rows with AppendRow and then calls ShowRows, which gives
 * the list its new item count; until then the list does not know of them. Activating a row or
 * pressing the view button calls the subclass's ViewResult, which can use OpenResultDocument to
 * bring up the row's document or portfolio member. Closing the window only hides it, so its rows
 * and selection are there when it is shown again.
 */
#include "windows/source/tavi/ResultsBaseDlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ipd/ipdoccollection.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

struct Column {
  int title;  // string id, 0 for none
  int align;
  int width;
};
// The entries stand in the order of the column enum, as the index is the column number. A width of
// 0 makes a column that starts hidden.
const Column kColumnSpecs[CResultsBaseDlg::kColumns] = {
    {0, wxLIST_FORMAT_LEFT, 0},     {271, wxLIST_FORMAT_CENTRE, 0}, {272, wxLIST_FORMAT_LEFT, 0},
    {273, wxLIST_FORMAT_LEFT, 276}, {274, wxLIST_FORMAT_CENTRE, 50}, {615, wxLIST_FORMAT_LEFT, 100},
    {275, wxLIST_FORMAT_LEFT, 0},
};

// A report list drawing the cells of rows kept elsewhere.
class RowsList : public wxListCtrl {
 public:
  // The list holds a pointer to the dialog's vector and no copy, so the vector itself has to
  // outlive the drawing of the list.
  RowsList(wxWindow* parent, wxWindowID id, const wxSize& size, const std::vector<CResultsBaseDlg::Row>* rows)
      : wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL), rows_(rows) {}

 protected:
  wxString OnGetItemText(long item, long column) const override {
    // Rows and item count are changed in separate steps, so a cell outside the vector is answered
    // with an empty text instead of being read.
    if (item < 0 || static_cast<size_t>(item) >= rows_->size() || column < 0 || column >= CResultsBaseDlg::kColumns)
      return {};
    return (*rows_)[item][column];
  }

 private:
  const std::vector<CResultsBaseDlg::Row>* rows_;
};

}  // namespace

CResultsBaseDlg::CResultsBaseDlg(CMainFrame* frame, int templateId, const char* placementKey, const wxString& title)
    : CBCGPDialogStyled(templateId, frame, title), frame_(frame), placementKey_(placementKey) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER);
  auto* top = new wxBoxSizer(wxVERTICAL);
  list_ = new RowsList(this, kList, FromDIP(wxSize(560, 260)), &rows_);
  for (int c = 0; c < kColumns; c++)
    list_->AppendColumn(kColumnSpecs[c].title ? text(kColumnSpecs[c].title) : wxString(),
                        static_cast<wxListColumnFormat>(kColumnSpecs[c].align), FromDIP(kColumnSpecs[c].width));
  top->Add(list_, 1, wxEXPAND | wxALL, 8);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  count_ = new wxStaticText(this, kCount, text(288));
  bottom->Add(count_, 1, wxALIGN_CENTER_VERTICAL);
  view_ = new wxButton(this, kView, text(9110));
  view_->Enable(false);
  bottom->Add(view_, 0);
  top->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CResultsBaseDlg::OnActivated, this);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { view_->Enable(true); });
  list_->Bind(wxEVT_LIST_COL_DRAGGING, &CResultsBaseDlg::OnColumnDrag, this);
  list_->Bind(wxEVT_LIST_COL_END_DRAG, &CResultsBaseDlg::OnColumnDrag, this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ViewResult(); }, kView);
  // A close that may be refused becomes a hide. One that can't be vetoed goes on to the default
  // handling.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (!event.CanVeto()) {
      event.Skip();
      return;
    }
    event.Veto();
    HideWindow();
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) OnEscape();
    else event.Skip();
  });
  // The saved placement is applied at the first showing only; later the window comes back where it
  // was hidden.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    if (event.IsShown() && !placed_) {
      placed_ = true;
      restoreWindowPosition(placementKey_.c_str(), this);
    }
    event.Skip();
  });
}

bool CResultsBaseDlg::ColumnHidden(int column) const {
  return column == kColPath || column == kColLink || (column == kColFileName && !fileColumnShown_);
}

void CResultsBaseDlg::OnColumnDrag(wxListEvent& event) {
  if (ColumnHidden(event.GetColumn())) event.Veto();
  // A hidden column that has gained a width is set back to 0, after the drag of a visible one too.
  for (int c = 0; c < kColumns; c++)
    if (ColumnHidden(c) && list_->GetColumnWidth(c) != 0) list_->SetColumnWidth(c, 0);
}

void CResultsBaseDlg::OnActivated(wxListEvent&) { ViewResult(); }

void CResultsBaseDlg::HideWindow() {
  wxRect r = GetRect();
  saveWindowPosition(placementKey_.c_str(), r.x, r.y, r.width, r.height, false);
  Hide();
}

std::string CResultsBaseDlg::CellText(int row, int column) const {
  // The limit is what the list shows, not what is kept: with ten rows kept and eight shown, row 9
  // gives an empty text.
  if (row < 0 || row >= list_->GetItemCount() || column < 0 || column >= kColumns) return {};
  return rows_[row][column].ToStdString(wxConvUTF8);
}

void CResultsBaseDlg::AppendRow(Row row) { rows_.push_back(std::move(row)); }

void CResultsBaseDlg::ShowRows() {
  // An unchanged count means no new rows, as rows are only added or cleared together, so the
  // repaint is saved.
  if (list_->GetItemCount() == KeptRows()) return;
  list_->SetItemCount(KeptRows());
  list_->Refresh();
}

void CResultsBaseDlg::ClearRows() {
  rows_.clear();
  list_->SetItemCount(0);
  list_->Refresh();
}

int CResultsBaseDlg::SelectedRow() const {
  return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

int CResultsBaseDlg::RowCount() const { return list_->GetItemCount(); }

void CResultsBaseDlg::SelectRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(row);
}

namespace {
// The portfolio member of that entry name shown in place of the document's (a plain document,
// or a name not among the entries, shows nothing new); true when the member is the one shown.
bool showMember(CCorvanTaviDoc* doc, const std::string& member) {
  IPDoc* shown = doc ? doc->GetPDDoc() : nullptr;
  const int index = shown ? ipDocFindCollectionEntry(shown, member.c_str()) : -1;
  if (index < 0) return false;
  if (index != ipDocGetCollectionIndex(shown)) doc->OpenCollectionItem(index);
  return true;
}
}  // namespace

bool CResultsBaseDlg::OpenResultDocument(int row, const std::string& path) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (!doc || !doc->GetPDDoc()) return false;
  // A portfolio's rows name its member ("-" for none); a member is shown under the portfolio's
  // path.
  const std::string member = CellText(row, kColMember);
  // The member matters in both branches below: for the document already open, showing it is the
  // only thing that can make the result true.
  const bool inMember = !member.empty() && member != "-";
  // Byte for byte: a path differing in case is another file here.
  if (path == doc->GetPathName()) {
    if (!inMember || !showMember(doc, member)) return false;
    frame_->UpdateFrameTitle();
    return true;
  }
  // The user may refuse to close the open document, and then it stays and nothing new is opened.
  if (frame_->GetTaviView() && !frame_->closeFile()) return false;
  wxGetApp().OpenDocumentFile(path);
  if (inMember && showMember(frame_->GetActiveDocument(), member)) frame_->UpdateFrameTitle();
  return true;
}
