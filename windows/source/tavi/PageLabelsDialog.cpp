/*
 * Shows the page-label ranges of a document and writes each edit straight back to it. The document
 * holds the data and the list only mirrors it: adding or deleting changes the document, sets
 * changed_ and then rebuilds the list, so that a row's index is also the index of its label entry.
 * Selecting a row reads that entry into the boxes, and Add sends the boxes back. The style table
 * ties together the list text, the choice's index and the style name stored in the document. The
 * start page has to be set before the dialog opens, because the boxes are filled at that moment.
 */
#include "windows/source/tavi/PageLabelsDialog.h"
#include "windows/source/tavi/StyledBases.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ipd/ipdoc.h"
#include "ipd/ippagelabel.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/utils/strTable.h"

namespace {
struct Style {
  const char* text;
  const char* name;
};
// The order is the index used by the choice control, StyleName and StyleIndex. The entry without a
// name has to stay first.
const Style kStyles[] = {{"Not Numbered", nullptr},
                         {"Decimal (3,4,5...)", "D"},
                         {"Upper-case Roman (III, IV, V...)", "R"},
                         {"Lower-case Roman (iii, iv, v...)", "r"},
                         {"Upper-case Letters (C,D,E...)", "A"},
                         {"Lower-case Letters (c,d,e...)", "a"}};
constexpr int kStyleCount = sizeof(kStyles) / sizeof(kStyles[0]);

// The whole number of a digits-only box; 0 when empty or too long to be a page.
long boxNumber(const wxTextCtrl* box) {
  long value = 0;
  wxString text = box->GetValue();
  // Nine digits, at most 999999999, fit in 32 bits, so the casts to int32_t in OnAdd lose nothing.
  // A signed text such as -5 still converts; OnAdd refuses it as a page and turns it into 1 as a
  // start number.
  if (text.empty() || text.length() > 9 || !text.ToLong(&value)) return 0;
  return value;
}

}  // namespace

// An index out of range, such as -1 for no selection, gives nullptr just as "Not Numbered" does.
const char* CPageLabels::StyleName(int index) {
  return index >= 0 && index < kStyleCount ? kStyles[index].name : nullptr;
}

int CPageLabels::StyleIndex(const char* name) {
  if (!name) return 0;
  // Starts at 1 because entry 0 has a null name, which strcmp must not be given. The comparison is
  // case-sensitive: "R" gives 2 and "r" gives 3.
  for (int i = 1; i < kStyleCount; ++i)
    if (std::strcmp(kStyles[i].name, name) == 0) return i;
  return 1;
}

