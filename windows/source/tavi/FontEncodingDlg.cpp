// The glyph remapping dialog (see FontEncodingDlg.h).
#include "windows/source/tavi/FontEncodingDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/strconv.h>
#include <wx/utils.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "global/prefsWrite.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "rip/rip.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/GlyphReader.h"
#include "windows/source/tavi/InsertCharWnd.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

namespace {

enum : int { kDecimal = 1168, kHex = 1172, kOctal = 1170, kReset = 1186, kResetAll = 1187, kProgress = 4686,
             kSystemFont = 4867 };

// The input map the grid remaps in: the preferences', made the thread's current one.
InputMap* currentInputMap() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs && prefs->inputMap) ipSetInputMap(prefs->inputMap);
  return ipGetInputMap();
}

}  // namespace

FontEncodingDlg::FontEncodingDlg(wxWindow* parent) : InsertCharDialog(4033, 0, parent) { remapMode_ = true; }

FontEncodingDlg::~FontEncodingDlg() {
  if (opening_) prefsFree(opening_);
}

void FontEncodingDlg::SetContext(CCorvanTaviView* view, CMainFrame* frame, TextEditor* editor, const char16_t* fontName) {
  (void)currentInputMap();
  CorvanPreferences* prefs = getCorvanPreferences();
  if (opening_) prefsFree(opening_);
  opening_ = prefs ? prefs->CopyInputMap() : nullptr;
  kvoClearError();
  InsertCharDialog::SetContext(4033, view, frame, editor, fontName);
}

bool FontEncodingDlg::OnInitDialog() {
  // A kept dialog shows its own controls as made: the shown font decides on Auto Correct.
  ShowAutoCorrect(false);
  progress_->SetLabel("100% completed");
  progress_->Hide();
  for (wxTextCtrl* e : {decimal_, hex_, octal_}) {
    e->ChangeValue("-");
    e->Enable();
  }
  // Only the document's fonts are listed: installed ones hold no encoding to correct.
  int32_t noSystem = ipGetNoSystemFonts();
  ipSetNoSystemFonts(1);
  bool ok = InsertCharDialog::OnInitDialog();
  ipSetNoSystemFonts(noSystem);
  remapped_.assign(static_cast<size_t>(std::max(EntryCount(), 0)), 0);
  return ok;
}

void FontEncodingDlg::AddRemapControls(wxSizer* top) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Export as:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto field = [&](const char* label, int id) {
    row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* edit = new wxTextCtrl(this, id, "-", wxDefaultPosition, wxSize(64, -1));
    edit->SetName(wxString(label).Mid(1));  // its label without the mnemonic mark
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    edit->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
      ExportFieldLeft(id);
      e.Skip();
    });
    return edit;
  };
  decimal_ = field("&decimal", kDecimal);
  hex_ = field("&hex", kHex);
  octal_ = field("&octal", kOctal);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  reset_ = new wxButton(this, kReset, "&Reset");
  resetAll_ = new wxButton(this, kResetAll, "Reset &All");
  // Command 40047 lies beyond the toolkit's window ids: the button takes one of its own.
  autoCorrect_ = new wxButton(this, wxID_ANY, "A&uto Correct");
  actions->Add(reset_, 0, wxRIGHT, 6);
  actions->Add(resetAll_, 0, wxRIGHT, 6);
  actions->Add(autoCorrect_, 0, wxRIGHT, 12);
  progress_ = new wxStaticText(this, kProgress, "100% completed");
  actions->Add(progress_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(actions, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  systemFont_ = new wxStaticText(this, kSystemFont, "System Font - Cannot be remapped");
  top->Add(systemFont_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  autoCorrect_->SetName("Auto Correct");
  // Shown when a listed font is embedded (ShowAutoCorrect).
  autoCorrect_->Hide();
  progress_->Hide();
  systemFont_->Hide();

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ResetFont(); }, kReset);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ResetAllFonts(); }, kResetAll);
  autoCorrect_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AutoCorrect(); });
}

