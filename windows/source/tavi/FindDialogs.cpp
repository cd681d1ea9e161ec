// The frame's find and replace dialog (see FindDialogs.h).
#include "windows/source/tavi/FindDialogs.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsettings.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/CPageRange.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindResultRows.h"
#include "windows/source/tavi/FindResults.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/RepFormatDialog.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kIdFindPrevious = 1270;
constexpr int kIdClose = 1271;
constexpr int kIdByText = 1360;
constexpr int kIdReplaceText = 1547;
constexpr int kIdReplaceFormat = 1562;
constexpr int kIdRange = 1575;
constexpr int kIdReplaceLabel = 1279;
// The reflow choices' fit modes (new text only, containing line, containing paragraph).
constexpr int32_t kFitOfReflow[3] = {KVO_REPLACE_FIT_NONE, KVO_REPLACE_FIT_LINE, KVO_REPLACE_FIT_REFLOW};

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// A new istr (malloc) of the UTF-16 text; null when memory runs out.
istr istrOf(const std::u16string& value) {
  auto* out = static_cast<ichar*>(malloc((value.size() + 1) * sizeof(ichar)));
  if (!out) return nullptr;
  if (!value.empty()) memcpy(out, value.data(), value.size() * sizeof(ichar));
  out[value.size()] = 0;
  return out;
}

// The count callback: the number of changes so far in the change-count line, and a poll.
void countChanged(void* user) { static_cast<CFindRepDialog*>(user)->ShowChangeCount(); }

int replaceProblem(int32_t kind, IPTLSelection* sel, IPFont* font, void* user) {
  (void)font;
  return static_cast<CFindRepDialog*>(user)->OnReplaceProblem(kind, sel);
}

// The alignment letter of the reflow and its choice.
int32_t alignmentCode(int reflow, int alignment, int position) {
  if (reflow == 1) {
    static const int32_t codes[5] = {0, 'L', 'C', 'R', 'F'};
    return alignment >= 0 && alignment < 5 ? codes[alignment] : 0;
  }
  if (reflow == 0) return position == 1 ? 'C' : position == 2 ? 'R' : 'L';
  return 0;
}

// The engine's page progress of a Find All: the status line; a requested stop cancels.
int findAllProgress(const char* message, int32_t page, void* user) {
  (void)page;
  auto* dialog = static_cast<CFindRepDialog*>(user);
  if (CMainFrame* frame = GetMainFrame()) frame->SetStatusText(message ? message : "");
  return dialog->PollStatus(message ? message : "") ? KVO_REPLACE_CANCELLED : 0;
}

}  // namespace

