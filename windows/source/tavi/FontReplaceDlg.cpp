// The font problems dialog (see FontReplaceDlg.h).
#include "windows/source/tavi/FontReplaceDlg.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipglyph.h"
#include "ipd/ipreplacedict.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltransflight.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Walks the user through the fonts that lack characters of a text and records a substitute or an
// ignore mark for them in the document's replacement dictionary. SetContext must come before
// DoModal, since it loads the problem list that ShowProblem, ShowFirst and Resolve index with
// current_. Resolve tests the choice, writes the entry, then advances current_ and shows the next
// open problem, while Finish is the common way out that stores the placement and ends the modal
// loop. Showing a problem also opens its text in the view's editor.
constexpr const char kPlacement[] = "FontReplaceDlg";

// An id that is not found or gives an empty string falls back to the built-in wording, so the
// caller has a message to show either way.
std::string text(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found && !s.empty() ? s : fallback;
}

// The UTF-8 text cut to at most max bytes on a character boundary.
std::string utf8Cut(const wxString& value, size_t max) {
  std::string s(value.utf8_str());
  if (s.size() > max) {
    // s[n] is the first byte to go; while it is a continuation byte the cut moves back to the
    // start of that character. With max 3 and the text a, b, é (four bytes), n goes from 3 to 2.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    s.resize(n);
  }
  return s;
}

}  // namespace

FontReplaceDlg::FontReplaceDlg(wxWindow* parent) : CBCGPDialogStyled(4101, parent, "Font Problems") {
  LogWhenShown("FontReplaceDlg");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* intro = new wxStaticText(this, 1565,
                                 "There are some characters in the imported text that cannot be represented using the "
                                 "document's current fonts.");
  intro->Wrap(FromDIP(380));
  top->Add(intro, 0, wxALL, 2 * gap);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, 1558, "Problem F&ont:"), 0, wxALIGN_CENTER_VERTICAL);
  fontName_ = new wxStaticText(this, 1560, "");
  grid->Add(fontName_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, 1563, "Su&bstiture Font:"), 0, wxALIGN_CENTER_VERTICAL);
  combo_ = new wxComboBox(this, 1147, "", wxDefaultPosition, wxSize(FromDIP(260), -1), 0, nullptr, wxCB_READONLY);
  grid->Add(combo_, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  top->Add(new wxStaticText(this, 1568, "Missing Characters:"), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  missing_ = new wxListCtrl(this, 1646, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  missing_->SetMinSize(wxSize(FromDIP(290), FromDIP(170)));
  missing_->InsertColumn(0, "Char", wxLIST_FORMAT_CENTRE, FromDIP(40));
  missing_->InsertColumn(1, "Val", wxLIST_FORMAT_RIGHT, FromDIP(60));
  missing_->InsertColumn(2, "Name", wxLIST_FORMAT_LEFT, FromDIP(190));
  top->Add(missing_, 1, wxEXPAND | wxALL, 2 * gap);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* help = new wxButton(this, 3153, "&Help");
  auto* showFirst = new wxButton(this, 1198, "&Show First");
  showFirst->Hide();
  buttons->Add(help, 0, wxRIGHT, gap);
  buttons->Add(showFirst, 0, wxRIGHT, gap);
  buttons->AddStretchSpacer(1);
  // Not the toolkit's stock Cancel: its built-in Alt+C would share the key of "&Change".
  auto* cancel = new wxButton(this, wxID_ANY, "Cancel");
  buttons->Add(cancel, 0, wxRIGHT, gap);
  buttons->Add(new wxButton(this, 1200, "&Ignore"), 0, wxRIGHT, gap);
  buttons->Add(new wxButton(this, 1196, "&Change"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Resolve(false); }, 1196);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Resolve(true); }, 1200);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowFirst(); }, 1198);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("FontProblems"); }, 3153);
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); });
  // Escape is tied to this button's id, because the button does not carry the stock cancel id that
  // the toolkit looks for by default.
  SetEscapeId(cancel->GetId());
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_CANCEL); });
  // Enter outside the buttons ends the dialog as OK (it has no OK button), leaving the
  // remaining problems without entries.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // A focused button keeps Enter for itself, so Enter on Ignore or Change presses that button
    // rather than ending the dialog.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !dynamic_cast<wxButton*>(FindFocus())) {
      Finish(wxID_OK);
      return;
    }
    event.Skip();
  });
}

void FontReplaceDlg::SetContext(wxWindow*, CCorvanTaviView* view, IPDoc* doc) {
  view_ = view;
  doc_ = doc;
  // The list is held as a plain pointer and is not freed by this class; count_ bounds the index
  // used by the other methods.
  problems_ = ipDocGetFontProblems(doc, &count_);
  current_ = 0;
}

int FontReplaceDlg::DoModal() {
  fillFontComboBox(combo_, &fonts_, doc_, nullptr, false, false);
  if (combo_->GetCount() > 0) combo_->SetSelection(0);
  // Fills the labels and the list before the size is worked out below, and may already move the
  // view's editor to the text.
  ShowProblem();
  // The list of fonts widens the combo: the dialog is fitted again, and a stored placement
  // never makes it smaller than that.
  combo_->SetMinSize(wxSize(std::max(FromDIP(260), combo_->GetBestSize().x), -1));
  GetSizer()->SetSizeHints(this);
  restoreWindowPosition(kPlacement, this);
  wxSize size = GetSize();
  // Raises each dimension on its own: a stored 300 by 500 with a minimum of 420 by 400 becomes 420
  // by 500.
  size.IncTo(GetMinSize());
  SetSize(size);
  combo_->SetFocus();
  return ShowModal();
}

