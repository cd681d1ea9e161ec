// The rulers (see RulerBar.h).
#include "windows/source/tavi/RulerBar.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfobject.h"
#include "ipd/iptltab.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TabOptions.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Draws the horizontal and vertical rulers and turns mouse drags on them into indents, tab stops
// and page guides. Both OnUpdateCmdUI methods read the view, measure through rulerSpanForPage and
// repaint only when something changed. In the horizontal ruler a press chooses a marker, TrackTo
// moves it as a preview, and EndDrag passes the result to the view and reloads the markers from
// there. The vertical ruler only places guides. A drag that switches on the frame's guide dragging
// relies on EndDrag to switch it off.
constexpr int kInset = 4;     // the scale's band starts this far into the ruler
constexpr int kBand = 15;     // height (width for the vertical ruler) of the band
constexpr int kHit = 4;       // half width of a marker's hit area, pixels
const wxColour kNoTextBox(220, 220, 255);

// Unit index 1 is used while there are no preferences.
int rulerUnitIndex() {
  CorvanPreferences* prefs = getCorvanPreferences();
  return prefs ? prefsGetUnitIndex(prefs, 0) : 1;
}

// Ticks and labels of one scale, along x (horizontal) or y; `at` is the band's far edge.
void drawScale(wxDC& dc, const RulerSpan& s, const std::vector<RulerTick>& ticks, bool horizontal, int edge) {
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  // Ticks grow from the band's far edge back into it. A label of 0 means no label, so the scale's
  // origin shows no number.
  for (const RulerTick& t : ticks) {
    int p = s.origin + rulerTwipsToPixels(t.twips, s.scale);
    if (t.height) {
      if (horizontal) dc.DrawLine(p, edge - t.height, p, edge);
      else dc.DrawLine(edge - t.height, p, edge, p);
    }
    if (t.label) {
      wxString text = wxString::Format("%d", t.label);
      wxSize size = dc.GetTextExtent(text);
      if (horizontal) dc.DrawText(text, p - size.x / 2, kInset + 8 - size.y / 2);
      else dc.DrawText(text, 8 - size.x / 2, p - size.y / 2);
    }
  }
}

// A marker: a small triangle pointing up (at the band's bottom) or down (at its top).
void drawTriangle(wxDC& dc, int x, bool up) {
  // The base lies on the band's edge and the tip 6 pixels inside: y 19 and 13 when pointing up, 4
  // and 10 when pointing down.
  int base = up ? kInset + kBand : kInset, tip = up ? kInset + kBand - 6 : kInset + 6;
  wxPoint p[3] = {{x - 4, base}, {x + 4, base}, {x, tip}};
  dc.DrawPolygon(3, p);
}

}  // namespace

