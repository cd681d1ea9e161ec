// The frame's find dialog (see FindDialogs.h).
#include "windows/source/tavi/FindDialogs.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kHistory = 20;
constexpr int kIdFindNext = 1269;
constexpr int kIdFindPrevious = 1270;
constexpr int kIdClose = 1271;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

}  // namespace

std::u16string taviToUtf16(const wxString& text) {
  std::u16string out;
  for (wxUniChar c : text) {
    uint32_t v = c.GetValue();
    if (v >= 0x10000) {
      v -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(v);
    }
  }
  return out;
}

CFindRepDialog::CFindRepDialog(CMainFrame* frame)
    : wxDialog(frame, wxID_ANY, text(9170), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE), frame_(frame) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, text(9171)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  find_ = new wxComboBox(this, 1276, "", wxDefaultPosition, wxSize(260, -1), 0, nullptr, wxTE_PROCESS_ENTER);
  find_->SetToolTip(text(9172));
  row->Add(find_, 1, wxEXPAND);
  top->Add(row, 0, wxEXPAND | wxALL, 8);
  wholeWords_ = new wxCheckBox(this, 1284, text(9173));
  matchCase_ = new wxCheckBox(this, 1108, text(9174));
  top->Add(wholeWords_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(matchCase_, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  status_ = new wxStaticText(this, 1329, "");
  top->Add(status_, 0, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* next = new wxButton(this, kIdFindNext, text(9175));
  next->SetDefault();
  buttons->Add(next, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, kIdFindPrevious, text(9176)), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, kIdClose, text(9177)), 0);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnFindNext, this, kIdFindNext);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnFindPrevious, this, kIdFindPrevious);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnCloseButton, this, kIdClose);
  Bind(wxEVT_CLOSE_WINDOW, &CFindRepDialog::OnClose, this);
  // Return in the find box is Find Next; F3 repeats it, Shift+F3 goes back.
  find_->Bind(wxEVT_TEXT_ENTER, &CFindRepDialog::OnFindNext, this);
  wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_F3, kIdFindNext}, {wxACCEL_SHIFT, WXK_F3, kIdFindPrevious}};
  SetAcceleratorTable(wxAcceleratorTable(2, keys));
}

CFindRepDialog::~CFindRepDialog() = default;

void CFindRepDialog::ShowFindMode() {
  Show();
  Raise();
  find_->SetFocus();
  find_->SelectAll();
  uiEventLog("find-dialog shown");
}

bool CFindRepDialog::HasCriteria() const { return !TaviTextFinder::FoldSpaces(taviToUtf16(find_->GetValue()), true).empty(); }

void CFindRepDialog::Reset() {
  if (finder_) finder_->Reset();
  finder_.reset();
  status_->SetLabel("");
  if (CCorvanTaviView* view = frame_->GetTaviView()) view->ShowFoundText(-1, {});
}

void CFindRepDialog::AddToHistory(const wxString& value) {
  int at = find_->FindString(value, true);
  if (at == 0) return;
  if (at != wxNOT_FOUND) find_->Delete(static_cast<unsigned>(at));
  find_->Insert(value, 0);
  while (find_->GetCount() > kHistory) find_->Delete(find_->GetCount() - 1);
  find_->SetValue(value);
}

bool CFindRepDialog::FindNext(bool backwards) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  if (!pd || !view || busy_ || !HasCriteria()) return false;
  wxString value = find_->GetValue();
  std::u16string what = taviToUtf16(value);
  TaviFindOptions options;
  options.matchCase = matchCase_->GetValue();
  options.wholeWord = wholeWords_->GetValue();
  options.backwards = backwards;
  if (!finder_ || finder_->GetDocument() != pd) finder_ = std::make_unique<TaviTextFinder>(pd);
  // A changed text or option starts a new search.
  if (what != lastText_ || options.matchCase != lastOptions_.matchCase || options.wholeWord != lastOptions_.wholeWord ||
      options.backwards != lastOptions_.backwards)
    finder_->EndSearch();
  lastText_ = what;
  lastOptions_ = options;
  AddToHistory(value);
  busy_ = true;
  wxBusyCursor wait;
  TaviFindMatch match;
  int result = finder_->Find(what, options, view->GetCurrentPage(), &match);
  busy_ = false;
  if (result == TaviTextFinder::kFound) {
    status_->SetLabel(wxString::FromUTF8(strFormat(getCorvanString(9178), {std::to_string(match.page + 1)}).c_str()));
    view->ShowFoundText(match.page, match.quads);
    uiEventLog("find found page=%d at=%d", match.page + 1, match.start);
    return true;
  }
  status_->SetLabel("");
  view->ShowFoundText(-1, {});
  int message = result == TaviTextFinder::kReachedStart ? 2416 : 2415;
  uiEventLog("find %s", result == TaviTextFinder::kReachedStart ? "reached-start" : "not-found");
  uiMessageBox(this, getCorvanString(message), getCorvanString(2002), UI_MB_OK);
  return false;
}

void CFindRepDialog::OnFindNext(wxCommandEvent&) { FindNext(false); }

void CFindRepDialog::OnFindPrevious(wxCommandEvent&) { FindNext(true); }

void CFindRepDialog::OnCloseButton(wxCommandEvent&) { Hide(); }

void CFindRepDialog::OnClose(wxCloseEvent& event) {
  // The window lives as long as the frame: closing only hides it.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
  } else {
    event.Skip();
  }
}
