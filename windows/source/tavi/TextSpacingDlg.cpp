// The text spacing panel (see TextSpacingDlg.h).
#include "windows/source/tavi/TextSpacingDlg.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows the letter, word, paragraph and line spacing at the caret and writes edits back through
// the view's text editor. Refresh stores the view, fills the boxes and remembers the values it
// read; the Apply methods run when a box is left or Enter is pressed, and ChooseMode when a line
// mode is picked. They do nothing while applying_ is false, which is how Refresh fills the
// controls without writing to the document. Paragraph space is remembered in points whatever unit
// is shown, and line spacing is held both as points_ and as lines_.
constexpr float kMixed = -10000.0f, kMixedLeading = 1000000.0f;
constexpr int kLetter = 1331, kWord = 1336, kPara = 1223, kUnitList = 4714, kModes = 1139, kLine = 1348,
              kLineUnit = 1350, kZero = 10, kHelpButton = 9;
// The order matches the entries of modes_: ChooseMode indexes this array with the selection, so
// "Multiple" at index 2 stands for "Auto". Refresh maps the names back to the same indexes.
const char* const kModeNames[3] = {"AtLeast", "Exactly", "Auto"};

std::string text(int id, const char* fallback) {
  std::string s = getCorvanString(id);
  return s.empty() ? fallback : s;
}

// The common "LeadingMode" as one of the three mode names (kept for the panel), or null.
const char* leadingMode(IPTLSelection* selection) {
  const char* name = taviParaName(selection, "LeadingMode");
  // Returning the array's own literal rather than the queried name gives mode_ a pointer that
  // stays valid for the whole run. A name outside the three yields null, like a missing one.
  for (const char* mode : kModeNames)
    if (name && strcmp(name, mode) == 0) return mode;
  return nullptr;
}

wxString printed(const char* format, double value) { return wxString::Format(format, value); }

// Scales, rounds and scales back: 12.346 with 2 decimals becomes 1234.6, then 1235, then 12.35.
double roundHalfAway(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;  // std::round rounds half away from zero
}

}  // namespace

