// The Preferences sheet (see TarvoPrefsSheet.h).
#include "windows/source/tavi/TarvoPrefsSheet.h"

#include <cstdio>
#include <string>

#include <wx/bookctrl.h>
#include <wx/listbook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/diag.h"
#include "global/kvoError.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdoc.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanSpell.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Builds pages of preference controls from one shared record and writes them back when OK is
// pressed. A page object starts empty; EnsureBuilt runs its Build, which creates the controls, and
// its OnOK later reads those same controls, so it must not run on a page that was not built. The
// sheet keeps its pages in the book's order and marks them as displayed when they appear; its OK
// handler walks the displayed ones and stops at the first refusal. The section named here holds
// the last page and the measured page size between runs.
constexpr const char* kSheetSection = "TarvoPrefs";
// Given to the listbook's list view at the end of the sheet's constructor, so that the list has a
// fixed id instead of one chosen by wxWidgets.
constexpr int kPageListId = 1100;  // the list of page names

// Theme list position -> the theme number the profile stores.
constexpr int kThemes[3] = {25, 27, 28};

// The change-colour list (its colours: taviChangeColour).
constexpr const char* kChangeColourNames[9] = {"red",         "green",      "blue",   "light red", "light green",
                                               "light blue", "yellow",     "orange", "purple"};

// Looks a string up by id and falls back to the English text when the lookup gives nothing, so a
// caption is not blank merely because the string table lacks the entry.
std::string text(int id, const char* english) {
  std::string s = getCorvanString(id);
  return s.empty() ? english : s;
}

// The record and the profile calls take UTF-8 while the controls hold wxString; text read from a
// control passes through here before it is stored or parsed.
std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// A page's column of rows, with the dialog's border.
wxBoxSizer* column(wxWindow* page) {
  // SetSizer hands the sizer to the page, which deletes it; callers keep the returned pointer just
  // for adding rows.
  auto* top = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(top);
  return top;
}

// The control must already have been created with the page as its parent. The label keeps its
// natural width and the control, with proportion 1, takes the rest of the row. A caller passes
// labelId when the label needs a fixed id.
void addRow(wxBoxSizer* top, wxWindow* page, const char* label, wxWindow* control, int labelId = wxID_ANY) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(page, labelId, wxString::FromUTF8(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(control, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 6);
}

void addNote(wxBoxSizer* top, wxWindow* page, const char* note) {
  auto* label = new wxStaticText(page, wxID_ANY, wxString::FromUTF8(note));
  // A static text does not wrap by itself, so without this a long note would set the width of the
  // page, and through the measured size that of the whole sheet. FromDIP scales the 360 to the
  // display.
  label->Wrap(page->FromDIP(360));
  top->Add(label, 0, wxEXPAND | wxALL, 6);
}

// A small number field. The key handler filters what is typed, while the starting value is set
// directly; the OnOK methods turn the text back into a number with prefsLeadingNumber and deal
// with unusable results themselves.
wxTextCtrl* digitsBox(wxWindow* parent, int id, int value) {
  auto* box = new wxTextCtrl(parent, id, wxString::Format("%d", value));
  box->Bind(wxEVT_CHAR, taviDigitsOnly);
  // Wide enough for five digits in the current font: GetSizeFromTextSize adds the control's own
  // borders to the text width, and the height of -1 leaves the default.
  box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("00000").x).x, -1));
  return box;
}

}  // namespace

// ---- every page ----