void FontEncodingDlg::ShowAutoCorrect(bool shown) {
  if (!autoCorrect_ || autoCorrect_->IsShown() == shown) return;
  autoCorrect_->Show(shown);
  Layout();
}

// The recognition language: the preferences' when it is not English, Portuguese by that name.
static std::string autoCorrectLanguage() {
  const LanguageRow* row = nullptr;
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!prefs || prefsGetLanguage(prefs, &row) < 0 || !row) return "English";
  std::string name = prefsLanguageName(row);
  if (name.empty() || name.find("English") != std::string::npos) return "English";
  if (name.find("Portuguese") != std::string::npos) return "Portuguese";
  return name;
}

namespace {

// The progress window of an Auto Correct run, with Stop (Escape too): it comes up once the run
// has taken longer than a moment. What was read before the stop is kept.
class AutoCorrectStop {
 public:
  // label: the dialog's own progress line, told the same percent as the window.
  AutoCorrectStop(wxWindow* parent, wxStaticText* label)
      : dialog_(*new CProgressDialog(parent, "Auto Correct")), label_(label) {
    dialog_.SetRange(100);
    dialog_.Begin();
  }
  ~AutoCorrectStop() { End(); }
  // The dialog's line and the window's bar at percent.
  void Show(int percent) {
    percent = std::clamp(percent, 0, 100);
    char text[32];
    snprintf(text, sizeof text, "%d%% completed", percent);
    if (label_) {
      label_->SetLabel(text);
      label_->Update();
    }
    if (ended_) return;
    dialog_.SetStatusText(0, text);
    dialog_.SetPercent(percent);
  }
  // Shown at percent and the window's input handled: true once Stop was asked for.
  bool Asked(int percent) {
    if (ended_) return true;
    Show(percent);
    percent = std::clamp(percent, 0, 100);
    if (!dialog_.Pump()) return false;
    uiEventLog("remap autocorrect stopped at=%d%%", percent);
    return true;
  }
  // The window goes (it ends itself).
  void End() {
    if (ended_) return;
    ended_ = true;
    dialog_.Finish();
    dialog_.End();
  }

 private:
  CProgressDialog& dialog_;
  wxStaticText* label_;
  bool ended_ = false;
};

}  // namespace

int FontEncodingDlg::AutoCorrect() {
  if (editor_ && editor_->GetSelection()) return AutoCorrectSelection();
  CInsertCharWnd* grid = GetGrid();
  if (!grid || !grid->page || grid->chars.empty()) return 0;
  if (showAutoCorrectTaskDlg(this) != 1) return 0;
  (void)currentInputMap();
  GlyphReader reader;
  std::string error;
  {
    wxBusyCursor wait;
    if (!reader.Start(autoCorrectLanguage().c_str(), &error)) {
      uiEventLog("remap autocorrect refused: %s", error.c_str());
      AlertWarning("Auto Correct cannot read glyphs: " + error);
      return 0;
    }
  }
  wxBusyCursor wait;
  progress_->Show();
  Layout();
  AutoCorrectStop stop(this, progress_);
  const size_t count = grid->chars.size();
  const double step = 100.0 / static_cast<double>(count);
  int changed = 0, unsure = 0;
  bool stopped = false;
  for (size_t i = 0; i < count && !stopped; i++) {
    const int percent = static_cast<int>(step * static_cast<double>(i));
    if (stop.Asked(percent)) break;
    IPFont* font = grid->FontOf(static_cast<int>(i));
    if (!font) continue;
    // Only a code that stands for exactly one character can be remapped: others are passed.
    std::u16string own;
    if (getMappedIchar(grid, static_cast<int>(i), false, &own) < 0 || own.size() != 1) continue;
    std::u16string character;
    switch (reader.Read(grid->page, font, static_cast<int>(grid->chars[i].code), &character, &error)) {
      case GlyphReader::kEmpty:
        grid->RemapCell(static_cast<int>(i), u" ");
        changed++;
        break;
      case GlyphReader::kRead:
        grid->RemapCell(static_cast<int>(i), character);
        changed++;
        break;
      case GlyphReader::kUnsure:
        if (i < grid->failed.size()) grid->failed[i] = 1;
        unsure++;
        break;
      case GlyphReader::kFailed:
        uiEventLog("remap autocorrect stopped: %s", error.c_str());
        stopped = true;
        break;
    }
  }
  stop.End();
  uiEventLog("remap autocorrect cells=%zu changed=%d review=%d", count, changed, unsure);
  if (changed || unsure) grid->Refresh();
  if (changed) GetInsertButton()->Enable();
  progress_->Hide();
  Layout();
  return changed;
}