std::u16string taviToUtf16(const wxString& value) {
  std::u16string out;
  for (wxUniChar c : value) {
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

CFindRepDialog::CFindRepDialog(CMainFrame* frame) : CFindRepDialog(frame, 4034, "FindRep", "Find Replace", 9170, "FindReplace") {}

CFindRepDialog::CFindRepDialog(CMainFrame* frame, int templateId, const char* section, const char* historySection,
                               int titleId, const char* logName)
    : FindRepBaseDlg(templateId, frame, section, text(titleId)), historySection_(historySection) {
  range_ = std::make_unique<CPageRange>(this);
  replaceFormat_ = std::make_unique<CRepFormatDialog>(this);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(2, 1);
  // A row: its label, the check box that puts the text in use (checked) and the text's box.
  auto row = [this, grid](int labelId, int labelText, int checkId, int boxId, wxStaticText** label,
                          wxCheckBox** check) {
    *label = new wxStaticText(this, labelId, text(labelText));
    grid->Add(*label, 0, wxALIGN_CENTER_VERTICAL);
    *check = new wxCheckBox(this, checkId, "");
    (*check)->SetValue(true);
    (*check)->SetToolTip(text(checkId));
    grid->Add(*check, 0, wxALIGN_CENTER_VERTICAL);
    auto* box = new wxComboBox(this, boxId, "", wxDefaultPosition, wxSize(FromDIP(260), -1), 0, nullptr,
                               wxTE_PROCESS_ENTER);
    grid->Add(box, 1, wxEXPAND);
    return box;
  };
  wxStaticText* findLabel = nullptr;
  find_ = row(1290, 9171, kIdByText, kFindRepFindBox, &findLabel, &byText_);
  find_->SetToolTip(text(9172));
  replace_ = row(kIdReplaceLabel, 9147, kIdReplaceText, kFindRepReplaceBox, &replaceLabel_, &replaceText_);
  left->Add(grid, 0, wxEXPAND | wxALL, 8);
  replaceFormatLabel_ = new CXHyperLink(this, kIdReplaceFormat, text(486));
  replaceFormatLabel_->EnableURL(false);
  replaceFormatLabel_->SetNotifyParent(true);
  left->Add(replaceFormatLabel_, 0, wxLEFT | wxRIGHT, 8);
  rangeLabel_ = new CXHyperLink(this, kIdRange, wxString::FromUTF8(range_->description.c_str()));
  rangeLabel_->EnableURL(false);
  rangeLabel_->SetNotifyParent(true);
  left->Add(rangeLabel_, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  wholeWords_ = new wxCheckBox(this, kFindRepWholeWords, text(9173));
  matchCase_ = new wxCheckBox(this, kFindRepMatchCase, text(9174));
  wildcards_ = new wxCheckBox(this, kFindRepWildcards, text(9148));
  zoom_ = new wxCheckBox(this, kFindRepZoom, text(9149));
  zoom_->SetValue(profileGetInt("Find Replace", "Auto Zoom", 1) != 0);
  for (wxCheckBox* box : {wholeWords_, matchCase_, wildcards_, zoom_}) left->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  status_ = new wxStaticText(this, kFindRepStatus, "", wxDefaultPosition, wxSize(FromDIP(300), -1),
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  left->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  left->Add(new wxStaticText(this, kFindRepChanges, "", wxDefaultPosition, wxSize(FromDIP(300), -1),
                             wxST_NO_AUTORESIZE),
            0, wxEXPAND | wxALL, 8);
  top->Add(left, 1, wxEXPAND);
  // The buttons in a column on the right, the default first.
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* next = new wxButton(this, kFindRepFindNext, text(9175));
  next->SetDefault();
  for (wxButton* b : {next, new wxButton(this, kIdFindPrevious, text(9176)),
                      new wxButton(this, kFindRepFindAll, text(479)), new wxButton(this, kFindRepShowResults, text(546)),
                      new wxButton(this, kFindRepReplace, text(490) + " >>"),
                      new wxButton(this, kFindRepReplaceAll, text(508)), new wxButton(this, kFindRepStop, text(2495)),
                      new wxButton(this, kIdClose, text(9177))})
    buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
  top->Add(buttons, 0, wxALL, 8);
  SetSizer(top);
  EnableControl(kFindRepStop, false);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnFindNext, this, kFindRepFindNext);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnFindPrevious, this, kIdFindPrevious);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFindAllButton(); }, kFindRepFindAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleResults(); }, kFindRepShowResults);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnReplaceButton, this, kFindRepReplace);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnReplaceAllButton, this, kFindRepReplaceAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RequestStop(); }, kFindRepStop);
  Bind(wxEVT_BUTTON, &CFindRepDialog::OnCloseButton, this, kIdClose);
  Bind(wxEVT_CLOSE_WINDOW, &CFindRepDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &CFindRepDialog::OnKey, this);
  Bind(wxEVT_XHYPERLINK_CLICKED, [this](wxCommandEvent& e) {
    if (e.GetInt() == kIdRange) ChooseRange();
    else if (e.GetInt() == kIdReplaceFormat) ChooseReplaceFormat();
  });
  for (wxCheckBox* box : {matchCase_, wholeWords_}) box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ResetSearch(); });
  wildcards_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    ResetSearch();
    UpdateButtons();
  });
  byText_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    find_->Enable(byText_->GetValue());
    UpdateButtons();
  });
  replaceText_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    replace_->Enable(replaceText_->GetValue());
    UpdateButtons();
  });
  find_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    UpdateButtons();
    ResetSearch();
  });
  // Return in the find box is Find Next; F3 repeats it, Shift+F3 goes back.
  find_->Bind(wxEVT_TEXT_ENTER, &CFindRepDialog::OnFindNext, this);
  replace_->Bind(wxEVT_TEXT_ENTER, &CFindRepDialog::OnReplaceAllButton, this);
  wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_F3, kFindRepFindNext}, {wxACCEL_SHIFT, WXK_F3, kIdFindPrevious}};
  SetAcceleratorTable(wxAcceleratorTable(2, keys));
  LoadHistories();
  InitOptions();
  UpdateReplaceFormatLabel();
  SetFindModeControls();
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    if (placesPending_ && IsShownOnScreen()) {
      placesPending_ = false;
      LogPlaces();
    }
  });
  LogWhenShown(logName);
}

CFindRepDialog::~CFindRepDialog() {
  SaveHistories();
  profileWriteInt("Find Replace", "Auto Zoom", zoom_->GetValue() ? 1 : 0);
  SaveOptions();
}

void CFindRepDialog::LoadHistories() {
  const std::pair<wxComboBox*, const char*> histories[] = {{find_, "Find Save"}, {replace_, "Replace Save"}};
  for (const auto& [box, key] : histories) {
    std::string saved = profileGetString(historySection_.c_str(), key, "");
    size_t at = 0;
    while (at < saved.size() && box->GetCount() < 20) {
      size_t end = saved.find('\n', at);
      if (end == std::string::npos) end = saved.size();
      if (end > at) box->Append(wxString::FromUTF8(saved.substr(at, end - at).c_str()));
      at = end + 1;
    }
  }
}

void CFindRepDialog::SaveHistories() {
  const std::pair<wxComboBox*, const char*> histories[] = {{find_, "Find Save"}, {replace_, "Replace Save"}};
  for (const auto& [box, key] : histories) {
    std::string saved;
    for (unsigned i = 0; i < box->GetCount(); i++) saved += std::string(box->GetString(i).utf8_str()) + "\n";
    profileWriteString(historySection_.c_str(), key, saved.c_str());
  }
}

void CFindRepDialog::ShowFindMode() {
  SetFindModeControls();
  Show();
  Raise();
  find_->SetFocus();
  find_->SelectAll();
  uiEventLog("find-dialog shown");
}

