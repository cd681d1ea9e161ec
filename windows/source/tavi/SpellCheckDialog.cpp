// The spelling dialog (see SpellCheckDialog.h). The walk is a word enumeration over one range
// of a text chain at a time; the scope state says what comes after the range: the rest of the
// document after a selection, the chain's start up to the caret after the caret's part, the
// other text boxes after the chain. Pages are analysed only when the walk reaches them.
#include "windows/source/tavi/SpellCheckDialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "global/icharconv.h"
#include "global/kvoOutputMap.h"
#include "global/spellcheck.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanSpell.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/strTable.h"

namespace {
// Walks the document's words, stops at each one the checker rejects and lets the user ignore, add
// or replace it. Start opens the checker, picks the first range and calls NextWord, which runs
// until a suspect is on show or the walk ends. When a range runs out, EndOfRange uses scope_ to
// choose the next one, with NextTextBox finding chains that are not yet in checkedChains_. The
// button handlers act on suspect_ and the editor's selection, then call NextWord again. Reset has
// to come before a second Start.
constexpr int kMaxReplacement = 255;  // UTF-16 units of a "Change to" text that are used

// A string that is missing from the table or empty there gives the fallback.
std::string text(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found && !s.empty() ? s : std::string(fallback);
}

// The map a word goes through before it is checked: ligatures split, typographic quotes plain.
OutputMap* standardSpellMap() {
  OutputMap* map = kvoOutputMapCreate();
  if (!map) return nullptr;
  static const struct {
    ichar code;
    const char* plain;
  } rows[] = {{0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"},
              {0xFB06, "st"}, {0x2018, "'"},  {0x2019, "'"},  {0x201C, "\""}, {0x201D, "\""}};
  for (const auto& row : rows)
    if (kvoOutputMapSetCharC(map, row.code, row.plain) != 0) {
      // A half-filled map is not used; with no map, NextWord checks words as they stand in the
      // text.
      kvoOutputMapFree(map);
      return nullptr;
    }
  return map;
}

wxString toWx(const std::u16string& units) { return wxString(std::wstring(units.begin(), units.end())); }

// The first line of the line's chain (the chain's identity while the walk runs).
tline* chainHead(tline* line) {
  // If the whole chain cannot be selected, the line itself stands for the chain; a null line gives
  // null. Only the selection is freed, not the lines it points to.
  IPTLSelection* all = line ? ipTLSelectAll(line) : nullptr;
  tline* head = all ? all->tline : line;
  free(all);
  kvoClearError();
  return head;
}
}  // namespace

CSpellCheckDialog::CSpellCheckDialog(CCorvanTaviView* view)
    : CBCGPDialogStyled(4013, view, "Spelling"), view_(view) {
  LogWhenShown("SpellCheckDialog");
  const int gap = FromDIP(6);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* suspectBox = new wxStaticBoxSizer(wxVERTICAL, this, "S&uspect:");
  suspectText_ = new wxStaticText(suspectBox->GetStaticBox(), 1242, wxString(), wxDefaultPosition,
                                  wxSize(FromDIP(220), -1), wxST_NO_AUTORESIZE);
  suspectBox->Add(suspectText_, 0, wxEXPAND | wxALL, gap);
  left->Add(suspectBox, 0, wxEXPAND | wxBOTTOM, gap);
  status_ = new wxStaticText(this, 1083, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  left->Add(status_, 0, wxEXPAND | wxBOTTOM, gap);
  left->Add(new wxStaticText(this, wxID_ANY, "Change &to:"), 0, wxBOTTOM, gap / 2);
  changeTo_ = new wxTextCtrl(this, 1241, wxString());
  left->Add(changeTo_, 0, wxEXPAND | wxBOTTOM, gap);
  left->Add(new wxStaticText(this, wxID_ANY, "&Suggestions:"), 0, wxBOTTOM, gap / 2);
  suggestions_ = new wxListBox(this, 1205, wxDefaultPosition, wxSize(-1, FromDIP(120)));
  left->Add(suggestions_, 1, wxEXPAND | wxBOTTOM, gap);
  auto* languageRow = new wxBoxSizer(wxHORIZONTAL);
  languageRow->Add(new wxStaticText(this, wxID_ANY, "&Language:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  language_ = new CXHyperLink(this, 1362, wxString());
  // The link opens no address; its click comes to this dialog and runs OnLanguage.
  language_->SetNotifyParent(true);
  language_->EnableURL(false);
  language_->SetUnderline(1);
  languageRow->Add(language_, 1, wxALIGN_CENTER_VERTICAL);
  left->Add(languageRow, 0, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxVERTICAL);
  ignore_ = new wxButton(this, 1230, "&Ignore");
  auto* ignoreAll = new wxButton(this, 1231, "I&gnore All");
  auto* add = new wxButton(this, 1232, "&Add");
  change_ = new wxButton(this, 1233, "&Change");
  changeAll_ = new wxButton(this, 1239, "Change A&ll");
  for (wxButton* b : {ignore_, ignoreAll, add, change_, changeAll_}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, gap);

  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(left, 1, wxEXPAND | wxRIGHT, 2 * gap);
  body->Add(buttons, 0);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 1, wxEXPAND | wxALL, 2 * gap);
  auto* closeRow = new wxStdDialogButtonSizer();
  closeRow->AddButton(new wxButton(this, wxID_HELP, "&Help"));
  closeRow->AddButton(new wxButton(this, wxID_CANCEL, "Close"));
  closeRow->Realize();
  top->Add(closeRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CANCEL);

  Bind(wxEVT_BUTTON, &CSpellCheckDialog::OnIgnore, this, 1230);
  Bind(wxEVT_BUTTON, &CSpellCheckDialog::OnIgnoreAll, this, 1231);
  Bind(wxEVT_BUTTON, &CSpellCheckDialog::OnAdd, this, 1232);
  Bind(wxEVT_BUTTON, &CSpellCheckDialog::OnChange, this, 1233);
  Bind(wxEVT_BUTTON, &CSpellCheckDialog::OnChangeAll, this, 1239);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=Spellingcheck"); }, wxID_HELP);
  // Close, Escape and the window's close box all go through Finish, which saves the position and
  // ends the dialog as OK.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_OK); }, wxID_CANCEL);
  Bind(wxEVT_LISTBOX, &CSpellCheckDialog::OnSuggestion, this, 1205);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& event) {
    OnSuggestion(event);
    // OnChange tells Change from Change All by the event's id, so the double-click makes an event
    // with the id of Change.
    wxCommandEvent change(wxEVT_BUTTON, 1233);
    OnChange(change);
  }, 1205);
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // Typing a replacement makes Change the default button. The focus test and the use of
    // ChangeValue elsewhere keep text set by the program from doing the same.
    if (change_->IsEnabled() && changeTo_->HasFocus()) change_->SetDefault();
  }, 1241);
  Bind(wxEVT_XHYPERLINK_CLICKED, &CSpellCheckDialog::OnLanguage, this, 1362);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_OK); });
  CentreOnParent();
  restoreWindowPosition("SpellCheckDialog", this);
}