TextSpacingDlg::TextSpacingDlg(wxWindow* frame) : CBCGPDialogStyled(4735, frame, "Text Spacing") {
  LogWhenShown("TextSpacing");
  const int gap = FromDIP(6);
  auto* grid = new wxFlexGridSizer(4, gap, gap);
  grid->AddGrowableCol(1, 1);
  auto label = [&](const char* caption) {
    grid->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
  };
  auto box = [&](int id) {
    // Without wxTE_PROCESS_ENTER the box would send no wxEVT_TEXT_ENTER, and applying on Enter
    // would stop working.
    auto* edit = new wxTextCtrl(this, id, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    edit->SetMinSize(wxSize(edit->GetSizeFromTextSize(edit->GetTextExtent("-00000.00").x).x, -1));
    return edit;
  };
  label("&Letter Space:");
  letter_ = box(kLetter);
  grid->Add(letter_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "em/1000"), 0, wxALIGN_CENTER_VERTICAL);
  auto* zero = new wxBitmapButton(this, kZero, wxArtProvider::GetBitmapBundle(wxART_DELETE, wxART_BUTTON));
  zero->SetToolTip("Letter and word spacing 0");
  grid->Add(zero, 0, wxALIGN_CENTER_VERTICAL);
  label("&Word Space:");
  word_ = box(kWord);
  grid->Add(word_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "em/1000"), 0, wxALIGN_CENTER_VERTICAL);
  // The grid fills its four columns in the order items are added, so a row with only three
  // controls needs this filler or the next label would move up into it.
  grid->AddSpacer(0);
  label("&Para Space:");
  para_ = box(kPara);
  grid->Add(para_, 1, wxEXPAND);
  units_ = new wxChoice(this, kUnitList);
  for (int i = 0; i < 5; i++) units_->Append(wxString::FromUTF8(text(258 + i, kUnits[i].name).c_str()));
  grid->Add(units_, 0, wxEXPAND);
  grid->AddSpacer(0);
  label("L&ine Space:");
  modes_ = new wxChoice(this, kModes);
  for (const char* mode : {"At least", "Exactly", "Multiple"}) modes_->Append(mode);
  grid->Add(modes_, 1, wxEXPAND);
  line_ = box(kLine);
  grid->Add(line_, 0, wxEXPAND);
  lineUnit_ = new wxStaticText(this, kLineUnit, wxString::FromUTF8(text(285, "lines").c_str()));
  grid->Add(lineUnit_, 0, wxALIGN_CENTER_VERTICAL);
  line_->Disable();
  lineUnit_->Disable();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* help = new wxBitmapButton(this, kHelpButton, wxArtProvider::GetBitmapBundle(wxART_HELP, wxART_BUTTON));
  help->SetToolTip("Help");
  buttons->Add(help);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Close"));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxEXPAND | wxALL, 2 * gap);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CANCEL);

  CorvanPreferences* prefs = getCorvanPreferences();
  // unit_ is a zero-based index into kUnits and units_; the conversion calls take it plus one.
  // Without preferences, index 2 is used.
  unit_ = prefs ? prefsGetUnitIndex(prefs, 1) : 2;
  units_->SetSelection(unit_);

  // Each box applies when it is left (and on Enter).
  auto onLeave = [this](wxTextCtrl* edit, void (TextSpacingDlg::*apply)()) {
    // The inner handlers capture by value because they run long after this constructor's locals
    // are gone. Skip lets the native control finish its own focus handling, which wxWidgets
    // requires for focus events.
    edit->Bind(wxEVT_KILL_FOCUS, [this, apply](wxFocusEvent& event) {
      event.Skip();
      (this->*apply)();
    });
    edit->Bind(wxEVT_TEXT_ENTER, [this, apply](wxCommandEvent&) { (this->*apply)(); });
  };
  onLeave(para_, &TextSpacingDlg::ApplyParaSpace);
  onLeave(line_, &TextSpacingDlg::ApplyLeading);
  // Letter and word boxes share one method with a flag, so they cannot go through onLeave, which
  // takes a method without arguments.
  for (wxTextCtrl* edit : {letter_, word_}) {
    const bool word = edit == word_;
    edit->Bind(wxEVT_KILL_FOCUS, [this, word](wxFocusEvent& event) {
      event.Skip();
      ApplyLetterSpace(word);
    });
    edit->Bind(wxEVT_TEXT_ENTER, [this, word](wxCommandEvent&) { ApplyLetterSpace(word); });
  }
  line_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    double value = 0;
    // Runs on each keystroke but only updates the remembered figures; the document is written when
    // the box is left. Empty or half-typed text such as "-" that does not parse leaves the last
    // good figure in place.
    if (!applying_ || line_->IsEmpty() || !taviDialogNumber(line_->GetValue(), &value)) {
      kvoClearError();
      return;
    }
    leading_ = static_cast<float>(value);
    // Only the figure of the current mode follows the typing. The other keeps its earlier value
    // and is what ChooseMode brings back when the mode is switched.
    if (modes_->GetSelection() == 2) lines_ = leading_;
    else points_ = leading_;
  });
  units_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChooseUnit(); });
  modes_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChooseMode(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // ChangeValue sends no text event, so both boxes are applied by hand. Each call opens its own
    // undo group, and a spacing already at 0 is skipped.
    letter_->ChangeValue("0");
    word_->ChangeValue("0");
    ApplyLetterSpace(true);
    ApplyLetterSpace(false);
  }, kZero);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help Spacing"); }, kHelpButton);
  // Closing hides the panel; its place is kept.
  auto hide = [this]() {
    taviSavePosition(this, "TextSpacingDialog");
    Hide();
  };
  Bind(wxEVT_BUTTON, [hide](wxCommandEvent&) { hide(); }, wxID_CANCEL);
  // The close event is not skipped, so the default handling does not run and the panel object
  // survives to be shown again.
  Bind(wxEVT_CLOSE_WINDOW, [hide](wxCloseEvent&) { hide(); });
  restoreWindowPosition("TextSpacingDialog", this);
  // Shown by its command, the panel takes the keys at its first box.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    // The event also arrives on hiding, when the focus must not be pulled back to the box.
    if (event.IsShown()) letter_->SetFocus();
  });
}

// Returns false both for a blank box, silently, and for text that is no number, after telling the
// user. *value is written only on success, so callers may use it only after true.
bool TextSpacingDlg::ReadBox(wxTextCtrl* box, float* value) {
  if (box->GetValue().Trim().Trim(false).IsEmpty()) return false;
  double number = 0;
  if (!taviDialogNumber(box->GetValue(), &number)) {
    kvoClearError();
    uiEventLog("text-spacing refused box=%d", box->GetId());
    taviNotANumber(this);
    return false;
  }
  *value = static_cast<float>(number);
  return true;
}