// *out is written only on success, so a caller's span keeps its value when there is no view, the
// page has no layout or the zoom is not positive.
bool rulerSpanForPage(CCorvanTaviView* view, wxWindow* ruler, int page, bool horizontal, RulerSpan* out) {
  if (!view || page < 0) return false;
  wxRect pageRect = view->GetPageLayoutRect(page);
  if (pageRect.IsEmpty()) return false;
  float zoom = 1;
  int kind = 0;
  view->GetZoom(&zoom, &kind);
  if (zoom <= 0) return false;
  // The edited text box on its page, else the whole page (scroll-area pixels).
  int lo = horizontal ? pageRect.GetLeft() : pageRect.GetTop();
  // GetRight and GetBottom name the last pixel inside the rectangle; adding 1 makes hi an
  // exclusive end, so hi - lo is the full size.
  int hi = horizontal ? pageRect.GetRight() + 1 : pageRect.GetBottom() + 1;
  int from = lo, to = hi;
  TextEditor* editor = view->GetTextEditor();
  KVORect box{};
  // Only the page being edited is narrowed to its text box; other pages measure their full extent,
  // with before and after 0.
  if (editor && editor->GetPage() == page && editor->GetTextBox(&box)) {
    wxPoint a, b;
    view->PDFPointToDocOnPage(page, KVOPoint{box.left, box.bottom}, &a);
    // Opposite corners are converted and then sorted, because the page's y axis runs against the
    // screen's and a rotated page can swap the corners.
    view->PDFPointToDocOnPage(page, KVOPoint{box.right, box.top}, &b);
    from = horizontal ? std::min(a.x, b.x) : std::min(a.y, b.y);
    to = horizontal ? std::max(a.x, b.x) : std::max(a.y, b.y);
  }
  // Scroll-area pixels to the ruler's own through the screen.
  wxPoint origin = view->DocToClientPoint(horizontal ? wxPoint(from, 0) : wxPoint(0, from));
  // The view and the ruler are separate windows with client origins of their own, so screen
  // coordinates are the common ground.
  origin = ruler->ScreenToClient(view->ClientToScreen(origin));
  // At zoom 1 a pixel counts as a point, which is 20 twips. At zoom 2, 144 pixels give 144 / 2 *
  // 20 = 1440 twips, one inch.
  auto twips = [zoom](int pixels) { return static_cast<int>(std::lround(pixels / zoom * 20)); };
  out->origin = horizontal ? origin.x : origin.y;
  out->length = twips(to - from);
  out->before = twips(from - lo);
  out->after = twips(hi - to);
  // Pixels per inch: 72 at zoom 1, 144 at zoom 2, in step with the twips conversion above.
  out->scale = 72.0 * static_cast<double>(zoom);
  return true;
}

// ---- horizontal ruler ----

CRulerBar::CRulerBar() = default;

bool CRulerBar::Create(CMainFrame* frame, long style, int id) {
  frame_ = frame;
  if (!wxPanel::Create(frame, id, wxDefaultPosition, wxDefaultSize, (style & ~wxBORDER_MASK) | wxCLIP_SIBLINGS, "Ruler"))
    return false;
  // wxAutoBufferedPaintDC needs this style; the background is then not erased separately, and
  // DoPaint has to fill the whole window itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(CalcFixedLayout());
  SetFont(wxFont(wxFontInfo(7)));
  markers_.tabs.clear();
  Bind(wxEVT_PAINT, &CRulerBar::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CRulerBar::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CRulerBar::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CRulerBar::OnLeftUp, this);
  Bind(wxEVT_RIGHT_DOWN, &CRulerBar::OnRightDown, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CRulerBar::OnCaptureLost, this);
  // DoPaint asks for the system colours on every paint, so a repaint is enough to take over new
  // ones.
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent&) { Refresh(); });
  return true;
}

wxSize CRulerBar::CalcFixedLayout() const { return wxSize(-1, kHeight); }

// Sets only a flag, which DoPaint and the mouse handlers check; the window itself stays enabled.
void CRulerBar::SetEnabledLook(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Enable(true);  // the disabled look still shows the scale
  Refresh();
}

