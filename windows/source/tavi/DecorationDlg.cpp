// The text decoration dialog (see DecorationDlg.h).
#include "windows/source/tavi/DecorationDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

namespace {
// Indexes into kCheckIds, and into the boxes, bits and lastState_ arrays of the dialog. All of
// them must keep the order weight, offset, same colour, enable.
constexpr int kWeightAuto = 0, kOffsetAuto = 1, kSame = 2, kEnable = 3;
const int kCheckIds[4] = {1286, 1288, 1291, 1633};

// Mixed wins over the value: when the characters differ, the box is indeterminate whatever on
// holds.
wxCheckBoxState stateOf(bool mixed, bool on) { return mixed ? wxCHK_UNDETERMINED : on ? wxCHK_CHECKED : wxCHK_UNCHECKED; }

// Without wxCHK_ALLOW_3RD_STATE_FOR_USER the indeterminate state can be set by code, while a
// user's clicks do not select it.
wxCheckBox* threeState(wxWindow* parent, int id, const char* label) {
  return new wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
}

// 0xBBGGRR of an engine colour.
uint32_t buttonColour(IPPage* page, const IPColour* colour) {
  uint32_t rgb = 0;
  if (ipColourGetRGB24(page, colour, &rgb) != 0) kvoClearError();
  // Red and blue change places and green stays: 0x112233 becomes 0x332211.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
}  // namespace

// At 12 points this gives 0.5916, which the dialog shows as 0.59.
float decorationAutoWeight(float size) { return size * 0.0493f; }
// An underline's offset is negative and a strike-through's positive: at 12 points they are about
// -0.91 and 4.00.
float decorationAutoOffset(int kind, float size) { return kind == 0 ? size * -0.0757f : size * 0.33333334f; }

// Takes its own selection, reads the decoration and font size its characters share, builds the
// controls and then fills them from the record. The record is the working copy: the check boxes
// and the colour picker change it at once, while weight and offset stay as text until OnOK.
CDecorationDlg::CDecorationDlg(CCorvanTaviView* view, uint8_t kind)
    : CBCGPDialogStyled(4050, view, "Text Decoration"), view_(view), kind_(kind) {
  LogWhenShown("Decoration");
  // The editor's selection, else the word at the caret.
  TextEditor* editor = view ? view->GetTextEditor() : nullptr;
  if (editor && editor->GetSelection()) {
    // A duplicate, because the destructor frees selection_ and the editor keeps its own.
    selection_ = ipTLSelectDup(editor->GetSelection());
  } else if (editor && editor->GetCaretLine()) {
    selection_ = TextEditor::SelectWordAt(editor->GetCaretLine(), editor->GetCaretIndex());
  }
  if (selection_) {
    // The record has two halves, 0 for underline and 1 for strike-through. A kind above 1 uses
    // half 1, and the same mapping is repeated wherever a half is touched.
    record_ = ipTLSelectGetCommonDecoration(selection_, kind_ > 1 ? 1 : kind_);
    float size = -1;
    ipTLSelectGetCommonFont(selection_, &size);
    // Without a positive common size, size_ keeps its default of 12, and the automatic values
    // shown are worked out from that.
    if (size > 0) size_ = size;
  }
  kvoClearError();

  const int gap = FromDIP(6);
  auto* grid = new wxFlexGridSizer(4, gap, gap);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Weight:"), 0, wxALIGN_CENTER_VERTICAL);
  weight_ = new wxTextCtrl(this, 1475, wxEmptyString);
  weight_->SetMinSize(wxSize(FromDIP(70), -1));
  grid->Add(weight_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "pts"), 0, wxALIGN_CENTER_VERTICAL);
  autoWeight_ = threeState(this, 1286, "&Auto");
  grid->Add(autoWeight_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, "O&ffset:"), 0, wxALIGN_CENTER_VERTICAL);
  offset_ = new wxTextCtrl(this, 1306, wxEmptyString);
  grid->Add(offset_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "pts"), 0, wxALIGN_CENTER_VERTICAL);
  autoOffset_ = threeState(this, 1288, "&Auto");
  grid->Add(autoOffset_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Colour:"), 0, wxALIGN_CENTER_VERTICAL);
  colour_ = new CColourButton(this, 1272);
  grid->Add(colour_, 0, wxALIGN_CENTER_VERTICAL);
  choose_ = new wxButton(this, wxID_ANY, "C&hoose...");
  grid->Add(choose_, 0, wxALIGN_CENTER_VERTICAL);
  sameColour_ = threeState(this, 1291, "&Same as text");
  grid->Add(sameColour_, 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 2 * gap);
  // Drawn or not: kept hidden, as the format bar switches the line on and off.
  enable_ = threeState(this, 1633, "&Enable");
  // Though hidden, the box still carries the drawn state, and UpdateEnabling reads it.
  enable_->Hide();
  top->Add(enable_, 0, wxLEFT, 2 * gap);
  top->Add(taviButtonRow(this, "&OK", "Ca&ncel", "&Help"), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  wxCheckBox* boxes[4] = {autoWeight_, autoOffset_, sameColour_, enable_};
  for (int i = 0; i < 4; i++) boxes[i]->Bind(wxEVT_CHECKBOX, &CDecorationDlg::OnCheck, this);
  choose_->Bind(wxEVT_BUTTON, &CDecorationDlg::OnChoose, this);
  Bind(wxEVT_BUTTON, &CDecorationDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CDecorationDlg::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("UnderlineStrikethrough"); }, wxID_HELP);

  const std::string caption = getCorvanString(kind_ == 0 ? 2450 : 2402);
  SetTitle(wxString::FromUTF8(!caption.empty() ? caption.c_str() : kind_ == 0 ? "Underline Options" : "Strikethrough Options"));
  CentreOnParent();
  restoreWindowPosition("Decoration", this);
  // Without a record there is nothing to edit. The controls are disabled, OnCheck and OnChoose
  // return at once, and OnOK just closes the dialog.
  if (!record_) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{weight_, offset_, autoWeight_, autoOffset_, sameColour_, colour_,
                                                         choose_, enable_})
      w->Enable(false);
    uiEventLog("decoration shown kind=%d record=0", kind_);
    return;
  }
  const int k = kind_ > 1 ? 1 : kind_;
  const IPTextDecorationHalf& half = record_->half[k];
  const uint8_t mixed = half.mixedMask;
  // The record's own width counts only when it is not automatic; otherwise the value shown is
  // derived from the font size.
  const float weight = half.autoWidth ? decorationAutoWeight(size_) : half.width;
  const float offset = half.autoOffset ? decorationAutoOffset(k, size_) : half.offset;
  // A field whose value is mixed stays empty, and OnOK takes an empty field as "leave as it is".
  // ChangeValue sets the text without sending a text event.
  if (!(mixed & IP_DECORATION_MIXED_WIDTH)) weight_->ChangeValue(wxString::Format("%0.2f", weight));
  if (!(mixed & IP_DECORATION_MIXED_OFFSET)) offset_->ChangeValue(wxString::Format("%0.2f", offset));
  autoWeight_->Set3StateValue(stateOf(mixed & IP_DECORATION_MIXED_AUTO_WIDTH, half.autoWidth));
  autoOffset_->Set3StateValue(stateOf(mixed & IP_DECORATION_MIXED_AUTO_OFFSET, half.autoOffset));
  sameColour_->Set3StateValue(stateOf(mixed & IP_DECORATION_MIXED_FOLLOWS_TEXT, half.colourFollowsText));
  enable_->Set3StateValue(stateOf(mixed & IP_DECORATION_MIXED_ON, half.on));
  colour_->SetColour(buttonColour(view_ ? view_->GetCurrentIPPage() : nullptr, &half.colour));
  // Taken after the boxes are filled, since OnCheck needs to know each state as it was before the
  // click.
  for (int i = 0; i < 4; i++) lastState_[i] = boxes[i]->Get3StateValue();
  UpdateEnabling();
  uiEventLog("decoration shown kind=%d record=1 weight=\"%s\" offset=\"%s\" enable=%d", kind_,
             std::string(weight_->GetValue().utf8_str()).c_str(), std::string(offset_->GetValue().utf8_str()).c_str(),
             static_cast<int>(enable_->Get3StateValue()));
}

