// The Document Fonts dialog (see DocumentFonts.h).
#include "windows/source/tavi/DocumentFonts.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

enum : int { kList = 1202, kNumber = 1337, kHelp = 1001, kReplace = 1247 };
constexpr int kColumns = 6;

}  // namespace

// The table asks for the texts of the rows it draws: setting a row measures nothing, and the
// columns are measured once, over all rows (SizeColumns).
class CDocumentFontsTable : public CBCGPListCtrlStyled {
 public:
  CDocumentFontsTable(wxWindow* parent, wxWindowID id)
      : CBCGPListCtrlStyled(parent, id, wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL) {}
  std::vector<std::array<wxString, kColumns>> rows;

 private:
  wxString OnGetItemText(long item, long column) const override {
    if (item < 0 || static_cast<size_t>(item) >= rows.size() || column < 0 || column >= kColumns) return wxString();
    return rows[item][column];
  }
};

CDocumentFonts::CDocumentFonts(wxWindow* parent, IPDoc* doc)
    : CBCGPDialogStyled(4003, parent, "Document Fonts"), doc_(doc) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  list_ = new CDocumentFontsTable(this, kList);
  list_->SetName("Fonts");
  const int headings[kColumns] = {326, 325, 327, 328, 329, 330};
  for (int c = 0; c < kColumns; c++)
    list_->InsertColumn(c, wxString::FromUTF8(getCorvanString(headings[c])), c >= 2 && c <= 4 ? wxLIST_FORMAT_CENTRE : wxLIST_FORMAT_LEFT, 0);
  top->Add(list_, 1, wxEXPAND | wxALL, 10);
  auto* countRow = new wxBoxSizer(wxHORIZONTAL);
  countRow->Add(new wxStaticText(this, 1340, "Number of fonts:"), 0, wxRIGHT, 6);
  number_ = new wxStaticText(this, kNumber, "0");
  countRow->Add(number_, 0);
  top->Add(countRow, 0, wxLEFT | wxRIGHT, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0, wxRIGHT, 6);
  // Command 40046 lies beyond the toolkit's window ids: the button takes one of its own.
  remap_ = new wxButton(this, wxID_ANY, "Re&map...");
  buttons->Add(remap_, 0, wxRIGHT, 6);
  replace_ = new wxButton(this, kReplace, "&Replace...");
  buttons->Add(replace_, 0);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  // The font replacement dialog is not in the program: Replace is not offered.
  replace_->Hide();
  remap_->Hide();
  SetSizer(top);
  SetEscapeId(wxID_OK);

  // The hidden first column (the name without its subset tag) keeps its width of 0.
  list_->Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
    if (e.GetColumn() == 0) e.Veto();
    else e.Skip();
  });
  auto selectionChanged = [this](wxListEvent& e) {
    remap_->Enable(list_->GetSelectedItemCount() > 0);
    e.Skip();
  };
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, selectionChanged);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, selectionChanged);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=FontCatalogue"); }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return;
    remapRequest_ = list_->GetItemText(row, 1).utf8_string();
    EndModal(wxID_CANCEL);
  }, remap_->GetId());

  Fill();
  SizeColumns();
  remap_->Disable();
  Fit();
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
    e.Skip();
    CallAfter([this] { list_->SetFocus(); });  // the table takes the keys first
  });
  LogWhenShown("DocumentFonts");
}

void CDocumentFonts::ShowRemap(bool shown) {
  remap_->Show(shown);
  Layout();
  Fit();
}

void CDocumentFonts::Fill() {
  if (!doc_) return;
  wxBusyCursor wait;
  int32_t n = 0;
  FontListEntry* fonts = ipDocGetFontList(doc_, &n);
  if (!fonts) n = 0;
  count_ = n;
  number_->SetLabel(wxString::Format("%d", n));
  std::string examining = getCorvanString(2015);
  // The count moves on in the status bar every 100 ms at most, not for every font of a short
  // list. The bar draws itself at once each time its text changes: it stays frozen over the
  // first 100 ms (a short list leaves it to be drawn when the program is next idle, with the
  // text it has then), and a longer fill shows the count from then on.
  wxLongLong shown = 0;
  auto* frame = wxDynamicCast(GetParent(), wxFrame);
  wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
  if (bar) bar->Freeze();
  bool frozen = bar != nullptr;
  list_->rows.clear();
  list_->rows.reserve(n);
  for (int32_t i = 0; i < n; i++) {
    wxLongLong now = wxGetLocalTimeMillis();
    if (i == 0 || now - shown >= 100) {
      if (frozen && i > 0) {
        bar->Thaw();
        frozen = false;
      }
      shown = now;
      char status[200];
      snprintf(status, sizeof status, examining.c_str(), i + 1, n);
      ::SetStatusText(status);
    }
    std::string name = ipDocFontListGetName(fonts, i);
    size_t plus = name.find('+');
    std::string plain = plus == std::string::npos ? name : name.substr(plus + 1);
    const char* type = ipFontListGetTypeName(fonts, i);
    bool embedded = ipFontListIsEmbedded(fonts, i);
    const char* actual = embedded ? nullptr : ipFontListGetProgramName(fonts, i);
    std::string used = embedded ? getCorvanString(331) : actual ? actual : "";
    std::string unicode = ipFontListHasCMap(fonts, i) ? getCorvanString(295) : "";
    int32_t glyphs = ipFontListGetCharCount(fonts, i);
    kvoClearError();
    list_->rows.push_back({wxString::FromUTF8(plain), wxString::FromUTF8(name), wxString::FromUTF8(type ? type : ""),
                           wxString::FromUTF8(used), wxString::FromUTF8(unicode), wxString::Format("%d", glyphs)});
    uiEventLog("docfonts row %s|%s|%s|%s|%d", name.c_str(), type ? type : "", used.c_str(), unicode.c_str(), glyphs);
  }
  list_->SetItemCount(n);
  ::SetStatusText("");
  if (frozen) bar->Thaw();
  uiEventLog("docfonts count=%d", n);
}

void CDocumentFonts::SizeColumns() {
  // Each column the wider of its texts and its heading, as the list's own autosizing measures
  // them (one text extent each, in the list's font): a text plus kTextSlack, a heading plus
  // kHeadingSlack, at least kTextSlack; then kTextSlack more and the table's 15.
  constexpr int kTextSlack = 10, kHeadingSlack = 22;
  wxClientDC dc(list_);
  dc.SetFont(list_->GetFont());
  wxListItem heading;
  heading.SetMask(wxLIST_MASK_TEXT);
  list_->Freeze();
  int width = 4;
  for (int c = 1; c < kColumns; c++) {
    list_->GetColumn(c, heading);
    int fitted = std::max(kTextSlack, dc.GetTextExtent(heading.GetText()).x + kHeadingSlack);
    for (const auto& row : list_->rows)
      if (!row[c].empty()) fitted = std::max(fitted, dc.GetTextExtent(row[c]).x);
    int w = fitted + kTextSlack + 15;
    list_->SetColumnWidth(c, w);
    width += w;
  }
  list_->SetColumnWidth(0, 0);
  list_->Thaw();
  if (count_ > 10) width += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list_);
  // Ten rows shown, the table as wide as its columns.
  int rowHeight = list_->GetCharHeight() + 8;
  list_->SetMinSize(wxSize(width, rowHeight * (std::min(count_, 10) + 2)));
}