// Meant to be called repeatedly: it gathers the current values into locals, compares them with the
// members and returns without repainting when nothing differs.
void CRulerBar::OnUpdateCmdUI() {
  if (dragKind_ >= 0 || !frame_) return;  // the drag owns the markers
  CCorvanTaviView* view = frame_->GetTaviView();
  bool hasDoc = view && frame_->GetActiveDocument() && frame_->GetActiveDocument()->GetPDDoc();
  RulerSpan span;
  RulerState state;
  std::vector<RulerTabStop> tabs;
  bool valid = false;
  if (hasDoc) {
    TextEditor* editor = view->GetTextEditor();
    // An edited text box decides the page, even when the view's current page is another one.
    int page = editor && editor->HasTextBox() ? editor->GetPage() : view->GetCurrentPage();
    valid = rulerSpanForPage(view, this, page, true, &span);
    view->GetRulerState(&state);
    // The paragraph's tab stops (at most as many as there are markers).
    bool fromSelection = false;
    IPArray* array = view->GetParagraphFormat(&fromSelection);
    // Entries that are not dictionaries are skipped and do not count towards the limit. Each stop
    // keeps its dictionary pointer, which later tells the view which tab to change or remove.
    for (int32_t i = 0; array && i < ipArrayGetCount(array) && static_cast<int>(tabs.size()) < kRulerMaxTabs; i++) {
      IPObj* item = ipArrayGet(array, i);
      if (item && item->type == IP_DICT)
        tabs.push_back({ipTLTabGetPos(item->u.dict), static_cast<char>(ipTLTabGetType(item->u.dict)), item->u.dict});
    }
    kvoClearError();
  }
  if (!valid) span = RulerSpan{};
  int unit = rulerUnitIndex();
  bool same = span == span_ && unit == unit_ && state.left == state_.left && state.right == state_.right &&
              state.firstLine == state_.firstLine && state.direction == state_.direction &&
              state.textBox == state_.textBox && state.rightToLeft == state_.rightToLeft && tabs.size() == tabs_.size() &&
              std::equal(tabs.begin(), tabs.end(), tabs_.begin(), [](const RulerTabStop& a, const RulerTabStop& b) {
                // The pointer is compared as well as the values: if the paragraph's dictionaries
                // were replaced by equal ones, the markers must still take the new pointers.
                return a.position == b.position && a.kind == b.kind && a.tab == b.tab;
              });
  if (same) return;
  span_ = span;
  unit_ = unit;
  state_ = state;
  tabs_ = tabs;
  markers_ = rulerMarkersFromState(state_, span_.length, tabs_);
  // Twips are counted from the start of the text area, so the margin before it is negative. With
  // before 1440, length 8640 and after 1440 the ticks cover -1440..10080.
  ticks_ = rulerTicks(-span_.before, span_.length + span_.after, measurementUnit(unit_), span_.scale);
  // The event log gets screen positions, not positions within the ruler.
  int screenX = ClientToScreen(wxPoint(span_.origin, 0)).x;
  int screenY = ClientToScreen(wxPoint(0, kInset + kBand / 2)).y;
  uiEventLog("ruler origin=%d width=%d textbox=%d tabs=%d y=%d", screenX, span_.length, state_.textBox ? 1 : 0,
             static_cast<int>(markers_.tabs.size()), screenY);
  for (const RulerMarkers::Tab& t : markers_.tabs) uiEventLog("ruler tab %c %d", t.kind, t.twips);
  Refresh();
}

void CRulerBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPaint(dc);
}

void CRulerBar::DoPaint(wxDC& dc) {
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  if (span_.length <= 0) return;
  // The page's edges are worked back from the text area, since origin marks the text's start and
  // before and after reach to the page's ends.
  int left = span_.origin - rulerTwipsToPixels(span_.before, span_.scale);
  int textEnd = MarkerPixel(span_.length);
  int right = textEnd + rulerTwipsToPixels(span_.after, span_.scale);
  // The page's span, sunken, with the measured text area in the window colour (light blue when
  // no text box is reported) while enabled.
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE).ChangeLightness(90)));
  dc.DrawRectangle(left, kInset, right - left, kBand);
  wxColour area = !enabled_ ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)
                            : state_.textBox ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW) : kNoTextBox;
  dc.SetBrush(wxBrush(area));
  // Drawn over the page's rectangle and before the scale, which would otherwise be covered.
  dc.DrawRectangle(span_.origin, kInset, textEnd - span_.origin, kBand);
  drawScale(dc, span_, ticks_, true, kInset + kBand);
  // Tab stops (an L, a mirrored L for right tabs, an inverted T for centred and decimal ones),
  // then the indent markers (only while enabled).
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 2));
  auto drawTab = [&](int twips, char kind) {
    int x = MarkerPixel(twips);
    dc.DrawLine(x, kInset + 7, x, kInset + 13);
    if (kind == 'R' || kind == 'C' || kind == 'D' || kind == 'S') dc.DrawLine(x, kInset + 13, x - 5, kInset + 13);
    if (kind != 'R') dc.DrawLine(x, kInset + 13, x + 5, kInset + 13);
    // A dot beside the stem sets decimal tabs apart from centred ones.
    if (kind == 'D' || kind == 'S') dc.DrawPoint(x + 3, kInset + 9);
  };
  for (size_t i = 0; i < markers_.tabs.size(); i++) {
    // An existing tab pulled out of the band is hidden, which shows that letting go there removes
    // it.
    if (dragKind_ == kRulerTab && static_cast<int>(i) == dragTab_ && !dragInside_) continue;
    drawTab(markers_.tabs[i].twips, markers_.tabs[i].kind);
  }
  // A new marker is not in markers_.tabs during the drag, so it is drawn from dragPos_ alone.
  if (dragKind_ == kRulerTab && dragTab_ < 0 && dragInside_) drawTab(dragPos_, newKind_);
  if (!enabled_) return;
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  drawTriangle(dc, MarkerPixel(markers_.leftPair), true);
  if (markers_.showFirstLine) drawTriangle(dc, MarkerPixel(markers_.firstLine), false);
  drawTriangle(dc, MarkerPixel(markers_.rightPair), true);
}

