// The target-language dialog of the instant translation (see TargetLangDlg.h).
#include "windows/source/tavi/TargetLangDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/ui.h"
#include "windows/source/utils/profile.h"

namespace {

// Controls of dialog 4856.
constexpr int kHeading = 1130, kLanguages = 1135, kGuessNote = 4854, kFlip = 4856, kFlipNote = 4853, kUsage = 4689;

}  // namespace

// Only builds the controls and binds handlers. The languages are fetched later, in OnInitDialog,
// because the request uses settings, which the command fills between construction and showing. The
// dialog owns its child windows and destroys them, so the raw pointers need no delete.
TargetLangDlg::TargetLangDlg(wxWindow* parent) : CBCGPDialogStyled(4856, parent, "Auto Translation") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, kHeading, "Translate the current page automatically"), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Translate to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // The fixed width matters because the list is still empty when SetSizerAndFit measures the
  // dialog.
  languages_ = new wxChoice(this, kLanguages, wxDefaultPosition, wxSize(320, -1));
  row->Add(languages_, 1);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* guess = new wxStaticText(this, kGuessNote,
                                 "You do not need to specify the original language - the translation service will guess "
                                 "the language itself.");
  guess->Wrap(400);
  top->Add(guess, 0, wxALL, 8);
  flip_ = new wxCheckBox(this, kFlip, "Flip page horizontally");
  top->Add(flip_, 0, wxLEFT | wxRIGHT, 8);
  auto* flipNote = new wxStaticText(this, kFlipNote,
                                    "This can improve readability when the translation has a different writing direction "
                                    "to the original");
  flipNote->Wrap(400);
  top->Add(flipNote, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kUsage, "Usage..."), 0, wxRIGHT, 6);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // Must stay in the constructor: run any later, it would work on settings the command has already
  // filled.
  ipMTSettingsInit(&settings);
  // This handler takes the place of the stock closing on OK, so OnOK has to call EndModal itself
  // on each path.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUsage(); }, kUsage);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnLanguageChange(); }, kLanguages);
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
}

// The list is released with free, not delete; free accepts null, so a dialog that was never shown
// is fine.
TargetLangDlg::~TargetLangDlg() { free(list_); }

void TargetLangDlg::OnInitDialog() {
  MTRequest request{};
  request.settings = &settings;
  // Drops the list of an earlier run and zeroes the count, so a failed fetch cannot leave an old
  // count beside a new pointer.
  free(list_);
  count_ = 0;
  {
    // The inner block ends the busy cursor before the error box can appear.
    wxBusyCursor wait;
    list_ = ipMTGetLanguages(&request, &count_);
  }
  if (!list_ || count_ <= 0) {
    uiEventLog("target-lang-dialog languages=0");
    uiMessageBox(this, "Unable to get translation languages from the cloud\n[" + std::string(request.errorText) + "]",
                 "Auto Translation", UI_MB_OK | UI_MB_ICONERROR);
    // Without languages there is nothing to accept, so only Cancel and Usage remain usable.
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(false);
    return;
  }
  std::string last = profileGetString("GeneralInfo", "TargetLang_Auto");
  for (int32_t i = 0; i < count_; i++) {
    languages_->Append(wxString::FromUTF8((std::string(list_[i].name) + " - " + list_[i].nativeName).c_str()));
    // Entry i of the control is list_[i], which OnOK relies on, so the entries must not be sorted
    // or skipped. The saved choice is matched by name alone, not by the displayed pair.
    if (last == list_[i].name) languages_->SetSelection(i);
  }
  flip_->SetValue(profileGetInt("AutoTrans", "FlipHoz", 0) != 0);
  uiEventLog("target-lang-dialog languages=%d selected=%d", count_, languages_->GetSelection());
}

// A flip set for one language need not suit another. SetSelection sends no choice event, so
// restoring the saved language does not clear the saved flip.
void TargetLangDlg::OnLanguageChange() { flip_->SetValue(false); }

void TargetLangDlg::OnOK() {
  int at = languages_ ? languages_->GetSelection() : wxNOT_FOUND;
  if (!languages_) {
    memset(&chosen, 0, sizeof chosen);
  } else if (at == wxNOT_FOUND || at >= count_) {
    // With no language selected, OK ends as Cancel: chosen, flip and the profile stay untouched.
    EndModal(wxID_CANCEL);
    return;
  } else {
    chosen = list_[at];
    profileWriteString("GeneralInfo", "TargetLang_Auto", chosen.name);
  }
  flip = flip_->GetValue() ? 1 : 0;
  profileWriteInt("AutoTrans", "FlipHoz", flip);
  EndModal(wxID_OK);
}

void TargetLangDlg::OnUsage() {
  MTRequest request{};
  request.settings = &settings;
  char* usage = ipMTGetUsage(&request);
  uiMessageBox(this, usage && *usage ? usage : "Usage not available", "Auto Translation", UI_MB_OK | UI_MB_ICONINFORMATION);
  // The returned text is released here once the box has closed; free accepts null too.
  free(usage);
}
