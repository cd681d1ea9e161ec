// The frame's colour and line commands: the colour picker (fill and line colours, line
// width), no fill, no line and the line widths, for the selected objects or, with nothing
// selected, the drawing state that new objects take. Members of CMainFrame (MainFrm.h).
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kFillColour = 1273, kColourMenu = 3206, kNoFill = 3112, kNoLine = 3219;
constexpr int kLineWidthFirst = 40378, kLineWidthCustom = 40383;
constexpr int kLineWidthButton = 40377;  // the drawing toolbar's button that opens the widths
const float kLineWidths[] = {1, 2, 4, 6, 8};

// A colour of the drawing state as 0xRRGGBB; -1 when it has none.
long rgbOf(const IPColour& colour) {
  if (!colour.kind) return -1;
  IPColour rgb;
  ipColourToRGB(&rgb, &colour);
  long value = 0;
  for (int i = 0; i < 3; i++) value = (value << 8) | std::lround(std::fmin(std::fmax(rgb.c[i], 0.0f), 1.0f) * 255);
  return value;
}

// The engine colour one side of the picker gives, starting from the current one: false for a
// mixed colour (nothing to apply); a colour without space for none; a swatch's own colour
// unchanged; otherwise the picked colour written into the current colour's space.
bool pickedColour(const CColourPicker& picker, bool fill, const IPColour& current, IPColour* out) {
  const PickerColour& picked = fill ? picker.GetFill() : picker.GetStroke();
  if (picked.GetKind() == PICKER_KIND_MIXED) return false;
  if (picked.GetKind() == PICKER_KIND_NONE) {
    memset(out, 0, sizeof *out);
    out->count = 1;
    return true;
  }
  if (fill ? picker.FillFromSwatch() : picker.StrokeFromSwatch()) {
    if (const IPColour* swatch = picker.GetSwatchColour(fill ? picker.FillSwatchIndex() : picker.StrokeSwatchIndex())) {
      *out = *swatch;
      return true;
    }
  }
  *out = current;
  int model = picked.GetModel();
  int preferred = model == PICKER_MODEL_GREY || model == PICKER_MODEL_CMYK ? model : PICKER_MODEL_RGB;
  int kind = 0;
  picked.ApplyToIPColour(out, &kind, preferred);
  return true;
}

}  // namespace

long CMainFrame::SwatchToRGB(const IPColour& colour) { return rgbOf(colour); }

bool CMainFrame::IsColourCommand(int id) {
  return id == kFillColour || id == kColourMenu || id == kNoFill || id == kNoLine ||
         (id >= kLineWidthFirst && id <= kLineWidthCustom) || id == kLineWidthButton;
}

bool CMainFrame::RunColourCommand(int id) {
  if (!IsColourCommand(id)) return false;
  if (!drawingState_ || !view_ || !doc_->GetPDDoc()) return true;
  if (id == kLineWidthButton) {
    wxMenu menu;
    const char* labels[] = {"1 pt", "2 pt", "4 pt", "6 pt", "8 pt", "Custom..."};
    for (int i = 0; i <= kLineWidthCustom - kLineWidthFirst; i++) menu.Append(toWxCommand(kLineWidthFirst + i), labels[i]);
    PopupMenu(&menu, ScreenToClient(wxGetMousePosition()));
  } else if (id == kFillColour || id == kColourMenu) {
    OnFillColour();
  } else if (id == kNoFill || id == kNoLine) {
    // A new object keeps at least a fill or a line.
    const IPColour& other = id == kNoFill ? drawingState_->stroke : drawingState_->fill;
    if (!other.kind) {
      MessageBox(getCorvanString(2368), UI_MB_OK | UI_MB_ICONWARNING);
      return true;
    }
    IPColour& colour = id == kNoFill ? drawingState_->fill : drawingState_->stroke;
    memset(&colour, 0, sizeof colour);
    colour.count = 1;
    uiEventLog("drawing-state %s none", id == kNoFill ? "fill" : "line");
  } else {
    float width = 0;
    if (id == kLineWidthCustom) {
      wxString typed = wxGetTextFromUser(wxString::FromUTF8(getCorvanString(9476).c_str()),
                                         wxString::FromUTF8(getCorvanString(2002).c_str()),
                                         wxString::Format("%g", drawingState_->lineWidth), this);
      if (typed.empty()) return true;
      width = static_cast<float>(strtod(typed.utf8_str(), nullptr));
      if (!(width > 0) || width > 1000) return true;
    } else {
      width = kLineWidths[id - kLineWidthFirst];
    }
    ipvGStateSetLineWidth(drawingState_, width);
    if (!view_->SetSelectionLineWidth(width)) kvoClearError();
  }
  return true;
}

bool CMainFrame::UpdateColourCommand(int id, wxUpdateUIEvent& event) {
  if (!IsColourCommand(id)) return false;
  bool document = view_ && doc_->GetPDDoc() && drawingState_;
  if ((id >= kLineWidthFirst && id <= kLineWidthCustom) || id == kLineWidthButton) event.Enable(document && view_->HasObjectSelection());
  // No fill and no line take the drawing state's colour away: nothing selected.
  else if (id == kNoFill || id == kNoLine) event.Enable(document && !view_->HasObjectSelection());
  else event.Enable(document);
  return true;
}

void CMainFrame::OnFillColour() {
  bool selection = view_->HasObjectSelection();
  PickerColour fill, stroke;
  float width = -1;
  std::string fillName, strokeName;
  IPColour current[2];
  ReadCurrentColours(view_, &fill, &stroke, &width, &fillName, &strokeName, current);
  CColourPickerLineWidth picker(this, doc_->GetPDDoc(), stroke, fill, width);
  picker.SetSpaceNames(fillName, strokeName);
  uiEventLog("colour-picker shown selection=%d", selection ? 1 : 0);
  if (picker.ShowModal() != wxID_OK) return;  // the picker edited copies: nothing changed
  // The drawing state takes both sides; the selected objects take the sides that have a
  // colour (a none side applies to the state only). A picked colour keeps the space of the
  // colour it replaces: the selection's own where it has one.
  IPColour start[2] = {drawingState_->fill, drawingState_->stroke};
  if (selection)
    for (int i = 0; i < 2; i++)
      if (current[i].kind) start[i] = current[i];
  for (int i = 0; i < 2; i++) {
    bool fill = i == 0;
    IPColour colour;
    if (!pickedColour(picker, fill, start[i], &colour)) continue;
    if (colour.kind && selection && !view_->SetSelectionColour(colour, fill)) kvoClearError();
    *(fill ? &drawingState_->fill : &drawingState_->stroke) = colour;
  }
  double chosen = picker.GetLineWidth();
  if (chosen >= 0 && std::fabs(chosen - width) >= 0.0005) {
    ipvGStateSetLineWidth(drawingState_, static_cast<float>(chosen));
    if (selection && !view_->SetSelectionLineWidth(static_cast<float>(chosen))) kvoClearError();
  }
  uiEventLog("drawing-state fill=%ld line=%ld width=%.2f", rgbOf(drawingState_->fill), rgbOf(drawingState_->stroke),
             drawingState_->lineWidth);
}
