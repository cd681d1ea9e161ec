// The font substitutions dialog (see FontSubs.h).
#include "windows/source/tavi/FontSubs.h"
#include "windows/source/tavi/CorvanTaviApp.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/utils.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipreplacedict.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Edits a document's font replacements in a list dialog, and offers a second dialog for picking a
// font that covers missing characters. In the first, the list control is the working copy:
// FillFromDictionary loads it, adding and deleting touch its rows alone, and WriteDictionary puts
// the rows back into the document. The selected row index is shared by the handlers and decides
// whether the add button changes a row or appends one. In the second, Check keeps the chosen font,
// the OK button and the red note in step.
int transFontSubstitutionCount(IPDoc* doc) {
  if (!doc || !ipReplaceDictExists(doc)) return 0;
  IPDict* dict = ipDocGetReplaceFontsDict(doc);
  return dict ? ipDictGetCount(dict) : 0;
}

namespace {

// A string that is found but empty also gives the fallback, so a label or file filter does not
// come out blank.
std::string text(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found && !s.empty() ? s : fallback;
}

// The replacement an entry's value names: a name, or an array that starts with one.
const char* replacementOf(IPObj* value) {
  if (!value) return nullptr;
  if (IPName* name = ipObjGetName(value)) return ipNameGetStr(name);
  IPArray* array = ipObjGetArray(value);
  // Only the first element counts. An empty array, or one that starts with something other than a
  // name, gives null, which the callers take as "not a substitution".
  if (array && ipArrayGetCount(array) > 0)
    if (IPName* name = ipObjGetName(ipArrayGet(array, 0))) return ipNameGetStr(name);
  return nullptr;
}

std::string utf8Cut(const wxString& text) {
  std::string s(text.utf8_str());
  // 128 bytes at most, cut on a character boundary.
  if (s.size() > 127) {
    // Start at byte 127 and step back over continuation bytes (10xxxxxx). With 126 ASCII bytes and
    // then a two-byte character, s[127] is a continuation byte, so n drops to 126 and the whole
    // character goes instead of half of it.
    size_t n = 127;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    s.resize(n);
  }
  return s;
}

}  // namespace

// Builds the controls, fills the list, and only then binds the handlers. Without a main frame
// there is no font browser to ask, and both font boxes are initialised with empty lists.
CFontSubs::CFontSubs(wxWindow* parent, IPDoc* doc) : CBCGPDialogStyled(4132, parent, "Font Substitutions"), doc_(doc) {
  LogWhenShown("FontSubs");
  const int gap = FromDIP(6);
  list_ = new wxListCtrl(this, 1201, wxDefaultPosition, FromDIP(wxSize(420, 200)), wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->InsertColumn(0, wxString::FromUTF8(text(323, "Original Font").c_str()), wxLIST_FORMAT_LEFT, FromDIP(205));
  list_->InsertColumn(1, wxString::FromUTF8(text(324, "Replacement Font").c_str()), wxLIST_FORMAT_LEFT, FromDIP(205));
  original_ = new CCustFontComboBox();
  original_->Create(this, 1135, "", wxDefaultPosition, wxSize(FromDIP(200), -1), 0, nullptr, wxCB_READONLY);
  replacement_ = new CCustFontComboBox();
  replacement_->Create(this, 1136, "", wxDefaultPosition, wxSize(FromDIP(200), -1), 0, nullptr, wxCB_READONLY);
  // Both lists: the document's fonts, then the installed ones (the font browser's lists).
  FontDlg* fonts = GetMainFrame() ? GetMainFrame()->GetFontDlg() : nullptr;
  // Must run before the loop below, which reads the lists and counts out of the font browser.
  if (fonts) fonts->LoadFontLists();
  for (CCustFontComboBox* box : {original_, replacement_})
    box->Initialise(fonts ? fonts->documentFonts : nullptr, fonts ? fonts->documentCount : 0,
                    fonts ? fonts->installedFonts : nullptr, fonts ? fonts->installedCount : 0, u"", 0);
  add_ = new wxButton(this, 1263, "&Add");
  delete_ = new wxButton(this, 1262, "&Delete");
  auto* load = new wxButton(this, 1264, "&Load...");
  auto* save = new wxButton(this, 1270, "&Save...");

  auto* combos = new wxFlexGridSizer(2, gap, 2 * gap);
  combos->AddGrowableCol(0, 1);
  combos->AddGrowableCol(1, 1);
  combos->Add(new wxStaticText(this, wxID_ANY, "&Original Font"));
  combos->Add(new wxStaticText(this, wxID_ANY, "&Replacement Font"));
  combos->Add(original_, 1, wxEXPAND);
  combos->Add(replacement_, 1, wxEXPAND);
  auto* side = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {add_, delete_}) side->Add(b, 0, wxEXPAND | wxBOTTOM, gap);
  side->AddSpacer(2 * gap);
  for (wxButton* b : {load, save}) side->Add(b, 0, wxEXPAND | wxBOTTOM, gap);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(list_, 1, wxEXPAND | wxRIGHT, 2 * gap);
  middle->Add(side, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, 4134, "&Help"));
  buttons->AddStretchSpacer();
  buttons->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(middle, 1, wxEXPAND | wxALL, 2 * gap);
  top->Add(combos, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  top->Add(buttons, 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);

  FillFromDictionary();
  // No row is selected and nothing has been picked yet. FollowCombos enables Add once both boxes
  // hold a name; Delete waits for a selected row.
  add_->Disable();
  delete_->Disable();
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { SelectRow(e.GetIndex()); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { SelectRow(-1); });
  for (CCustFontComboBox* box : {original_, replacement_})
    box->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { FollowCombos(); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  load->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoad(); });
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help ManagingFontSubstitutions"); }, 4134);
  // A failed write shows its error and leaves the dialog open with the rows intact, so the user
  // can correct them or cancel.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (WriteDictionary() != 0) {
      AlertLastError();
      kvoClearError();
      return;
    }
    uiEventLog("font-subs ok rows=%d", list_->GetItemCount());
    EndModal(wxID_OK);
  }, wxID_OK);
  CentreOnParent();
  list_->SetFocus();
}