void CFindRepDialog::PickUpSelection() {
  CCorvanTaviView* view = frame_->GetTaviView();
  // The match Find Next selected is no new find text (found without match case it may differ,
  // and its words come without their spaces).
  if (view && !MatchLeft(view)) return;
  TextEditor* editor = view ? view->GetTextEditor() : nullptr;
  IPTLSelection* selection = editor ? editor->GetSelection() : nullptr;
  istr chars = selection ? ipTLSelectGetStr(selection) : nullptr;
  std::u16string picked;
  for (const ichar* c = chars; c && *c; c++) {
    if (*c == '\r' || *c == '\n' || *c == 0x2029 || *c == 0x2028) {
      picked.clear();
      break;
    }
    picked += static_cast<char16_t>(*c);
  }
  free(chars);
  if (picked.empty() || picked.size() > 255) return;
  const wxString value = taviFromUtf16(picked);
  if (value == find_->GetValue()) return;
  find_->ChangeValue(value);
  ResetSearch();
  UpdateButtons();
  uiEventLog("find-dialog picked %s", value.utf8_str().data());
}

void CFindRepDialog::ShowReplaceControls(bool on) {
  SetTitle(text(on ? 489 : 491));
  SetCaption(kFindRepReplace, on ? text(490) : text(490) + " >>");
  for (wxWindow* w : {static_cast<wxWindow*>(replace_), static_cast<wxWindow*>(replaceLabel_),
                      static_cast<wxWindow*>(replaceText_), static_cast<wxWindow*>(replaceFormatLabel_)})
    w->Show(on);
  ShowControl(kFindRepReplaceAll, on);
  replaceMode_ = on ? 1 : 0;
  Layout();
  Fit();
}

void CFindRepDialog::SetFindModeControls() {
  ShowReplaceControls(false);
  UpdateButtons();
  EnableControl(kFindRepReplace, frame_->GetWorkMode() == 2);
  if (auto* next = dynamic_cast<wxButton*>(FindWindow(kFindRepFindNext))) next->SetDefault();
}

void CFindRepDialog::ShowReplaceMode() {
  if (!IsShown()) {
    Show();
    Raise();
  }
  if (!replaceMode_) ShowReplaceControls(true);
  UpdateButtons();
  find_->SetFocus();
  find_->SelectAll();
  placesPending_ = true;
}

void CFindRepDialog::LogPlaces() {
  // The screen centres of the controls the tests click, once the window is on screen.
  std::string places = ControlPlaces({{"find", kFindRepFindBox},     {"replace", kFindRepReplaceBox},
                                      {"findall", kFindRepFindAll},  {"results", kFindRepShowResults},
                                      {"format", kIdReplaceFormat},  {"range", kIdRange},
                                      {"case", kFindRepMatchCase},   {"words", kFindRepWholeWords},
                                      {"one", kFindRepReplace},
                                      {"all", kFindRepReplaceAll},   {"stop", kFindRepStop}});
  uiEventLog("%s-dialog shown%s", replaceMode_ ? "replace" : "find", places.c_str());
}

bool CFindRepDialog::HasCriteria() const {
  if (!byText_->GetValue()) return hyperlinkMode_ != 0;
  const wxString value = find_->GetValue();
  return std::any_of(value.begin(), value.end(), [](wxUniChar c) { return !wxIsspace(c); });
}

bool CFindRepDialog::CanReplace() const { return frame_->GetWorkMode() == 2 && replaceText_->GetValue(); }

void CFindRepDialog::UpdateButtons() {
  bool criteria = HasCriteria();
  EnableControl(kFindRepFindNext, criteria && !busy_);
  EnableControl(kIdFindPrevious, criteria && !busy_);
  EnableControl(kFindRepFindAll, criteria && !busy_);
  EnableControl(kFindRepShowResults, criteria);
  if (replaceMode_) {
    bool can = criteria && CanReplace() && !busy_;
    EnableControl(kFindRepReplace, can);
    EnableControl(kFindRepReplaceAll, can || busy_);
  } else {
    EnableControl(kFindRepReplace, criteria && !busy_);
  }
  UpdateWholeWords(find_->GetValue());
}

void CFindRepDialog::UpdateWholeWords(const wxString& value) {
  bool words = true;
  for (wxUniChar c : value) {
    uint32_t v = c.GetValue();
    bool wild = wildcards_->GetValue() && (v == '*' || v == '+' || v == '?');
    if (!wxIsalnum(c) && !wild) {
      words = false;
      break;
    }
  }
  if (!words) wholeWords_->SetValue(false);
  wholeWords_->Enable(words && !hyperlinkMode_);
}

void CFindRepDialog::ResetSearch() { FreeSearch(); }

void CFindRepDialog::Reset() {
  ResetSearch();
  status_->SetLabel("");
  if (CCorvanTaviView* view = frame_->GetTaviView()) view->ShowFoundText(-1, {});
}

void CFindRepDialog::ChooseRange() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  range_->pageCount = doc ? doc->GetPageCount() : 0;
  range_->portfolio = doc && doc->IsPortfolio();
  if (range_->ShowModal() != wxID_OK) return;
  ResetSearch();
  rangeLabel_->SetWindowText(wxString::FromUTF8(range_->description.c_str()));
  Layout();
  Fit();
  uiEventLog("find-range kind=%d from=%s to=%s", range_->choice, range_->fromText.c_str(), range_->toText.c_str());
}

