// The sticky-note properties dialog (see NoteDialog.h).
#include "windows/source/tavi/NoteDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"

namespace {
const char* const kIconNames[] = {"Comment", "Help", "Insert", "Key", "NewParagraph", "Note", "Paragraph"};

wxColour colourOf(const float* c) {
  auto b = [](float v) { return static_cast<unsigned char>(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
  return wxColour(b(c[0]), b(c[1]), b(c[2]));
}
}  // namespace

void noteBindOpacity(wxSlider* slider, wxTextCtrl* percent) {
  slider->Bind(wxEVT_SLIDER, [slider, percent](wxCommandEvent&) {
    percent->ChangeValue(wxString::Format("%d", slider->GetValue()));
  });
  percent->Bind(wxEVT_TEXT, [slider, percent](wxCommandEvent&) {
    wxString text = percent->GetValue();
    long value = 0;
    size_t i = 0;
    while (i < text.length() && i < 9 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    if (value > 100) {
      value = 100;
      percent->ChangeValue("100");
    }
    slider->SetValue(static_cast<int>(value));
  });
}

wxButton* noteAddOkCancel(wxDialog* dialog, wxSizer* top, int gap) {
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(dialog, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->SetAffirmativeButton(ok);
  buttons->SetCancelButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);
  dialog->SetSizerAndFit(top);
  return ok;
}

void noteAddTextRows(wxWindow* parent, wxFlexGridSizer* grid, CAnnotNote* note, wxTextCtrl** title,
                     wxTextCtrl** author, wxTextCtrl** modified, const char* titleLabel) {
  auto row = [&](int id, const char* label, const std::u16string& value, long style) {
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(parent, id, taviFromUtf16(value), wxDefaultPosition, wxDefaultSize, style);
    edit->SetMinSize(wxSize(parent->FromDIP(220), -1));
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  *title = row(1514, titleLabel, note->title, 0);
  *author = row(1055, "A&uthor:", note->author, 0);
  *modified = row(1520, "Mo&dified:", note->modified, wxTE_READONLY);
}

NoteDialog::NoteDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup)
    : CBCGPDialogStyled(templateId, view, templateId == 4164 ? "Stamp Properties" : "Note Properties"),
      view_(view), note_(note), popup_(popup), template_(templateId) {
  memcpy(startColour_, note->GetColour(), sizeof startColour_);
  if (templateId == 4070) {
    Build();
    LogWhenShown("NoteDialog");
  }
}

void NoteDialog::Build() {
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  grid_ = new wxFlexGridSizer(2, gap, gap * 2);
  grid_->AddGrowableCol(1, 1);
  grid_->Add(new wxStaticText(this, wxID_ANY, template_ == 4164 ? "&Stamp:" : "&Icon:"), 0, wxALIGN_CENTER_VERTICAL);
  combo_ = new wxChoice(this, 1541);
  grid_->Add(combo_, 1, wxEXPAND);
  if (template_ == 4070) {
    grid_->Add(new wxStaticText(this, wxID_ANY, "&Colour:"), 0, wxALIGN_CENTER_VERTICAL);
    colour_ = new wxColourPickerCtrl(this, 1250, colourOf(startColour_));
    grid_->Add(colour_, 0);
  }
  if (template_ == 4164) {
    // The stamp dialog adds its opacity row here (before the texts).
    grid_->Add(new wxStaticText(this, wxID_ANY, "&Opacity:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* opacity = new wxBoxSizer(wxHORIZONTAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "Invisible"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    auto* slider = new wxSlider(this, 4131, 100, 0, 100);
    opacity->Add(slider, 1, wxALIGN_CENTER_VERTICAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "Solid"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap);
    auto* percent = new wxTextCtrl(this, 4130, "100");
    percent->SetMinSize(wxSize(percent->GetSizeFromTextSize(percent->GetTextExtent("1000").x).x, -1));
    opacity->Add(percent, 0, wxALIGN_CENTER_VERTICAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap / 2);
    grid_->Add(opacity, 1, wxEXPAND);
  }
  noteAddTextRows(this, grid_, note_, &title_, &author_, &modified_, "&Title:");
  top->Add(grid_, 1, wxEXPAND | wxALL, gap * 2);
  wxButton* ok = noteAddOkCancel(this, top, gap);
  LoadIconCombo();
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() == wxID_CANCEL) {
      wxRect r = GetRect();
      saveWindowPosition(template_ == 4164 ? "StampDialog" : "NoteDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
    }
    e.Skip();
  });
  restoreWindowPosition(template_ == 4164 ? "StampDialog" : "NoteDialog", this);
  combo_->SetFocus();
}

void NoteDialog::OnFirstShown() {
  wxPoint at = combo_->GetScreenRect().GetPosition() + wxPoint(combo_->GetSize().x / 2, combo_->GetSize().y / 2);
  uiEventLog("note-dialog icon=%d,%d", at.x, at.y);
}

void NoteDialog::LoadIconCombo() {
  names_.assign(std::begin(kIconNames), std::end(kIconNames));
  combo_->Clear();
  for (const std::string& n : names_) combo_->Append(n);
  const char* current = note_->item ? ipAnnotItemGetIconName(note_->item) : "Note";
  startIndex_ = -1;
  for (size_t i = 0; i < names_.size(); i++)
    if (current && names_[i] == current) startIndex_ = static_cast<int>(i);
  if (startIndex_ >= 0) combo_->SetSelection(startIndex_);
}

bool NoteDialog::ApplyStrings() {
  std::u16string title = taviToUtf16(title_->GetValue()), author = taviToUtf16(author_->GetValue());
  if (title == note_->title && author == note_->author) return false;
  std::u16string modified = note_->modified, contents = note_->contents;
  note_->SetStrings(title.c_str(), author.c_str(), modified.c_str(), contents.c_str());
  if (note_->Save()) kvoClearError();
  if (popup_) popup_->Touch();
  return true;
}

void NoteDialog::OnOK() {
  int index = combo_->GetSelection();
  wxRect r = GetRect();
  saveWindowPosition("NoteDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_OK);
  bool changed = false;
  if (index >= 0 && index != startIndex_) {
    note_->ChangeIcon(names_[static_cast<size_t>(index)].c_str());
    note_->RememberIcon(names_[static_cast<size_t>(index)].c_str());
    changed = true;
  }
  wxColour chosen = colour_ ? colour_->GetColour() : colourOf(startColour_);
  if (chosen != colourOf(startColour_)) {
    note_->SetColour(chosen.Red(), chosen.Green(), chosen.Blue());
    changed = true;
  }
  if (!ApplyStrings() && changed && popup_) popup_->Touch();
  if (changed && view_) view_->Refresh();
}
