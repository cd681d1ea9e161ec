// Find and replace in the items of a pane's tree (see FindRepTreeDlg.h).
#include "windows/source/tavi/FindRepTreeDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <cstdlib>
#include <set>

#include "global/ichar.h"
#include "global/kvoError.h"
#include "ipd/ipsecurity.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FindRepBaseDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kIdFindLabel = 1290;
constexpr int kIdReplaceLabel = 1279;
constexpr int kIdHelp = 686;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// Pairs a profile value name with the id of its check box. The constructor reads the options and
// the destructor writes them through this one table, so an option added here is both restored and
// saved.
struct OptionKey {
  const char* key;
  int id;
};
const OptionKey kOptions[] = {{"Whole Words", kFindRepWholeWords}, {"Match case", kFindRepMatchCase},
                              {"Use Wildcards", kFindRepWildcards}};

}  // namespace

// Builds the controls, fills them from the profile and only then binds the handlers, so nothing
// the filling does to the boxes reaches EndSearch() or UpdateButtons(). The dialog starts in find
// mode through HideReplace(), which also sizes it, and the saved position is restored after that.
FindRepTreeDlg::FindRepTreeDlg(CMainFrame* frame, int templateId, const wxString& title, const char* section,
                               const char* helpTopic, int replacedMessage, const char* logName)
    : CBCGPDialogStyled(templateId, frame, title),
      frame_(frame),
      logName_(logName),
      templateId_(templateId),
      section_(section),
      helpTopic_(helpTopic),
      replacedMessage_(replacedMessage) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, kIdFindLabel, text(9171)), 0, wxALIGN_CENTER_VERTICAL);
  find_ = new wxComboBox(this, kFindRepFindBox, "", wxDefaultPosition, wxSize(FromDIP(260), -1), 0, nullptr,
                         wxTE_PROCESS_ENTER);
  grid->Add(find_, 1, wxEXPAND);
  replaceLabel_ = new wxStaticText(this, kIdReplaceLabel, text(9147));
  grid->Add(replaceLabel_, 0, wxALIGN_CENTER_VERTICAL);
  replace_ = new wxComboBox(this, kFindRepReplaceBox, "", wxDefaultPosition, wxSize(FromDIP(260), -1));
  grid->Add(replace_, 1, wxEXPAND);
  left->Add(grid, 0, wxEXPAND | wxALL, 8);
  wholeWords_ = new wxCheckBox(this, kFindRepWholeWords, text(9173));
  matchCase_ = new wxCheckBox(this, kFindRepMatchCase, text(9174));
  wildcards_ = new wxCheckBox(this, kFindRepWildcards, text(9148));
  for (wxCheckBox* box : {wholeWords_, matchCase_, wildcards_}) left->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  // The fixed width and wxST_NO_AUTORESIZE keep the label from shrinking to nothing when its text
  // is set to empty.
  count_ = new wxStaticText(this, kFindRepChanges, "", wxDefaultPosition, wxSize(FromDIP(260), -1), wxST_NO_AUTORESIZE);
  left->Add(count_, 0, wxEXPAND | wxALL, 8);
  top->Add(left, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  findNext_ = new wxButton(this, kFindRepFindNext, text(9175));
  replaceButton_ = new wxButton(this, kFindRepReplace, text(490) + " >>");
  replaceAll_ = new wxButton(this, kFindRepReplaceAll, text(508));
  for (wxButton* b : {findNext_, replaceButton_, replaceAll_, new wxButton(this, kIdHelp, text(9490))})
    buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
  top->Add(buttons, 0, wxALL, 8);
  SetSizer(top);

  wxGetApp().LoadComboHistory(find_, "Find Save", templateId_);
  wxGetApp().LoadComboHistory(replace_, "Replace Save", templateId_);
  for (const OptionKey& o : kOptions)
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(o.id))) box->SetValue(profileGetInt(section_.c_str(), o.key, 0) != 0);

  findNext_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindNext(); });
  replaceButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplaceButton(); });
  replaceAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplaceAllButton(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowHelpTopic(helpTopic_.c_str()); }, kIdHelp);
  find_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { FindNext(); });
  // Any change of the text or an option starts the search over.
  find_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    EndSearch();
    UpdateButtons();
  });
  find_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
    EndSearch();
    UpdateButtons();
  });
  for (wxCheckBox* box : {wholeWords_, matchCase_, wildcards_})
    box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      EndSearch();
      UpdateButtons();
    });
  Bind(wxEVT_CLOSE_WINDOW, &FindRepTreeDlg::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &FindRepTreeDlg::OnKey, this);
  HideReplace();
  restoreWindowPosition(section_.c_str(), this);
  LogWhenShown(logName);
}