// Returns the first marker within 4 pixels of x, so of two overlapping ones the earlier in the
// list wins; -1 when there is none.
int CRulerBar::TabAt(int x) const {
  for (size_t i = 0; i < markers_.tabs.size(); i++)
    if (std::abs(MarkerPixel(markers_.tabs[i].twips) - x) <= kHit) return static_cast<int>(i);
  return -1;
}

void CRulerBar::OnLeftDown(wxMouseEvent& event) {
  if (!enabled_ || span_.length <= 0 || dragKind_ >= 0) return;
  int x = event.GetX(), y = event.GetY();
  // The band is split at y 11 (4 + 15 / 2): the left and right pairs are taken from the lower
  // half, the first-line marker from the upper.
  bool lower = y >= kInset + kBand / 2;
  auto near = [&](int twips) { return std::abs(MarkerPixel(twips) - x) <= kHit; };
  dragTab_ = -1;
  // The left pair is tested before the right, so it wins where the two meet. A press that hits no
  // indent marker is about a tab: the one under the pointer, or a new one.
  if (lower && near(markers_.leftPair)) dragKind_ = kRulerLeftPair;
  else if (!lower && markers_.showFirstLine && near(markers_.firstLine)) dragKind_ = kRulerFirstLine;
  else if (lower && near(markers_.rightPair)) dragKind_ = kRulerRightPair;
  else dragKind_ = kRulerTab;
  if (dragKind_ == kRulerTab) {
    dragTab_ = TabAt(x);
    if (dragTab_ < 0 && static_cast<int>(markers_.tabs.size()) >= kRulerMaxTabs) {
      dragKind_ = -1;  // no free tab marker
      return;
    }
    int kind = profileGetInt("Ruler", "TabType", 'L');
    // The stored value may be anything, so a kind that is not known here falls back to 'L'.
    newKind_ = kind == 'L' || kind == 'C' || kind == 'R' || kind == 'D' || kind == 'S' ? static_cast<char>(kind) : 'L';
    // A new marker taken off the ruler becomes a page guide.
    if (dragTab_ < 0) frame_->SetGuideDragging(true);
  }
  // The limits are taken once, from the markers as they stand at the press, and hold for the whole
  // drag.
  rulerMarkerLimits(markers_, dragKind_, span_.length, &dragMin_, &dragMax_);
  // The first line's distance from the pair is remembered: with the pair at 720 and the first line
  // at 1080 it is 360, so moving the pair to 1440 puts the first line at 1800.
  dragOffsetFirst_ = markers_.firstLine - markers_.leftPair;
  // With the mouse captured, moves and the release still arrive when the pointer has left the
  // ruler, which both removing a tab and placing a guide need.
  CaptureMouse();
  // Tracking at once gives dragPos_ a value even if the mouse never moves, so a plain click can
  // place a tab.
  TrackTo(x, event.ShiftDown());
}

