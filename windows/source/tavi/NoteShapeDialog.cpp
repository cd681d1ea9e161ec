// The shape properties dialog (see NoteShapeDialog.h).
#include "windows/source/tavi/NoteShapeDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/NoteDialog.h"
#include "windows/source/utils/profile.h"

namespace {
// Edits the fill, line, width, opacity and texts of a shape or markup annotation. Both
// constructors fill the current values and matching "at start" copies, then call OnInitDialog,
// which builds the controls from them and disables what the subtype does not offer. ChooseColour
// writes a picked colour straight into fill_ or line_, while the other values stay in their
// controls until OnOK. OnOK compares everything with the starting values, calls the note's setters
// for the differences, hands the choices to the annotation master as tool styles, and saves once
// at the end if anything changed.
wxColour colourOf(const float* c) {
  auto b = [](float v) { return static_cast<unsigned char>(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
  return wxColour(b(c[0]), b(c[1]), b(c[2]));
}
// Reverses colourOf for whole bytes: 128 becomes about 0.502, which colourOf rounds back to 128.
// The output needs room for three floats.
void componentsOf(const wxColour& c, float* out) {
  out[0] = c.Red() / 255.0f;
  out[1] = c.Green() / 255.0f;
  out[2] = c.Blue() / 255.0f;
}
// Subtypes without a case of their own share the note caption.
const char* captionOf(int subtype) {
  switch (subtype) {
    case 3: return "Freetext Properties";
    case 4: return "Square Properties";
    case 5: return "Pencil Properties";
    case 6: return "Circle Properties";
    case 7: return "Line Properties";
    case 8: return "Polygon Properties";
    case 12: return "Highlight Properties";
    case 14: return "StrikeOut Properties";
    default: return "Note Properties";
  }
}
}  // namespace

// Here note must not be null, since its subtype is read before the body runs. Without a record the
// member defaults stay: fill off, a red line switched on, width 1.
NoteShapeDialog::NoteShapeDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup)
    : CBCGPDialogStyled(templateId, view, captionOf(note->subtype)), view_(view), note_(note), popup_(popup),
      template_(templateId), subtype_(note->subtype) {
  int found = 0;
  if (note->item) {
    ipAnnotItemGetFillColour(note->item, fill_, &found);
    fillAtStart_ = found != 0;
    int lineFound = 0;
    ipAnnotItemGetStrokeColour(note->item, line_, &lineFound, &widthAtStart_);
    lineOn_ = lineFound != 0;
  }
  // With no fill the colour starts as white, whatever the call left in the array. This must come
  // before the copies below, so that the baseline matches what the button shows.
  if (!fillAtStart_) fill_[0] = fill_[1] = fill_[2] = 1;
  memcpy(fillAtStart3_, fill_, sizeof fill_);
  memcpy(lineAtStart_, line_, sizeof line_);
  OnInitDialog();
}

// Takes fill, line, subtype and width from the caller instead of the record. Both colour arrays
// must hold three floats and are copied, so they need not outlive the call. The note is still
// required, as OnInitDialog reads its opacity and texts.
NoteShapeDialog::NoteShapeDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup,
                                 const float* fill, bool fillOn, const float* line, bool lineOn, int subtype,
                                 float lineWidth)
    : CBCGPDialogStyled(templateId, view, captionOf(subtype)), view_(view), note_(note), popup_(popup),
      template_(templateId), subtype_(subtype), fillAtStart_(fillOn), lineOn_(lineOn), widthAtStart_(lineWidth) {
  memcpy(fill_, fill, sizeof fill_);
  memcpy(fillAtStart3_, fill, sizeof fill_);
  memcpy(line_, line, sizeof line_);
  memcpy(lineAtStart_, line, sizeof line_);
  OnInitDialog();
}