void TextSpacingDlg::Refresh(CCorvanTaviView* view) {
  view_ = view;
  // The earlier state is restored on each way out instead of being set to true, so a call made
  // while applying was already off does not switch it on.
  const bool saved = applying_;
  applying_ = false;
  TextEditor* editor = view && view->IsTextEditMode() ? view->GetTextEditor() : nullptr;
  tline* line = editor ? editor->GetCaretLine() : nullptr;
  if (!line) {
    for (wxTextCtrl* edit : {para_, word_, letter_, line_}) edit->ChangeValue("");
    for (wxWindow* control : std::initializer_list<wxWindow*>{para_, word_, letter_, modes_, line_}) control->Disable();
    applying_ = saved;
    return;
  }
  for (wxTextCtrl* edit : {para_, word_, letter_}) edit->Enable();
  IPTLSelection* selection = editor->GetSelection();
  // Only a word selection made here is owned, and it is freed at the end. The early return for a
  // missing target needs no free, since own is null there.
  IPTLSelection* own = selection ? nullptr : TextEditor::SelectWordAt(line, editor->GetCaretIndex());
  IPTLSelection* target = selection ? selection : own;

  // Paragraph space, in the paragraph units.
  float space = kMixed;
  // Success means the target has one value for the whole paragraph setting; otherwise the kMixed
  // mark is stored and the box left blank. As kMixed is -10000, a number typed later, even 0,
  // differs from it and gets applied.
  if (target && taviParaNumber(target, "SpaceAfter", "%.2f", &space)) {
    // paraSpace_ takes the points before x is converted in place to the shown unit, because
    // ApplyParaSpace compares in points.
    float x = static_cast<float>(roundHalfAway(space, 2)), y = 0;
    paraSpace_ = x;
    pointsToPageUnits(nullptr, unit_ + 1, &x, &y);
    para_->ChangeValue(printed("%.2f", x));
  } else {
    paraSpace_ = kMixed;
    para_->ChangeValue("");
  }
  if (!target) {
    letter_->ChangeValue("");
    word_->ChangeValue("");
    applying_ = saved;
    return;
  }
  int32_t spacing = 0;
  if (ipTLSelectGetCharSpace(target, &spacing)) {
    letterSpace_ = static_cast<float>(spacing);
    letter_->ChangeValue(printed("%.2f", letterSpace_));
  } else {
    letterSpace_ = kMixed;
    letter_->ChangeValue("");
  }
  if (ipTLSelectGetWordSpace(target, &spacing)) {
    wordSpace_ = static_cast<float>(spacing);
    word_->ChangeValue(printed("%.2f", wordSpace_));
  } else {
    wordSpace_ = kMixed;
    word_->ChangeValue("");
  }
  kvoClearError();

  // Line spacing: points or lines (a factor of 1.2 times the size).
  float leading = kMixedLeading;
  if (!taviParaNumber(target, "Leading", "%.3f", &leading)) leading = kMixedLeading;
  mode_ = leadingMode(target);
  IPVis* ch = ipTLGetChar(line, editor->GetCaretIndex());
  const float size = ch ? ipTextGetFontSize(ch) : 12.0f;
  kvoClearError();
  // Starting figure for the point modes, kept when the leading is mixed or automatic: 12 point
  // text gives 14.4.
  points_ = size * 1.2f;
  lines_ = 0;
  // Near 1000000 neighbouring floats are 0.0625 apart, so this tolerance amounts to a test for
  // exactly the mark.
  const bool mixed = std::fabs(leading - kMixedLeading) < 0.0005f;
  if (mixed) {
    lines_ = 2.5f;
  } else if (mode_ && strcmp(mode_, "Auto") == 0) {
    // An automatic leading is a factor that includes the 1.2, so 1.8 is shown as 1.50 lines.
    leading /= 1.2f;
    lines_ = leading;
  } else {
    points_ = leading;
    // Gives the equivalent in lines for a later switch to "Multiple": 18 points on 12 point text
    // is 18 / 14.4 = 1.25. A size of 0 would divide by zero, so it yields 0, which the check below
    // turns into 2.5.
    lines_ = size > 0 ? leading / (size * 1.2f) : 0;
  }
  if (lines_ < 0.1f) lines_ = 2.5f;
  leading_ = mixed ? kMixedLeading : leading;
  int mode = !mode_ ? -1 : strcmp(mode_, "Auto") == 0 ? 2 : strcmp(mode_, "Exactly") == 0 ? 1 : 0;
  modes_->SetSelection(mode < 0 ? wxNOT_FOUND : mode);
  if (mixed) line_->ChangeValue("");
  else if (mode >= 0) line_->ChangeValue(printed(mode == 2 ? "%0.2f" : "%0.1f", leading));
  ShowMode(mode);
  for (wxWindow* control : std::initializer_list<wxWindow*>{modes_, line_, lineUnit_}) control->Enable();
  free(own);
  applying_ = saved;
  uiEventLog("text-spacing refresh letter=\"%s\" word=\"%s\" para=\"%s\" mode=%d line=\"%s\"",
             letter_->GetValue().utf8_str().data(), word_->GetValue().utf8_str().data(),
             para_->GetValue().utf8_str().data(), mode, line_->GetValue().utf8_str().data());
}