void CRulerBar::OnMotion(wxMouseEvent& event) {
  if (dragKind_ >= 0 && HasCapture()) {
    dragInside_ = InBand(event.GetY());
    TrackTo(event.GetX(), event.ShiftDown());
    CCorvanTaviView* view = frame_->GetTaviView();
    // Only a new marker shows a guide in the page; an existing tab dragged out is on its way to
    // being removed.
    if (view && dragKind_ == kRulerTab && dragTab_ < 0 && !dragInside_) view->TrackHGuide();
  }
}

void CRulerBar::TrackTo(int x, bool shift) {
  int t = std::clamp(rulerPixelsToTwips(x - span_.origin, span_.scale), dragMin_, dragMax_);
  // Snapping can step past a limit, hence the second clamp. Holding Shift skips the snapping but
  // not the limits.
  if (!shift) t = std::clamp(rulerSnap(t, span_.length, ticks_, span_.scale, state_.rightToLeft), dragMin_, dragMax_);
  dragPos_ = t;
  switch (dragKind_) {
    case kRulerLeftPair:
      markers_.leftPair = t;
      markers_.firstLine = t + dragOffsetFirst_;  // the pair moves the first line along
      break;
    case kRulerFirstLine: markers_.firstLine = t; break;
    case kRulerRightPair: markers_.rightPair = t; break;
    default:
      // A new marker has no entry to move; its position lives in dragPos_ only.
      if (dragTab_ >= 0) markers_.tabs[static_cast<size_t>(dragTab_)].twips = t;
      break;
  }
  frame_->ShowStatusText(rulerReadout(t, span_.length, measurementUnit(unit_), state_.rightToLeft));
  Refresh();
  // Paints now instead of waiting for the event queue, so the marker keeps up with the pointer.
  Update();
}

void CRulerBar::OnLeftUp(wxMouseEvent& event) {
  if (dragKind_ < 0) return;
  // The release counts where it happens: the last motion seen may lie well before it when
  // the pointer moved fast or the program was busy.
  OnMotion(event);
  EndDrag(true, event.GetX(), event.GetY());
}

// Nothing is applied when the capture is taken away; the coordinates are dummies. wxWidgets
// expects a window that captures the mouse to handle this event.
void CRulerBar::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(false, 0, 0); }

void CRulerBar::EndDrag(bool apply, int x, int y) {
  (void)x;
  // Saved first, because dragKind_ must be back at -1 before Rebuild: OnUpdateCmdUI returns at
  // once while a drag is on.
  int kind = dragKind_;
  bool inside = InBand(y);
  // After a lost capture there is nothing to release, and ReleaseMouse must not be called without
  // it.
  if (HasCapture()) ReleaseMouse();
  dragKind_ = -1;
  frame_->ShowStatusText("");
  CCorvanTaviView* view = frame_->GetTaviView();
  bool applied = false;
  if (apply && view && kind == kRulerTab && dragTab_ < 0 && !inside) {
    view->DropHGuide();  // a new marker released in the page: a horizontal guide, no tab
    applied = true;
  } else if (apply && view && enabled_) {
    if (kind == kRulerTab) {
      IPDict* tab = dragTab_ >= 0 ? markers_.tabs[static_cast<size_t>(dragTab_)].tab : nullptr;
      if (tab && inside) {
        // A drag changes only the position; -1 and 0xffff go where OnRightDown passes a kind and a
        // leader.
        view->ModifyTab(TabPoints(dragPos_), tab, -1, 0xffff);
        applied = true;
      } else if (tab) {
        view->RemoveTab(tab);  // dragged off the ruler
        applied = true;
      } else if (dragTab_ < 0) {
        // AddTab returning null counts as not applied.
        applied = view->AddTab(newKind_, TabPoints(dragPos_)) != nullptr;
      }
    } else {
      // The markers are turned back into indents with the last state filling in the rest; which
      // tells the view what was dragged: 0 first line, 1 left pair, 2 right pair.
      RulerState s = rulerStateFromMarkers(markers_, span_.length, state_);
      int which = kind == kRulerLeftPair ? 1 : kind == kRulerFirstLine ? 0 : 2;
      applied = view->SetRulerState(s, which);
    }
  }
  // Done on every way out, whether the drag was applied, refused or abandoned.
  frame_->SetGuideDragging(false);
  if (view) view->Refresh(false);  // a guide line shown on the way goes
  uiEventLog("ruler drag kind=%d pos=%d applied=%d", kind, dragPos_, applied ? 1 : 0);
  // OnLeftDown does not set this flag, so it has to be true again before the next press.
  dragInside_ = true;
  Rebuild();
}