namespace {

// Resolution of a selected line's image: glyphs of body text come out well over the height
// the recogniser reads best.
constexpr int kLineResolution = 600;
// Lines walked from the selection's first to its last, at most: a chain that does not reach
// the last line ends there.
constexpr int kMaxSelectionLines = 100000;

// The chars of a line that are drawn (no markers, nothing hidden), and which of them are gaps.
void drawnChars(tline* line, std::vector<IPVis*>* chars, std::vector<bool>* spaces) {
  chars->clear();
  spaces->clear();
  for (int32_t i = 0; i < ipTLGetNumChars(line); i++) {
    IPVis* c = line->chars[i];
    if (!c || c->type != IP_VIS_TEXT || ipTLCharIsMarker(c) || (c->u.text.flags & IP_TL_CHAR_HIDDEN)) continue;
    uint32_t u = ipTLGetUnicode(line, i);
    chars->push_back(c);
    spaces->push_back(u == IP_TL_SPACE_MARK || u == 0x20);
  }
}

// The line's box grown by half its width on the left and right and half its height at the
// top and bottom, so that the recogniser sees paper around the glyphs.
KVORect lineRegion(tline* line) {
  KVORect box = ipRectNormalised(*ipTLGetBox(line));
  float w = (box.right - box.left) / 2, h = (box.top - box.bottom) / 2;
  return KVORect{box.top + h, box.left - w, box.bottom - h, box.right + w};
}

}  // namespace