void CFindRepDialog::ChooseReplaceFormat() {
  if (replaceFormat_->ShowModal() == wxID_OK) UpdateReplaceFormatLabel();
  UpdateButtons();
}

bool CFindRepDialog::UpdateReplaceFormatLabel() {
  std::string summary;
  auto add = [&summary](int id) {
    if (!summary.empty()) summary += ", ";
    summary += getCorvanString(id);
  };
  const CRepFormatDialog& f = *replaceFormat_;
  if (!f.fontName.empty()) summary += getCorvanString(399);
  if (f.size != 0) {
    if (!summary.empty()) summary += ", ";
    summary += getCorvanString(68);
  }
  if (f.fillOn == 1 || f.strokeOn == 1) add(480);
  static const int reflowText[3] = {492, 495, 496};
  add(reflowText[f.reflow >= 0 && f.reflow < 3 ? f.reflow : 2]);
  if (f.reflow == 1) add(481 + (f.alignment >= 0 && f.alignment < 5 ? f.alignment : 0));
  else if (f.reflow == 0) add(482 + (f.position >= 0 && f.position < 3 ? f.position : 0));
  if (summary.empty()) summary = getCorvanString(486);
  replaceFormatLabel_->SetWindowText(wxString::FromUTF8(summary.c_str()));
  Layout();
  return !f.fontName.empty() || f.size != 0 || f.fillOn == 1 || f.strokeOn == 1;
}

void CFindRepDialog::AddToHistory(int control, const wxString& value) {
  auto* box = dynamic_cast<wxComboBox*>(FindWindow(control));
  if (!box || value.empty()) return;
  // The box's own text stays as typed (the list holds it at the top).
  findRepHistoryInsert(box, value);
  box->ChangeValue(value);
}

bool CFindRepDialog::NeedsBackupWarning() {
  if (hyperlinkMode_) return false;
  const CorvanPreferences* prefs = getCorvanPreferences();
  const int batch = prefs && prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  int first = 0, last = 0;
  GetPageSpan(&first, &last);
  if (range_->choice == 3 || range_->choice == 4 || range_->choice == 5) return last - first + 1 > batch;
  return false;
}

void CFindRepDialog::GetPageSpan(int* first, int* last) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  int count = doc ? doc->GetPageCount() : 0;
  *first = 0;
  *last = 1;
  if (range_->choice == 3 || range_->choice == 4) {
    *last = count - 1;
  } else if (range_->choice == 5) {
    *first = atoi(range_->fromText.c_str()) - 1;
    *last = atoi(range_->toText.c_str()) - 1;
    if (*first < 0) *first = 0;
    if (*last > count - 1) *last = count - 1;
  } else if (range_->choice == 2) {
    CCorvanTaviView* view = frame_->GetTaviView();
    *first = *last = view ? view->GetCurrentPage() : 0;
  }
}

KVOFind* CFindRepDialog::CreateSearch(bool fromSelectionStart, bool batched) {
  (void)fromSelectionStart;
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  KVODoc* kdoc = doc ? doc->GetKvoDoc() : nullptr;
  if (!kdoc || !view) return nullptr;
  if (range_->choice == 0 || range_->choice == 1) {
    // The selection and story ranges need the text editor's caret: a run over the whole
    // document stands in only where the Find Next of the view has been built.
    uiMessageBox(this, getCorvanString(range_->choice == 0 ? 506 : 507), getCorvanString(2002), UI_MB_OK);
    return nullptr;
  }
  std::u16string pattern = taviToUtf16(find_->GetValue());
  KVOFind* search = kvoFindCreate(kdoc, byText_->GetValue() ? pattern.c_str() : nullptr, matchCase_->GetValue(),
                                  wholeWords_->GetValue());
  if (!search) return nullptr;
  if (wildcards_->GetValue()) kvoFindSetWildcards(search, 1);
  if (range_->restriction == 1) kvoFindEvenPages(search);
  else if (range_->restriction == 2) kvoFindOddPages(search);
  if (!batched) {
    int first = 0, last = 0;
    GetPageSpan(&first, &last);
    kvoFindSetStart(search, first, last);
  }
  kvoFindSetUser(search, this);
  return search;
}

void CFindRepDialog::populateReplaceInfo(bool countCallback, bool noCollisionCallback) {
  kvoReplaceInfoFree(replaceInfo_);
  replaceInfo_ = kvoReplaceInfoCreate();
  if (!replaceInfo_) return;
  const CRepFormatDialog& f = *replaceFormat_;
  if (replaceText_->GetValue()) replaceInfo_->text = istrOf(taviReplaceUnescape(taviToUtf16(replace_->GetValue())));
  replaceInfo_->adaptCase = matchCase_->GetValue() ? 0 : 1;
  replaceInfo_->fitMode = kFitOfReflow[f.reflow >= 0 && f.reflow < 3 ? f.reflow : 2];
  replaceInfo_->align = alignmentCode(f.reflow, f.alignment, f.position);
  if (f.resetLetterSpacing) {
    replaceInfo_->letterSpacing = 1;
    replaceInfo_->letterSpace = 0;
  }
  if (countCallback) replaceInfo_->progressFn = countChanged;
  if (!noCollisionCallback) replaceInfo_->questionFn = replaceProblem;
  replaceInfo_->user = this;
}