// Without a document the page count is 0, so OnAdd refuses every page before it would use doc_.
CPageLabels::CPageLabels(IPDoc* doc, wxWindow* parent)
    : CBCGPDialogStyled(4465, parent, "Page Labels"), doc_(doc), pageCount_(doc ? ipDocGetPageCount(doc) : 0) {
  LogWhenShown("PageLabels");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);

  list_ = new CKestuListCtrl(this, 4473, wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->AppendColumn("Page", wxLIST_FORMAT_LEFT, FromDIP(40));
  list_->AppendColumn("Style", wxLIST_FORMAT_LEFT, FromDIP(130));
  list_->AppendColumn("Start No.", wxLIST_FORMAT_LEFT, FromDIP(60));
  list_->AppendColumn("Prefix", wxLIST_FORMAT_LEFT, FromDIP(100));
  list_->SetMinSize(FromDIP(wxSize(340, 140)));
  top->Add(list_, 1, wxEXPAND | wxALL, 2 * gap);

  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Start &Page:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* pageRow = new wxBoxSizer(wxHORIZONTAL);
  page_ = new wxTextCtrl(this, 4133, "", wxDefaultPosition, wxDefaultSize);
  // The same limit as in boxNumber, which reads longer text as 0.
  page_->SetMaxLength(9);
  page_->Bind(wxEVT_CHAR, taviDigitsOnly);
  pageRow->Add(page_, 1, wxALIGN_CENTER_VERTICAL);
  pageRow->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  pageRow->Add(new wxStaticText(this, 4465, wxString::Format("%d", pageCount_)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  grid->Add(pageRow, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Prefi&x:"), 0, wxALIGN_CENTER_VERTICAL);
  prefix_ = new wxTextCtrl(this, 4472);
  prefix_->SetMaxLength(IP_LABEL_MAX_UNITS);
  grid->Add(prefix_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Start &Number:"), 0, wxALIGN_CENTER_VERTICAL);
  number_ = new wxTextCtrl(this, 1304, "", wxDefaultPosition, wxDefaultSize);
  number_->SetMaxLength(9);
  number_->Bind(wxEVT_CHAR, taviDigitsOnly);
  grid->Add(number_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Style:"), 0, wxALIGN_CENTER_VERTICAL);
  style_ = new wxChoice(this, 1154);
  // Appended in table order, so the selection can be used directly as a style index.
  for (const Style& s : kStyles) style_->Append(s.text);
  grid->Add(style_, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  add_ = new wxButton(this, 1232, "&Add");
  delete_ = new wxButton(this, 1262, "&Delete");
  add_->Disable();
  delete_->Disable();
  actions->AddStretchSpacer();
  actions->Add(add_, 0, wxRIGHT, gap);
  actions->Add(delete_);
  top->Add(actions, 0, wxEXPAND | wxALL, 2 * gap);

  // Help at the left, the closing button at the right.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* help = new wxButton(this, 686, "&Help");
  auto* close = new wxButton(this, wxID_OK, "&Close");
  close->SetDefault();
  buttons->Add(help);
  buttons->AddStretchSpacer();
  buttons->Add(close);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetAffirmativeId(wxID_OK);
  // Escape does the same as Close: edits are already in the document, so there is nothing to
  // cancel.
  SetEscapeId(wxID_OK);
  SetSizerAndFit(top);
  CentreOnParent();

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &CPageLabels::OnRowSelected, this);
  // This event also comes when the selection moves to another row, so the list is asked whether a
  // row is still selected.
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { delete_->Enable(GetFirstSelectedItem(list_) >= 0); });
  page_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { add_->Enable(!page_->GetValue().empty()); });
  add_->Bind(wxEVT_BUTTON, &CPageLabels::OnAdd, this);
  delete_->Bind(wxEVT_BUTTON, &CPageLabels::OnDelete, this);
  help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help Labels"); });
}

// Only stores the page; TransferDataToWindow puts it in the box, so a call after the dialog has
// opened shows nothing.
void CPageLabels::SetStartPage(int32_t page) { startPage_ = page; }

// wxWidgets calls this while the dialog initialises. The start number stays empty, which OnAdd
// takes as 1.
bool CPageLabels::TransferDataToWindow() {
  style_->SetSelection(0);
  FillList();
  page_->ChangeValue(wxString::Format("%d", startPage_ + 1));
  // ChangeValue sends no text event, so the handler that enables Add does not run and it is
  // enabled by hand.
  add_->Enable(true);
  prefix_->SetFocus();
  return true;
}

void CPageLabels::FillList() {
  list_->DeleteAllItems();
  int32_t start = 0, st = 0;
  char16_t* prefix = nullptr;
  const char* style = nullptr;
  // Entries are read by index until the call reports no more; without a document the list stays
  // empty.
  for (int32_t i = 0; doc_ && ipDocGetPageLabelEntry(doc_, i, &start, &st, &prefix, &style); ++i) {
    long row = list_->InsertItem(list_->GetItemCount(), wxString::Format("%d", start + 1));
    list_->SetItem(row, 1, kStyles[StyleIndex(style)].text);
    list_->SetItem(row, 2, wxString::Format("%d", st));
    if (prefix) list_->SetItem(row, 3, taviFromUtf16(prefix));
    // The prefix is the caller's to free. It is then reset, so that the next round does not start
    // with a freed pointer.
    free(prefix);
    prefix = nullptr;
  }
  LogRows();
}

// "page-labels rows=N|page,style,start,prefix|..." after every change of the list.
void CPageLabels::LogRows() {
  std::string line = "page-labels rows=" + std::to_string(list_->GetItemCount());
  for (long row = 0; row < list_->GetItemCount(); ++row) {
    line += "|";
    // Style texts contain commas of their own: a row can read |1,Decimal (3,4,5...),1,A- and does
    // not split cleanly at each comma.
    for (int column = 0; column < 4; ++column)
      line += (column ? "," : "") + list_->GetItemText(row, column).ToStdString(wxConvUTF8);
  }
  uiEventLog("%s", line.c_str());
}

// Takes the 1-based page as the first column shows it. Selecting the row raises the selection
// event, so OnRowSelected refills the boxes and enables Delete. Without a match nothing is
// selected.
void CPageLabels::SelectRowOfPage(int32_t page) {
  wxString text = wxString::Format("%d", page);
  for (long row = 0; row < list_->GetItemCount(); ++row) {
    if (list_->GetItemText(row, 0) != text) continue;
    list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(row);
    return;
  }
}

void CPageLabels::OnRowSelected(wxListEvent& event) {
  long row = event.GetIndex();
  delete_->Enable(true);
  int32_t start = 0, st = 0;
  char16_t* prefix = nullptr;
  const char* style = nullptr;
  if (!doc_ || !ipDocGetPageLabelEntry(doc_, static_cast<int32_t>(row), &start, &st, &prefix, &style)) return;
  page_->ChangeValue(wxString::Format("%d", start + 1));
  add_->Enable(true);
  number_->ChangeValue(wxString::Format("%d", st));
  // An entry without a prefix empties the box, so the previous row's prefix does not linger.
  prefix_->ChangeValue(prefix ? taviFromUtf16(prefix) : wxString());
  free(prefix);
  style_->SetSelection(StyleIndex(style));
}

void CPageLabels::OnAdd(wxCommandEvent&) {
  long page = boxNumber(page_);
  // An empty box reads as 0 and is refused here too; the text is then selected so that typing
  // replaces it.
  if (page < 1 || page > pageCount_) {
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    page_->SetFocus();
    page_->SelectAll();
    return;
  }
  long number = boxNumber(number_);
  if (number <= 0) number = 1;
  std::u16string prefix = taviToUtf16(prefix_->GetValue());
  const char* style = StyleName(style_->GetSelection());
  // A result other than 0 is a failure: the list and changed_ are left alone.
  if (ipDocSetPageLabel(doc_, static_cast<int32_t>(page - 1), static_cast<int32_t>(number),
                        prefix.empty() ? nullptr : prefix.c_str(), style) != 0) {
    uiMessageBox(this, "The page label could not be set: the document ran out of memory.", getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  changed_ = true;
  FillList();
  // Has to follow FillList, which deletes all rows and the selection with them.
  SelectRowOfPage(static_cast<int32_t>(page));
}

void CPageLabels::OnDelete(wxCommandEvent&) {
  long row = GetFirstSelectedItem(list_);
  if (row < 0) return;
  long page = 0;
  if (!list_->GetItemText(row, 0).ToLong(&page) || page < 1) return;
  ipDocRemovePageLabel(doc_, static_cast<int32_t>(page - 1));
  changed_ = true;
  FillList();
  // Disabled before the row above is selected, since that selection enables it again. Deleting row
  // 2 selects row 1; deleting row 0 selects nothing and Delete stays off.
  delete_->Enable(false);
  if (row > 0) list_->SetItemState(row - 1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void CPageLabels::OnFirstShown() {
  // Screen centres of the boxes and buttons, for the window tests.
  std::string line = "page-labels at=";
  // A box at x 100 that is 50 wide logs 125. The points follow the order of this list, so
  // reordering it changes what a reader of the line gets.
  for (wxWindow* w : std::initializer_list<wxWindow*>{page_, prefix_, number_, style_, add_, delete_}) {
    wxRect r = w->GetScreenRect();
    line += std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2) + ";";
  }
  uiEventLog("%s", line.c_str());
}