// The child controls still exist while this body runs, since the base class destroys them later,
// so their values can be read here. Options are stored as 1 or 0, the form the constructor tests
// with != 0.
FindRepTreeDlg::~FindRepTreeDlg() {
  wxGetApp().SaveComboHistory(find_, "Find Save", templateId_);
  wxGetApp().SaveComboHistory(replace_, "Replace Save", templateId_);
  for (const OptionKey& o : kOptions)
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(o.id))) profileWriteInt(section_.c_str(), o.key, box->GetValue() ? 1 : 0);
}

// Logs the screen centre of four controls as name=x,y pairs. A box at (100,200) of size 260 by 24
// is logged as 230,212.
void FindRepTreeDlg::OnFirstShown() {
  auto place = [this](const char* name, wxWindow* w) {
    wxPoint c = w->GetScreenRect().GetPosition() + w->GetSize() / 2;
    return std::string(" ") + name + "=" + std::to_string(c.x) + "," + std::to_string(c.y);
  };
  uiEventLog("%s places%s%s%s%s", logName_.c_str(), place("find", find_).c_str(), place("replace", replace_).c_str(),
             place("next", findNext_).c_str(), place("all", replaceAll_).c_str());
}

void FindRepTreeDlg::ShowReplace() {
  if (!find_->GetValue().empty()) replace_->SetFocus();
  else {
    find_->SetFocus();
    find_->SelectAll();
  }
  // The focus is set even when replace mode is already on; the rest is needed only on the change
  // of mode.
  if (replaceMode_) return;
  replaceButton_->SetLabel(text(490));
  for (wxWindow* w : {static_cast<wxWindow*>(replaceLabel_), static_cast<wxWindow*>(replace_),
                      static_cast<wxWindow*>(replaceAll_)})
    w->Show();
  replaceMode_ = true;
  // Runs after replaceMode_ is set, because the state of Replace All is decided only in replace
  // mode. Layout() and Fit() then make room for the controls just shown.
  UpdateButtons();
  Layout();
  Fit();
}

void FindRepTreeDlg::HideReplace() {
  // The constructor calls this before the window is on screen, when there is no focus to move.
  if (IsShown()) find_->SetFocus();
  replaceButton_->SetLabel(text(490) + " >>");
  for (wxWindow* w : {static_cast<wxWindow*>(replaceLabel_), static_cast<wxWindow*>(replace_),
                      static_cast<wxWindow*>(replaceAll_)})
    w->Hide();
  replaceMode_ = false;
  UpdateButtons();
  // Must follow UpdateButtons(), which has just set this button by ReplaceAllowed(). In find mode
  // the button only opens replace mode, so here the work mode and a find text decide.
  replaceButton_->Enable(frame_->GetWorkMode() == 2 && !find_->GetValue().empty());
  findNext_->SetDefault();
  Layout();
  Fit();
}

