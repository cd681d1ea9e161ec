// The translation export dialog (see TransExportDlg.h). The page fields select "&Page:" as
// soon as they are typed in; OK reads the range and keeps the dialog open on a bad one.
#include "windows/source/tavi/TransExportDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>
#include <vector>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "ipd/ipdocapp.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/GUILangDlg.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4469.
constexpr int kStory = 1570, kCurrent = 1452, kAll = 1485, kRange = 1564;
constexpr int kFirst = 1573, kLast = 1574, kCount = 4412, kMarked = 1571;
constexpr int kPlain = 1565, kXml = 1566, kFilters = 1234, kLanguageText = 1362, kLanguage = 1233, kHelp = 3153;
// Both the event binding and SelectRange walk this list, so a further range radio has to be added
// here to take part in the choice.
constexpr int kRangeRadios[] = {kStory, kCurrent, kAll, kRange};

// The fallback is used only when the string table reports the id as not found; a string that is
// found but empty is shown as it is.
wxString tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return wxString::FromUTF8(found ? s.c_str() : fallback);
}

}  // namespace

// A negative result from prefsGetLanguage means no row to name, so the name is empty and the label
// ends after "Current language: ".
std::string transCurrentLanguageName() {
  const LanguageRow* row = nullptr;
  if (prefsGetLanguage(getCorvanPreferences(), &row) < 0) return {};
  return prefsLanguageName(row);
}

bool transChooseLanguage(wxWindow* parent) {
  CorvanPreferences* prefs = getCorvanPreferences();
  std::vector<std::pair<std::string, std::string>> rows;
  // The current language first, so that OK keeps it.
  for (int i = 0; kSpellLanguages[i].code; i++) {
    // The table ends at the row whose code is null. The names are copied, so the list can be
    // reordered without touching the table.
    auto row = std::make_pair(std::string(kSpellLanguages[i].code), std::string(kSpellLanguages[i].englishName));
    if (prefs && prefs->language == row.first) rows.insert(rows.begin(), row);
    else rows.push_back(row);
  }
  // Tested only here because the loop above already allows for null preferences; without them
  // there is nowhere to keep a choice.
  if (!prefs) return false;
  CGUILangDlg dialog(parent, "Language", "Please select the language of your documents:");
  for (const auto& row : rows) {
    dialog.codes.push_back(row.first);
    dialog.names.push_back(row.second);
  }
  if (dialog.ShowModal() != wxID_OK) return false;
  const std::string& chosen = dialog.chosenCode;
  // Choosing the same language again saves nothing and returns false, so the export dialog leaves
  // its label alone.
  if (chosen == prefs->language) return false;
  prefs->language = chosen;
  // A failed save only has its error cleared: the new language stays set in memory and the
  // function still returns true.
  if (prefs->Save() != 0) kvoClearError();
  uiEventLog("language %s", chosen.c_str());
  return true;
}

// Builds the controls and binds the events; the real values come later, in OnInitDialog. The
// controls belong to the dialog as their parent, so the member pointers must not be deleted.
TransExportDlg::TransExportDlg(wxWindow* parent) : CBCGPDialogStyled(4469, parent, "CAT Export") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* range = new wxStaticBoxSizer(wxVERTICAL, this, "Export");
  range->Add(new wxRadioButton(this, kStory, "Current &Story", wxDefaultPosition, wxDefaultSize, wxRB_GROUP), 0, wxALL, 3);
  range->Add(new wxRadioButton(this, kCurrent, "&Current Page"), 0, wxALL, 3);
  range->Add(new wxRadioButton(this, kAll, "&All Pages"), 0, wxALL, 3);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxRadioButton(this, kRange, "&Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  first_ = new wxTextCtrl(this, kFirst, "1", wxDefaultPosition, wxSize(60, -1));
  last_ = new wxTextCtrl(this, kLast, "1", wxDefaultPosition, wxSize(60, -1));
  row->Add(first_, 0, wxRIGHT, 6);
  row->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(last_, 0, wxRIGHT, 6);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  count_ = new wxStaticText(this, kCount, "0");
  row->Add(count_, 0, wxALIGN_CENTER_VERTICAL);
  range->Add(row, 0, wxALL, 3);
  marked_ = new wxCheckBox(this, kMarked, "Limit to &marked content only");
  range->Add(marked_, 0, wxALL, 3);
  top->Add(range, 0, wxEXPAND | wxALL, 8);
  auto* form = new wxStaticBoxSizer(wxVERTICAL, this, "Format");
  // wxRB_GROUP starts a second radio group here, so that choosing a format does not uncheck the
  // range radio.
  plain_ = new wxRadioButton(this, kPlain, "Plai&n text (with markup)", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  xml_ = new wxRadioButton(this, kXml, "&Simple XML");
  form->Add(plain_, 0, wxALL, 3);
  form->Add(xml_, 0, wxALL, 3);
  auto* filters = new wxBoxSizer(wxHORIZONTAL);
  filters->Add(new wxButton(this, kFilters, "Filters..."), 0, wxRIGHT, 6);
  filters->Add(new wxStaticText(this, wxID_ANY, "Shows the XML filters for translation tools that come with the program."), 1,
               wxALIGN_CENTER_VERTICAL);
  form->Add(filters, 0, wxEXPAND | wxALL, 3);
  top->Add(form, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* lang = new wxBoxSizer(wxHORIZONTAL);
  language_ = new wxStaticText(this, kLanguageText, "");
  lang->Add(language_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  lang->Add(new wxButton(this, kLanguage, "&Language..."), 0);
  top->Add(lang, 0, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY,
                            "For best results, ensure current spellcheck language matches the language of the text being exported."),
           0, wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0, wxRIGHT, 6);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);

  // The id is captured by value because the loop variable is gone by the time a radio is clicked.
  for (int id : kRangeRadios) Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { SelectRange(id); }, id);
  for (wxTextCtrl* field : {first_, last_})
    field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      // The flag keeps changes made during set-up from moving the choice to "&Page:". Later each
      // edit goes through SelectRange, which also clears the marked-only box, so that box has to
      // be ticked after the pages are typed.
      if (!settingUp_) SelectRange(kRange);
    });
  // The event is not skipped, so wxWidgets does not close the dialog itself; it closes only when
  // OnOK calls EndModal.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (transChooseLanguage(this)) ShowLanguage();
  }, kLanguage);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {
    char folder[512] = "";
    getInstallFolder(folder, sizeof folder);
    launchDesktopOpen(std::string(folder) + "/Translation Support");
  }, kFilters);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help Exporting1"); }, kHelp);
  // This event arrives when the dialog is shown, which is why a story value set after construction
  // still counts.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
}