CDecorationDlg::~CDecorationDlg() {
  // Both blocks belong to the dialog. Either may be null, which free accepts, and a pointer from
  // GetRecord is valid only while the dialog lives.
  free(record_);
  free(selection_);
}

void CDecorationDlg::UpdateEnabling() {
  // Indeterminate counts as on, so a selection in which only some characters have the line can
  // still be edited.
  const bool on = enable_->Get3StateValue() != wxCHK_UNCHECKED;
  for (wxWindow* w : std::initializer_list<wxWindow*>{weight_, offset_, autoWeight_, autoOffset_, sameColour_, colour_, choose_})
    w->Enable(on);
  if (!on) return;
  // Only a checked box locks its field. With an indeterminate one the field stays open, so a value
  // can still be given for the whole selection.
  if (autoWeight_->Get3StateValue() == wxCHK_CHECKED) weight_->Enable(false);
  if (autoOffset_->Get3StateValue() == wxCHK_CHECKED) offset_->Enable(false);
  if (sameColour_->Get3StateValue() == wxCHK_CHECKED) {
    colour_->Enable(false);
    choose_->Enable(false);
  }
}

// Brings the clicked box to a definite state and writes that to the record. The state before the
// click decides: an indeterminate box becomes unchecked and stores 0, and the next click checks it
// and stores 1.
void CDecorationDlg::OnCheck(wxCommandEvent& event) {
  if (!record_) return;
  const int k = kind_ > 1 ? 1 : kind_;
  wxCheckBox* boxes[4] = {autoWeight_, autoOffset_, sameColour_, enable_};
  const uint8_t bits[4] = {IP_DECORATION_MIXED_AUTO_WIDTH, IP_DECORATION_MIXED_AUTO_OFFSET,
                           IP_DECORATION_MIXED_FOLLOWS_TEXT, IP_DECORATION_MIXED_ON};
  for (int i = 0; i < 4; i++) {
    if (event.GetId() != kCheckIds[i]) continue;
    // An indeterminate box turns off, not on.
    if (lastState_[i] == wxCHK_UNDETERMINED) boxes[i]->Set3StateValue(wxCHK_UNCHECKED);
    else if (boxes[i]->Get3StateValue() == wxCHK_UNDETERMINED) boxes[i]->Set3StateValue(wxCHK_UNCHECKED);
    lastState_[i] = boxes[i]->Get3StateValue();
    const int on = lastState_[i] == wxCHK_CHECKED ? 1 : 0;
    // The choice now holds for the whole selection, so the value no longer counts as mixed.
    ipTDClearMixed(record_, k, bits[i]);
    IPTextDecorationHalf& half = record_->half[k];
    if (i == kWeightAuto) half.autoWidth = static_cast<uint8_t>(on);
    else if (i == kOffsetAuto) half.autoOffset = static_cast<uint8_t>(on);
    else if (i == kSame) half.colourFollowsText = static_cast<uint8_t>(on);
    else if (i == kEnable) half.on = static_cast<uint8_t>(on);
  }
  UpdateEnabling();
}

