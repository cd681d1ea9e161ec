// The transform panel (see TransformDlg.h).
#include "windows/source/tavi/TransformDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ColourButtons.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TaviTransform.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows the position, size, scale, rotation and skew of the selection in eight boxes and applies
// what is typed or picked there. Fill reads the values through TaviTransform, and each Apply
// method checks its text with AreNumbers, changes the document and hands the step count to
// Changed, which calls Fill again. While applying_ is set the Apply methods return at once,
// because a message box, or a box losing the focus as it is disabled, can raise focus events that
// would apply a value a second time. shown_ and skewShown_ remember what was last displayed, so
// that later calls can tell new values from old ones.
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// The entries are only suggestions, as the boxes also take typed text. A picked entry goes through
// AreNumbers with its percent or degree sign still on it, so each entry must be a text that
// taviDialogNumber accepts.
const char* const kScales[] = {"25%", "50%", "75%", "90%", "100%", "110%", "125%", "150%", "175%", "200%"};
const int kRotations[] = {-180, -150, -120, -90, -60, -45, -30, 0, 30, 45, 60, 90, 120, 150, 180};
const int kSkews[] = {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60};

// The two bytes are the UTF-8 form of the degree sign, so 45 gives "45°".
wxString degrees(int d) { return wxString::FromUTF8((std::to_string(d) + "\xC2\xB0").c_str()); }

}  // namespace

TransformDlg::TransformDlg(CMainFrame* frame)
    : wxDialog(frame, wxID_ANY, text(9180), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE), frame_(frame) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // The reference point: a grid of nine cells, row by row from the top left.
  origin_ = new COriginButton(this, 4631, FromDIP(wxSize(44, 44)));
  origin_->SetSelected(reference_);
  origin_->Bind(wxEVT_BUTTON, &TransformDlg::OnOrigin, this);
  top->Add(origin_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);

  auto* fields = new wxFlexGridSizer(4, 4, 4, 6);
  // The four placement boxes share one handler, since ApplyPlacement reads them all together
  // whichever of them was left.
  auto field = [&](int label, int id, wxTextCtrl** out) {
    fields->Add(new wxStaticText(this, wxID_ANY, text(label)), 0, wxALIGN_CENTER_VERTICAL);
    *out = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(90, -1), wxTE_PROCESS_ENTER);
    (*out)->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyPlacement(); });
    (*out)->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      ApplyPlacement();
      // Without Skip the text control would not do its own focus handling, such as hiding the
      // caret.
      e.Skip();
    });
    fields->Add(*out);
  };
  auto combo = [&](int label, int id, wxComboBox** out, const wxArrayString& entries) {
    fields->Add(new wxStaticText(this, wxID_ANY, text(label)), 0, wxALIGN_CENTER_VERTICAL);
    *out = new wxComboBox(this, id, "", wxDefaultPosition, wxSize(90, -1), entries, wxTE_PROCESS_ENTER);
    fields->Add(*out);
  };
  wxArrayString scales, rotations, skews;
  for (const char* s : kScales) scales.Add(s);
  for (int d : kRotations) rotations.Add(degrees(d));
  for (int d : kSkews) skews.Add(degrees(d));
  // The grid fills row by row and each call adds two cells, a label and its box. Eight calls fill
  // the 16 cells, and taking field and combo in turn puts the placement boxes in the left half and
  // the combo boxes in the right half.
  field(9181, 4629, &x_);
  combo(9185, 4632, &hScale_, scales);
  field(9182, 4630, &y_);
  combo(9186, 4633, &vScale_, scales);
  field(9183, 1046, &width_);
  combo(9187, 4634, &rotation_, rotations);
  field(9184, 1050, &height_);
  combo(9188, 4635, &skew_, skews);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(fields, 0, wxALL, 8);
  proportional_ = new wxCheckBox(this, 1701, text(9189));
  // The box has no handler: ApplyScale reads it at the moment a scale is applied, so ticking it
  // changes nothing by itself.
  proportional_->SetValue(true);
  right->Add(proportional_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  // The panel closes by its Close button and by Escape, wherever the focus is in it.
  auto* close = new wxButton(this, wxID_CLOSE);
  right->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  top->Add(right, 1);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CLOSE);
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) Close();
    else e.Skip();
  });

  for (wxComboBox* c : {hScale_, vScale_}) {
    bool horizontal = c == hScale_;
    // A pick is read from the list selection, typed text from the box's value. c and horizontal
    // are captured by value because both end with the loop pass, long before the handler runs.
    c->Bind(wxEVT_COMBOBOX, [this, c, horizontal](wxCommandEvent&) { ApplyScale(horizontal, c->GetStringSelection()); });
    c->Bind(wxEVT_TEXT_ENTER, [this, c, horizontal](wxCommandEvent&) { ApplyScale(horizontal, c->GetValue()); });
    c->Bind(wxEVT_KILL_FOCUS, [this, c, horizontal](wxFocusEvent& e) {
      ApplyScale(horizontal, c->GetValue());
      e.Skip();
    });
  }
  rotation_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ApplyRotation(rotation_->GetStringSelection()); });
  rotation_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyRotation(rotation_->GetValue()); });
  rotation_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    ApplyRotation(rotation_->GetValue());
    e.Skip();
  });
  skew_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ApplySkew(skew_->GetStringSelection()); });
  skew_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplySkew(skew_->GetValue()); });
  skew_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    ApplySkew(skew_->GetValue());
    e.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, &TransformDlg::OnClose, this);
  restoreWindowPosition("TransformDialog", this);
}