void TextSpacingDlg::ShowMode(int mode) {
  // Layout is needed because the new label has a different width.
  lineUnit_->SetLabel(mode == 2 ? wxString::FromUTF8(text(285, "lines").c_str()) : wxString("pts"));
  Layout();
}

void TextSpacingDlg::ApplyParaSpace() {
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  float value = 0, y = 0;
  if (!applying_ || !editor || !editor->GetCaretLine() || !ReadBox(para_, &value)) return;
  // Converts value in place from the shown unit to points; y only fills the second coordinate of
  // the pair.
  pageUnitsToPoints(nullptr, unit_ + 1, &value, &y);
  if (std::fabs(value - paraSpace_) < 0.0005f) return;
  view_->BeginUndoGroup(utf8ToU16(text(421, "Paragraph Spacing")).c_str());
  int rc = editor->SetParagraphNumber(value, "SpaceAfter");
  view_->EndUndoGroup();
  kvoClearError();
  paraSpace_ = value;
  uiEventLog("text-spacing para=%.2f rc=%d", value, rc);
}

void TextSpacingDlg::ApplyLetterSpace(bool word) {
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  float value = 0;
  wxTextCtrl* box = word ? word_ : letter_;
  // A reference, so that the assignment after the edit updates the remembered value of the box in
  // question.
  float& last = word ? wordSpace_ : letterSpace_;
  if (!applying_ || !editor || !editor->GetCaretLine() || !ReadBox(box, &value)) return;
  if (std::fabs(value - last) < 0.0005f) return;
  view_->BeginUndoGroup(utf8ToU16(text(420, "Letter Spacing")).c_str());
  int rc = word ? editor->SetWordSpacing(value) : editor->SetLetterSpacing(value);
  view_->EndUndoGroup();
  kvoClearError();
  last = value;
  uiEventLog("text-spacing %s=%.2f rc=%d", word ? "word" : "letter", value, rc);
}

void TextSpacingDlg::ApplyLeading() {
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  float value = 0;
  if (!applying_ || !editor || !editor->GetCaretLine() || !ReadBox(line_, &value)) return;
  // Zero and negative leading are refused before leading_ is touched. A blank box, as shown for
  // mixed leading, already stopped in ReadBox.
  if (value <= 0) {
    taviNotPositive(this);
    return;
  }
  leading_ = value;
  int rc = editor->SetLeading(leading_, mode_);
  kvoClearError();
  uiEventLog("text-spacing leading=%.2f mode=%s rc=%d", leading_, mode_ ? mode_ : "-", rc);
}

void TextSpacingDlg::ChooseMode() {
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  if (!applying_ || !editor || !editor->GetCaretLine()) return;
  double typed = 0;
  leading_ = !line_->IsEmpty() && taviDialogNumber(line_->GetValue(), &typed) ? static_cast<float>(typed) : kMixedLeading;
  kvoClearError();
  const int mode = modes_->GetSelection();
  if (mode >= 0 && mode <= 2) {
    mode_ = kModeNames[mode];
    // The typed number is replaced by the figure remembered for the chosen mode, since points and
    // lines are not interchangeable: 18 read as lines would be enormous.
    leading_ = mode == 2 ? lines_ : points_;
  }
  // Keeps the line box's handlers from taking the replaced text for typing and overwriting points_
  // or lines_.
  applying_ = false;
  line_->ChangeValue(printed(mode == 2 ? "%0.2f" : "%0.1f", leading_));
  applying_ = true;
  ShowMode(mode);
  line_->SetFocus();
  line_->SelectAll();
  int rc = editor->SetLeading(leading_, mode_);
  kvoClearError();
  uiEventLog("text-spacing mode=%s leading=%.2f rc=%d", mode_ ? mode_ : "-", leading_, rc);
}

// Changes only how the paragraph space is shown: the number is converted and the document and
// paraSpace_ stay as they are.
void TextSpacingDlg::ChooseUnit() {
  const int chosen = units_->GetSelection();
  if (chosen < 0 || chosen >= 5 || chosen == unit_) return;
  if (CorvanPreferences* prefs = getCorvanPreferences()) prefs->paraUnits = kUnits[chosen].name;
  double number = 0;
  if (!para_->IsEmpty() && taviDialogNumber(para_->GetValue(), &number)) {
    float x = static_cast<float>(number), y = 0;
    // Goes from the old unit through points to the new one, so unit_ may be updated only after
    // both conversions.
    pageUnitsToPoints(nullptr, unit_ + 1, &x, &y);
    pointsToPageUnits(nullptr, chosen + 1, &x, &y);
    para_->ChangeValue(printed("%.2f", x));
  }
  kvoClearError();
  unit_ = chosen;
  uiEventLog("text-spacing units=%s", kUnits[chosen].name);
}