// Called directly by the constructors after the starting values are set, since the controls are
// created from those values. It has to run once per dialog.
void NoteShapeDialog::OnInitDialog() {
  LogWhenShown("NoteShapeDialog");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, gap * 2);
  grid->AddGrowableCol(1, 1);
  fillCheck_ = new wxCheckBox(this, 1115, "F&ill");
  grid->Add(fillCheck_, 0, wxALIGN_CENTER_VERTICAL);
  // Fills the second column beside the check box; without it every later label and control would
  // move one cell out of line.
  grid->AddSpacer(0);
  auto* fillLabel = new wxStaticText(this, 1681, "&Fill colour:");
  grid->Add(fillLabel, 0, wxALIGN_CENTER_VERTICAL);
  fillColour_ = new CColourButton(this, 1273);
  fillColour_->SetColour(colourOf(fill_).GetRGB());
  grid->Add(fillColour_, 0);
  auto* lineLabel = new wxStaticText(this, 1683, "&Line colour:");
  grid->Add(lineLabel, 0, wxALIGN_CENTER_VERTICAL);
  lineColour_ = new CColourButton(this, 1684);
  lineColour_->SetColour(colourOf(line_).GetRGB());
  grid->Add(lineColour_, 0);
  // Each button's custom colours are kept while the program runs.
  static CustomColours fillCustom, lineCustom;
  // The choice lands in fill_ at once, but the note keeps its old colour until OnOK compares it
  // with fillAtStart3_.
  fillColour_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseColour(fillColour_, "Choose Fill Colour", fill_, &fillCustom); });
  lineColour_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseColour(lineColour_, "Choose Line Colour", line_, &lineCustom); });
  auto* widthLabel = new wxStaticText(this, 1059, "Line &width:");
  grid->Add(widthLabel, 0, wxALIGN_CENTER_VERTICAL);
  auto* widthRow = new wxBoxSizer(wxHORIZONTAL);
  width_ = new wxTextCtrl(this, 1313, wxString::Format("%.2f", widthAtStart_));
  width_->SetMinSize(wxSize(width_->GetSizeFromTextSize(width_->GetTextExtent("0000.00").x).x, -1));
  widthRow->Add(width_, 0, wxALIGN_CENTER_VERTICAL);
  auto* pts = new wxStaticText(this, 1676, "pts");
  widthRow->Add(pts, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap / 2);
  grid->Add(widthRow, 0);
  grid->Add(new wxStaticText(this, 1060, "&Opacity:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* opacityRow = new wxBoxSizer(wxHORIZONTAL);
  // A note without a record counts as opaque. The fraction is rounded to whole percent, so 0.5
  // gives 50, and that integer is the baseline OnOK compares with.
  float opacity = note_->item ? ipAnnotItemGetOpacity(note_->item) : 1.0f;
  opacityAtStart_ = static_cast<int>(std::lround(opacity * 100));
  slider_ = new wxSlider(this, 4131, opacityAtStart_, 0, 100);
  opacityRow->Add(slider_, 1, wxALIGN_CENTER_VERTICAL);
  percent_ = new wxTextCtrl(this, 4130, wxString::Format("%d", opacityAtStart_));
  percent_->SetMinSize(wxSize(percent_->GetSizeFromTextSize(percent_->GetTextExtent("1000").x).x, -1));
  opacityRow->Add(percent_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  opacityRow->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap / 2);
  grid->Add(opacityRow, 1, wxEXPAND);
  noteAddTextRows(this, grid, note_, &title_, &author_, &modified_, "&Title:");
  top->Add(grid, 1, wxEXPAND | wxALL, gap * 2);
  wxButton* ok = noteAddOkCancel(this, top, gap);

  // Disabled controls by subtype.
  if (subtype_ == 3 || subtype_ == 12 || subtype_ == 14) title_->Disable();
  // Subtypes 12 and 14 share the rules below. A line (7) or markup that started without a fill
  // cannot be given one here, whereas one that started with a fill keeps those controls unless the
  // next test disables them.
  bool markup = subtype_ == 12 || subtype_ == 14;
  if ((subtype_ == 7 || markup) && !fillAtStart_) {
    fillCheck_->Disable();
    fillLabel->Disable();
    fillColour_->Disable();
  }
  // Markup without a line loses the line colour and width controls, and its fill box as well.
  if (markup && !lineOn_) {
    lineLabel->Disable();
    lineColour_->Disable();
    width_->Disable();
    widthLabel->Disable();
    pts->Disable();
    fillCheck_->Disable();
  }
  fillCheck_->SetValue(fillAtStart_);
  // Needs both tests, after the disabling above: a box that is ticked but disabled must not leave
  // its colour button usable.
  fillColour_->Enable(fillCheck_->GetValue() && fillCheck_->IsEnabled());
  fillCheck_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { fillColour_->Enable(fillCheck_->GetValue()); });
  // Keeps slider and edit in step from here on, which lets OnOK read the slider alone.
  noteBindOpacity(slider_, percent_);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  // The OK handler does not skip its event, so OnOK saves the window position itself and this
  // handler does so for Cancel. Skip then lets wxDialog close.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() == wxID_CANCEL) {
      wxRect r = GetRect();
      saveWindowPosition("NoteShapeDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
    }
    e.Skip();
  });
  restoreWindowPosition("NoteShapeDialog", this);
  width_->SetFocus();
  // With the text selected, typing replaces the old width straight away.
  width_->SelectAll();
}

// The middle of the width and percent edits in screen pixels, logged once the dialog is on screen.
void NoteShapeDialog::OnFirstShown() {
  auto centre = [](wxWindow* w) { return w->GetScreenRect().GetPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2); };
  wxPoint a = centre(width_), b = centre(percent_);
  uiEventLog("shape-dialog width=%d,%d opacity=%d,%d", a.x, a.y, b.x, b.y);
}