// Derives the button states from the find text, busy_, replaceMode_ and ReplaceAllowed(). Call it
// after any of these changes, since nothing else brings the buttons up to date.
void FindRepTreeDlg::UpdateButtons() {
  const bool any = !find_->GetValue().empty() && !busy_;
  findNext_->Enable(any);
  if (replaceMode_) {
    replaceButton_->Enable(any && ReplaceAllowed());
    // Stays enabled while busy, because during Replace All this same button is the one that stops
    // the run.
    replaceAll_->Enable((any && ReplaceAllowed()) || busy_);
  } else {
    replaceButton_->Enable(any && ReplaceAllowed());
  }
  // Whole words only for a text of letters and digits (and, with wildcards, * + ?).
  if (!IsShown()) return;
  // With wildcards on, "cat*" keeps whole words available; with them off the asterisk clears and
  // disables the box. "two words" fails either way because of its space. An empty text passes, as
  // the loop finds nothing against it.
  bool words = true;
  for (wxUniChar c : find_->GetValue()) {
    uint32_t v = c.GetValue();
    if (!wxIsalnum(c) && !(wildcards_->GetValue() && (v == '*' || v == '+' || v == '?'))) {
      words = false;
      break;
    }
  }
  if (!words) wholeWords_->SetValue(false);
  wholeWords_->Enable(words && !busy_);
}

// The whole-words box is left out of the list because UpdateButtons() sets it from the text and
// busy_. That call also makes the buttons follow busy_, so callers set busy_ to its final value
// before they turn the inputs back on.
void FindRepTreeDlg::EnableInputs(bool on) {
  for (wxWindow* w : {static_cast<wxWindow*>(find_), static_cast<wxWindow*>(replace_),
                      static_cast<wxWindow*>(matchCase_), static_cast<wxWindow*>(wildcards_)})
    w->Enable(on);
  UpdateButtons();
}

// Takes a snapshot of the find text and options, so the whole search matches by the same rules.
// TakePane() decides whether there is a search at all: when it answers false, searching_ stays
// false and the callers visit no item.
void FindRepTreeDlg::StartSearch() {
  stop_ = false;
  optCase_ = matchCase_->GetValue();
  optWords_ = wholeWords_->GetValue();
  optWild_ = wildcards_->GetValue();
  pattern_ = taviToUtf16(find_->GetValue());
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  startDoc_ = doc ? doc->GetPDDoc() : nullptr;
  searching_ = TakePane();
  // Together with the invalid current_ this makes FindNext() begin at FirstItem() instead of after
  // a hit.
  newSearch_ = true;
  current_ = wxTreeItemId();
}

void FindRepTreeDlg::EndSearch() {
  searching_ = false;
  current_ = wxTreeItemId();
}

void FindRepTreeDlg::Reset() {
  // A running step holds its own place in the tree and ends its search itself, so a reset in the
  // middle of it is ignored.
  if (!busy_) EndSearch();
}

void FindRepTreeDlg::AddToHistory(wxComboBox* box) {
  wxString value = box->GetValue();
  if (value.empty()) return;
  findRepHistoryInsert(box, value);
  // ChangeValue() sends no text event. SetValue() would run the wxEVT_TEXT handler of the find
  // box, and its EndSearch() would drop the search FindNext() has just started.
  box->ChangeValue(value);
}

// Serves both as the hit test (null replacement) and as the replacing step, so both use the same
// snapshot of pattern and options. An empty but non-null replacement is a real one: it deletes the
// hits. With "a" replaced by "aa", "banana" becomes "baanaanaa".
bool FindRepTreeDlg::Replace(const std::u16string& value, const std::u16string* replacement,
                             std::u16string* out) const {
  // Neither an empty find text nor an empty item can hold a hit.
  if (pattern_.empty() || value.empty()) return false;
  if (!replacement) {
    bool hit = istrFindReplaceAll(value.c_str(), pattern_.c_str(), nullptr, optCase_, optWild_, optWords_) != nullptr;
    kvoClearError();
    return hit;
  }
  // One pass from left to right: a replacement holding the find text is not searched again.
  ichar* changed = istrFindReplaceAll(value.c_str(), pattern_.c_str(), replacement->c_str(), optCase_, optWild_, optWords_);
  // Clears the error state on a hit and on a miss alike, so this call leaves no error behind for
  // later code to report.
  kvoClearError();
  if (!changed) return false;
  *out = changed;
  free(changed);
  return true;
}