void CFindRepDialog::RestartSearchOnDoc(bool fromSelectionStart, bool keepStart) {
  (void)fromSelectionStart;
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (!search_ || !doc || !doc->GetKvoDoc()) return;
  kvoFindSetDoc(search_, doc->GetKvoDoc());
  if (searchStartKind_ == 2) kvoFindSetStart(search_, 0, doc->GetPageCount() - 1);
  if (range_->restriction == 1) kvoFindEvenPages(search_);
  else if (range_->restriction == 2) kvoFindOddPages(search_);
  CCorvanTaviView* view = frame_->GetTaviView();
  if (searchStartKind_ != 2 && !keepStart && view) kvoFindRestart(search_, view->GetCurrentPage(), nullptr, 0);
}

int CFindRepDialog::OnReplaceProblem(int kind, IPTLSelection* match) {
  if (!frame_->GetTaviView()) return KVO_REPLACE_CANCELLED;
  int answer = UI_IDNO;
  if (kind == KVO_REPLACE_ASK_MISSING) {
    istr found = match ? ipTLSelectGetStr(match) : nullptr;
    std::string what;
    if (found) {
      char* utf8 = istrtoUTF8Alloc(found);
      if (utf8) what = utf8;
      free(utf8);
      free(found);
    }
    answer = uiMessageBox(this, strFormat(getCorvanString(9146), {what}), getCorvanString(2002),
                          UI_MB_YESNO | UI_MB_ICONWARNING);
  } else if (kind == KVO_REPLACE_ASK_LINE_FIT) {
    answer = uiMessageBox(this, getCorvanString(2547), getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONWARNING);
  }
  uiEventLog("replace-problem kind=%d answer=%s", kind, answer == UI_IDYES ? "continue" : "stop");
  if (answer == UI_IDYES) return 0;
  kvoSetError(__FILE__, __LINE__, KVO_REPLACE_CANCELLED, "%s", "");
  return KVO_REPLACE_CANCELLED;
}

void CFindRepDialog::KeepClearOf(int page, const std::vector<KVOQuad>& quads) {
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!view || quads.empty() || !IsShown()) return;
  // The found text's box (scroll area) and the dialog's rectangle, both in view pixels.
  wxRect found;
  for (const KVOQuad& q : quads) {
    wxPoint corners[4];
    view->PDFQuadToDocOnPage(page, q, corners);
    for (const wxPoint& c : corners) found = found.IsEmpty() ? wxRect(c, wxSize(1, 1)) : found.Union(wxRect(c, wxSize(1, 1)));
  }
  wxRect box = view->DocToClientRect(found);
  wxRect mine(view->ScreenToClient(GetScreenPosition()), GetSize());
  wxSize client = view->GetClientSize();
  if (!mine.Intersects(box.Inflate(8))) return;
  // The view scrolls so the text stands in the middle of a band free of the dialog: the larger
  // of the bands above and below it, then the other, then beside it (the larger of left and
  // right first); a band is taken when it holds the text and the scrolling, which stops at the
  // document's edges, brings the text clear of the dialog there.
  const wxSize virt = view->GetVirtualSize();
  const int maxX = std::max(0, virt.GetWidth() - client.GetWidth());
  const int maxY = std::max(0, virt.GetHeight() - client.GetHeight());
  const wxPoint origin = view->ClientToDocPoint(wxPoint(0, 0));
  struct Band {
    bool vertical;
    int free;   // its height (vertical) or width
    int start;  // its top or left edge in the view
  };
  Band bands[4] = {{true, std::max(0, mine.GetTop()), 0},
                   {true, std::max(0, client.GetHeight() - mine.GetBottom()), mine.GetBottom()},
                   {false, std::max(0, mine.GetLeft()), 0},
                   {false, std::max(0, client.GetWidth() - mine.GetRight()), mine.GetRight()}};
  if (bands[1].free > bands[0].free) std::swap(bands[0], bands[1]);
  if (bands[3].free > bands[2].free) std::swap(bands[2], bands[3]);
  for (const Band& band : bands) {
    const int size = band.vertical ? box.GetHeight() : box.GetWidth();
    if (band.free < size + 16) continue;
    const int want = band.start + (band.free - size) / 2;
    wxPoint to = origin;
    if (band.vertical)
      to.y = std::clamp(found.GetTop() - want, 0, maxY);
    else
      to.x = std::clamp(found.GetLeft() - want, 0, maxX);
    const wxRect moved(found.GetPosition() - to, found.GetSize());
    if (moved.Intersects(mine) || !wxRect(client).Contains(moved)) continue;
    view->ScrollToDocPosition(to.x, to.y);
    uiEventLog("find scrolled-clear dx=%d dy=%d", to.x - origin.x, to.y - origin.y);
    return;
  }
}