int FontEncodingDlg::AutoCorrectSelection() {
  CInsertCharWnd* grid = GetGrid();
  IPTLSelection* selection = editor_ ? editor_->GetSelection() : nullptr;
  if (!grid || grid->chars.empty() || !selection || !selection->first) return 0;
  tline* firstLine = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(selection, &firstLine, &index);
  tline* lastLine = selection->last && selection->last->line ? selection->last->line : firstLine;
  if (!firstLine) return 0;
  (void)currentInputMap();
  GlyphReader reader;
  std::string error;
  {
    wxBusyCursor wait;
    if (!reader.Start(autoCorrectLanguage().c_str(), &error)) {
      KVO_SET_ERROR(32, "%s", ("The text recognition library failed to load: " + error).c_str());
      uiEventLog("remap autocorrect refused: %s", error.c_str());
      AlertWarning("Auto Correct cannot read the selected text: " + error);
      return 0;
    }
  }
  // The grid's cell of each (font, code): a line char counts only when it is one of them.
  std::map<std::pair<IPFont*, int32_t>, int> cells;
  for (size_t i = 0; i < grid->chars.size(); i++) {
    // Only a code that stands for exactly one character can be remapped: others are passed.
    std::u16string own;
    if (getMappedIchar(grid, static_cast<int>(i), false, &own) < 0 || own.size() != 1) continue;
    const int32_t code = static_cast<int32_t>(grid->chars[i].code);
    for (IPFont* font : {grid->FontOf(static_cast<int>(i)), grid->chars[i].font})
      if (font) cells.emplace(std::make_pair(font, code), static_cast<int>(i));
  }
  std::vector<tline*> lines;
  for (tline* l = firstLine; l && static_cast<int>(lines.size()) < kMaxSelectionLines; l = l->next) {
    lines.push_back(l);
    if (l == lastLine) break;
  }
  const int32_t selected = std::max(ipTLSelectGetNumChars(selection), 1);
  const int length = static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(selected) + 1, 1 << 20));
  auto* text = static_cast<char16_t*>(kvoMalloc(sizeof(char16_t) * static_cast<size_t>(length), "OnAutoCorrectSelectionretChars"));
  if (!text) return 0;
  wxBusyCursor wait;
  progress_->Show();
  Layout();
  AutoCorrectStop stop(this, progress_);
  const double step = 100.0 / (2.0 * static_cast<double>(lines.size()));
  double done = 0;
  auto showProgress = [&]() {
    done = std::min(done + step, 100.0);
    stop.Show(static_cast<int>(done));
  };
  // What each cell was read as (each character once, in the order first read, with how often)
  // and the cells of chars left unpaired.
  std::map<int, std::vector<std::pair<std::u16string, size_t>>> readings;
  std::vector<int> unpaired;
  int linesRead = 0, linesUnpaired = 0;
  bool stopped = false;
  std::vector<IPVis*> chars;
  std::vector<bool> spaces;
  for (tline* line : lines) {
    if (stopped || stop.Asked(static_cast<int>(done))) break;
    showProgress();
    drawnChars(line, &chars, &spaces);
    std::vector<int> lineCells(chars.size(), -1);
    bool any = false;
    for (size_t i = 0; i < chars.size(); i++) {
      auto at = cells.find(std::make_pair(ipTextGetFont(chars[i]), ipTLCharCode(chars[i])));
      if (at != cells.end() && !spaces[i]) lineCells[i] = at->second, any = true;
    }
    if (!any) {
      showProgress();
      continue;
    }
    char path[512];
    KVORect region = lineRegion(line);
    int rc = kvoTmpNameExt(path, sizeof path, ".tif");
    if (!rc)
      rc = ripRenderObjectsAlone(ipTLGetPage(line), chars.data(), static_cast<int32_t>(chars.size()), &region,
                                 kLineResolution, path, RIP_OUTPUT_TIFF, RIP_DEVICE_GREY);
    if (rc) {
      // Not drawn: its cells are left for the user.
      uiEventLog("remap autocorrect line not drawn rc=%d %s", rc, kvoErrorMessage() ? kvoErrorMessage() : "");
      kvoClearError();
      for (int cell : lineCells)
        if (cell >= 0) unpaired.push_back(cell);
      showProgress();
      continue;
    }
    text[0] = 0;
    bool ok = reader.ReadLine(path, text, length, &error);
    unlink(path);
    if (!ok) {
      uiEventLog("remap autocorrect stopped: %s", error.c_str());
      stopped = true;
      break;
    }
    istrNormaliseLineEnds(text);
    std::vector<std::u16string> pairs = taviPairLineText(spaces, text);
    bool whole = true;
    for (size_t i = 0; i < chars.size(); i++) {
      if (lineCells[i] < 0) continue;
      if (pairs[i].empty()) {
        unpaired.push_back(lineCells[i]);
        whole = false;
      } else {
        auto& read = readings[lineCells[i]];
        auto seen = std::find_if(read.begin(), read.end(), [&](const auto& r) { return r.first == pairs[i]; });
        if (seen != read.end()) seen->second++;
        else read.emplace_back(pairs[i], 1);
      }
    }
    linesRead++;
    if (!whole) linesUnpaired++;
    std::u16string read(text);
    std::string readText = wxString(reinterpret_cast<const char*>(read.data()), wxMBConvUTF16(), read.size() * 2).utf8_string();
    uiEventLog("remap autocorrect line chars=%zu paired=%d read=\"%s\"", chars.size(), whole ? 1 : 0, readText.c_str());
    showProgress();
  }
  free(text);
  stop.End();
  // A cell met several times takes the character it was read as most often (the first of
  // equals), so that one misread occurrence does not undo the others.
  int changed = 0, review = 0;
  for (const auto& [cell, read] : readings) {
    auto best = read.begin();
    for (auto r = read.begin(); r != read.end(); ++r)
      if (r->second > best->second) best = r;
    grid->RemapCell(cell, best->first);
    changed++;
  }
  for (int cell : unpaired)
    if (!readings.count(cell) && cell < static_cast<int>(grid->failed.size()) && !grid->failed[static_cast<size_t>(cell)]) {
      grid->failed[static_cast<size_t>(cell)] = 1;
      review++;
    }
  uiEventLog("remap autocorrect selection lines=%zu read=%d unpaired=%d changed=%d review=%d%s", lines.size(),
             linesRead, linesUnpaired, changed, review, stopped ? " stopped" : "");
  if (changed || review) grid->Refresh();
  if (changed) GetInsertButton()->Enable();
  progress_->Hide();
  Layout();
  return changed;
}