// Walks the tree from the item after the last hit, or from the first item of a new search, until
// an item's text matches. A hit stays in current_ for ReplaceOne() and the next call. Running out
// of items ends the search, so the following call starts again at the top.
bool FindRepTreeDlg::FindNext() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (!doc || !doc->GetPDDoc() || busy_) return false;
  wxBusyCursor wait;
  if (!searching_) {
    StartSearch();
    AddToHistory(find_);
    if (!searching_) return false;
  }
  // Read before newSearch_ is cleared below; it selects the message when nothing is found. Fresh
  // means that no item of the pane matched, otherwise the hits before this one were the last.
  const bool fresh = newSearch_;
  busy_ = true;
  wxTreeItemId item = current_.IsOk() ? NextItem(current_) : (newSearch_ ? FirstItem() : wxTreeItemId());
  newSearch_ = false;
  for (; item.IsOk(); item = NextItem(item)) {
    std::u16string value;
    if (ItemText(item, &value) && Replace(value, nullptr, nullptr)) break;
  }
  if (!item.IsOk()) {
    EndSearch();
    busy_ = false;
    // A close or Escape that came while the step was busy only set stop_. It is honoured here by
    // hiding the window without the not-found message.
    if (stop_) {
      stop_ = false;
      Hide();
      return false;
    }
    uiEventLog("%s not-found fresh=%d", logName_.c_str(), fresh ? 1 : 0);
    uiMessageBox(this, getCorvanString(fresh ? 2415 : 2416), getCorvanString(2002), UI_MB_OK);
    return false;
  }
  current_ = item;
  // busy_ is still set here, so a Reset() or FindNext() that showing the item might cause is
  // ignored and current_ survives.
  ShowItem(item);
  busy_ = false;
  uiEventLog("%s found", logName_.c_str());
  return true;
}