bool CFindRepDialog::StartFindNext(bool backwards) {
  CCorvanTaviView* view = frame_->GetTaviView();
  FreeSearch();
  findNextHit_ = false;
  searchStartKind_ = 0;
  search_ = CreateSearch(true, false);
  if (!search_ || !view) return search_ != nullptr;
  // The edited text lines are searched: each match comes with a selection the text editor
  // takes (and Replace changes in place).
  kvoFindSetEditText(search_, 1);
  const int page = view->GetCurrentPage();
  // The caret (the selection's start) when the text editor has it on the current page and the
  // page is searched: the char there, or just after the line's last one.
  IPVis* from = nullptr;
  int32_t after = 0;
  TextEditor* editor = view->IsTextEditMode() ? view->GetTextEditor() : nullptr;
  tline* line = editor ? editor->GetCaretLine() : nullptr;
  int32_t index = editor ? editor->GetCaretIndex() : 0;
  if (editor && editor->GetSelection()) ipTLSelectGetStart(editor->GetSelection(), &line, &index);
  const bool parity = range_->restriction == 1 ? (page + 1) % 2 == 0 : range_->restriction != 2 || (page + 1) % 2 == 1;
  if (line && line->page && line->page->index == page && parity && line->count > 0) {
    from = index < line->count ? line->chars[std::max(index, 0)] : line->chars[line->count - 1];
    after = index < line->count ? 0 : 1;
  }
  if (backwards) {
    // Back from the caret on the current page (else from the page's end), through the pages
    // before it and round the range, ending with the page's text after the caret.
    int first = 0, last = 0;
    GetPageSpan(&first, &last);
    findBackStartAt(&backRound_, search_, page, first, last, from, after);
  } else if (range_->choice == 3 || range_->choice == 4) {
    // The whole document from the current page, round to it again; from the caret when there
    // is one.
    kvoFindRestart(search_, page, from, after);
  }
  return true;
}

bool CFindRepDialog::FindStep(bool backwards, FindStepHit* hit) {
  return backwards ? findStepBackward(search_, &backRound_, hit) : findStepForward(search_, hit);
}

bool CFindRepDialog::FindNext(bool backwards, bool quiet) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  KVODoc* kdoc = doc ? doc->GetKvoDoc() : nullptr;
  if (!kdoc || !view || busy_ || !HasCriteria()) return false;
  wxString value = find_->GetValue();
  FindNextKey key{taviToUtf16(value), matchCase_->GetValue(), wholeWords_->GetValue(), wildcards_->GetValue(),
                  backwards};
  // A changed text, option or direction, or another document shown, starts a new search; so
  // does a match the user moved the caret or the selection away from.
  if (search_ && caretOnMatch_ && MatchLeft(view)) FreeSearch();
  caretOnMatch_ = false;
  const bool fresh = !search_ || key != findNextKey_ || kvoFindGetDoc(search_) != kdoc;
  IPDoc* pd = doc->GetPDDoc();
  if (fresh || folioOrigin_ < 0) folioOrigin_ = pd && ipDocGetCollectionParent(pd) ? ipDocGetCollectionIndex(pd) : -1;
  findNextKey_ = key;
  AddToHistory(kFindRepFindBox, value);
  if (fresh && !StartFindNext(backwards)) return false;
  SetBusy(true);
  FindStepHit hit;
  bool found;
  {
    wxBusyCursor wait;
    found = FindStep(backwards, &hit);
    if (!found && range_->choice == 4 && folioOrigin_ >= 0) found = FindInNextMembers(backwards, &hit);
  }
  SetBusy(false);
  UpdateButtons();
  if (found) {
    findNextHit_ = true;
    status_->SetLabel(wxString::FromUTF8(strFormat(getCorvanString(9178), {std::to_string(hit.page + 1)}).c_str()));
    caretOnMatch_ = ShowInEditor(hit);
    if (!caretOnMatch_) {
      view->ShowFoundText(hit.page, {hit.quad});
      KeepClearOf(hit.page, {hit.quad});
    }
    uiEventLog("find found page=%d at=%d caret=%d%s", hit.page + 1, hit.at, caretOnMatch_ ? 1 : 0,
               caretOnMatch_ ? (" sel=" + SelectedText(view)).c_str() : "");
    return true;
  }
  // The round has ended: the next Find Next starts a new one.
  const bool reachedStart = findNextHit_;
  FreeSearch();
  status_->SetLabel("");
  view->ShowFoundText(-1, {});
  uiEventLog("find %s", reachedStart ? "reached-start" : "not-found");
  if (!quiet) uiMessageBox(this, getCorvanString(reachedStart ? 2416 : 2415), getCorvanString(2002), UI_MB_OK);
  return false;
}

