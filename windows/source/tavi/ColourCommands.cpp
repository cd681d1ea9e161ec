// The frame's colour and line commands: the colour picker (fill and line colours, line
// width; on the swatches under the "RestrictColours" restriction), no fill, no line, line
// widths, borders and their widths, dash patterns and arrow heads, for the selected objects,
// the selected text or, with nothing selected, the drawing state that new objects take; and
// the colours the branding library's swatch buttons pick. Members of CMainFrame (MainFrm.h).
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipgstate.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/BorderWidthDlg.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/LineDashDlg.h"
#include "windows/source/tavi/LineWidthDlg.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kFillColour = 1273, kColourMenu = 3206, kSwatchColours = 3003, kNoFill = 3112, kNoLine = 3219;
constexpr int kLineWidthFirst = 40378, kLineWidthCustom = 40383;
constexpr int kToggleBorder = 4628, kBorderFirst = 4638, kBorderOther = 4641, kBorderNone = 4642;
constexpr int kStartArrowFirst = 4299, kEndArrowFirst = 4199, kArrowKinds = 11;
constexpr int kDashFirst = 40365, kDashCustom = 40368;
// The drawing toolbar's buttons that open the widths, the start and end arrows and the dashes.
constexpr int kLineWidthButton = 40377, kStartArrowButton = 4424, kEndArrowButton = 4425, kDashButton = 40371;
const float kLineWidths[] = {1, 2, 4, 6, 8};

bool inRange(int id, int first, int count) { return id >= first && id < first + count; }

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
  return id == kFillColour || id == kColourMenu || id == kSwatchColours || id == kNoFill || id == kNoLine ||
         id == kToggleBorder || inRange(id, kBorderFirst, 5) || inRange(id, kStartArrowFirst, kArrowKinds) ||
         inRange(id, kEndArrowFirst, kArrowKinds) || inRange(id, kDashFirst, 4) || inRange(id, kLineWidthFirst, 6) ||
         id == kLineWidthButton || id == kStartArrowButton || id == kEndArrowButton || id == kDashButton;
}

bool CMainFrame::RunColourCommand(int id) {
  if (!IsColourCommand(id)) return false;
  if (!drawingState_ || !view_ || !doc_->GetPDDoc()) return true;
  // The drawing toolbar's palette buttons open their menus.
  if (id == kLineWidthButton || id == kStartArrowButton || id == kEndArrowButton || id == kDashButton) {
    ShowPaletteMenu(id);
    return true;
  }
  if (id == kFillColour || id == kColourMenu) OnFillColour();
  else if (id == kSwatchColours) OnSwatchColours();
  else if (id == kNoFill) OnNoFill();
  else if (id == kNoLine) OnNoOutline();
  else if (id == kToggleBorder) OnToggleBorder();
  else if (inRange(id, kBorderFirst, 5)) OnBorderWidth(id);
  else if (inRange(id, kStartArrowFirst, kArrowKinds)) OnStartArrow(id);
  else if (inRange(id, kEndArrowFirst, kArrowKinds)) OnEndArrow(id);
  else if (inRange(id, kDashFirst, 4)) OnLineDash(id);
  else OnLineWidth(id);
  return true;
}

bool CMainFrame::UpdateColourCommand(int id, wxUpdateUIEvent& event) {
  if (!IsColourCommand(id)) return false;
  const bool document = view_ && doc_->GetPDDoc() && drawingState_;
  const bool selected = document && view_->HasSelectedObjects();
  if (id == kToggleBorder) {
    event.Enable(selected);
    event.Check(selected && view_->SelectionIsAllBorders());
  } else if (inRange(id, kBorderFirst, 5)) {
    OnUpdateBorderWidth(event);
  } else if (inRange(id, kStartArrowFirst, kArrowKinds)) {
    OnUpdateStartArrow(event);
  } else if (inRange(id, kEndArrowFirst, kArrowKinds)) {
    OnUpdateEndArrow(event);
  } else if (inRange(id, kDashFirst, 4)) {
    OnUpdateLineDash(event);
  } else if (inRange(id, kLineWidthFirst, 6)) {
    OnUpdateLineWidth(event);
  } else if (id == kLineWidthButton || id == kStartArrowButton || id == kEndArrowButton || id == kDashButton) {
    event.Enable(selected);
  } else {
    // The colour commands, no fill and no line: the selection, the edited text or the drawing
    // state.
    event.Enable(document);
  }
  return true;
}