// Names are cut to 127 bytes here, on the way out of the list, so a very long name can be shorter
// in the dictionary than on screen.
std::vector<std::pair<std::string, std::string>> CFontSubs::Rows() const {
  std::vector<std::pair<std::string, std::string>> rows;
  for (long i = 0; i < list_->GetItemCount(); i++)
    rows.emplace_back(utf8Cut(list_->GetItemText(i, 0)), utf8Cut(list_->GetItemText(i, 1)));
  return rows;
}

void CFontSubs::FillFromDictionary() {
  list_->DeleteAllItems();
  // Row numbers from before the refill mean nothing now. The button label and states are not reset
  // here; OnLoad calls SelectRow(-1) afterwards for that.
  selected_ = -1;
  IPDict* dict = doc_ ? ipReplaceDictGet(doc_) : nullptr;
  if (!dict) {
    // A document without a dictionary simply shows an empty list, so the failed lookup must not
    // linger as a pending error.
    kvoClearError();
    return;
  }
  ipDictEnumContents(dict, [](const char* key, IPObj* value, void* data) {
    const char* replacement = replacementOf(value);
    if (!key || !replacement) return 0;  // a switch of the dictionary, no substitution
    auto* list = static_cast<wxListCtrl*>(data);
    long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(key));
    list->SetItem(row, 1, wxString::FromUTF8(replacement));
    return 0;
  }, list_);
  kvoClearError();
}

// Replaces the old substitutions by the list's rows: first it removes each entry that names a
// replacement, then it adds the rows in list order. Rows with an empty side are passed over.
int CFontSubs::WriteDictionary() {
  IPDict* dict = doc_ ? ipReplaceDictGet(doc_) : nullptr;
  // Prefer the engine's own error; the fallback code covers a null document or a lookup that set
  // none, so callers do not take this for success.
  if (!dict) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INVALID_ARG;
  // The substitutions go; the dictionary's other entries stay.
  std::vector<std::string> old;
  // The keys are copied out first and removed afterwards, so the dictionary does not change while
  // it is being enumerated.
  ipDictEnumContents(dict, [](const char* key, IPObj* value, void* data) {
    if (key && replacementOf(value)) static_cast<std::vector<std::string>*>(data)->push_back(key);
    return 0;
  }, &old);
  for (const std::string& key : old) ipDictRemove(dict, ipNameFromStr(key.c_str()));
  // The first row that cannot be added ends the write with its error. The list itself is not
  // touched, so the next write starts again from the full set of rows.
  for (const auto& [from, to] : Rows())
    if (!from.empty() && !to.empty())
      if (int rc = ipReplaceDictAdd(doc_, from.c_str(), to.c_str(), nullptr)) return rc;
  ipDocSetModified(doc_);
  return 0;
}

