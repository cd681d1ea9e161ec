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
#include "windows/source/tavi/ColourPickerLineWidth.h"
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
  long fill = rgbOf(drawingState_->fill), line = rgbOf(drawingState_->stroke);
  CColourPickerLineWidth picker(this, fill, line, selection ? -1 : drawingState_->lineWidth);
  uiEventLog("colour-picker shown selection=%d", selection ? 1 : 0);
  if (picker.ShowModal() != wxID_OK) return;
  // The drawing state takes what was chosen (both sides together: a fill or a line stays);
  // the selected objects take the chosen colours (the none boxes only apply to the state).
  if (!taviApplyPickedColours(drawingState_, picker.FillChanged(), picker.GetFill(), picker.LineChanged(),
                              picker.GetLine()))
    MessageBox(getCorvanString(2368), UI_MB_OK | UI_MB_ICONWARNING);
  struct Side {
    bool changed;
    long value;
    bool fill;
  } sides[] = {{picker.FillChanged(), picker.GetFill(), true}, {picker.LineChanged(), picker.GetLine(), false}};
  for (const Side& side : sides) {
    if (!side.changed || side.value < 0 || !selection) continue;
    IPColour colour{};
    colour.count = 1;
    ipColourFromRGB24(&colour, static_cast<uint32_t>(side.value));
    if (!view_->SetSelectionColour(colour, side.fill)) kvoClearError();
  }
  double width = picker.GetLineWidth();
  if (width >= 0 && std::fabs(width - drawingState_->lineWidth) >= 0.0005)
    ipvGStateSetLineWidth(drawingState_, static_cast<float>(width));
  uiEventLog("drawing-state fill=%ld line=%ld width=%.2f", rgbOf(drawingState_->fill), rgbOf(drawingState_->stroke),
             drawingState_->lineWidth);
}