CTarvoPrefsPageBase::CTarvoPrefsPageBase(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : wxPanel(parent), prefs_(prefs), view_(view) {}

// Safe to call repeatedly: the flag is set before Build runs, so a second call, even one made
// during Build, returns at once and no control is created twice.
void CTarvoPrefsPageBase::EnsureBuilt() {
  if (built_) return;
  built_ = true;
  // A page made at a stored size loses it: its controls decide.
  SetMinSize(wxDefaultSize);
  // A virtual call, which is why it sits here and not in the base constructor, where the derived
  // Build could not be reached yet.
  Build();
}

// The record keeps its switches as integers. Any non-zero value shows as checked, and the OnOK
// methods write back exactly 0 or 1.
wxCheckBox* CTarvoPrefsPageBase::Check(int id, const char* label, int value) {
  auto* box = new wxCheckBox(this, id, wxString::FromUTF8(label));
  box->SetValue(value != 0);
  return box;
}

// An index outside the items leaves the list with no selection. GetSelection then returns a
// negative number, which the OnOK methods either skip or store as 0.
wxChoice* CTarvoPrefsPageBase::List(int id, const std::vector<std::string>& items, int selection) {
  auto* list = new wxChoice(this, id);
  for (const std::string& item : items) list->Append(wxString::FromUTF8(item));
  if (selection >= 0 && selection < static_cast<int>(items.size())) list->SetSelection(selection);
  return list;
}

// ---- Spelling and Appearance ----

CTarvoPrefsPage1::CTarvoPrefsPage1(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, bool appearance)
    : CTarvoPrefsPageBase(parent, prefs, view), appearance_(appearance) {}

// Creates one of two control sets, depending on appearance_. The pointers of the other set stay
// null, and OnOK relies on that to tell which settings belong to this page.
void CTarvoPrefsPage1::Build() {
  CorvanPreferences* prefs = prefs_;
  wxBoxSizer* top = column(this);
  if (appearance_) {
    uiLanguage_ = new wxChoice(this, 1276);
    const std::string current = profileGetString("GUILang", "Name", "en");
    int selected = -1;
    for (int row = 0; row < languageRowCount(); row++) {
      // Languages without a library are left out, so list positions and table rows can differ. If
      // rows 0 and 2 have libraries, row 2 becomes item 1.
      if (!languageRowHasLibrary(row)) continue;
      int item = uiLanguage_->Append(wxString::FromUTF8(languageRowEnglishName(row)));
      // The table row travels with the item as its client data; OnOK reads it back from there,
      // since the item's position is not a valid row number.
      uiLanguage_->SetClientData(item, reinterpret_cast<void*>(static_cast<intptr_t>(row)));
      if (current == languageRowCode(row)) selected = item;
    }
    // When the stored language is not among the listed ones, the first item is selected.
    uiLanguage_->SetSelection(selected >= 0 ? selected : 0);
    addRow(top, this, "&User interface language:", uiLanguage_, 1170);
    addNote(top, this,
            "If your language is not available, re-install Dorvanta PDF and choose the correct language during "
            "installation.");
    top->Add(new wxStaticLine(this, 4859), 0, wxEXPAND | wxALL, 6);
    // Turns the stored theme number into a list position, the inverse of kThemes: 28 gives item 2,
    // which OnOK turns back into 28. A number other than 27 or 28 shows as the first item.
    int stored = profileGetInt("AppearancePrefs", "Theme", 25);
    theme_ = List(1277, {"Colourful", "White", "Dark"}, stored == 27 ? 1 : stored == 28 ? 2 : 0);
    addRow(top, this, "Theme:", theme_, 4860);
  } else {
    std::vector<std::string> names;
    // The table ends at a null code. Names are added in table order without gaps, so a list
    // position is also a row of kSpellLanguages, which AcceptSpellingLanguage and OnOK depend on.
    for (int i = 0; kSpellLanguages[i].code; i++) names.push_back(kSpellLanguages[i].englishName);
    lastLanguage_ = prefsGetLanguage(prefs, nullptr);
    // A negative answer means that no row was found; row 0 stands in, so lastLanguage_ is always
    // usable as a selection to return to.
    if (lastLanguage_ < 0) lastLanguage_ = 0;
    language_ = List(1275, names, lastLanguage_);
    addRow(top, this, "&Spelling:", language_, 1169);
    ignoreUpper_ = Check(1285, "Skip UPPERCASE &words during spell-check", prefs->ignoreUppercase);
    ignoreNumbers_ = Check(1354, "Skip words with &numbers during spell-check", prefs->ignoreNumbers);
    ignoreNonLatin_ = Check(1108, "Skip words with non-Latin characters", prefs->ignoreNonLatin);
    hyphenate_ = Check(1107, "Hy&phenate words when editing", prefs->hyphenation);
    for (wxCheckBox* box : {ignoreUpper_, ignoreNumbers_, ignoreNonLatin_, hyphenate_}) top->Add(box, 0, wxALL, 6);
    addNote(top, this, "For best results, please ensure the language setting matches your current PDF.");
  }
  fixComboBoxCodePage(this);
}

// The Appearance page has no language list and so accepts at once, as does a list with nothing
// selected. Otherwise the selected row's dictionary decides.
bool CTarvoPrefsPage1::AcceptSpellingLanguage() {
  if (!language_) return true;
  int row = language_->GetSelection();
  if (row < 0) return true;
  if (corvanSpellLanguageAvailable(kSpellLanguages[row].code)) return true;
  // No installer is fetched or started: the dictionaries are the system's packages.
  const std::string package = spellDictionaryPackage(kSpellLanguages[row].code);
  uiMessageBox(wxGetTopLevelParent(this),
               strFormat("The spelling dictionary for %s is not installed.\n\nInstall the package %s, then choose "
                         "the language again.",
                         {kSpellLanguages[row].englishName, package}),
               text(165, "Change Spellcheck Language"), UI_MB_OK | UI_MB_ICONWARNING);
  // Without this the list would still show the refused language, and the next OK would run into
  // the same message.
  language_->SetSelection(lastLanguage_);
  return false;
}

bool CTarvoPrefsPage1::OnOK() {
  // Comes before anything is stored, so a refused language leaves all of this page's settings as
  // they were.
  if (!AcceptSpellingLanguage()) return false;
  if (hyphenate_) {
    int value = hyphenate_->GetValue() ? 1 : 0;
    // Compared before the assignment below, which would otherwise hide the difference. The record
    // already holds the new value when the open text box is reflowed.
    bool changed = value != prefs_->hyphenation;
    prefs_->hyphenation = value;
    // Reflowing applies to a text box that is being edited at this moment; view_ may be null when
    // there is no active view, so it is tested before its methods are called.
    if (changed && view_ && view_->IsTextEditMode() && view_->HasActiveTextBox() && view_->GetTextEditor())
      view_->GetTextEditor()->ReflowText(2);
  }
  if (ignoreUpper_) prefs_->ignoreUppercase = ignoreUpper_->GetValue() ? 1 : 0;
  if (ignoreNonLatin_) prefs_->ignoreNonLatin = ignoreNonLatin_->GetValue() ? 1 : 0;
  if (ignoreNumbers_) prefs_->ignoreNumbers = ignoreNumbers_->GetValue() ? 1 : 0;
  if (language_ && language_->GetSelection() >= 0) {
    // The language was accepted above, so it becomes the one a later refusal returns to.
    lastLanguage_ = language_->GetSelection();
    prefs_->language = kSpellLanguages[lastLanguage_].code;
  }
  if (uiLanguage_ && uiLanguage_->GetSelection() >= 0) {
    int row = static_cast<int>(reinterpret_cast<intptr_t>(uiLanguage_->GetClientData(uiLanguage_->GetSelection())));
    const char* code = languageRowCode(row);
    // The message appears and the profile is written when the chosen code differs from the stored
    // one. The running interface is not switched; the message says that the change waits for the
    // next start.
    if (code && profileGetString("GUILang", "Name", "") != code) {
      uiMessageBox(wxGetTopLevelParent(this),
                   text(543, "The user interface language will change next time you start the application."),
                   "Tarvo", UI_MB_OK);
      profileWriteString("GUILang", "Name", code);
      profileWriteInt("GUILang", "Changed", 1);
    }
  }
  if (theme_ && theme_->GetSelection() >= 0) {
    int theme = kThemes[theme_->GetSelection()];
    // The default of 25 matches the one in Build, so pressing OK with nothing stored and the first
    // theme selected writes nothing.
    if (theme != profileGetInt("AppearancePrefs", "Theme", 25)) {
      profileWriteInt("AppearancePrefs", "Theme", theme);
      // Unlike the interface language, the theme is applied immediately. Just 28 turns the dark
      // theme on; 25 and 27 both turn it off.
      uiSetDarkTheme(theme == 28);
      uiEventLog("theme %d", theme);
    }
  }
  return true;
}

// The true selects the Appearance branch of the inherited Build. The inherited OnOK then finds the
// spelling controls null and passes over them.
CTarvoPrefsPage0::CTarvoPrefsPage0(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : CTarvoPrefsPage1(parent, prefs, view, true) {}

// ---- Editing ----

CTarvoPrefsPage2::CTarvoPrefsPage2(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : CTarvoPrefsPageBase(parent, prefs, view) {}

void CTarvoPrefsPage2::Build() {
  CorvanPreferences* prefs = prefs_;
  wxBoxSizer* top = column(this);
  // Pairs the unit names of kUnits with their string ids. The names are matched by text, so a unit
  // renamed in kUnits but not here would lose its translation and show its plain name.
  static const std::pair<const char*, int> kUnitTexts[] = {
      {"Inches", 258}, {"Centimeters", 259}, {"Millimeters", 260}, {"Points", 261}, {"Picas", 262}};
  std::vector<std::string> units;
  // The order of kUnits is kept, because OnOK uses the list position as an index into that table.
  for (const UnitRow& row : kUnits) {
    std::string name = row.name;
    for (const auto& unit : kUnitTexts)
      if (name == unit.first) name = text(unit.second, unit.first);
    units.push_back(name);
  }
  units_ = List(1024, units, prefsGetUnitIndex(prefs, 0));
  addRow(top, this, "Unit of &measurement:", units_, 1173);
  // The record stores the list position itself, so reordering these items would change the meaning
  // of values already saved.
  tool_ = List(1025, {"Text Edit", "Hand", "Object", "Text Plus"}, prefs->defaultTool);
  addRow(top, this, "Default editing tool:", tool_, 1174);
  showChanges_ = Check(1117, "&Show changed text in:", prefs->showChanges);
  std::vector<std::string> colours;
  for (const char* name : kChangeColourNames) colours.push_back(name);
  // The position in this list is also the number given to taviChangeColour, so the names and the
  // colours must stay in the same order.
  colour_ = List(1144, colours, prefs->changeColour);
  colour_->Enable(prefs->showChanges != 0);
  // Build sets the starting state and this handler follows the check box; a disabled colour list
  // keeps its selection, which OnOK still reads.
  showChanges_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { colour_->Enable(showChanges_->GetValue()); });
  auto* changes = new wxBoxSizer(wxHORIZONTAL);
  changes->Add(showChanges_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  changes->Add(colour_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(changes, 0, wxALL, 6);
  pasteFormatted_ = Check(1124, "Paste text with formatting", prefs->pasteWithFormatting);
  popups_ = Check(1126, "Show translation pop-ups", prefs->showTextPopups);
  smartQuotes_ = Check(1122, "Insert Smart &Quotes when editing", prefs->smartQuotes);
  smoothLines_ = Check(4465, "Smooth &lines when drawing", prefs->smoothLines);
  for (wxCheckBox* box : {pasteFormatted_, popups_, smartQuotes_, smoothLines_}) top->Add(box, 0, wxALL, 6);
  stamps_ = new wxTextCtrl(this, 4665, wxString::FromUTF8(prefs->userStampsDir));
  stamps_->SetMinSize(wxSize(FromDIP(220), -1));
  auto* browse = new wxButton(this, 4121, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetToolTip("Choose the folder");
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string folder;
    // The field changes if a folder was chosen; otherwise its text stays. The record is not
    // touched until OnOK.
    if (BrowseForFolder(wxGetTopLevelParent(this), 603, &folder, utf8(stamps_->GetValue())))
      stamps_->SetValue(wxString::FromUTF8(folder));
  });
  top->Add(new wxStaticText(this, 1175, "User-defined stamps folder:"), 0, wxLEFT | wxRIGHT | wxTOP, 6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(stamps_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 6);
  fixComboBoxCodePage(this);
}

bool CTarvoPrefsPage2::OnOK() {
  prefs_->showTextPopups = popups_->GetValue() ? 1 : 0;
  // No selection is stored as 0, the first tool in the list.
  prefs_->defaultTool = tool_->GetSelection() < 0 ? 0 : tool_->GetSelection();
  prefs_->smoothLines = smoothLines_->GetValue() ? 1 : 0;
  prefs_->pasteWithFormatting = pasteFormatted_->GetValue() ? 1 : 0;
  std::string stamps = utf8(stamps_->GetValue());
  // The stamps are reloaded just when the folder text changed. The record is updated first, so it
  // holds the new folder when the frame reloads.
  if (stamps != prefs_->userStampsDir) {
    prefs_->userStampsDir = stamps;
    if (CMainFrame* frame = GetMainFrame()) frame->LoadUserStamps();
  }
  // No control on this page edits detectLists; its value from the record is passed on to the
  // engine along with the others.
  ipSetDetectLists(prefs_->detectLists);
  ipSetSmoothLines(prefs_->smoothLines);
  int show = showChanges_->GetValue() ? 1 : 0, colour = colour_->GetSelection() < 0 ? 0 : colour_->GetSelection();
  // Repainting and the engine's colour change are limited to a real difference in the switch or
  // the colour, so an OK with neither changed leaves the view alone.
  if (show != prefs_->showChanges || colour != prefs_->changeColour) {
    if (view_) {
      view_->Refresh(true);
      view_->InvalidateCompanion();
    }
    prefs_->showChanges = show;
    prefs_->changeColour = colour;
    const TaviChangeColour& rgb = taviChangeColour(colour);
    // The table holds components from 0 to 255 and the engine takes fractions: 255 becomes 1.0 and
    // 51 becomes 0.2. Dividing by 255.0f keeps the division from being done in integers.
    ipSetChangeCol(rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f);
  }
  prefs_->smartQuotes = smartQuotes_->GetValue() ? 1 : 0;
  ipSetSmartQuotes(prefs_->smartQuotes);
  // Stores the name from kUnits and not the text shown in the list, so the record does not depend
  // on the interface language.
  if (units_->GetSelection() >= 0) prefs_->rulerUnits = kUnits[units_->GetSelection()].name;
  return true;
}

// ---- Saving ----

CTarvoPrefsPage3::CTarvoPrefsPage3(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : CTarvoPrefsPageBase(parent, prefs, view) {}

void CTarvoPrefsPage3::Build() {
  CorvanPreferences* prefs = prefs_;
  wxBoxSizer* top = column(this);
  // The name comes from its own functions and not from the record; with no name set, the field
  // starts empty.
  userName_ = new wxTextCtrl(this, 1597, hasUserName() ? wxString::FromUTF8(getUserName()) : wxString());
  userName_->SetMinSize(wxSize(FromDIP(180), -1));
  addRow(top, this, "User na&me (for sticky notes):", userName_, 1171);
  backup_ = Check(1522, "Always make a &backup on save", prefs->backupOnSave);
  top->Add(backup_, 0, wxALL, 6);
  autoSave_ = Check(1519, "&Auto-save every:", prefs->doAutoSave);
  interval_ = digitsBox(this, 1523, prefs->autoSaveInterval);
  interval_->Enable(prefs->doAutoSave != 0);
  // The minutes can be edited while auto-save is checked. Unchecking greys the field but keeps its
  // text, so OnOK still stores the interval.
  autoSave_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { interval_->Enable(autoSave_->GetValue()); });
  auto* every = new wxBoxSizer(wxHORIZONTAL);
  every->Add(autoSave_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  every->Add(interval_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  every->Add(new wxStaticText(this, wxID_ANY, "minutes"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(every, 0, wxALL, 6);
  overset_ = Check(1102, "&Check for overset text on save", prefs->checkForOverset);
  pdf14_ = Check(1103, "&Save documents as PDF version 1.4 when possible", prefs->savePDF14);
  top->Add(overset_, 0, wxALL, 6);
  top->Add(pdf14_, 0, wxALL, 6);
  batch_ = digitsBox(this, 4696, prefs->numBatchPages);
  addRow(top, this, "Batch save number of pages:", batch_, 1174);
  // The list position is the stored level: 0 for Never, 1 for Sometimes and 2 for Always. The same
  // number goes to the engine in OnOK.
  layoutInfo_ = List(1090, {"Never", "Sometimes", "Always"}, prefs->addProductInfo);
  addRow(top, this, "Store la&yout info in PDF:", layoutInfo_);
  fixComboBoxCodePage(this);
}

bool CTarvoPrefsPage3::OnOK() {
  setUserName(utf8(userName_->GetValue()).c_str());
  prefs_->backupOnSave = backup_->GetValue() ? 1 : 0;
  prefs_->doAutoSave = autoSave_->GetValue() ? 1 : 0;
  int interval = prefsLeadingNumber(utf8(interval_->GetValue()), 99);
  // An interval that reads as 0 is replaced by 9, so the record never receives a zero interval
  // from this page.
  prefs_->autoSaveInterval = interval ? interval : 9;
  prefs_->checkForOverset = overset_->GetValue() ? 1 : 0;
  prefs_->savePDF14 = pdf14_->GetValue() ? 1 : 0;
  ipSetSavePDF14(prefs_->savePDF14);
  int batch = prefsLeadingNumber(utf8(batch_->GetValue()), 99);
  // The same rule as for the interval, with 150 pages in place of 0.
  prefs_->numBatchPages = batch ? batch : 150;
  prefs_->addProductInfo = layoutInfo_->GetSelection() < 0 ? 0 : layoutInfo_->GetSelection();
  ipSetLayoutInfoLevel(prefs_->addProductInfo);
  return true;
}

// ---- Loading ----

CTarvoPrefsPage4::CTarvoPrefsPage4(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : CTarvoPrefsPageBase(parent, prefs, view) {}

void CTarvoPrefsPage4::Build() {
  CorvanPreferences* prefs = prefs_;
  wxBoxSizer* top = column(this);
  int zoom = prefs->defaultZoom;
  // The stored zoom values 0, 1, 2 and 4 are not consecutive, so they are mapped to positions by
  // hand: 4 shows as item 3. Any other value, 3 for example, shows as Fit In Window.
  defaultZoom_ = List(1005, {"Actual Size", "Fit In Window", "Fit Width", "Fit Visible"},
                      zoom == 0 ? 0 : zoom == 2 ? 2 : zoom == 4 ? 3 : 1);
  addRow(top, this, "&Default Zoom:", defaultZoom_, 1171);
  override_ = Check(1654, "&Override initial zoom", prefs->overrideOpenAction);
  top->Add(override_, 0, wxALL, 6);
  addNote(top, this, "PDFs can contain an initial zoom value (see below).\nIt will be used unless you check this box.");
  top->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 6);
  auto* stored = new wxStaticText(this, 1176,
                                  "These values are stored in the document and may be used by other PDF viewers when "
                                  "it is opened.");
  stored->Wrap(FromDIP(360));
  top->Add(stored, 0, wxEXPAND | wxALL, 6);
  IPDoc* doc = getActivePDDoc();
  // These starting values stay in force without an open document: the page field then shows 1 and
  // the first page mode is selected.
  int32_t page = 0, kind = 0, mode = 0;
  float viewZoom = 1.0f;
  if (doc) ipDocGetOpenView(doc, &page, &kind, &viewZoom, &mode);
  pageMode_ = List(1006,
                   {"Page Only", "Bookmarks Panel and Page", "Pages Panel and Page", "Attachments Panel and Page",
                    "Layers Panel and Page"},
                   mode >= 0 && mode <= 4 ? mode : 0);
  addRow(top, this, "Initial &View:", pageMode_, 1172);
  zoom_ = List(1007,
               {"Default", "Actual Size", "Fit Page", "Fit Width", "Fit Visible", "25%", "50%", "75%", "100%", "125%",
                "150%", "200%", "400%", "800%", "1600%", "2400%", "3200%", "6400%"},
               prefsZoomItemOfView(kind, viewZoom));
  addRow(top, this, "Initial &Zoom:", zoom_, 1173);
  // The document counts pages from 0 and the user from 1, so 1 is added here and taken off again
  // in OnOK.
  page_ = digitsBox(this, 4628, page + 1);
  auto* pages = new wxBoxSizer(wxHORIZONTAL);
  pages->Add(new wxStaticText(this, 1174, "Initial &Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  pages->Add(page_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pages->Add(new wxStaticText(this, 1175, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pages->Add(new wxStaticText(this, 1504, wxString::Format("%d", doc ? ipDocGetPageCount(doc) : 0)), 0,
             wxALIGN_CENTER_VERTICAL);
  top->Add(pages, 0, wxALL, 6);
  // Opening values belong to a document. Without one they cannot be edited, and OnOK returns
  // before reading them.
  if (!doc) {
    page_->Disable();
    pageMode_->Disable();
    zoom_->Disable();
  }
  fixComboBoxCodePage(this);
}

bool CTarvoPrefsPage4::OnOK() {
  // The inverse of the mapping in Build: item 3 gives 4. Both must change together if an item is
  // added or moved.
  static const int kZooms[4] = {0, 1, 2, 4};
  if (defaultZoom_->GetSelection() >= 0) prefs_->defaultZoom = kZooms[defaultZoom_->GetSelection()];
  prefs_->overrideOpenAction = override_->GetValue() ? 1 : 0;
  IPDoc* doc = getActivePDDoc();
  // The two settings above belong to the preferences record and are stored with or without a
  // document; what follows is written to the document.
  if (!doc) return true;
  int page = prefsLeadingNumber(utf8(page_->GetValue()), 100);
  // The field is checked against the count as the user sees it, so in a 10-page document 1 to 10
  // pass and 0 and 11 do not.
  if (page < 1 || page > ipDocGetPageCount(doc)) {
    // The error is raised just for the duration of the message and cleared after it, so it is not
    // left behind for later code to find.
    KVO_SET_ERROR(19, "Page Range");
    uiMessageBox(wxGetTopLevelParent(this), text(2534, "Please enter a valid page range"), "Tarvo",
                 UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return true;  // the document stays as it is; the sheet still closes
  }
  int kind = 2;
  float zoom = 0;
  // Turns the list item into the view kind and zoom factor that the document stores, the
  // counterpart of prefsZoomItemOfView in Build. An empty selection counts as item 0, Default.
  prefsViewOfZoomItem(zoom_->GetSelection() < 0 ? 0 : zoom_->GetSelection(), &kind, &zoom);
  int mode = pageMode_->GetSelection() < 0 ? 0 : pageMode_->GetSelection();
  int result = ipDocSetOpenView(doc, page - 1, zoom, kind, mode);
  // A result of 0 means that the opening view was changed, as the log line below also records. The
  // document is then marked as modified; other results leave the flag alone.
  if (result == 0) {
    if (CCorvanTaviDoc* active = getActiveDocument()) active->SetModifiedFlag(true);
  }
  kvoClearError();
  uiEventLog("prefs open-view page=%d kind=%d zoom=%g mode=%d changed=%d", page - 1, kind, zoom, mode, result == 0);
  return true;
}

// ---- Advanced ----

CTarvoPrefsAdvanced::CTarvoPrefsAdvanced(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view)
    : CTarvoPrefsPageBase(parent, prefs, view) {}

void CTarvoPrefsAdvanced::Build() {
  CorvanPreferences* prefs = prefs_;
  wxBoxSizer* top = column(this);
  bold_ = Check(4463, "Detect &bold / overprinted text", prefs->detectBold);
  tabs_ = Check(1127, "Detect &tabs and leader dots", prefs->detectTabs);
  underlines_ = Check(1125, "Detect &underlined / strike-through text", prefs->detectUnderlines);
  cropped_ = Check(1123, "Include &cropped text when editing", prefs->includeCroppedText);
  for (wxCheckBox* box : {bold_, tabs_, underlines_, cropped_}) top->Add(box, 0, wxALL, 6);
  diagnostic_ = Check(4464, "&Diagnostic editing mode", prefs->diagnosticMode);
  showLog_ = new wxButton(this, 2937, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  showLog_->SetToolTip("Show the diagnostic log file");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(diagnostic_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(showLog_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 6);
  // The detection boxes and the log button depend on this box, so each click goes through the same
  // method that sets their state at the end of Build.
  diagnostic_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); });
  showLog_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) {
    // The path is asked for at the click and may be null or empty; the log then gets an empty
    // string and no file manager is started.
    const char* log = kvoDiagGetPath();
    // The desktop's file manager shows the log selected.
    uiEventLog("show-in-folder %s", log ? log : "");
    if (log && *log) launchShowInFileManager(log);
  });
  UpdateControls();
}

void CTarvoPrefsAdvanced::UpdateControls() {
  if (!diagnostic_->IsEnabled()) return;
  bool diagnostic = diagnostic_->GetValue();
  // Diagnostic mode and the four detection options exclude each other in the dialog. Disabling a
  // box does not clear it, so the earlier choices return when the mode is switched off.
  for (wxCheckBox* box : {bold_, tabs_, underlines_, cropped_}) box->Enable(!diagnostic);
  showLog_->Enable(diagnostic);
}

bool CTarvoPrefsAdvanced::OnOK() {
  // Disabled boxes are read as well, so switching to diagnostic mode keeps the stored detection
  // choices.
  prefs_->detectBold = bold_->GetValue() ? 1 : 0;
  prefs_->detectTabs = tabs_->GetValue() ? 1 : 0;
  prefs_->detectUnderlines = underlines_->GetValue() ? 1 : 0;
  prefs_->includeCroppedText = cropped_->GetValue() ? 1 : 0;
  prefs_->diagnosticMode = diagnostic_->GetValue() ? 1 : 0;
  ipSetIncludeCroppedText(prefs_->includeCroppedText);
  ipSetDetectBold(prefs_->detectBold);
  ipSetDetectTabs(prefs_->detectTabs);
  ipSetDetectUnderlines(prefs_->detectUnderlines);
  // The sense is reversed: diagnostic mode on passes 0, and text lines are not made.
  ipSetMakeTextLines(prefs_->diagnosticMode ? 0 : 1);
  return true;
}

// ---- the sheet ----

CTarvoPrefsSheet::CTarvoPrefsSheet(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view) {
  // The style must be set before Create, which makes the book control according to it.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  Create(parent, wxID_ANY, wxString::FromUTF8(text(1011, "Preferences")));
  CreateButtons(wxOK | wxCANCEL | wxHELP);
  // The buttons exist once CreateButtons has run; their standard captions are then replaced by
  // those of the chosen interface language.
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetLabel(wxString::FromUTF8(text(361, "OK")));
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel(wxString::FromUTF8(text(544, "Cancel")));
  wxBookCtrlBase* book = GetBookCtrl();
  // Adds to the vector and the book together, so that an index means the same page in both. The
  // event handlers and the stored last page rely on this.
  auto add = [&](CTarvoPrefsPageBase* page, const char* name) {
    pages_.push_back(page);
    book->AddPage(page, name);
  };
  add(new CTarvoPrefsPage0(book, prefs, view), "Appearance");
  add(new CTarvoPrefsPage1(book, prefs, view), "Spelling");
  add(new CTarvoPrefsPage2(book, prefs, view), "Editing");
  add(new CTarvoPrefsPage3(book, prefs, view), "Saving");
  add(new CTarvoPrefsPage4(book, prefs, view), "Loading");
  add(new CTarvoPrefsAdvanced(book, prefs, view), "Advanced");
  lastPage_ = profileGetInt(kSheetSection, "LastPane", 0);
  // The stored number may not fit the present set of pages; anything outside 0 to 5 opens the
  // first page.
  if (lastPage_ < 0 || lastPage_ >= static_cast<int>(pages_.size())) lastPage_ = 0;
  // Only the page shown first is made now, the others when first chosen. The sheet is as
  // large as its largest page: that size, measured once with every page made, is stored with
  // the text metrics it was measured at and serves while they hold.
  pages_[lastPage_]->EnsureBuilt();
  const std::string metrics = TextMetrics();
  wxSize stored;
  // Measures again when the size cannot be read as two numbers, when the metrics differ, or when a
  // dimension is not positive.
  if (sscanf(profileGetString(kSheetSection, "PageSize", "").c_str(), "%d %d", &stored.x, &stored.y) != 2 ||
      profileGetString(kSheetSection, "PageSizeMetrics", "") != metrics || stored.x <= 0 || stored.y <= 0) {
    stored = wxSize();
    for (CTarvoPrefsPageBase* page : pages_) {
      page->EnsureBuilt();
      // IncTo keeps the larger value on each axis, so 400 by 300 followed by 380 by 340 gives 400
      // by 340, a size that may belong to no single page.
      stored.IncTo(page->GetBestSize());
    }
    profileWriteString(kSheetSection, "PageSize", wxString::Format("%d %d", stored.x, stored.y).utf8_str());
    profileWriteString(kSheetSection, "PageSizeMetrics", metrics.c_str());
  }
  // An empty page would report almost no size. The stored size stands in until EnsureBuilt clears
  // it, so the layout below already leaves room for pages not yet made.
  for (CTarvoPrefsPageBase* page : pages_)
    if (!page->IsBuilt()) page->SetMinSize(stored);
  LayoutDialog();
  book->SetSelection(lastPage_);
  // Set by hand because the page handlers are bound further down and do not see this first
  // selection. Without it, OK would skip the page the user first saw.
  pages_[lastPage_]->displayed = true;
  if (auto* listbook = dynamic_cast<wxListbook*>(book)) listbook->GetListView()->SetId(kPageListId);
  // The list of page names (Up and Down change the page). A page is made before it shows.
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
    // Skip lets the event travel on to other handlers after this one.
    event.Skip();
    int index = event.GetSelection();
    // Building happens in the changing event, before the book switches, so the user does not see
    // an empty page; the index is checked because it may be out of range.
    if (index >= 0 && index < static_cast<int>(pages_.size())) BuildPage(index);
  });
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this, book](wxBookCtrlEvent& event) {
    event.Skip();
    PageShown(book->GetSelection());
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowHelpTopic(pages_[lastPage_]->HelpTopic()); }, wxID_HELP);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Being built is not enough, since measuring builds all pages; displayed marks those the user
    // saw. A refusal returns without closing the sheet, and pages earlier in the order have stored
    // their values by then.
    for (CTarvoPrefsPageBase* page : pages_)
      if (page->displayed && !page->OnOK()) return;
    uiEventLog("prefs ok");
    // The handler does not skip the event, so the dialog's default OK handling does not run and
    // the sheet closes only from here.
    EndModal(wxID_OK);
  }, wxID_OK);
  taviLogFocusChanges(this, "Preferences", &focusTimer_);
  CentreOnParent();
}

std::string CTarvoPrefsSheet::TextMetrics() {
  // The interface language too: it names the list items and buttons.
  return wxString::Format("%d %d %.2f ", GetCharWidth(), GetCharHeight(), GetDPIScaleFactor()).utf8_string() +
         profileGetString("GUILang", "Name", "en");
}

// Does nothing for a page already made. Otherwise it builds the page, lays it out and compares its
// needs with the stored size.
void CTarvoPrefsSheet::BuildPage(int index) {
  CTarvoPrefsPageBase* page = pages_[index];
  if (page->IsBuilt()) return;
  page->EnsureBuilt();
  // The book sized the empty page already: its new controls are placed in it.
  page->Layout();
  // A page larger than the stored size (a longer list item, a longer page count) widens the
  // sheet and is stored as the new size.
  wxSize best = page->GetBestSize();
  wxSize stored;
  // A failed read may have filled in just one number, so the size is reset to zero on both axes
  // and the page's own size then counts as larger.
  if (sscanf(profileGetString(kSheetSection, "PageSize", "").c_str(), "%d %d", &stored.x, &stored.y) != 2) stored = wxSize();
  if (best.x <= stored.x && best.y <= stored.y) return;
  stored.IncTo(best);
  profileWriteString(kSheetSection, "PageSize", wxString::Format("%d %d", stored.x, stored.y).utf8_str());
  wxSize before = GetSize();
  // wxWidgets caches best sizes. Both the sheet's and the book's must be dropped, or GetBestSize
  // would return the figure from before the page was built.
  InvalidateBestSize();
  GetBookCtrl()->InvalidateBestSize();
  wxSize needed = GetBestSize();
  // The current size is the lower limit, so the sheet can grow here but does not shrink.
  needed.IncTo(before);
  if (needed != before) SetSize(needed);
  Layout();
}

void CTarvoPrefsSheet::PageShown(int index) {
  // The book reports a negative selection when no page is chosen; nothing is recorded in that
  // case.
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  // Normally the changing event has built the page and this returns at once. Calling it again
  // guarantees that a page marked as displayed has its controls, which OnOK uses.
  BuildPage(index);
  // From here on, Help opens this page's topic, and the destructor saves this number for the next
  // opening.
  lastPage_ = index;
  pages_[index]->displayed = true;
  std::string names;
  int cut = taviCountCutControls(pages_[index], &names);
  uiEventLog("prefs page=%d cut=%d%s", index, cut, names.c_str());
}

// Runs however the sheet was closed, so the last page is remembered after Cancel too.
CTarvoPrefsSheet::~CTarvoPrefsSheet() { profileWriteInt(kSheetSection, "LastPane", lastPage_); }

// The constructor has already built and placed everything; this shows the sheet and blocks until
// it closes. By the time it returns true, the OK handler has stored the displayed pages.
bool CTarvoPrefsSheet::Run() {
  logDialogFit(this);
  uiEventLog("prefs page=%d", lastPage_);
  return ShowModal() == wxID_OK;
}