void CFindRepDialog::WarnInvisibleText(int page) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  // Only a page already loaded is looked at.
  IPPage* p = pd && pd->pages && page >= 0 && page < pd->pageCount ? pd->pages[page] : nullptr;
  if (!p) return;
  int32_t visible = 0;
  const int32_t texts = ipPageCountTextObjects(p, &visible);
  kvoClearError();
  if (texts <= 0 || visible >= texts) return;
  uiEventLog("find invisible-text page=%d warnings=%d", page + 1, doc->invisibleTextWarnings_ + 1);
  if (doc->invisibleTextWarnings_++ == 0) {
    uiMessageBox(this, getCorvanString(2423), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  const wxString warning = text(2428) + wxString::Format(" (%d)", page + 1);
  status_->SetLabel(warning);
  frame_->SetStatusText(std::string(warning.utf8_str().data()));
}

std::string CFindRepDialog::SelectedText(CCorvanTaviView* view) const {
  TextEditor* editor = view->GetTextEditor();
  return takeUtf8(editor && editor->GetSelection() ? ipTLSelectGetStr(editor->GetSelection()) : nullptr);
}

bool CFindRepDialog::MatchLeft(CCorvanTaviView* view) const {
  TextEditor* editor = view->GetTextEditor();
  const IPTLSelection* now = editor && view->IsTextEditMode() ? editor->GetSelection() : nullptr;
  return !now || !ipTLSelectEqual(now, &shownMatch_) || now->count != shownMatch_.count;
}

bool CFindRepDialog::ShowInEditor(const FindStepHit& hit) {
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!view || !hit.sel) return false;
  view->ShowFoundText(-1, {});
  // A match in text that flows off the bottom of its box cannot be seen there.
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(hit.sel, &line, &index);
  int state = 0;
  const bool overset = line && ipTLLineOverset(line, &state, nullptr);
  kvoClearError();
  // The text tool with the caret at the match and the match selected; the format bar follows.
  if (!view->EnterTextEdit(hit.sel, false)) return false;
  TextEditor* editor = view->GetTextEditor();
  if (overset) {
    editor->SelectAll();
    uiEventLog("find overset page=%d", hit.page + 1);
    uiMessageBox(this, getCorvanString(133), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  }
  WarnInvisibleText(hit.page);
  int32_t count = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(editor->GetSelection(), hit.page, &count);
  if (zoom_->GetValue() && boxes && count > 0) {
    // "Zoom-in on results": the match's first line (grown by 10 points) fills the window,
    // centred, at most at twice the actual size.
    editor->CentreSelection(nullptr, 1);
    view->ScrollToUserRect(hit.page, boxes[0], 2.0f);
    editor->CentreSelection(nullptr, 1);
  } else {
    editor->ScrollSelectionIntoView(nullptr, 0);
  }
  free(boxes);
  kvoClearError();
  KeepClearOf(hit.page, editor->SelectionQuads(hit.page));
  editor->DrawOverlay(1);
  editor->ShowCaret();
  // The selection as found: a different one later means the user left the match.
  shownMatch_ = *editor->GetSelection();
  view->Refresh();
  return true;
}

void CFindRepDialog::ReplaceOne() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!doc || !view || busy_ || !HasCriteria() || !CanReplace()) return;
  if (search_ && caretOnMatch_ && MatchLeft(view)) {
    FreeSearch();
    caretOnMatch_ = false;
  }
  TextEditor* editor = view->GetTextEditor();
  // A selection the user made: a search from its start tells whether it is a match (the
  // search then selects it again and it is replaced now); otherwise that search's match is
  // only shown.
  IPTLSelection* chosen = !search_ && editor && view->IsTextEditMode() ? editor->GetSelection() : nullptr;
  if (chosen && range_->choice != 0 && chosen->count > 0) {
    const IPTLSelection before = *chosen;
    if (FindNext(false, true) && caretOnMatch_) {
      const IPTLSelection* now = editor->GetSelection();
      if (!now || !ipTLSelectEqual(now, &before) || now->count != before.count) {
        uiEventLog("replace-one not-a-match");
        return;
      }
    }
  }
  IPTLSelection* match = search_ && caretOnMatch_ ? search_->match.sel : nullptr;
  if (match && editor) {
    populateReplaceInfo(false, false);
    if (!replaceInfo_) return;
    editor->EraseOverlay(1);
    editor->FreeGalleyRects();
    editor->HideCaret();
    // The engine's overset remedy stays off while the one match is replaced.
    const int32_t remedy = ipGetOversetRemedy();
    ipSetOversetRemedy(0);
    replacing_ = 1;
    kvoClearError();
    istr saved = nullptr;
    int rc = kvoReplaceAlterText(search_, replaceInfo_, &saved);
    if (!rc) rc = kvoReplaceOne(search_, replaceInfo_, match);
    if (saved) {
      free(replaceInfo_->text);
      replaceInfo_->text = saved;
    }
    replacing_ = 0;
    ipSetOversetRemedy(remedy);
    const int changed = replaceInfo_->count;
    FreeReplaceText();
    uiEventLog("replace-one rc=%d changed=%d", rc, changed);
    if (rc == KVO_REPLACE_CANCELLED) {
      kvoClearError();
      view->Refresh();
      return;
    }
    if (rc) {
      std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
      kvoClearError();
      FreeSearch();
      caretOnMatch_ = false;
      view->EndTextEditing();
      uiMessageBox(this, why, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    doc->SetModifiedFlag(true);
    AddToHistory(kFindRepReplaceBox, replace_->GetValue());
    // The caret after the new text; the search goes on from there.
    caretOnMatch_ = false;
    if (view->EnterTextEdit(match, false)) {
      tline* end = nullptr;
      int32_t at = 0;
      ipTLSelectGetEnd(match, &end, &at);
      if (end) editor->SetCaretAt(end, at);
    }
    view->Refresh();
  }
  // On to the next match (the only step when no match was selected).
  FindNext(false);
  if (!search_ && view->GetTextEditor()) view->Refresh();
}

bool CFindRepDialog::FindInNextMembers(bool backwards, FindStepHit* hit) {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  for (;;) {
    IPDoc* shown = doc->GetPDDoc();
    IPDoc* next = shown ? ipDocGetNextCollectionMember(shown) : nullptr;
    if (!next || next == shown) return false;
    const int index = ipDocGetCollectionIndex(next);
    doc->OpenCollectionItem(index);
    ClearStatus();
    if (doc->GetPDDoc() != next || !doc->GetKvoDoc()) return false;  // the member did not open
    frame_->UpdateFrameTitle();  // the window names the member shown
    Raise();                      // and the dialog stays in front of it
    const char* entry = ipDocGetCollectionEntryName(next, ipDocGetCollectionParent(next));
    uiEventLog("find member=%s", entry ? entry : "");
    // The search follows the member shown, over its whole range from its first page.
    RestartSearchOnDoc(true, true);
    // Back in the member the round began in: its own search already went round all its pages.
    if (index == folioOrigin_) return false;
    if (backwards) {
      const int last = std::max(0, doc->GetPageCount() - 1);
      findBackStart(&backRound_, last, 0, last);
    }
    if (FindStep(backwards, hit)) return true;
  }
}

int CFindRepDialog::FindAll() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!doc || !doc->GetKvoDoc() || !view || busy_ || !HasCriteria()) return 0;
  CFindResults* results = frame_->GetFindResults(true);
  AddToHistory(kFindRepFindBox, find_->GetValue());
  stopRequested_ = false;
  searchStartKind_ = 1;
  FreeSearch();
  search_ = CreateSearch(true, false);
  if (!search_) return 0;
  kvoFindSetProgress(search_, findAllProgress, this);
  results->SetSource(this);
  results->ClearList();
  results->ShowFileColumn(false);
  results->ShowResults(true);
  results->Update();
  SetBusy(true);
  int rows = 0;
  {
    // Nothing else may change the document meanwhile; the dialog and the list take input
    // when the run pumps (Stop, Escape).
    wxWindowDisabler others(this, results);
    wxBusyCursor wait;
    const std::string path = doc->GetPathName();
    auto add = [this, results](const FindResultRow& row) {
      if (results->AddResult(row)) return true;
      return PollStatus(nullptr);
    };
    // "All pages in all documents in portfolio": each member in turn, from the one shown, is
    // opened in the window and searched; the run ends when the first is shown again.
    IPDoc* first = doc->GetPDDoc();
    IPDoc* portfolio = ipDocGetCollectionParent(first);
    const bool allMembers = range_->choice == 4 && portfolio;
    for (;;) {
      const char* entry = allMembers ? ipDocGetCollectionEntryName(doc->GetPDDoc(), portfolio) : nullptr;
      const std::string member = entry && *entry ? entry : "-";
      rows += hyperlinkMode_ ? findResultLinkRows(search_, path, member, add)
                             : findResultTextRows(search_, path, member, add);
      if (!allMembers || stopRequested_) break;
      IPDoc* next = ipDocGetNextCollectionMember(doc->GetPDDoc());
      FreeSearch();
      if (!next) break;
      doc->OpenCollectionItem(ipDocGetCollectionIndex(next));
      ClearStatus();
      if (doc->GetPDDoc() != next || next == first) break;
      search_ = CreateSearch(true, false);
      if (!search_) break;
      kvoFindSetProgress(search_, findAllProgress, this);
    }
  }
  FreeSearch();
  // The window names the member shown (the first one again, unless stopped on the way).
  if (range_->choice == 4) frame_->UpdateFrameTitle();
  ClearStatus();
  SetBusy(false);
  stopRequested_ = false;
  UpdateButtons();
  results->FinishResults();
  if (results->RowCount() > 0) results->SelectRow(0);
  results->Raise();
  uiEventLog("find-all rows=%d", rows);
  return rows;
}

