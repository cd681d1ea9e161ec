/*
 * Shows the hits of a Find All in a list window and leads from a chosen row back to its place in
 * the document. The find dialog that runs the search is the source: its rows come in through
 * AddResult(), which also tells it when to stop, and FinishResults() closes the run. A row keeps
 * no pointer into the document, only its path, page and number on the page. Viewing a row
 * therefore opens the document and repeats the source's search on that one page until the same hit
 * is reached.
 */
#include "windows/source/tavi/FindResults.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "global/kvoQuad.h"
#include "platform/ui/ui.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FindRepHyperlinkDlg.h"
#include "windows/source/tavi/FindRepBaseDlg.h"
#include "windows/source/tavi/FindResultRows.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// The corners run round the rectangle from left bottom over left top and right top to right
// bottom.
KVOQuad quadOf(const KVORect& r) {
  KVOQuad quad;
  quad.p[0] = {r.left, r.bottom};
  quad.p[1] = {r.left, r.top};
  quad.p[2] = {r.right, r.top};
  quad.p[3] = {r.right, r.bottom};
  return quad;
}

}  // namespace

CFindResults::CFindResults(CMainFrame* frame) : CResultsBaseDlg(frame, 4083, "FindResultsDialog", text(4083)) {
  SetName("FindResults");
  // The "Show Results" buttons of the find dialogs follow the window.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    // Either dialog may not exist yet, in which case its pointer is null and it is passed over.
    for (CFindRepDialog* dialog : {static_cast<CFindRepDialog*>(frame_->GetFindDialog(false)),
                                   static_cast<CFindRepDialog*>(frame_->GetHyperlinkDialog(false))})
      if (dialog) dialog->ShowResultsCaption(event.IsShown());
    event.Skip();
  });
}

bool CFindResults::ColumnHidden(int column) const {
  // The column is hidden but must stay filled, because GoToOccurrence() reads the hit's number
  // from its cell.
  return column == kColOccurrence || CResultsBaseDlg::ColumnHidden(column);
}

void CFindResults::OnEscape() {
  // During a Find All an Escape here stops it; otherwise the window goes.
  if (source_ && source_->IsBusy()) escapePressed_ = true;
  else HideWindow();
}

void CFindResults::SetSource(FindRepBaseDlg* dialog) { source_ = dialog; }

bool CFindResults::AddResult(const std::string& path, const wxString& fileName, const wxString& pageText,
                             int occurrence, const std::u16string& location, int linkNumber,
                             const std::string& member) {
  // True asks the caller to stop. The request is used up here, and the row that came with it is
  // not added.
  if (escapePressed_) {
    escapePressed_ = false;
    return true;
  }
  Row cells;
  cells[kColPath] = wxString::FromUTF8(path.c_str());
  cells[kColOccurrence] = wxString::Format("%d", occurrence);
  cells[kColFileName] = fileName;
  cells[kColLocation] = taviFromUtf16(location);
  cells[kColPage] = pageText;
  cells[kColMember] = wxString::FromUTF8(member.c_str());
  // A text hit carries -1 here, and GoToOccurrence() tells the two kinds of row apart by that
  // sign.
  cells[kColLink] = wxString::Format("%d", linkNumber);
  AppendRow(std::move(cells));
  // The rows reach the list twice a second at most while a run adds them; the run's pump
  // draws them.
  if (shown_.Due(500)) {
    ShowRows();
    count_->SetLabel(text(289) + wxString::Format("%d", RowCount()));
  }
  return false;
}

bool CFindResults::AddResult(const FindResultRow& row) {
  return AddResult(row.path, wxString::FromUTF8(row.fileName.c_str()), wxString::Format("%d", row.page),
                   row.occurrence, row.location, row.linkNumber, row.member);
}

void CFindResults::FinishResults() {
  // Brings in the rows added since the last timed refresh, which would otherwise not appear.
  ShowRows();
  if (RowCount() == 0) count_->SetLabel(text(290));
  else count_->SetLabel(text(289) + wxString::Format("%d", RowCount()));
  shown_.Reset();
  view_->Enable(true);
  escapePressed_ = false;
  uiEventLog("find-results count=%d", RowCount());
}