void CDecorationDlg::OnChoose(wxCommandEvent&) {
  if (!record_) return;
  const int k = kind_ > 1 ? 1 : kind_;
  IPDoc* doc = view_ && view_->GetDocument() ? view_->GetDocument()->GetPDDoc() : nullptr;
  // The result may be null and is deleted below, after the picker has been built from it. With
  // null the picker starts from a zero RGB colour.
  PickerColour* start = PickerColour::FromIPColour(view_ ? view_->GetCurrentIPPage() : nullptr, &record_->half[k].colour,
                                                   PICKER_KIND_COLOUR);
  PickerColour none(PICKER_MODEL_RGB, PICKER_KIND_NONE, 0);
  CColourPicker picker(this, doc, none, start ? *start : PickerColour(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 0), false,
                       false, false);
  delete start;
  // Cancelling, or choosing a fill that is not a plain colour, leaves the record and the button as
  // they were.
  if (picker.ShowModal() == wxID_OK && picker.GetFill().GetKind() == PICKER_KIND_COLOUR) {
    IPColour colour{};
    int noColour = 0;
    if (picker.GetFill().ToIPColour(&colour, &noColour) && !noColour) {
      ipTDSetColour(record_, k, &colour);
      colour_->SetColour(buttonColour(view_ ? view_->GetCurrentIPPage() : nullptr, &colour));
    }
  }
  kvoClearError();
  SetFocus();
}

// Checks both numbers before writing either, so a refused entry leaves the record unchanged and
// the dialog open.
void CDecorationDlg::OnOK(wxCommandEvent&) {
  if (!record_ || !selection_) {
    taviSavePosition(this, "Decoration");
    EndModal(wxID_OK);
    return;
  }
  const int k = kind_ > 1 ? 1 : kind_;
  double weight = 0, offset = 0;
  // An empty field is neither checked nor written. If the characters have weights of 0.5 and 1 and
  // the field is left empty, ipTDSetWidth is not called.
  const bool hasWeight = !weight_->GetValue().Trim().IsEmpty(), hasOffset = !offset_->GetValue().Trim().IsEmpty();
  if ((hasWeight && !taviDialogNumber(weight_->GetValue().Trim(), &weight)) ||
      (hasOffset && !taviDialogNumber(offset_->GetValue().Trim(), &offset))) {
    kvoClearError();
    uiEventLog("decoration refused");
    taviNotANumber(this);
    return;
  }
  // Written as a negation so that a value that is not a number fails too. Zero passes, and the
  // offset has no such test because an underline's is normally below zero.
  if (hasWeight && !(weight >= 0)) {
    uiEventLog("decoration refused");
    taviNotPositive(this);
    return;
  }
  if (hasWeight) ipTDSetWidth(record_, k, static_cast<float>(weight));
  if (hasOffset) ipTDSetOffset(record_, k, static_cast<float>(offset));
  // The label goes to the editor along with the change. Kinds above 1 have a label of their own
  // here, although they share half 1 with strike-through.
  const int labelId = kind_ == 0 ? 373 : kind_ == 1 ? 374 : 375;
  std::string label = getCorvanString(labelId);
  if (label.empty()) label = kind_ == 0 ? "Underline Options" : kind_ == 1 ? "Strikethrough Options" : "Decoration Options";
  int rc = 0;
  if (TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr) rc = editor->SetDecoration(selection_, record_, k, label.c_str());
  kvoClearError();
  uiEventLog("decoration ok kind=%d weight=%.2f offset=%.2f rc=%d", kind_, record_->half[k].width, record_->half[k].offset, rc);
  taviSavePosition(this, "Decoration");
  EndModal(wxID_OK);
}

void CDecorationDlg::OnCancel(wxCommandEvent&) {
  taviSavePosition(this, "Decoration");
  EndModal(wxID_CANCEL);
}