CSpellCheckDialog::~CSpellCheckDialog() {
  Reset();
  // Reset leaves the map alone so that a restart in another language can use it again; it is freed
  // only here.
  kvoOutputMapFree(outputMap_);
}

// Gives true when a suspect is on show and false when there is nothing to show: no document, no
// checker, or a walk that has already ended. It overwrites checker_ and words_ without freeing
// them, so Reset must come first on a restart.
bool CSpellCheckDialog::Start() {
  wxBusyCursor wait;
  ended_ = false;
  if (!view_ || !view_->Doc()) return false;
  mayEdit_ = view_->CheckPermission(8);
  if (!mayEdit_) {
    AlertMessage(text(2333, "Cannot Spellcheck. The permissions set for\nthis document do not allow editing."), false,
                 false);
  }
  // Without permission to edit, only the two change buttons are turned off; the walk still runs.
  change_->Enable(mayEdit_);
  changeAll_->Enable(mayEdit_);
  CorvanPreferences* prefs = getCorvanPreferences();
  const std::string code = prefs ? prefs->language : std::string("en_US");
  checker_ = corvanOpenSpellChecker(code.c_str(), ipDocGetDocumentId(view_->Doc()));
  if (!checker_) {
    uiEventLog("spell no-checker language=%s code=%d", code.c_str(), kvoErrorCode());
    AlertLastError();
    kvoClearError();
    return false;
  }
  if (!outputMap_) outputMap_ = standardSpellMap();
  const LanguageRow* row = nullptr;
  std::string name = prefs && prefsGetLanguage(prefs, &row) >= 0 && row ? prefsLanguageName(row) : code.c_str();
  language_->SetWindowText(wxString::FromUTF8(name));
  language_->SetToolTip("Click to open 'Language'");
  Layout();

  currentPage_ = view_->GetCurrentPage();
  TextEditor* editor = view_->GetTextEditor();
  if (editor && editor->GetCaretLine()) {
    tline* line = editor->GetCaretLine();
    int32_t index = editor->GetCaretIndex();
    tline* endLine = nullptr;
    int32_t endIndex = 0;
    if (IPTLSelection* sel = editor->GetSelection()) {
      ipTLSelectGetStart(sel, &line, &index);
      ipTLSelectGetEnd(sel, &endLine, &endIndex);
      // A selection ending inside a word reaches that word's end.
      while (endLine && endIndex < endLine->count) {
        uint32_t u = ipTLGetUnicode(endLine, endIndex);
        // Letters and soft hyphens (0xAD) count as part of the word. If a selection ends after
        // "spel" in "spelling", the end index moves from 4 to 8, so the whole word is checked.
        if (!(iisalpha(static_cast<ichar>(u)) || u == 0xAD)) break;
        endIndex++;
      }
      scope_ = kSelection;
      selectionEnd_ = endLine;
      selectionEndIndex_ = endIndex;
    } else {
      // With no selection endLine stays null, and the enumeration runs from the caret to the end
      // of the chain. EndOfRange later covers the part before the caret.
      scope_ = kCaretToEnd;
    }
    // Kept for EndOfRange, which walks from the chain's start up to this point.
    startLine_ = line;
    startIndex_ = index;
    startChain_ = chainHead(line);
    currentGalley_ = ipTLGetGalley(line);
    words_ = ipTLEnumWords(line, index, endLine, endIndex);
    HoldPage(currentPage_);
    startPage_ = currentPage_;
  } else {
    HoldPage(currentPage_);
    startPage_ = currentPage_;
    if (view_->IsLinkingTextBoxes()) view_->SetTextEditMode();
    int found = 0;
    // A page that cannot be analysed is not an error for the walk; its error is cleared and the
    // search goes on.
    if (heldPage_ && view_->AnalysePage(heldPage_, &found, false) != 0) kvoClearError();
    IPPage* page = heldPage_ ? heldPage_->ippage : nullptr;
    // With no caret the walk starts at the last text box in the page's list and moves towards the
    // first, the same direction as NextTextBox. Boxes that are empty or deleted are passed over.
    galley* first = page ? ipTLPageGetLastGalley(page) : nullptr;
    while (first && (!first->first || ipTLGalleyIsDeleted(first))) first = ipTLGalleyGetPrev(first, page);
    if (!first) first = NextTextBox();
    scope_ = first ? kOtherBoxes : kFinished;
    if (first) {
      currentGalley_ = first;
      startChain_ = chainHead(first->first);
      WalkChain(first->first);
    }
  }
  // HoldPage frees the page in heldPage_ as the walk moves on, so the start page gets a second
  // hold of its own that lasts until Reset.
  if (heldPage_ && !heldStart_) heldStart_ = kvoDocGetPage(view_->GetDocument()->GetKvoDoc(), startPage_);
  uiEventLog("spell start scope=%d page=%d", scope_, currentPage_ + 1);
  return NextWord();
}

