// The comparison dialog (see CompareDialog.h).
#include "windows/source/tavi/CompareDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdio>

#include "global/file.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"

namespace {

// Runs the modal dialog that asks for two PDF files and how to compare them. The constructor
// builds the controls, TransferDataToWindow fills them from the caller's paths or the choices
// remembered in the profile, and OnBrowse lets a chooser replace either path. OnOK checks both
// files, saves the choices and copies the option controls into members. GetOptions reads those
// members, so it reflects the controls only after an accepted OK, while the path getters read the
// edit boxes at the time of the call.
const char kNotFound[] = "%s\nFile not found\nPlease verify the correct file name was given";

// Writes at most 511 bytes and a terminating zero, even if the caller's buffer is larger; a
// smaller buffer lowers the limit to its own size. A null buffer or a size of 0 leaves everything
// untouched.
void copyPath(const std::string& path, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  size_t limit = size < 512 ? size : 512;
  snprintf(buffer, limit, "%s", path.c_str());
}

std::string pathOf(const CDropFileEdit* edit) { return taviEditPath(edit); }

}  // namespace

// The box may show less than the path it holds, so the visible text decides which one counts. With
// "/docs/a.pdf" held, the text "a.pdf" or "/docs/a.pdf" gives the held path; any other text, such
// as "b.pdf", was entered instead and is returned as it stands. A null edit gives an empty string.
std::string taviEditPath(const CDropFileEdit* edit) {
  if (!edit) return std::string();
  std::string text(edit->GetValue().utf8_str());
  const std::string& held = edit->GetPath();
  if (!held.empty()) {
    size_t cut = held.find_last_of("\\/");
    if (text == (cut == std::string::npos ? held : held.substr(cut + 1)) || text == held) return held;
  }
  return text;
}

CCompareDialog::CCompareDialog(wxWindow* parent, const std::string& firstPath, const std::string& secondPath)
    : CBCGPDialogStyled(4844, parent, "Compare Files"), firstInit_(firstPath), secondInit_(secondPath) {
  LogWhenShown("CompareFiles");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* files = new wxFlexGridSizer(3, gap, gap);
  // Only the middle column grows, so extra width goes to the path boxes and not to the labels or
  // buttons.
  files->AddGrowableCol(1, 1);
  auto addRow = [&](const wxString& label, int editId, int browseId, const wxString& browse) {
    files->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new CDropPDFEdit(this, editId);
    edit->SetMinSize(wxSize(FromDIP(320), -1));
    files->Add(edit, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    auto* button = new wxButton(this, browseId, browse);
    files->Add(button, 0, wxALIGN_CENTER_VERTICAL);
    // The edit pointer is captured by value because the local variable is gone by the time the
    // button is clicked.
    button->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) { OnBrowse(edit); });
    return edit;
  };
  first_ = addRow("&First file:", 4845, 4844, "&Browse...");
  second_ = addRow("&Second file:", 4843, 1650, "Bro&wse...");
  top->Add(files, 0, wxEXPAND | wxALL, 2 * gap);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Comparison");
  wxWindow* group = box->GetStaticBox();
  // wxRB_GROUP starts the radio group that text_ joins below, which makes the two modes exclude
  // each other.
  appearance_ = new wxRadioButton(group, 1479, "Detect difference in &appearance", wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP);
  ignoreImages_ = new wxCheckBox(group, 4846, "Ignore &images");
  ignoreText_ = new wxCheckBox(group, 4847, "Ignore te&xt");
  text_ = new wxRadioButton(group, 1014, "Detect differences in &text context");
  ignoreStyle_ = new wxCheckBox(group, 4849, "Ignore text st&yle");
  box->Add(appearance_, 0, wxALL, gap);
  box->Add(ignoreImages_, 0, wxLEFT | wxBOTTOM, 4 * gap);
  box->Add(ignoreText_, 0, wxLEFT | wxBOTTOM, 4 * gap);
  box->Add(text_, 0, wxALL, gap);
  box->Add(ignoreStyle_, 0, wxLEFT | wxBOTTOM, 4 * gap);
  appearance_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableOptions(true); });
  text_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableOptions(false); });
  top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);

  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxALL, 2 * gap);
  // The handler doesn't call Skip, so wxDialog's own OK handling does not run and a failed file
  // check can keep the dialog open.
  Bind(wxEVT_BUTTON, &CCompareDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("ComparingtwoPDFs"); }, wxID_HELP);
  SetSizerAndFit(top);
  CentreOnParent();
}

bool CCompareDialog::TransferDataToWindow() {
  // A path given to the constructor wins over the one remembered from the last accepted
  // comparison; each file is decided separately.
  std::string first = !firstInit_.empty() ? firstInit_ : profileGetString("Compare", "File1", "");
  std::string second = !secondInit_.empty() ? secondInit_ : profileGetString("Compare", "File2", "");
  first_->ChangeValue(wxString::FromUTF8(first.c_str()));
  second_->ChangeValue(wxString::FromUTF8(second.c_str()));
  // The boxes widen to show the paths they start with, up to two thirds of the screen.
  const int widest = std::max(first_->GetTextExtent(first_->GetValue()).x, second_->GetTextExtent(second_->GetValue()).x) + 8;
  const int room = wxGetDisplaySize().x * 2 / 3;
  if (widest > first_->GetMinSize().x && first_->GetMinSize().x < room) {
    // Both boxes get the same width, capped at the limit: on a 1920 pixel wide screen, room is
    // 1280, so a path needing 1500 gets 1280. The sizer must then recompute the dialog's size, and
    // centring follows because that size has changed.
    for (CDropPDFEdit* edit : {first_, second_}) edit->SetMinSize(wxSize(std::min(widest, room), -1));
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
  }
  // Appearance is the default when nothing is stored; a stored value other than 1 selects text
  // mode.
  bool appearance = profileGetInt("Compare", "CompareAppearance", 1) == 1;
  appearance_->SetValue(appearance);
  text_->SetValue(!appearance);
  // Setting a radio button from code sends no wxEVT_RADIOBUTTON, so the check boxes have to be
  // matched to the mode here.
  EnableOptions(appearance);
  ignoreImages_->SetValue(profileGetInt("Compare", "IgnoreImages", 0) != 0);
  ignoreText_->SetValue(profileGetInt("Compare", "IgnoreText", 0) != 0);
  ignoreStyle_->SetValue(profileGetInt("Compare", "IgnoreStyle", 0) != 0);
  // With the open document as the first file, the one to choose is the second.
  CDropPDFEdit* focus = firstInit_.empty() ? first_ : second_;
  focus->SetFocus();
  focus->SelectAll();
  return true;
}