TransformDlg::~TransformDlg() = default;

// Reading and applying both take the unit from here, so a number typed into a box is understood in
// the unit in which the box shows it. Without preferences the code is 2.
int TransformDlg::UnitCode() const {
  CorvanPreferences* prefs = getCorvanPreferences();
  return prefs ? prefsGetUnitCode(prefs, 0) : 2;
}

// The view argument is not used; Fill finds the document through the frame.
bool TransformDlg::Refresh(CCorvanTaviView*) { return Fill(true); }

bool TransformDlg::Fill(bool keepTyping) {
  IPDoc* doc = frame_->GetActiveDocument() ? frame_->GetActiveDocument()->GetPDDoc() : nullptr;
  TaviTransformView v = doc ? TaviTransform(doc).Read(reference_, UnitCode()) : TaviTransformView();
  // texts, boxes and shown_ are matched by index alone, so a new value must go in at the same
  // place in both lists.
  const std::vector<std::string> texts{v.x, v.y, v.width, v.height, v.hScale, v.vScale, v.rotation, v.skew};
  const std::initializer_list<wxTextEntry*> boxes{x_, y_, width_, height_, hScale_, vScale_, rotation_, skew_};
  // A refresh that brings nothing new (the selection checked again after the panel's own
  // change) must not take away what the user is typing into the next box.
  const bool same = keepTyping && texts == shown_;
  const wxWindow* focused = wxWindow::FindFocus();
  applying_ = true;
  size_t i = 0;
  for (wxTextEntry* box : boxes) {
    const wxString text = wxString::FromUTF8(texts[i].c_str());
    // On the first call shown_ is empty, so same is false and shown_[i] is not reached. The parent
    // test is for a combo box, where the focus may be in the edit control inside it. With "10"
    // shown and "12" typed, an unchanged refresh leaves "12" alone.
    const bool typing = same && focused &&
                        (focused == dynamic_cast<wxWindow*>(box) || focused->GetParent() == dynamic_cast<wxWindow*>(box)) &&
                        box->GetValue() != wxString::FromUTF8(shown_[i].c_str());
    // ChangeValue, unlike SetValue, sends no text event.
    if (!typing) box->ChangeValue(text);
    ++i;
  }
  shown_ = texts;
  skewShown_ = v.skewDegrees;
  // All eight boxes are switched together, which is why an Apply method may test any one of them
  // to learn whether there is a selection.
  for (wxWindow* w : std::initializer_list<wxWindow*>{x_, y_, width_, height_, hScale_, vScale_, rotation_, skew_})
    w->Enable(v.enabled);
  applying_ = false;
  if (v.enabled)
    uiEventLog("transform-values x=%s y=%s w=%s h=%s rotation=%s skew=%s", v.x.c_str(), v.y.c_str(), v.width.c_str(),
               v.height.c_str(), v.rotation.c_str(), v.skew.c_str());
  return v.enabled;
}

void TransformDlg::FocusPosition() {
  x_->SetFocus();
  x_->SelectAll();
}