// Drops everything that belongs to one walk: the checker, the word enumeration, the page holds and
// the set of checked chains. The line and text box pointers are only cleared, as the dialog does
// not own them.
void CSpellCheckDialog::Reset() {
  if (checker_) kvoSpellCheckerRelease();
  checker_ = nullptr;
  free(words_);
  words_ = nullptr;
  suspect_.clear();
  checkedChains_.clear();
  kvoPageFree(heldPage_);
  kvoPageFree(heldStart_);
  heldPage_ = heldStart_ = nullptr;
  currentGalley_ = nullptr;
  startChain_ = startLine_ = selectionEnd_ = nullptr;
}

void CSpellCheckDialog::HoldPage(int index) {
  KVODoc* doc = view_->GetDocument() ? view_->GetDocument()->GetKvoDoc() : nullptr;
  // The new page is fetched before the old one is freed, so asking for the page already held does
  // not let go of it in between. A negative index or a missing document leaves no page held, but
  // currentPage_ still takes the index.
  KVOPage* page = doc && index >= 0 ? kvoDocGetPage(doc, index) : nullptr;
  kvoPageFree(heldPage_);
  heldPage_ = page;
  currentPage_ = index;
  kvoClearError();
}

// Starts from the head of the chain whichever line is given, and marks the chain as checked before
// its words are read, so linked boxes are walked once.
bool CSpellCheckDialog::WalkChain(tline* line) {
  free(words_);
  tline* head = chainHead(line);
  checkedChains_.insert(head);
  words_ = ipTLEnumWords(head, 0, nullptr, 0);
  return words_ != nullptr;
}