void CFindResults::ClearList() {
  if (KeptRows() > 0) {
    ClearRows();
    count_->SetLabel(text(288));
  }
  shown_.Reset();
  escapePressed_ = false;
}

// A width of 0 hides the column. The choice is remembered because ShowResults() applies it again
// each time the window is shown.
void CFindResults::ShowFileColumn(bool show) {
  fileColumnShown_ = show;
  list_->SetColumnWidth(kColFileName, show ? FromDIP(100) : 0);
  Layout();
}

void CFindResults::ShowResults(bool show) {
  if (show) {
    ShowFileColumn(fileColumnShown_);
    for (int c = 0; c < kColumns; c++)
      if (ColumnHidden(c)) list_->SetColumnWidth(c, 0);
    Show();
    Raise();
    // Keeps an existing selection and picks the first row only when there is none, so there is a
    // row to view at once.
    if (RowCount() > 0 && SelectedRow() < 0) SelectRow(0);
    list_->SetFocus();
  } else {
    HideWindow();
  }
  uiEventLog("find-results %s rows=%d", show ? "shown" : "hidden", RowCount());
}

void CFindResults::Toggle() { ShowResults(!IsShown()); }

void CFindResults::ViewResult() {
  // While the source is still running its search, opening another document is refused with a
  // message.
  if (source_ && source_->IsBusy()) {
    uiMessageBox(this, getCorvanString(134), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  const int row = SelectedRow();
  if (row < 0 || !source_) return;
  // Must come first: GoToOccurrence() works on whatever document is active when it is called.
  OpenResultDocument(row, CellText(row, kColPath));
  GoToOccurrence(row);
}

// Finds a row's hit again by counting. For page 3 and occurrence 2 the search is limited to page
// index 2 and stepped twice. The source dialog must still hold the text and options that gave the
// row, or the count leads to another hit. ViewResult() has checked that source_ is set.
void CFindResults::GoToOccurrence(int row) {
  CCorvanTaviView* view = frame_->GetTaviView();
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (!view || !doc || !doc->GetKvoDoc()) return;
  const int page = atoi(CellText(row, kColPage).c_str());
  const int occurrence = atoi(CellText(row, kColOccurrence).c_str());
  const int link = atoi(CellText(row, kColLink).c_str());
  // The document may have fewer pages than when the row was made.
  if (page < 1 || page > doc->GetPageCount()) return;
  // A search with the dialog's options, over this page alone.
  KVOFind* search = source_->CreateSearch(false, false);
  if (!search) return;
  kvoFindSetStart(search, page - 1, page - 1);
  if (view->GetCurrentPage() != page - 1) view->GoToPageIndex(page - 1, true);
  bool found = false;
  KVORect rect{};
  if (!CellText(row, kColLink).empty() && link >= 0) {
    KVOReplaceInfo* info = kvoReplaceInfoCreate();
    while (HyperSrc* src = info ? kvoFindNextLink(search, info) : nullptr) {
      // The same less-one numbering as in findResultLinkRows(), so the two must change together.
      if (search->linkIndex - 1 == link) {
        rect = src->rect;
        found = true;
        break;
      }
    }
    kvoReplaceInfoFree(info);
    if (!found) uiMessageBox(this, getCorvanString(105), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  } else {
    const KVOFindMatch* match = nullptr;
    // Ends early when the page now has fewer hits than the row's number; match is then null and
    // nothing is marked.
    for (int i = 0; i < occurrence; i++) {
      match = kvoFindNext(search);
      if (!match) break;
    }
    if (match) {
      rect = match->rect;
      found = true;
    }
  }
  // Uses the copied rectangle, so nothing here depends on the search, which is freed next.
  if (found) view->ShowFoundText(page - 1, {quadOf(rect)});
  kvoFindFree(search);
  uiEventLog("find-result view row=%d page=%d found=%d", row + 1, page, found ? 1 : 0);
}