void FontEncodingDlg::SetExportFields(const std::u16string* single) {
  if (!decimal_) return;
  if (!single || single->empty()) {
    for (wxTextCtrl* e : {decimal_, hex_, octal_}) {
      e->ChangeValue("-");
      e->Disable();
    }
    return;
  }
  const long value = taviSingleCodePoint(*single);
  if (value < 0) {
    SetExportFields(nullptr);
    return;
  }
  char text[16];
  snprintf(text, sizeof text, "%ld", value);
  decimal_->ChangeValue(text);
  snprintf(text, sizeof text, "%lo", value);
  octal_->ChangeValue(text);
  snprintf(text, sizeof text, "%lX", value);
  hex_->ChangeValue(text);
  for (wxTextCtrl* e : {decimal_, hex_, octal_}) e->Enable();
}

void FontEncodingDlg::ExportFieldLeft(int field) {
  CInsertCharWnd* grid = GetGrid();
  if (!grid || !decimal_ || !decimal_->IsEnabled()) return;
  std::string dec = decimal_->GetValue().utf8_string(), hex = hex_->GetValue().utf8_string(),
              oct = octal_->GetValue().utf8_string();
  long decimalValue = taviExportValue(dec, 10), hexValue = taviExportValue(hex, 16);
  long value = -1, partner = -1;
  if (field == kDecimal) {
    value = decimalValue, partner = hexValue;
    if (value < 0) {
      // Rewritten from the hexadecimal field.
      char text[24] = "-";
      if (hexValue >= 0) snprintf(text, sizeof text, "%ld", hexValue);
      decimal_->ChangeValue(text);
      return;
    }
  } else {
    value = taviExportValue(field == kOctal ? oct : hex, field == kOctal ? 8 : 16), partner = decimalValue;
    if (value < 0) {
      char text[24] = "-";
      if (decimalValue >= 0) snprintf(text, sizeof text, field == kOctal ? "%lo" : "%lX", decimalValue);
      (field == kOctal ? octal_ : hex_)->ChangeValue(text);
      return;
    }
  }
  if (value == partner || value == 0) return;
  grid->RemapSelected(taviCodePointUnits(value));
  uiEventLog("remap export code=%ld", value);
  grid->Refresh();
}

void FontEncodingDlg::MarkRemapped() {
  int index = GetCurrentIndex();
  if (remapped_.size() < static_cast<size_t>(EntryCount())) remapped_.resize(static_cast<size_t>(EntryCount()), 0);
  if (index >= 0 && index < static_cast<int>(remapped_.size())) remapped_[static_cast<size_t>(index)] = 1;
}