// Looks first through the rest of the held page, then through the following pages, wrapping round
// to the first. It moves heldPage_ and currentPage_ as it goes, so the page of the text box it
// returns is the one held. Null means that no unchecked chain was found.
galley* CSpellCheckDialog::NextTextBox() {
  IPPage* page = heldPage_ ? heldPage_->ippage : nullptr;
  // Tests the chain's head, not the box, so a second box of a chain already walked is refused.
  auto usable = [this](galley* g) {
    return g && g->first && !ipTLGalleyIsDeleted(g) && !checkedChains_.count(chainHead(g->first));
  };
  if (page && currentGalley_)
    for (galley* g = ipTLGalleyGetPrev(currentGalley_, page); g; g = ipTLGalleyGetPrev(g, page))
      if (usable(g)) return g;
  const int count = view_->GetPageCount();
  // Fixed before the loop, because HoldPage changes currentPage_ on each step.
  const int from = currentPage_ >= 0 ? currentPage_ : 0;
  for (int step = 1; step <= count; step++) {
    // With 5 pages and a start on index 3 the order is 4, 0, 1, 2, 3.
    const int index = (from + step) % count;
    HoldPage(index);
    int found = 0;
    if (heldPage_ && view_->AnalysePage(heldPage_, &found, false) != 0) kvoClearError();
    page = heldPage_ ? heldPage_->ippage : nullptr;
    for (galley* g = page ? ipTLPageGetLastGalley(page) : nullptr; g; g = ipTLGalleyGetPrev(g, page))
      if (usable(g)) return g;
    // The start page is searched once more at the end, since the first pass only covered boxes
    // that come before the current one in its list.
    if (index == startPage_) break;
  }
  return nullptr;
}