void CFindRepDialog::ToggleResults() {
  CFindResults* results = frame_->GetFindResults(true);
  results->SetSource(this);
  results->ShowFileColumn(false);
  results->Toggle();
}

void CFindRepDialog::ShowResultsCaption(bool shown) { SetCaption(kFindRepShowResults, text(shown ? 545 : 546)); }

void CFindRepDialog::OnFindNext(wxCommandEvent&) { FindNext(false); }

void CFindRepDialog::OnFindPrevious(wxCommandEvent&) { FindNext(true); }

void CFindRepDialog::OnReplaceButton(wxCommandEvent&) {
  if (!replaceMode_) {
    ShowReplaceMode();
    return;
  }
  ReplaceOne();
  if (wxWindow* button = FindWindow(kFindRepReplace)) button->SetFocus();
}

void CFindRepDialog::OnReplaceAllButton(wxCommandEvent&) {
  if (IsStopCaption()) return;
  if (!replaceMode_ || !HasCriteria() || !CanReplace()) return;
  allPortfolioDocuments_ = range_->choice == 4 ? 1 : 0;
  ReplaceAll();
  UpdateButtons();
}

void CFindRepDialog::OnKey(wxKeyEvent& event) {
  // Escape during a run stops it; otherwise it closes (hides) the window.
  if (event.GetKeyCode() == WXK_ESCAPE) {
    if (busy_) RequestStop();
    else HideWindow();
    return;
  }
  event.Skip();
}

void CFindRepDialog::OnCloseButton(wxCommandEvent&) {
  if (busy_) RequestStop();
  else HideWindow();
}

void CFindRepDialog::OnClose(wxCloseEvent& event) {
  // The window lives as long as the frame: closing only hides it (while busy, it stops).
  if (event.CanVeto()) {
    event.Veto();
    if (busy_) RequestStop();
    else HideWindow();
  } else {
    event.Skip();
  }
}
