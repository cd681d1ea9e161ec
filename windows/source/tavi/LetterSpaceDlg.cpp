// The letter and word spacing dialog (see LetterSpaceDlg.h).
#include "windows/source/tavi/LetterSpaceDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

// The starting values come from the editor's selection or, without one, from the word at the
// caret. With neither, both boxes open empty.
CLetterSpaceDlg::CLetterSpaceDlg(CCorvanTaviView* view) : CBCGPDialogStyled(4042, view, "Letter Spacing") {
  LogWhenShown("LetterSpacing");
  TextEditor* editor = view ? view->GetTextEditor() : nullptr;
  IPTLSelection* selection = editor ? editor->GetSelection() : nullptr;
  // own is set only for the word selection made here, which this constructor must free. The
  // editor's selection is merely borrowed, so freeing selection instead would destroy the editor's
  // own.
  IPTLSelection* own = nullptr;
  if (!selection && editor && editor->GetCaretLine())
    selection = own = TextEditor::SelectWordAt(editor->GetCaretLine(), editor->GetCaretIndex());
  int32_t value = 0;
  // When the query gives no single value, the text stays empty and the number stays at its
  // starting 1000000, which OnOK later compares against. A value of -25 shows as "-25.00".
  if (selection && ipTLSelectGetCharSpace(selection, &value)) {
    letterValue = static_cast<float>(value);
    letterText = wxString::Format("%0.2f", letterValue);
  }
  if (selection && ipTLSelectGetWordSpace(selection, &value)) {
    wordValue = static_cast<float>(value);
    wordText = wxString::Format("%0.2f", wordValue);
  }
  // Both values have been copied by now, so the selection is no longer needed; free accepts the
  // null left when nothing was made here.
  free(own);
  kvoClearError();

  const int gap = FromDIP(6);
  auto* grid = new wxFlexGridSizer(3, gap, gap);
  grid->AddGrowableCol(1, 1);
  letter_ = new wxTextCtrl(this, 1331, letterText);
  word_ = new wxTextCtrl(this, 1336, wordText);
  // Each pass adds three cells, caption, box and unit, to match the grid's three columns.
  for (auto [caption, box] : {std::pair{"Letter &Spacing:", letter_}, std::pair{"&Word Spacing:", word_}}) {
    grid->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(box, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "em/1000"), 0, wxALIGN_CENTER_VERTICAL);
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxEXPAND | wxALL, 2 * gap);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // "&Help" has no topic of its own.
  buttons->Add(new wxButton(this, 3153, "&Help"));
  buttons->AddStretchSpacer();
  buttons->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CLetterSpaceDlg::OnOK, this, wxID_OK);
  // Cancel also records the window position; Skip then lets the base class's handler close the
  // dialog.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    taviSavePosition(this, "LetterSpacing");
    event.Skip();
  }, wxID_CANCEL);
  CentreOnParent();
  // This comes after the centring, which would otherwise undo a restored position.
  restoreWindowPosition("LetterSpacing", this);
  letter_->SetFocus();
  letter_->SelectAll();
}

// The work is done in two passes, so a bad second box cannot leave the first value already stored.
// A blank box keeps given false and its changed flag unset.
void CLetterSpaceDlg::OnOK(wxCommandEvent&) {
  // Both boxes are read before anything changes.
  double values[2] = {letterValue, wordValue};
  wxTextCtrl* boxes[2] = {letter_, word_};
  bool given[2] = {false, false};
  for (int i = 0; i < 2; i++) {
    if (boxes[i]->GetValue().Trim().Trim(false).IsEmpty()) continue;
    if (!taviDialogNumber(boxes[i]->GetValue(), &values[i])) {
      kvoClearError();
      uiEventLog("letter-spacing refused");
      taviNotANumber(this);
      boxes[i]->SetFocus();
      boxes[i]->SelectAll();
      return;
    }
    given[i] = true;
  }
  // The tolerance keeps an untouched box from counting as a change: 25 shown as "25.00" reads back
  // with difference 0. Where no value was found the comparison is with 1000000, so typing 0
  // differs by 1000000 and is flagged.
  if (given[0] && std::fabs(values[0] - letterValue) >= 0.0005) {
    letterValue = static_cast<float>(values[0]);
    letterChanged = true;
  }
  if (given[1] && std::fabs(values[1] - wordValue) >= 0.0005) {
    wordValue = static_cast<float>(values[1]);
    wordChanged = true;
  }
  letterText = letter_->GetValue();
  wordText = word_->GetValue();
  taviSavePosition(this, "LetterSpacing");
  EndModal(wxID_OK);
}