// A drag moves markers_ without touching state_, so a refused drag would look unchanged to
// OnUpdateCmdUI and leave the markers displaced. Spoiling the cached values makes it load them
// afresh.
void CRulerBar::Rebuild() {
  state_ = RulerState{};
  state_.left = -1;  // forces the update to take the view's values
  tabs_.clear();
  markers_.tabs.clear();
  OnUpdateCmdUI();
}

void CRulerBar::OnRightDown(wxMouseEvent& event) {
  CCorvanTaviView* view = frame_->GetTaviView();
  int n = enabled_ && view && dragKind_ < 0 ? TabAt(event.GetX()) : -1;
  if (n < 0) return;
  // A copy, not a reference: the menu and the dialog process events, and an update in the meantime
  // may rebuild markers_.
  const RulerMarkers::Tab marker = markers_.tabs[static_cast<size_t>(n)];
  if (!marker.tab) return;
  const int before = ipTLTabGetType(marker.tab);
  wxMenu menu;
  // The menu ids are the kind letters themselves (67, 76 and 82, clear of 101), so the choice can
  // be passed on as the tab's kind.
  const struct {
    int id;
    int text;
  } kinds[] = {{'L', 458}, {'C', 464}, {'R', 471}};
  // A tab of a kind that is not listed, such as 'D', shows no tick.
  for (const auto& k : kinds) {
    menu.AppendCheckItem(k.id, wxString::FromUTF8(getCorvanString(k.text)));
    menu.Check(k.id, before == k.id);
  }
  menu.AppendSeparator();
  menu.Append(101, wxString::FromUTF8(getCorvanString(472)));
  uiEventLog("ruler menu tab=%d", n);
  const int choice = GetPopupMenuSelectionFromUser(menu, event.GetPosition());
  uint16_t leader = ipTLTabGetLeader(marker.tab);
  int chosen = choice;
  if (choice == 101) {
    CTabOptions options(this, marker.tab);
    if (options.ShowModal() != wxID_OK) return;
    leader = options.GetLeader();
    // The options dialog supplies a new leader while the tab keeps its kind.
    chosen = before;
  }
  // A dismissed menu returns wxID_NONE, and the tab stays as it was.
  if (chosen == wxID_NONE || chosen <= 0 || chosen == 'F') return;
  view->ModifyTab(TabPoints(marker.twips), marker.tab, chosen, leader);
  // The kind picked here becomes the kind of the next new marker, which OnLeftDown reads from the
  // same entry.
  if (chosen != before) profileWriteInt("Ruler", "TabType", chosen);
  Rebuild();
}

// ---- vertical ruler ----

CVRulerBar::CVRulerBar() = default;

bool CVRulerBar::Create(CMainFrame* frame, long style, int id) {
  frame_ = frame;
  if (!wxPanel::Create(frame, id, wxDefaultPosition, wxDefaultSize, (style & ~wxBORDER_MASK) | wxCLIP_SIBLINGS, "VRuler"))
    return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(CalcFixedLayout());
  SetFont(wxFont(wxFontInfo(7)));
  Bind(wxEVT_PAINT, &CVRulerBar::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CVRulerBar::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CVRulerBar::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CVRulerBar::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CVRulerBar::OnCaptureLost, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent&) { Refresh(); });
  return true;
}