// Gives true when words_ holds a new range to read. On false, scope_ tells NextWord why: kFinished
// means that everything was covered, any other state that the user declined or no range could be
// made.
bool CSpellCheckDialog::EndOfRange() {
  switch (scope_) {
    case kSelection:
      if (!AlertMessage(text(2335, "Finished checking selection.\nDo you want to check the rest of the document?"),
                        true, false))
        return false;
      scope_ = kOtherBoxes;
      // The selection's chain after its end, then the other boxes.
      if (selectionEnd_) {
        free(words_);
        words_ = ipTLEnumWords(selectionEnd_, selectionEndIndex_, nullptr, 0);
        selectionEnd_ = nullptr;
        // Marked now so that NextTextBox does not offer the same chain again.
        if (startChain_) checkedChains_.insert(startChain_);
        if (words_) return true;
      }
      break;
    // No question is asked here: the part before the caret belongs to the same chain. For a caret
    // at index 40 of the first line, the second range is 0 to 40 of that line.
    case kCaretToEnd: {
      tline* head = chainHead(startLine_);
      free(words_);
      words_ = ipTLEnumWords(head, 0, startLine_, startIndex_);
      checkedChains_.insert(head);
      scope_ = kStartToCaret;
      return words_ != nullptr;
    }
    case kStartToCaret:
      if (!AlertMessage(
              text(2334, "Finished checking active text block(s).\nDo you want to check the rest of the document?"),
              true, false))
        return false;
      scope_ = kOtherBoxes;
      break;
    default: break;
  }
  // Only kOtherBoxes goes on to search; it stays in force, so each finished chain leads to the
  // next one until none is left.
  if (scope_ != kOtherBoxes) return false;
  if (startChain_) checkedChains_.insert(startChain_);
  galley* next = NextTextBox();
  if (!next) {
    scope_ = kFinished;
    return false;
  }
  currentGalley_ = next;
  return WalkChain(next->first);
}

// Reads words until one needs the user, and gives true with it on show, or false once the dialog
// has been finished. The word and its selection are owned here and are freed on every path.
bool CSpellCheckDialog::NextWord() {
  CorvanPreferences* prefs = getCorvanPreferences();
  const bool typewriter = view_->GetMouseMode() == CCorvanTaviView::kModeTypewriter;
  for (;;) {
    istr word = nullptr;
    IPTLSelection* sel = nullptr;
    if (!words_ || !ipTLEnumNextWord(words_, &word, &sel)) {
      free(word);
      free(sel);
      if (EndOfRange()) continue;
      // The completion message is left out when the user has declined to go on.
      if (scope_ == kFinished) {
        uiEventLog("spell complete");
        AlertMessage(text(2336, "The spelling check is complete"), false, false);
      }
      Finish(wxID_OK);
      return false;
    }
    if (!word || !sel) {
      free(word);
      free(sel);
      continue;
    }
    status_->SetLabel(wxString::Format(wxString::FromUTF8(text(2463, "Checking page %d...")), currentPage_ + 1));
    galley* g = ipTLGetGalley(sel->tline);
    // In typewriter mode only text boxes that ipTLGalleyIsTextPlus accepts are checked.
    if (typewriter && !(g && ipTLGalleyIsTextPlus(g))) {
      free(word);
      free(sel);
      continue;
    }
    if (!(prefs && prefs->includeCroppedText) && ipTLIsHiddenByClip(sel->tline)) {
      free(word);
      free(sel);
      continue;
    }
    std::u16string checked(word);
    if (outputMap_) {
      // One character can become three, as 0xFB03 becomes "ffi", so the buffer has room for three
      // times the length and a terminator. A four-unit "office" written with that ligature becomes
      // six units in a buffer of 13.
      std::vector<ichar> mapped(checked.size() * 3 + 1);
      if (kvoOutputMapRun(outputMap_, mapped.data(), mapped.data() + mapped.size(), word) >= 0)
        checked = mapped.data();
      else
        kvoClearError();
    }
    free(word);
    AspellStringEnumeration* suggestions = nullptr;
    const char16_t* replacement = nullptr;
    int ok = kvoSpellCheckWord(checker_, checked.c_str(), &suggestions, &replacement,
                               prefs ? prefs->ignoreUppercase : 0, prefs ? prefs->ignoreNumbers : 0,
                               prefs ? prefs->ignoreNonLatin : 0);
    if (ok) {
      kvoSpellEndSuggestions(suggestions);
      free(sel);
      continue;
    }
    // A suspect: shown selected in the page.
    const bool overset = g && ipTLGalleyIsOverset(g);
    status_->SetLabel(wxString::Format(
        wxString::FromUTF8(overset ? text(2462, "Found on page %d (overset)") : text(2461, "Found on page %d")),
        currentPage_ + 1));
    // Selects the word in the text editor; ReplaceSuspect depends on that selection.
    view_->EnterTextEdit(sel, true);
    free(sel);
    // This is the mapped spelling, with ligatures split and quotes plain, and it is what Ignore
    // All, Add and Change hand to the checker.
    suspect_ = checked;
    // The checker already has a replacement for this word, as after Change All, so it is made
    // without asking.
    if (replacement) {
      kvoSpellEndSuggestions(suggestions);
      std::u16string with(replacement);
      bool stop = false;
      // If the font lacks a character, the user either skips this word and the walk goes on, or
      // stops with the word on show.
      if (!CanShowText(with, &stop)) {
        if (stop) {
          ShowSuspect(checked.c_str(), nullptr);
          return true;
        }
      } else {
        ReplaceSuspect(with);
      }
      TextEditor* editor = view_->GetTextEditor();
      // Moves the enumeration on to the caret, so that reading continues from there after the text
      // has changed.
      if (editor) ipTLSkipToWord(words_, editor->GetCaretLine(), editor->GetCaretIndex());
      continue;
    }
    ShowSuspect(checked.c_str(), suggestions);
    kvoSpellEndSuggestions(suggestions);
    return true;
  }
}