bool FindRepTreeDlg::CheckWorkMode() {
  if (frame_->GetWorkMode() == 2) return true;
  uiMessageBox(this, getCorvanString(602), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
  return false;
}

void FindRepTreeDlg::OnReplaceButton() {
  // In find mode the button replaces nothing: it checks the work mode and the document's
  // permissions and then opens replace mode. Owner rights or the right to modify is enough.
  if (!replaceMode_) {
    if (!CheckWorkMode()) return;
    CCorvanTaviDoc* doc = frame_->GetActiveDocument();
    IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
    if (pd && (ipDocHasOwnerRights(pd) || ipDocCanModify(pd))) ShowReplace();
    else AlertMessage(getCorvanString(2328), false, false);
    return;
  }
  ReplaceOne();
}

void FindRepTreeDlg::ReplaceOne() {
  if (!frame_->GetTaviView() || !CheckWorkMode()) return;
  EnableInputs(false);
  find_->SetFocus();
  // Without a current hit nothing is replaced and the click only finds one, so the first click on
  // a new text finds and the second replaces.
  if (searching_ && current_.IsOk()) {
    std::u16string value, changed, with = taviToUtf16(replace_->GetValue());
    AddToHistory(replace_);
    // The order of the tests matters: the text is read again from the item, and StoreText() is
    // reached only when the result differs. Replacing "cat" by "cat" is a hit but changes nothing,
    // so the document is not marked modified. All hits in the item are replaced together.
    if (ItemText(current_, &value) && Replace(value, &with, &changed) && changed != value && StoreText(current_, changed)) {
      if (CCorvanTaviDoc* doc = frame_->GetActiveDocument()) doc->SetModifiedFlag(true);
      uiEventLog("%s replaced", logName_.c_str());
    }
  }
  // Goes on from the item after current_, so the text just stored is not searched again in this
  // pass.
  FindNext();
  EnableInputs(true);
  replaceButton_->SetFocus();
}

// Changes the items in one pass over the pane, always from the first item, whatever Find Next had
// reached. The input events handled between items let the user stop the run; items changed before
// the stop stay changed and are counted.
int FindRepTreeDlg::ReplaceAll() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!doc || !doc->GetPDDoc() || !view || busy_) return 0;
  replaced_ = 0;
  EnableInputs(false);
  replaceAll_->SetLabel(text(2495));
  // From here a click on the button means stop, and FindNext(), Reset() and a second ReplaceAll()
  // do nothing.
  busy_ = true;
  replaceAll_->Enable();
  // Also clears stop_, so an earlier stop request cannot end this run before its first item.
  StartSearch();
  AddToHistory(find_);
  count_->SetLabel("");
  std::u16string with = taviToUtf16(replace_->GetValue());
  if (!with.empty()) AddToHistory(replace_);
  {
    wxBusyCursor wait;
    // Each thing once, though the pane may list it more than once (the comments pane groups
    // each comment by page, type and author).
    std::set<const void*> seen;
    for (wxTreeItemId item = searching_ ? FirstItem() : wxTreeItemId(); item.IsOk() && !stop_; item = NextItem(item)) {
      const void* key = ItemKey(item);
      std::u16string value, changed;
      // A comment listed under its page, type and author is met three times; the first visit
      // records its key and the other two fail the insert. Items with a null key are passed over.
      if (!key || !seen.insert(key).second || !ItemText(item, &value)) continue;
      // Counts items, not hits: an item with three hits adds one.
      if (Replace(value, &with, &changed) && changed != value && StoreText(item, changed)) replaced_++;
      // Stop and Escape are seen between items.
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_USER_INPUT);
    }
  }
  EndSearch();
  if (replaced_ > 0) doc->SetModifiedFlag(true);
  replaceAll_->SetLabel(text(508));
  count_->SetLabel("");
  // Cleared before EnableInputs(true), whose UpdateButtons() would otherwise leave Find Next
  // disabled. stop_ is cleared too, so it cannot carry over into a later step.
  busy_ = false;
  stop_ = false;
  EnableInputs(true);
  uiEventLog("%s replace-all total=%d", logName_.c_str(), replaced_);
  uiMessageBox(this, strFormat(getCorvanString(replacedMessage_), {std::to_string(replaced_)}), getCorvanString(2002),
               UI_MB_OK);
  if (!view->IsTextEditMode()) frame_->SetAcceleratorMode(view->IsObjectMode() ? 1003 : 1001);
  doc->ResetAutosaveTimer();
  return replaced_;
}

void FindRepTreeDlg::OnReplaceAllButton() {
  // Reached during a run because the loop handles user input between items. The loop tests stop_
  // before it goes on to the next item.
  if (busy_) {
    stop_ = true;
    return;
  }
  if (!ReplaceAllowed()) {
    CheckWorkMode();
    return;
  }
  ReplaceAll();
}

// An ordinary close only saves the position and hides the window, which keeps its texts and search
// for the next use. A close that cannot be vetoed is passed on with Skip(), so the default
// handling destroys the window.
void FindRepTreeDlg::OnClose(wxCloseEvent& event) {
  if (busy_ && event.CanVeto()) {
    // The window hides when the running step ends.
    event.Veto();
    stop_ = true;
    return;
  }
  taviSavePosition(this, section_.c_str());
  if (event.CanVeto()) {
    event.Veto();
    Hide();
  } else {
    event.Skip();
  }
}

// As a char hook this sees the keys before the focused control does. Escape goes through Close(),
// so it saves the position just as the close button does.
void FindRepTreeDlg::OnKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    if (busy_) {
      stop_ = true;
      return;  // swallowed while busy
    }
    Close();
    return;
  }
  // F3 goes to the frame's keys.
  if (event.GetKeyCode() == WXK_F3 && !busy_) {
    // F3 is answered here and not skipped, so one key press makes one step. While busy it falls
    // through to Skip() instead.
    FindNext();
    return;
  }
  event.Skip();
}