// The current components are the chooser's starting colour. Cancel returns before anything is
// written, so button and components stay in agreement.
void NoteShapeDialog::ChooseColour(CColourButton* button, const char* caption, float* components,
                                   CustomColours* custom) {
  uint32_t colour = colourOf(components).GetRGB();
  if (!chooseSystemColour(this, caption, &colour, custom)) return;
  wxColour chosen;
  chosen.SetRGB(colour);
  componentsOf(chosen, components);
  button->SetColour(colour);
}

// Controls are read and differences applied in one pass. Setters run only for values that differ,
// while the tool styles are set even when the note did not change.
void NoteShapeDialog::OnOK() {
  bool fillOn = fillCheck_->GetValue();
  std::u16string title = taviToUtf16(title_->GetValue()), author = taviToUtf16(author_->GetValue());
  double width = 0;
  // ToCDouble accepts only a complete number with a decimal point. For anything else strtod takes
  // the leading part under the current locale: "1.5 pt" still gives 1.5 with a point as separator,
  // and text without a number gives 0.
  if (!width_->GetValue().ToCDouble(&width)) width = std::strtod(width_->GetValue().utf8_str(), nullptr);
  wxRect r = GetRect();
  saveWindowPosition("NoteShapeDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_OK);
  const float* fill = fill_;
  const float* line = line_;
  // Compares at byte precision, so 0.5 and 128/255 both round to 128 and count as equal. A colour
  // that went through the chooser unchanged is therefore not written back.
  auto differs = [](const float* a, const float* b) {
    for (int i = 0; i < 3; i++)
      if (std::lround(a[i] * 255) != std::lround(b[i] * 255)) return true;
    return false;
  };
  auto c255 = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  bool changed = false;
  // A fill that stays on is recoloured if its colour differs, a fill switched on or off goes
  // through SetFill with the current colour, and one that stays off needs nothing.
  if (fillOn == fillAtStart_ && fillOn && differs(fill, fillAtStart3_)) {
    note_->SetInteriorColour(c255(fill[0]), c255(fill[1]), c255(fill[2]));
    // Markup carries the fill colour as its stroke colour too. A changed line colour is applied
    // further down and so comes after this one.
    if (subtype_ == 12 || subtype_ == 14) note_->SetStrokeColour(c255(fill[0]), c255(fill[1]), c255(fill[2]));
    changed = true;
  } else if (fillOn != fillAtStart_) {
    note_->SetFill(fillOn, c255(fill[0]), c255(fill[1]), c255(fill[2]));
    changed = true;
  }
  if (differs(line, lineAtStart_)) {
    note_->SetStrokeColour(c255(line[0]), c255(line[1]), c255(line[2]));
    changed = true;
  }
  // The tolerance absorbs the step from float to double: a stored 0.7f is about 0.69999999, while
  // the text "0.70" parses as 0.7.
  if (std::fabs(width - widthAtStart_) >= 0.0005) {
    note_->SetLineWidth(static_cast<float>(width));
    changed = true;
  }
  // The edit has already moved the slider, so typed and dragged values both arrive here: 42
  // becomes 0.42.
  if (slider_->GetValue() != opacityAtStart_) {
    note_->SetOpacity(slider_->GetValue() / 100.0f);
    changed = true;
  }
  if (title != note_->title || author != note_->author) {
    // Unchanged date and contents are passed along from copies, because SetStrings takes all four
    // texts together.
    std::u16string modified = note_->modified, contents = note_->contents;
    note_->SetStrings(title.c_str(), author.c_str(), modified.c_str(), contents.c_str());
    changed = true;
  }
  // Runs whether or not anything changed, so pressing OK on an untouched square still makes its
  // look the square style. Lines take no fill, highlights take opacity and fill colour, and the
  // remaining subtypes set no style.
  CAnnotMaster* master = note_->master;
  float w = static_cast<float>(width);
  switch (subtype_) {
    case 4: master->SetSquareStyle(line, fill, fillOn, w); break;
    case 5: master->SetScribbleStyle(line, fill, fillOn, w); break;
    case 6: master->SetEllipseStyle(line, fill, fillOn, w); break;
    case 8: master->SetPolygonStyle(line, fill, fillOn, w); break;
    case 7: master->SetLineStyle(w, line); break;
    case 12: master->SetHighlightColour(slider_->GetValue() / 100.0f, fill); break;
    default: break;
  }
  // Saving waits until all setters have run, so several changes cost one save. With nothing
  // changed the document is not marked as modified.
  if (changed) {
    if (note_->Save()) kvoClearError();
    if (popup_) popup_->Touch();
    if (view_) {
      if (view_->GetDocument()) view_->GetDocument()->SetModifiedFlag(true);
      view_->Refresh();
    }
    uiEventLog("shape-properties applied");
  }
}
