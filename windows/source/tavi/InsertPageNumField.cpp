// The page number field dialog (see InsertPageNumField.h).
#include "windows/source/tavi/InsertPageNumField.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ipselect.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlfield.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

// Offers three numbering styles and an offset, then types the number of the view's current page
// into the text being edited and ties a field to the typed characters. The constructor only builds
// the controls; reading them and changing the document happen in OnOK. There the number is made as
// text, sent to the editor one character at a time, and the same characters are then selected
// again to receive the field. The view may be null or have no text caret, in which case OK ends
// the dialog as a cancel.
InsertPageNumField::InsertPageNumField(wxWindow* parent, CCorvanTaviView* view)
    : CBCGPDialogStyled(4460, parent, "Insert Page Number Field"), view_(view) {
  LogWhenShown("InsertPageNumber");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  // wxRB_GROUP opens the group and the next two buttons join it, so picking one releases the
  // others.
  styles_[0] = new wxRadioButton(this, 1479, "&Simple  (1, 2, 3...)", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  styles_[1] = new wxRadioButton(this, 1449, "&Lower-case Roman Numeral (v, vi, vii...)");
  styles_[2] = new wxRadioButton(this, 1480, "&Upper-case Roman Numeral (V, VI, VII...)");
  for (wxRadioButton* r : styles_) top->Add(r, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  styles_[0]->SetValue(true);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Numbering &Offset:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  offsetBox_ = new wxTextCtrl(this, 4462, "0");
  // The width comes from an eight-character sample, sign included; -1 leaves the height to the
  // control.
  offsetBox_->SetMinSize(wxSize(offsetBox_->GetSizeFromTextSize(offsetBox_->GetTextExtent("-0000000").x).x, -1));
  row->Add(offsetBox_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 2 * gap);
  auto* note = new wxStaticText(this, wxID_ANY,
                                "The font used for the page number must contain all of the characters needed for the "
                                "pages to which it applies");
  note->Wrap(FromDIP(360));
  top->Add(note, 0, wxLEFT | wxRIGHT, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxALL, 2 * gap);
  // OnOK does not skip the event, so the default OK handling never runs and OnOK has to call
  // EndModal itself.
  Bind(wxEVT_BUTTON, &InsertPageNumField::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("UsingCopyAcrossPages"); }, wxID_HELP);
  SetSizerAndFit(top);
  CentreOnParent();
}

void InsertPageNumField::OnOK(wxCommandEvent&) {
  // The offset is a whole number (a sign allowed).
  wxString text = offsetBox_->GetValue().Strip(wxString::both);
  // Empty text keeps this 0. "-3" gives -3, while "2.5" fails the conversion and leaves the dialog
  // open.
  long offset = 0;
  if (!text.empty() && !text.ToLong(&offset)) {
    uiMessageBox(this, "Please enter a whole number.", getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    offsetBox_->SetFocus();
    offsetBox_->SelectAll();
    return;
  }
  offset_ = static_cast<int>(offset);
  style_ = styles_[1]->GetValue() ? 1 : styles_[2]->GetValue() ? 2 : 0;
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  // GetCurrentPage counts from 0, hence the + 1. The returned text is owned here and is freed on
  // both ways out.
  char16_t* number = view_ ? kvoFieldMacroPageNumber(view_->GetCurrentPage() + 1, style_, offset_, nullptr) : nullptr;
  if (!number || !number[0] || !editor || !editor->GetCaretLine()) {
    free(number);
    kvoClearError();
    EndModal(wxID_CANCEL);
    return;
  }
  // Where the number starts: the caret, or the first character of the selection.
  tline* startLine = editor->GetCaretLine();
  // The start must be read before the first insertChar, because typing moves the caret.
  int32_t startIndex = editor->GetCaretIndex();
  if (editor->HasSelection()) ipTLSelectGetStart(editor->GetSelection(), &startLine, &startIndex);
  IPSelect* select = view_->GetSelectContext();
  std::string label = getCorvanString(369);
  if (label.empty()) label = "Insert Page Number Field";
  std::u16string wide = taviToUtf16(wxString::FromUTF8(label.c_str()));
  // True only when an undo step was really opened, so that the end call below closes nothing else.
  bool undo = select && ipSelectUndoBeginIChar(select, reinterpret_cast<const ichar*>(wide.c_str())) == 0;
  int typed = 0;
  // Only characters the editor accepts (a result above 0) are counted; a refused one must not
  // lengthen the range.
  for (const char16_t* c = number; *c; c++) typed += editor->insertChar(*c) > 0 ? 1 : 0;
  // The characters typed: from the start, typed - 1 steps on.
  tline* endLine = startLine;
  int32_t endIndex = startIndex;
  // The walk stops on the last typed character, not after it: "12" gives typed = 2 and one step,
  // and a single digit leaves end and start equal.
  for (int i = 1; i < typed; i++)
    if (!ipTLNextPos(&endLine, &endIndex)) break;
  IPTLSelection* range = typed > 0 ? ipTLSelectRange(endLine, endIndex, startLine, startIndex) : nullptr;
  if (range) {
    IPDict* field = ipTLFieldCreateDict(view_->GetCurrentIPPage(), "PageNum");
    if (field) {
      ipStyleSetStr(field, "Description", "Page Number Field");
      ipStyleSetInt(field, "PageNumFormat", style_);
      ipStyleSetInt(field, "PageNumOffset", offset_);
      // The range serves only to attach the field and is freed below whether or not a field was
      // made.
      ipTLSelectSetField(field, range);
    }
    free(range);
  }
  if (undo) ipSelectUndoEnd(select);
  std::string shown(taviFromUtf16(number).utf8_str());
  uiEventLog("page-number-field text=%s style=%d offset=%d typed=%d", shown.c_str(), style_, offset_, typed);
  free(number);
  kvoClearError();
  view_->Refresh(false);
  EndModal(wxID_OK);
}