// The cast is unchecked, so the id must be that of a radio button. The result is null when no
// child has the id.
wxRadioButton* TransExportDlg::Radio(int id) const { return static_cast<wxRadioButton*>(FindWindow(id)); }

void TransExportDlg::OnInitDialog() {
  settingUp_ = true;
  // story is an input here, but SelectRange writes it as well: it becomes exactly 1 or 0.
  if (story) {
    SelectRange(kStory);
  } else {
    SelectRange(kAll);
    // With no story being edited that choice has no meaning, so it cannot be picked.
    Radio(kStory)->Enable(false);
  }
  xml_->SetValue(true);
  plain_->SetValue(false);
  pageCount = ipAppGetActivePageCount();
  currentPage = ipAppGetActivePageNum();
  count_->SetLabel(wxString::Format("%d", pageCount));
  // With 12 pages the range reads 1 to 12. With none the field shows 1, yet GetRange still refuses
  // the range, as 1 is greater than pageCount.
  last_->ChangeValue(wxString::Format("%d", pageCount > 0 ? pageCount : 1));
  ShowLanguage();
  settingUp_ = false;
  uiEventLog("trans-export-dialog pages=%d current=%d story=%d", pageCount, currentPage, story);
}

void TransExportDlg::ShowLanguage() {
  language_->SetLabel(wxString::FromUTF8(("Current language: " + transCurrentLanguageName()).c_str()));
}

// Setting the radios from code sends no radio event, so this does not call itself again through
// the handlers.
void TransExportDlg::SelectRange(int controlId) {
  for (int id : kRangeRadios)
    if (wxRadioButton* r = Radio(id)) r->SetValue(id == controlId);
  marked_->SetValue(false);
  story = controlId == kStory ? 1 : 0;
}

// Needs the pageCount and currentPage that OnInitDialog reads. It sets story as well as the two
// results; on a bad range it leaves all three as they were.
bool TransExportDlg::GetRange(int* first, int* last) {
  if (Radio(kRange)->GetValue()) {
    long a = 0, b = 0;
    bool numbers = first_->GetValue().ToLong(&a) && last_->GetValue().ToLong(&b);
    // Typed pages count from 1. With 10 pages, 3 to 5 passes and gives 2 and 4; 5 to 3 and 8 to 12
    // fail. Since a may not exceed b, the limit on b holds for a too.
    if (!numbers || a < 1 || b > pageCount || b < a) {
      KVO_SET_ERROR(19, "Page Range");
      uiMessageBox(this, std::string(tr(2534, "Please enter a valid page range").utf8_str()), "CAT Export",
                   UI_MB_OK | UI_MB_ICONWARNING);
      return false;
    }
    *first = static_cast<int>(a) - 1;
    *last = static_cast<int>(b) - 1;
    story = 0;
  } else if (Radio(kCurrent)->GetValue()) {
    *first = *last = currentPage;
    story = 0;
  } else if (Radio(kAll)->GetValue()) {
    *first = 0;
    *last = pageCount - 1;
    // For a document of no pages this range is 0 to -1, which is empty.
    story = 0;
  } else {
    // first and last are not written for a story, so the caller has to look at story before using
    // the page numbers.
    story = 1;
  }
  return true;
}

// The range is checked first, so after a bad one format and markedOnly keep their old values and
// the dialog stays open for a correction.
void TransExportDlg::OnOK() {
  if (!GetRange(&firstPage, &lastPage)) return;
  format = plain_->GetValue() ? 2 : 1;
  markedOnly = marked_->GetValue() ? 1 : 0;
  EndModal(wxID_OK);
}