void CSpellCheckDialog::ShowSuspect(const char16_t* word, AspellStringEnumeration* suggestions) {
  wxString shown = toWx(word);
  suspectText_->SetLabel(shown);
  suggestions_->Clear();
  std::string logged;
  for (char16_t* s = kvoSpellNextSuggestion(suggestions); s; s = kvoSpellNextSuggestion(suggestions)) {
    std::u16string one(s);
    // Each suggestion is a separate allocation, freed as soon as it has been copied.
    free(s);
    // Empty suggestions and those that begin with a question mark are not listed.
    if (one.empty() || one[0] == u'?') continue;
    wxString item = toWx(one);
    suggestions_->Append(item);
    if (logged.empty()) logged = item.ToStdString(wxConvUTF8);
  }
  if (suggestions_->GetCount() > 0) suggestions_->SetSelection(0);
  // With no suggestions the box gets the suspect itself, ready for editing. ChangeValue sends no
  // text event, so Change does not become the default button.
  changeTo_->ChangeValue(suggestions_->GetCount() > 0 ? suggestions_->GetString(0) : shown);
  changeTo_->SetFocus();
  changeTo_->SelectAll();
  ignore_->SetDefault();
  uiEventLog("spell suspect=%s first=%s page=%d", shown.ToStdString(wxConvUTF8).c_str(), logged.c_str(),
             currentPage_ + 1);
}

bool CSpellCheckDialog::CanShowText(const std::u16string& with, bool* stop) {
  *stop = false;
  TextEditor* editor = view_->GetTextEditor();
  // The first character the editor cannot type decides the result, so the question is asked at
  // most once per replacement. A yes means skip and leaves stop false; a no sets it. An empty text
  // passes without a test.
  for (char16_t c : with)
    if (!editor || !editor->CanTypeChar(c)) {
      kvoClearError();
      *stop = !AlertMessage(text(2329, "Some characters are not available in\nthis font. This replacement cannot be "
                                       "made.\n\nSkip this change and continue?"),
                            true, false);
      return false;
    }
  return true;
}