void CMainFrame::OnFillColour() {
  if (!view_ || !doc_->GetPDDoc()) return;
  // A document that restricts its colours offers its swatches only.
  if (RestrictColours()) {
    OnSwatchColours();
    return;
  }
  OpenColourPicker(0);
}

void CMainFrame::OnSwatchColours() {
  if (!view_ || !doc_->GetPDDoc()) return;
  OpenColourPicker(1);
}

void CMainFrame::OpenColourPicker(int swatchMode) {
  bool selection = view_->HasObjectSelection();
  PickerColour fill, stroke;
  float width = -1;
  std::string fillName, strokeName;
  IPColour current[2];
  ReadCurrentColours(view_, &fill, &stroke, &width, &fillName, &strokeName, current);
  CColourPickerLineWidth picker(this, doc_->GetPDDoc(), stroke, fill, width, swatchMode == 1);
  picker.SetSpaceNames(fillName, strokeName);
  uiEventLog("colour-picker shown selection=%d swatches=%d", selection ? 1 : 0, swatchMode);
  if (picker.ShowModal() != wxID_OK) return;  // the picker edited copies: nothing changed
  // The drawing state takes both sides; the selected objects take each side, a none side
  // taking their fill or line away, all in one undo step. A picked colour keeps the space of
  // the colour it replaces: the selection's own where it has one.
  IPColour start[2] = {drawingState_->fill, drawingState_->stroke};
  if (selection)
    for (int i = 0; i < 2; i++)
      if (current[i].kind) start[i] = current[i];
  const bool grouped = selection && view_->BeginUndoGroup(utf8ToU16(getCorvanString(419)).c_str()) == 0;
  for (int i = 0; i < 2; i++) {
    bool fill = i == 0;
    IPColour colour;
    if (!pickedColour(picker, fill, start[i], &colour)) continue;
    bool applied = true;
    if (selection && colour.kind) applied = fill ? view_->SetFillColour(colour, true) : view_->SetStrokeColour(colour, true);
    else if (selection) applied = fill ? view_->RemoveFill() : view_->RemoveStroke();
    if (!applied) kvoClearError();
    *(fill ? &drawingState_->fill : &drawingState_->stroke) = colour;
  }
  double chosen = picker.GetLineWidth();
  if (chosen >= 0 && std::fabs(chosen - width) >= 0.0005) {
    ipvGStateSetLineWidth(drawingState_, static_cast<float>(chosen));
    if (selection && !view_->SetLineWidth(static_cast<float>(chosen))) kvoClearError();
  }
  // A step that recorded nothing is dropped by the engine (26).
  if (grouped && view_->EndUndoGroup()) kvoClearError();
  // The branding library's colour buttons show what was chosen.
  ShowColoursOnButtons(&drawingState_->stroke, &drawingState_->fill, !drawingState_->stroke.kind,
                       !drawingState_->fill.kind, 0);
  uiEventLog("drawing-state fill=%ld line=%ld width=%.2f", rgbOf(drawingState_->fill), rgbOf(drawingState_->stroke),
             drawingState_->lineWidth);
}

void CMainFrame::OnNoFill() { RemovePaint(true); }

void CMainFrame::OnNoOutline() { RemovePaint(false); }