wxSize CVRulerBar::CalcFixedLayout() const { return wxSize(kWidth, -1); }

// Needs no check for a running drag, unlike the horizontal ruler: dragging a guide changes nothing
// that is stored here.
void CVRulerBar::OnUpdateCmdUI() {
  if (!frame_) return;
  CCorvanTaviView* view = frame_->GetTaviView();
  std::vector<RulerSpan> pages;
  if (view && frame_->GetActiveDocument() && frame_->GetActiveDocument()->GetPDDoc()) {
    // Every page that the window shows.
    wxRect shown(view->ClientToDocPoint(wxPoint(0, 0)), view->GetClientSize());
    int count = frame_->GetActiveDocument()->GetPageCount();
    for (int p = 0; p < count; p++) {
      wxRect r = view->GetPageLayoutRect(p);
      // Pages are taken to be laid out downwards in order, so the first one below the window ends
      // the search and long documents are not scanned to the end.
      if (r.GetTop() > shown.GetBottom()) break;
      RulerSpan s;
      // Pages scrolled off the top fail the intersection test; those without a usable span are
      // left out as well.
      if (r.Intersects(shown) && rulerSpanForPage(view, this, p, false, &s)) pages.push_back(s);
    }
  }
  int unit = rulerUnitIndex();
  if (pages == pages_ && unit == unit_) return;
  pages_ = pages;
  unit_ = unit;
  uiEventLog("vruler pages=%d", static_cast<int>(pages_.size()));
  Refresh();
}

void CVRulerBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPaint(dc);
}

void CVRulerBar::DoPaint(wxDC& dc) {
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  for (const RulerSpan& s : pages_) {
    if (s.length < 20) continue;  // under a point: no scale
    int top = s.origin, bottom = s.origin + rulerTwipsToPixels(s.length, s.scale);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(1, top, kWidth - 3, bottom - top);
    // The ticks are worked out on each paint, not cached, and run over the whole page even when
    // the white area covers only a text box.
    drawScale(dc, s, rulerTicks(-s.before, s.length + s.after, measurementUnit(unit_), s.scale), false, kWidth - 3);
  }
}

void CVRulerBar::OnLeftDown(wxMouseEvent& event) {
  // Without a visible page there is nothing to place a guide on, so no drag starts.
  if (dragging_ || pages_.empty()) return;
  dragging_ = true;
  frame_->SetGuideDragging(true);
  CaptureMouse();
  OnMotion(event);
}

// The capture test ignores moves that arrive after the capture is gone but before the drag has
// been ended.
void CVRulerBar::OnMotion(wxMouseEvent& event) {
  if (!dragging_ || !HasCapture()) return;
  CCorvanTaviView* view = frame_->GetTaviView();
  // Inside the ruler the guide is not shown; out in the page it follows the cursor.
  if (view && event.GetX() >= kWidth) view->TrackVGuide();
}

void CVRulerBar::OnLeftUp(wxMouseEvent& event) {
  if (!dragging_) return;
  // Tracks the release point first, so the guide drops there and not at the last motion seen.
  OnMotion(event);
  EndDrag(event.GetX() >= kWidth);  // released inside the ruler: no guide
}

void CVRulerBar::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(false); }

// The guide is dropped while the frame still counts as guide dragging; the flag is cleared
// afterwards, also when nothing is dropped.
void CVRulerBar::EndDrag(bool drop) {
  if (HasCapture()) ReleaseMouse();
  dragging_ = false;
  CCorvanTaviView* view = frame_->GetTaviView();
  if (view && drop) view->DropVGuide();
  frame_->SetGuideDragging(false);
  if (view) view->Refresh(false);  // a guide line shown on the way goes
  frame_->ShowStatusText("");
}