// Brings the boxes and buttons in line with the selection; -1 means no row. The boxes keep their
// fonts when the selection goes, so the user can reuse them for a new row.
void CFontSubs::SelectRow(long row) {
  selected_ = row;
  const bool chosen = row >= 0;
  if (chosen) {
    original_->SelectFontByName(taviToUtf16(list_->GetItemText(row, 0)));
    replacement_->SelectFontByName(taviToUtf16(list_->GetItemText(row, 1)));
  }
  add_->SetLabel(wxString::FromUTF8(chosen ? text(154, "Change").c_str() : text(155, "Add").c_str()));
  delete_->Enable(chosen);
  // Without a selected row this disables Add even if both boxes still hold names; the next pick in
  // either box enables it again through FollowCombos.
  add_->Enable(chosen);
  // The label switches between Add and Change, which may need a different button width.
  Layout();
}

void CFontSubs::FollowCombos() {
  add_->Enable(!original_->GetValue().IsEmpty() && !replacement_->GetValue().IsEmpty());
}

// Changes the list only; the document sees the row at the next WriteDictionary.
void CFontSubs::OnAdd() {
  const wxString from = original_->GetValue(), to = replacement_->GetValue();
  if (from.IsEmpty() || to.IsEmpty()) return;
  // A valid selection is overwritten, otherwise a row is appended. With 3 rows, selected_ 1
  // rewrites row 1, while selected_ -1 inserts at index 3. The upper bound check keeps an outdated
  // index from being used.
  long row = selected_ >= 0 && selected_ < list_->GetItemCount() ? selected_ : list_->InsertItem(list_->GetItemCount(), from);
  list_->SetItem(row, 0, from);
  list_->SetItem(row, 1, to);
  uiEventLog("font-subs row \"%s\" -> \"%s\"", from.utf8_str().data(), to.utf8_str().data());
}

void CFontSubs::OnDelete() {
  if (selected_ < 0 || selected_ >= list_->GetItemCount()) return;
  // Kept in a local because list events raised by the deletion can run SelectRow and change
  // selected_.
  const long row = selected_;
  list_->DeleteItem(row);
  // The row that moves up takes the selection. Deleting row 1 of 3 leaves 2 rows, and 1 < 2
  // selects the former row 2; deleting row 2 leaves nothing at that index, so the selection is
  // cleared.
  if (row < list_->GetItemCount()) list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  else SelectRow(-1);
  list_->SetFocus();
}

void CFontSubs::OnLoad() {
  const std::string title = text(244, "Select font substitution file to load");
  // A missing file is told by the dialog, which asks again.
  CBCGPFileDialogExFPath pick(true, "", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                              text(320, "Text (*.txt)|*.txt|All Files (*.*)|*.*||"), this, getOpenFileNameSize());
  pick.SetMessage(wxString::FromUTF8(title.c_str()));
  if (pick.ShowModal() != wxID_OK) return;
  std::string path = pick.GetPathName();
  if (!doc_) return;
  // The rows go into the dictionary before the file is read, because the refill below rebuilds the
  // list from the dictionary and would otherwise lose edits not yet written. If this write fails,
  // the file is not read.
  int rc = WriteDictionary();
  if (rc == 0) rc = ipReplaceDictReadFile(doc_, path.c_str());
  if (rc != 0) {
    uiEventLog("font-subs load failed %s rc=%d", path.c_str(), rc);
    // On failure the list is not refilled, so the user's rows stay as they were. The alert has to
    // come before the error is cleared.
    AlertLastError();
    kvoClearError();
    return;
  }
  FillFromDictionary();
  SelectRow(-1);
  uiEventLog("font-subs loaded %s rows=%d", path.c_str(), list_->GetItemCount());
}