void CMainFrame::RemovePaint(bool fill) {
  IPColour colours[2] = {};
  int32_t states[2] = {0, 0};
  float width = 0;
  int strokeFlag = 0;
  view_->GetCurrentColours(&colours[0], &colours[1], &states[0], &states[1], &width, &strokeFlag);
  // Something keeps a line or a fill.
  if (states[fill ? 1 : 0] == -1) {
    MessageBox(getCorvanString(2368), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  if (fill ? view_->RemoveFill() : view_->RemoveStroke()) return;
  if (view_->HasObjectSelection() || view_->HasTextSelection()) {
    kvoClearError();
    return;
  }
  // Nothing selected: the drawing state that new objects take.
  IPColour& state = fill ? drawingState_->fill : drawingState_->stroke;
  memset(&state, 0, sizeof state);
  state.count = 1;
  uiEventLog("drawing-state %s none", fill ? "fill" : "line");
}

void CMainFrame::OnToggleBorder() {
  if (!view_->ToggleBorder(drawingState_)) kvoClearError();
}

void CMainFrame::OnBorderWidth(int id) {
  if (id == kBorderNone) {
    if (!view_->RemoveBorder()) kvoClearError();
    return;
  }
  float width = static_cast<float>(id - kBorderFirst + 1);
  if (id == kBorderOther) {
    BorderWidthDlg dialog(this);
    if (dialog.ShowModal() != wxID_OK) return;
    width = static_cast<float>(dialog.GetWidth());
  }
  ipvGStateSetLineWidth(drawingState_, width);
  if (!view_->SetBorder(drawingState_)) kvoClearError();
}

void CMainFrame::OnUpdateBorderWidth(wxUpdateUIEvent& event) {
  const int id = fromWxCommand(event.GetId());
  if (!view_ || !doc_->GetPDDoc() || !view_->HasSelectedObjects()) {
    event.Enable(false);
    event.Check(false);
    return;
  }
  const int item = taviBorderWidthItem(view_->GetSelectionBorderWidth(), view_->SelectionHasNoBorders());
  event.Check(item == id - kBorderFirst);
  event.Enable(true);
}

void CMainFrame::OnStartArrow(int id) {
  const int style = id - kStartArrowFirst;
  if (style < 0 || style >= kArrowKinds) return;
  if (!view_->SetLineArrows(style, -1)) kvoClearError();
}

void CMainFrame::OnEndArrow(int id) {
  const int style = id - kEndArrowFirst;
  if (style < 0 || style >= kArrowKinds) return;
  if (!view_->SetLineArrows(-1, style)) kvoClearError();
}

void CMainFrame::UpdateLineItem(wxUpdateUIEvent& event, int baseId, bool enabled, int style) {
  const int id = fromWxCommand(event.GetId());
  event.Check(enabled && id - baseId == style);
  event.Enable(enabled);
  if (enabled) UpdatePaletteGallery(event, nullptr, baseId, style);
}

void CMainFrame::OnUpdateStartArrow(wxUpdateUIEvent& event) {
  const bool selected = view_ && doc_->GetPDDoc() && view_->HasSelectedObjects();
  int start = 0, end = 0;
  if (selected) view_->GetLineArrows(&start, &end);
  UpdateLineItem(event, kStartArrowFirst, selected, start);
}

void CMainFrame::OnUpdateEndArrow(wxUpdateUIEvent& event) {
  const bool selected = view_ && doc_->GetPDDoc() && view_->HasSelectedObjects();
  int start = 0, end = 0;
  if (selected) view_->GetLineArrows(&start, &end);
  UpdateLineItem(event, kEndArrowFirst, selected, end);
}

namespace {
// The current dash kind of the selection (0 none, 1 and 2 the built-in patterns, 3 another,
// -1 mixed) and whether it has stroked paths that take a dash.
int dashKind(CCorvanTaviView* view, bool* dashable) {
  IPSelect* select = view->GetSelectContext();
  TaviSelectObj* tool = view->GetObjectTool();
  *dashable = select && tool && view->HasSelectedObjects() && ipSelectHasStrokedPaths(select);
  const int kind = *dashable ? ipSelectGetDashStyle(select, tool->GetPage()) : 0;
  kvoClearError();
  return kind;
}

// The selection's common line width (-1 mixed) and whether it has stroked objects.
float lineWidth(CCorvanTaviView* view, bool* strokable) {
  IPSelect* select = view->GetSelectContext();
  TaviSelectObj* tool = view->GetObjectTool();
  *strokable = select && tool && view->HasSelectedObjects() && ipSelectHasStroked(select);
  float width = -1;
  if (*strokable && ipSelectGetCommonLineWidth(select, tool->GetPage(), &width)) width = -1;
  kvoClearError();
  return width;
}
}  // namespace

void CMainFrame::OnLineDash(int id) {
  bool dashable = false;
  const int current = dashKind(view_, &dashable);
  if (!dashable) return;
  if (id == kDashCustom) {
    int32_t count = 0;
    int same = 0;
    TaviSelectObj* tool = view_->GetObjectTool();
    int32_t* dash = ipSelectGetCommonDash(view_->GetSelectContext(), tool->GetPage(), &count, &same);
    kvoClearError();
    LineDashDlg dialog(this, dash, dash ? count : 0);
    free(dash);
    if (dialog.ShowModal() != wxID_OK) return;
    bool changed = false;
    std::vector<int32_t> dashes = dialog.GetDashes(&changed);
    if (changed && !view_->SetLineDash(dashes.data(), static_cast<int>(dashes.size()))) kvoClearError();
    return;
  }
  const int kind = id - kDashFirst;
  if (kind == current) return;
  int32_t count = 0;
  const int32_t* dash = ipDashPreset(kind, &count);
  if (!view_->SetLineDash(dash, count)) kvoClearError();
}

void CMainFrame::OnUpdateLineDash(wxUpdateUIEvent& event) {
  bool dashable = false;
  const int kind = view_ && doc_->GetPDDoc() ? dashKind(view_, &dashable) : 0;
  UpdateLineItem(event, kDashFirst, dashable, kind);
}

void CMainFrame::OnLineWidth(int id) {
  bool strokable = false;
  const float current = lineWidth(view_, &strokable);
  float width = 0;
  if (id == kLineWidthCustom) {
    LineWidthDlg dialog(this, current < 0 ? 0 : current);
    if (dialog.ShowModal() != wxID_OK) return;
    width = dialog.GetWidth();
    if (current >= 0 && std::lround(width) == std::lround(current)) return;
  } else {
    const int item = id - kLineWidthFirst;
    if (item < 0 || item > 4) return;
    if (strokable && taviLineWidthUnchanged(item, current)) return;
    width = kLineWidths[item];
  }
  ipvGStateSetLineWidth(drawingState_, width);
  if (!view_->SetLineWidth(width)) kvoClearError();
  uiEventLog("drawing-state width=%.2f", drawingState_->lineWidth);
}

void CMainFrame::OnUpdateLineWidth(wxUpdateUIEvent& event) {
  bool strokable = false;
  const float width = view_ && doc_->GetPDDoc() ? lineWidth(view_, &strokable) : -1;
  UpdateLineItem(event, kLineWidthFirst, strokable, taviLineWidthItem(width));
}

void CMainFrame::ShowColoursOnButtons(const IPColour* stroke, const IPColour* fill, bool strokeNone, bool fillNone,
                                      int flags) {
  const long f = fillNone || !fill ? -1 : rgbOf(*fill), l = strokeNone || !stroke ? -1 : rgbOf(*stroke);
  auto part = [](long rgb, int shift) { return rgb < 0 ? -1 : static_cast<int>((rgb >> shift) & 0xFF); };
  Hooks()->UpdateColourButtons(this, part(f, 16), part(f, 8), part(f, 0), part(l, 16), part(l, 8), part(l, 0),
                               (flags >> 2) & 1, (flags >> 1) & 1, flags & 1);
}

void CMainFrame::RefreshColourButtons() {
  if (!view_ || !doc_->GetPDDoc()) return;
  IPColour fill{}, stroke{};
  int32_t fillState = 0, strokeState = 0;
  float width = 0;
  int strokeFlag = 0;
  view_->GetCurrentColours(&fill, &stroke, &fillState, &strokeState, &width, &strokeFlag);
  ShowColoursOnButtons(&stroke, &fill, strokeState == -1, fillState == -1, 1);
}

void CMainFrame::ApplyColour(unsigned rgb, bool none, bool fill) {
  if (!view_ || !doc_->GetPDDoc() || !drawingState_) return;
  // 0x00BBGGRR from the branding library's swatch buttons.
  IPColour colour{};
  ipColourFromRGB24(&colour, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  IPColour& state = fill ? drawingState_->fill : drawingState_->stroke;
  if (none) {
    if (!(fill ? view_->RemoveFill() : view_->RemoveStroke())) kvoClearError();
    memset(&state, 0, sizeof state);
    state.count = 1;
  } else {
    if (!(fill ? view_->SetFillColour(colour, true) : view_->SetStrokeColour(colour, true))) kvoClearError();
    state = colour;
  }
  if (fill) ShowColoursOnButtons(nullptr, none ? nullptr : &colour, true, none, 2);
  else ShowColoursOnButtons(none ? nullptr : &colour, nullptr, none, true, 4);
  uiEventLog("apply-colour %s %s", fill ? "fill" : "line", none ? "none" : wxString::Format("%06lx", rgbOf(colour)).c_str().AsChar());
}

void CMainFrame::ApplySwatchColour(int swatch, bool fill) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !view_ || !drawingState_ || swatch < 0 || !ipDocHasColourCatalogue(doc)) return;
  int32_t count = 0;
  IPColourEntry* entries = ipDocGetColourCatalogue(doc, &count);
  kvoClearError();
  if (!entries || swatch >= count || !entries[swatch].colour) return;
  const IPColour colour = *entries[swatch].colour;
  if (!(fill ? view_->SetFillColour(colour, false) : view_->SetStrokeColour(colour, false))) kvoClearError();
  (fill ? drawingState_->fill : drawingState_->stroke) = colour;
  if (fill) ShowColoursOnButtons(nullptr, &colour, true, false, 0);
  else ShowColoursOnButtons(&colour, nullptr, false, true, 0);
  uiEventLog("apply-swatch %d %s", swatch, fill ? "fill" : "line");
}