// Inserts over the editor's selection, which must still be the suspect, under the label
// "Spelling". An empty replacement is refused, so a suspect cannot be deleted this way. Gives true
// only if the insertion succeeded.
bool CSpellCheckDialog::ReplaceSuspect(const std::u16string& with) {
  TextEditor* editor = view_->GetTextEditor();
  if (!editor || !editor->GetSelection() || with.empty()) return false;
  const std::string label = text(2419, "Spelling");
  int rc = editor->InsertText(with.c_str(), nullptr, label.c_str());
  if (rc != 0 && !editor->GetLastProblem().empty()) AlertMessage(editor->GetLastProblem(), false, false);
  kvoClearError();
  if (view_->GetDocument()) view_->GetDocument()->SetModifiedFlag(true);
  view_->Refresh();
  uiEventLog("spell change %s->%s rc=%d", toWx(suspect_).ToStdString(wxConvUTF8).c_str(),
             toWx(with).ToStdString(wxConvUTF8).c_str(), rc);
  return rc == 0;
}

// Runs once per Start, as the walk's end and the close controls all lead here. The walk can end
// inside Start before the dialog is modal, and EndModal is valid only for a running modal dialog.
void CSpellCheckDialog::Finish(int code) {
  if (ended_) return;
  ended_ = true;
  taviSavePosition(this, "SpellCheckDialog");
  if (IsModal()) EndModal(code);
}

void CSpellCheckDialog::OnIgnore(wxCommandEvent&) { NextWord(); }

void CSpellCheckDialog::OnIgnoreAll(wxCommandEvent&) {
  // A failure is shown, but the walk still goes on to the next word.
  if (kvoSpellIgnoreWord(checker_, suspect_.c_str()) != 0) AlertLastError();
  kvoClearError();
  NextWord();
}

void CSpellCheckDialog::OnAdd(wxCommandEvent&) {
  if (kvoSpellAddToPersonal(checker_, suspect_.c_str()) != 0) AlertLastError();
  kvoClearError();
  uiEventLog("spell add %s", toWx(suspect_).ToStdString(wxConvUTF8).c_str());
  NextWord();
}

void CSpellCheckDialog::OnChange(wxCommandEvent& event) {
  const bool all = event.GetId() == 1239;
  // Tested again here because a double-click on a suggestion comes in without using the disabled
  // button.
  if (!mayEdit_) return;
  std::wstring typed = changeTo_->GetValue().ToStdWstring();
  std::u16string with;
  for (wchar_t c : typed) {
    // Counts units kept, not characters typed: with 300 typed, the first 255 usable ones are
    // taken.
    if (with.size() >= kMaxReplacement) break;
    if (static_cast<uint32_t>(c) > 0xFFFF) continue;  // the text editor types 16-bit codes
    with.push_back(static_cast<char16_t>(c));
  }
  bool stop = false;
  if (!CanShowText(with, &stop)) {
    if (stop) return;
    NextWord();
    return;
  }
  if (ReplaceSuspect(with)) {
    // The checker is told only about replacements that were really made. Change All also has it
    // remember the pair, which is how NextWord replaces later occurrences by itself.
    if (kvoSpellStoreReplacement(checker_, suspect_.c_str(), with.c_str()) != 0) kvoClearError();
    if (all && kvoSpellRememberReplacement(checker_, suspect_.c_str(), with.c_str()) != 0) kvoClearError();
  }
  TextEditor* editor = view_->GetTextEditor();
  // Done whether or not the replacement succeeded, so the walk continues from the caret in both
  // cases.
  if (editor) ipTLSkipToWord(words_, editor->GetCaretLine(), editor->GetCaretIndex());
  NextWord();
}

// The event keeps its id 1239, by which OnChange knows that all occurrences are meant.
void CSpellCheckDialog::OnChangeAll(wxCommandEvent& event) { OnChange(event); }

void CSpellCheckDialog::OnSuggestion(wxCommandEvent&) {
  int at = suggestions_->GetSelection();
  if (at != wxNOT_FOUND) changeTo_->ChangeValue(suggestions_->GetString(at));
}

void CSpellCheckDialog::OnLanguage(wxCommandEvent&) {
  // The check starts again with the preferences' language as it is now.
  Reset();
  uiEventLog("spell language");
  if (!Start()) return;
  Refresh();
}