void FontReplaceDlg::Finish(int answer) {
  const wxRect r = GetRect();
  saveWindowPosition(kPlacement, r.x, r.y, r.width, r.height, false);
  uiEventLog("font-problems %s at=%d of=%d", answer == wxID_OK ? "ok" : "cancel", current_, count_);
  // Only a running modal loop can be ended; otherwise the call just stores the placement and
  // writes the log line.
  if (IsModal()) EndModal(answer);
}

void FontReplaceDlg::ShowProblem() {
  missing_->DeleteAllItems();
  if (!problems_ || current_ < 0 || current_ >= count_) {
    fontName_->SetLabel("");
    return;
  }
  const IPFontAudit& p = problems_[current_];
  fontName_->SetLabel(wxString::FromUTF8(p.name));
  ShowFirst();
  long row = 0;
  // missing is a zero-terminated run of 16-bit codes; a null pointer leaves the list empty.
  for (const uint16_t* c = p.missing; c && *c; c++, row++) {
    missing_->InsertItem(row, wxString(wxUniChar(static_cast<unsigned>(*c))));
    missing_->SetItem(row, 1, wxString::Format("%X", static_cast<unsigned>(*c)));
    const char* name = icharName(static_cast<ichar>(*c));
    missing_->SetItem(row, 2, wxString::FromUTF8(name ? name : ""));
  }
  uiEventLog("font-problem %d font=%s missing=%ld", current_, p.name, row);
  Layout();
}

void FontReplaceDlg::ShowFirst() {
  if (!view_ || !problems_ || current_ >= count_) return;
  const IPFontAudit& p = problems_[current_];
  IPPage* page = view_->GetCurrentIPPage();
  // The text box on the current page holding the first paragraph that uses the font.
  tline* found = nullptr;
  // The first pages entry is compared with the field ids of the characters below; -1 stands for
  // none and skips the search.
  const int32_t id = p.pageCount > 0 ? p.pages[0] : -1;
  for (galley* g = page && id >= 0 ? ipTLPageGetGalleys(page) : nullptr; g && !found; g = g->next) {
    if (ipTLGalleyIsDeleted(g)) continue;
    // The owner test ends the walk where the chain of lines runs on into another galley.
    for (tline* l = g->first; l && !found && ipTLGetGalley(l) == g; l = l->next)
      for (int32_t k = 0; k < l->count && !found; k++)
        if (ipTLCharGetFieldID(l->chars[k]) == id) found = l;
  }
  IPTLSelection* selection = found ? ipTLSelectGalley(found) : nullptr;
  if (!selection) {
    kvoClearError();
    uiMessageBox(this, text(2515, "Unable to locate Text Field"), "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  view_->EnterTextEdit(selection, true);
  // The selection is this method's to release, and it is needed until the editor has been opened
  // with it.
  free(selection);
}

void FontReplaceDlg::Resolve(bool ignore) {
  if (!problems_ || current_ >= count_) return;
  IPFontAudit& p = problems_[current_];
  // Recorded in place of a font name, so the loop at the end counts an ignored font as answered.
  std::string substitute = "(ignore)";
  if (!ignore) {
    IPFont* font = fontForComboItem(combo_, combo_->GetSelection(), &fonts_);
    if (!font) {
      const std::string name(combo_->GetValue().utf8_str());
      uiEventLog("font-problem no-font %s", name.c_str());
      std::string message = "Unable to load the font \"" + name + "\"";
      if (kvoErrorMessage() && *kvoErrorMessage()) message += std::string(": ") + kvoErrorMessage();
      kvoClearError();
      uiMessageBox(this, message, "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    kvoClearError();
    // Tests the whole text the font must show when that is known, not just the missing characters:
    // a substitute could have those and still lack others that the old font had.
    const uint32_t lacking = taviFirstUnshownChar(font, p.chars && *p.chars ? p.chars : p.missing);
    if (lacking) {
      char code[16];
      snprintf(code, sizeof code, "%04X", lacking);
      // The placeholder is swapped as plain text, so the table's wording is not used as a printf
      // format. A lacking code of 0x20AC turns it into U+20AC.
      std::string message = text(2514, "The chosen font does not have all the characters required - (U+%04X).\rPlease choose another.");
      const size_t at = message.find("%04X");
      if (at != std::string::npos) message.replace(at, 4, code);
      uiEventLog("font-problem refused font=%s char=%s", std::string(combo_->GetValue().utf8_str()).c_str(), code);
      uiMessageBox(this, message, "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    substitute = utf8Cut(combo_->GetValue(), 512);
  }
  if (view_ && view_->GetTextEditor()) view_->GetTextEditor()->ClearSelection();
  // Equal names make no entry; the dialog moves on all the same.
  if (ipReplaceDictAdd(doc_, p.name, substitute.c_str(), nullptr) != 0) {
    uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : "", "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    // current_ has not moved, so the same problem stays up for another try.
    return;
  }
  uiEventLog("font-problem %d %s -> %s", current_, p.name, substitute.c_str());
  // The next problem without an entry whose font is not installed.
  for (current_++; current_ < count_; current_++) {
    const bool entered = ipReplaceDictLookup(doc_, problems_[current_].name, nullptr, 0) != nullptr;
    // Any error the lookup leaves is dropped, since a missing entry is an expected answer here.
    kvoClearError();
    if (!entered && !problems_[current_].onDisk) break;
  }
  if (current_ >= count_) {
    Finish(wxID_OK);
    return;
  }
  ShowProblem();
}