void FontEncodingDlg::ResetFont() {
  std::string name = taviInputMapName(GetSelectedFont(), GetSelectedFontName());
  InputMap* map = currentInputMap();
  if (name.empty() || !map) return;
  kvoInputMapRemove(map, name.c_str());
  ipFontForgetGlyphAnswers(GetSelectedFont());
  int index = GetCurrentIndex();
  if (index >= 0 && index < static_cast<int>(remapped_.size())) remapped_[static_cast<size_t>(index)] = 0;
  if (CInsertCharWnd* grid = GetGrid()) grid->Refresh();
  uiEventLog("remap reset font=%s", name.c_str());
}

void FontEncodingDlg::ResetAllFonts() {
  InputMap* map = currentInputMap();
  if (!map) return;
  for (int i = 0; i < EntryCount(); i++) {
    FontListEntry* e = fontList_->GetFontEntry(i);
    if (!e || !e->name[0]) continue;
    kvoInputMapRemove(map, taviInputMapName(e->font, e->name).c_str());
    ipFontForgetGlyphAnswers(e->font);
  }
  remapped_.assign(remapped_.size(), 0);
  if (CInsertCharWnd* grid = GetGrid()) grid->Refresh();
  uiEventLog("remap reset all");
}

int FontEncodingDlg::Apply() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs) (void)prefs->Save();
  InputMap* map = currentInputMap();
  IPDoc* doc = GetDocument();
  int updated = 0;
  for (size_t i = 0; i < remapped_.size(); i++) {
    if (!remapped_[i]) continue;
    FontListEntry* e = fontList_->GetFontEntry(static_cast<int>(i));
    if (!e || !e->name[0] || !e->font) continue;
    int rc = ipFontUpdateEncoding(doc, e->font);
    if (rc != 0) {
      // The font keeps its input-map entry; nothing of it is written.
      uiEventLog("remap update font=%s rc=%d %s", e->name, rc, kvoErrorMessage() ? kvoErrorMessage() : "");
      kvoClearError();
      continue;
    }
    ipDocSetModified(doc);
    if (map) kvoInputMapRemove(map, taviInputMapName(e->font, e->name).c_str());
    ipFontForgetGlyphAnswers(e->font);
    updated++;
    uiEventLog("remap update font=%s rc=0", e->name);
  }
  remapped_.clear();
  if (updated && prefs) {
    (void)prefs->Save();
    (void)currentInputMap();
  }
  return updated;
}

void FontEncodingDlg::OnInsertButton() {
  int updated = Apply();
  if (updated && frame_ && frame_->GetActiveDocument()) frame_->GetActiveDocument()->SetModifiedFlag(true);
  OnCloseDialog(wxID_OK);
}

void FontEncodingDlg::OnCloseButton() {
  // The remappings made here are dropped: the saved map comes back.
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs && prefs->ReloadInputMap(opening_) != 0) kvoClearError();
  (void)currentInputMap();
  for (int i = 0; i < EntryCount(); i++)
    if (FontListEntry* e = fontList_->GetFontEntry(i)) ipFontForgetGlyphAnswers(e->font);
  remapped_.clear();
  OnCloseDialog(wxID_CANCEL);
}

bool FontEncodingDlg::OnLabelMnemonic(int key) {
  // "&decimal", "&hex", "&octal"; "&octal" shares its letter with "&OK": the key moves between
  // the two, as repeated mnemonics do.
  if (key == 'D' && decimal_->IsEnabled()) {
    decimal_->SetFocus();
    return true;
  }
  if (key == 'H' && hex_->IsEnabled()) {
    hex_->SetFocus();
    return true;
  }
  if (key == 'U' && autoCorrect_ && autoCorrect_->IsShown() && autoCorrect_->IsEnabled()) {
    // "A&uto Correct": run once the key has been handled.
    CallAfter([this]() { AutoCorrect(); });
    return true;
  }
  if (key == 'O') {
    if (octal_->IsEnabled() && FindFocus() != octal_) octal_->SetFocus();
    else GetInsertButton()->SetFocus();
    return true;
  }
  return InsertCharDialog::OnLabelMnemonic(key);
}