// Options of the other mode are greyed but keep their check marks, and OnOK still saves them.
void CCompareDialog::EnableOptions(bool appearance) {
  ignoreImages_->Enable(appearance);
  ignoreText_->Enable(appearance);
  ignoreStyle_->Enable(!appearance);
}

std::string CCompareDialog::FirstPath() const { return pathOf(first_); }
std::string CCompareDialog::SecondPath() const { return pathOf(second_); }
void CCompareDialog::GetFirstPath(char* buffer, size_t size) const { copyPath(FirstPath(), buffer, size); }
void CCompareDialog::GetSecondPath(char* buffer, size_t size) const { copyPath(SecondPath(), buffer, size); }

void CCompareDialog::GetOptions(TaviCompareOptions* options) const {
  if (!options) return;
  options->textOnly = mode_;
  options->ignoreImages = optImages_;
  options->ignoreText = optText_;
  options->ignoreStyle = optStyle_;
}

bool CCompareDialog::CheckExists(const std::string& path, const std::string& caption) {
  // The empty test comes first, and a directory counts as not found. On failure the user has
  // already been told when false is returned, so callers show no message of their own.
  if (!path.empty() && kvoFileExists(path.c_str()) && !kvoIsDirectory(path.c_str())) return true;
  char text[1200];
  snprintf(text, sizeof text, kNotFound, path.c_str());
  uiEventLog("compare-dialog not-found %s", path.c_str());
  uiMessageBox(this, text, caption, UI_MB_OK | UI_MB_ICONWARNING);
  return false;
}

void CCompareDialog::OnBrowse(CDropPDFEdit* edit) {
  const std::string caption = "Select PDF file to Compare";
  std::string current = pathOf(edit);
  // The folder of the path held (the text before its last separator) is where the chooser starts.
  size_t cut = current.find_last_of("\\/");
  std::string start = cut == std::string::npos ? std::string() : current.substr(0, cut + 1);
  // Repeats until the user cancels, which leaves the edit box unchanged, or picks a file that
  // exists.
  for (;;) {
    // A path that does not exist comes back, to be named (see OFN_FILEMUSTEXIST).
    CBCGPFileDialogExFPath pick(true, "", start, OFN_EXPLORER | OFN_HIDEREADONLY,
                                "Watermarks PDF (*.PDF)|*.pdf||", this);
    pick.SetTitle(wxString::FromUTF8(caption.c_str()));
    if (pick.ShowModal() != wxID_OK) return;
    std::string chosen = pick.GetPathName();
    if (!CheckExists(chosen, caption)) {
      size_t slash = chosen.find_last_of('/');
      // Reopens the chooser in the folder of the rejected path; without a slash in it, the
      // previous start folder stays.
      if (slash != std::string::npos) start = chosen.substr(0, slash + 1);
      continue;
    }
    profileWriteString("Image Dialog", "Image Format", std::to_string(pick.GetFilterIndex()).c_str());
    if (!edit->DropFile(chosen)) {
      char text[1200];
      snprintf(text, sizeof text, kNotFound, chosen.c_str());
      uiMessageBox(this, text, caption, UI_MB_OK | UI_MB_ICONWARNING);
    }
    edit->ChangeValue(wxString::FromUTF8(chosen.c_str()));
    return;
  }
}

void CCompareDialog::OnOK(wxCommandEvent&) {
  const std::string caption = "Cannot Compare Files";
  std::string first = FirstPath(), second = SecondPath();
  // Both checks come before anything is stored, so a rejected path leaves the profile and the
  // option members as they were. Focus moves to the box at fault, the first file being checked
  // first.
  if (!CheckExists(first, caption)) {
    first_->SetFocus();
    return;
  }
  if (!CheckExists(second, caption)) {
    second_->SetFocus();
    return;
  }
  profileWriteString("Compare", "File1", first.c_str());
  profileWriteString("Compare", "File2", second.c_str());
  // mode_ is 0 for appearance and 1 for text, while the profile's CompareAppearance holds the
  // reverse: appearance is stored as 1, which is the value TransferDataToWindow tests for.
  mode_ = appearance_->GetValue() ? 0 : 1;
  profileWriteInt("Compare", "CompareAppearance", mode_ == 0 ? 1 : 0);
  optImages_ = ignoreImages_->GetValue();
  optText_ = ignoreText_->GetValue();
  optStyle_ = ignoreStyle_->GetValue();
  profileWriteInt("Compare", "IgnoreImages", optImages_ ? 1 : 0);
  profileWriteInt("Compare", "IgnoreText", optText_ ? 1 : 0);
  profileWriteInt("Compare", "IgnoreStyle", optStyle_ ? 1 : 0);
  EndModal(wxID_OK);
}