// The dictionary is written before the file dialog opens, so cancelling that dialog still leaves
// the current rows in the document.
void CFontSubs::OnSave() {
  if (!doc_) return;
  if (WriteDictionary() != 0) {
    AlertLastError();
    kvoClearError();
    return;
  }
  CBCGPFileDialogExFPath pick(false, "", "Font substs.txt", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                              text(284, "All Files (*.*)|*.*|TXT (*.txt)||"), this, getOpenFileNameSize());
  pick.SetMessage(wxString::FromUTF8(text(245, "Export Font Substitutions").c_str()));
  if (pick.ShowModal() != wxID_OK) return;
  wxBusyCursor wait;
  std::string path = pick.GetPathName();
  std::string lower = wxString::FromUTF8(path.c_str()).Lower().utf8_string();
  const size_t at = lower.find(".txt");
  // The test uses a lowered copy. For SUBS.TXT, ".txt" is found at 4 and 4 + 4 equals the length
  // 8, so the name stays as typed; a name without the extension gets it appended.
  if (at == std::string::npos || at + 4 != lower.size()) path += ".txt";
  if (ipReplaceDictWriteFile(doc_, path.c_str()) != 0) {
    // Copied before kvoClearError below discards the message.
    std::string cause = kvoErrorMessage() ? kvoErrorMessage() : "";
    uiMessageBox(this, text(2512, "Unable to export selection for translation") + "\n" + cause,
                 text(245, "Export Font Substitutions"), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  uiEventLog("font-subs saved %s", path.c_str());
}

MissingCharsDlg::MissingCharsDlg(wxWindow* parent, IPDoc* doc, const IPTLSelection* selection,
                                 const std::string& fontName, bool noIgnore)
    : CBCGPDialogStyled(4105, parent, "Missing Characters"), doc_(doc) {
  // hasSelection_ records whether a selection was given at all, since the zeroed member alone
  // would not tell Check.
  if (selection) {
    selection_ = *selection;
    hasSelection_ = true;
  }
  // With nothing remembered, the current font's name is what the list looks for.
  std::string remembered = profileGetString("MissingCharsDialog", "LastFontUsed", fontName.c_str());
  auto* top = new wxBoxSizer(wxVERTICAL);
  wxString intro = "This font does not contain all the characters needed.";
  if (!fontName.empty())
    intro = wxString::Format("The font \"%s\" does not contain all the characters needed.", wxString::FromUTF8(fontName));
  top->Add(new wxStaticText(this, 1658, intro), 0, wxLEFT | wxRIGHT | wxTOP, 8);
  top->Add(new wxStaticText(this, 1659, "Please try choosing a different font from the menu below:"), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, 1558, "Alternative:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  combo_ = new wxComboBox(this, 1147, "", wxDefaultPosition, wxSize(260, -1), 0, nullptr, wxCB_READONLY);
  row->Add(combo_, 1);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  lacks_ = new wxStaticText(this, 1657, "This font lacks the required characters");
  lacks_->SetForegroundColour(wxColour(255, 0, 0));
  lacks_->Hide();
  top->Add(lacks_, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(this, wxID_OK, "OK");
  auto* ignore = new wxButton(this, 1230, "Ignore");
  buttons->Add(ok_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  buttons->Add(ignore, 0);
  ignore->Enable(!noIgnore);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
  ok_->SetDefault();
  // Fills the combo and fonts_ together; Check later needs both to turn a list position into a
  // font.
  fillFontComboBox(combo_, &fonts_, doc_, nullptr, false, false);
  if (combo_->GetCount() > 0) {
    // The name "EditControl" is treated like an empty one. A name that is not in the list,
    // compared with case, falls back to the first entry.
    int found = remembered.empty() || remembered == "EditControl" ? wxNOT_FOUND
                                                                  : combo_->FindString(wxString::FromUTF8(remembered), true);
    combo_->SetSelection(found == wxNOT_FOUND ? 0 : found);
  }
  // Sets the initial state of OK and the note, as selecting an entry from code sends no combo
  // event.
  Check();
  combo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { Check(); });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Tests again at the click, so only an accepted font is remembered and returned with answer 1.
    if (!Check()) return;
    profileWriteString("MissingCharsDialog", "LastFontUsed", combo_->GetValue().utf8_str());
    EndModal(1);
  });
  ignore->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(5); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(2); }, wxID_CANCEL);
  restoreWindowPosition("MissingCharsDialog", this);
}

// Resolves the combo's current entry to a font and tests it against the selection. An entry that
// resolves to no font is refused.
bool MissingCharsDlg::Check() {
  font_ = fontForComboItem(combo_, combo_->GetSelection(), &fonts_);
  bool acceptable = font_ && (!hasSelection_ || ipTLSelectFontCanShow(&selection_, font_));
  kvoClearError();
  // A refused font is dropped, so GetFont does not hand it out.
  if (!acceptable) font_ = nullptr;
  ok_->Enable(acceptable);
  lacks_->Show(!acceptable);
  Layout();
  return acceptable;
}

// Saves the window's place whatever the answer, under the key the constructor restores from. Any
// result other than 1 or 5 is reported as 2, so callers see just three answers.
int MissingCharsDlg::DoModal() {
  int answer = ShowModal();
  wxRect r = GetRect();
  saveWindowPosition("MissingCharsDialog", r.x, r.y, r.width, r.height, false);
  return answer == 1 || answer == 5 ? answer : 2;
}