// A negative count is a failure: the document is not marked and the boxes keep their text. Zero
// means nothing changed and only refills the boxes; a positive count also marks the document and
// repaints the view.
void TransformDlg::Changed(const char* what, int steps) {
  if (steps < 0) {
    uiEventLog("transform %s failed", what);
    return;
  }
  if (steps > 0) {
    if (CCorvanTaviDoc* doc = frame_->GetActiveDocument()) doc->SetModifiedFlag(true);
    if (CCorvanTaviView* view = frame_->GetTaviView()) view->Refresh();
    uiEventLog("transform %s steps=%d", what, steps);
  }
  // False, because the typed text must give way to the value the object really has now, even in
  // the box with the focus.
  Fill(false);
}

bool TransformDlg::AreNumbers(std::initializer_list<wxString> texts) {
  for (const wxString& value : texts) {
    double number = 0;
    if (taviDialogNumber(value, &number)) continue;
    // A value that is no number would be taken as 0 (a move to the corner, a collapse): the
    // panel says so and shows the selection's values again.
    kvoClearError();
    uiEventLog("transform refused \"%s\"", value.utf8_str().data());
    // The message takes the focus from the box, whose focus handler would otherwise check the same
    // bad text and report it again.
    applying_ = true;
    taviNotANumber(this);
    applying_ = false;
    Fill(false);
    return false;
  }
  return true;
}

void TransformDlg::ApplyPlacement() {
  IPDoc* doc = frame_->GetActiveDocument() ? frame_->GetActiveDocument()->GetPDDoc() : nullptr;
  if (applying_ || !doc || !x_->IsEnabled()) return;
  if (!AreNumbers({x_->GetValue(), y_->GetValue(), width_->GetValue(), height_->GetValue()})) return;
  applying_ = true;
  int steps = TaviTransform(doc).ApplyPlacement(std::string(x_->GetValue().utf8_str()), std::string(y_->GetValue().utf8_str()),
                                                std::string(width_->GetValue().utf8_str()),
                                                std::string(height_->GetValue().utf8_str()), reference_, UnitCode());
  applying_ = false;
  Changed("place", steps);
}

void TransformDlg::ApplyScale(bool horizontal, const wxString& value) {
  IPDoc* doc = frame_->GetActiveDocument() ? frame_->GetActiveDocument()->GetPDDoc() : nullptr;
  if (applying_ || !doc || !hScale_->IsEnabled()) return;
  if (!AreNumbers({value})) return;
  applying_ = true;
  int steps = TaviTransform(doc).ApplyScale(std::string(value.utf8_str()), horizontal, proportional_->GetValue());
  applying_ = false;
  Changed("scale", steps);
}

void TransformDlg::ApplyRotation(const wxString& value) {
  IPDoc* doc = frame_->GetActiveDocument() ? frame_->GetActiveDocument()->GetPDDoc() : nullptr;
  if (applying_ || !doc || !rotation_->IsEnabled()) return;
  if (!AreNumbers({value})) return;
  applying_ = true;
  int steps = TaviTransform(doc).ApplyRotation(std::string(value.utf8_str()), reference_);
  applying_ = false;
  Changed("rotate", steps);
}

void TransformDlg::ApplySkew(const wxString& value) {
  CCorvanTaviView* view = frame_->GetTaviView();
  if (applying_ || !view || !skew_->IsEnabled()) return;
  if (!AreNumbers({value})) return;
  // The skew replaces the object's own when it differs in whole degrees.
  const int target = taviSkewOfText(std::string(value.utf8_str()));
  // Leaving the box also comes here, so an unchanged skew must not become an undo step. With 10
  // shown, any text that taviSkewOfText turns into 10 ends here.
  if (target == skewShown_) return;
  applying_ = true;
  const bool done = view->SkewSelection(target);
  applying_ = false;
  if (!done) kvoClearError();
  // SkewSelection only tells success or failure, which is passed on as one step or as -1.
  Changed("skew", done ? 1 : -1);
}

void TransformDlg::OnOrigin(wxCommandEvent&) {
  // Only the point of measurement changes, not the document. If this gives other texts, Fill
  // replaces them in every box, including one being typed into.
  reference_ = origin_->GetSelected();
  Refresh(frame_->GetTaviView());
}

void TransformDlg::OnClose(wxCloseEvent& event) {
  wxRect r = GetRect();
  saveWindowPosition("TransformDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  // A close that can be vetoed, as from the Close button or Escape, only hides the panel, so the
  // window and its reference point are kept for the next showing. Otherwise the event goes on to
  // the default handling.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    uiEventLog("transform-panel hidden");
  } else {
    event.Skip();
  }
}
