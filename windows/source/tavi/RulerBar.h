// The rulers docked along the page view: the horizontal ruler above it measures the text box
// being edited (else the current page) in the user's ruler unit and shows the paragraph's
// indents and tab stops as markers that can be dragged (written back through the view when the
// edited text has a paragraph format to take them); the vertical ruler at its left shows a scale
// along every page the view shows. Both follow the view's zoom and scrolling at idle time.
// User-interface thread only.
#pragma once
#include <wx/dc.h>
#include <wx/panel.h>

#include <vector>

#include "windows/source/tavi/RulerModel.h"

class CMainFrame;
class CCorvanTaviView;

// Where a scale lies: its origin in the ruler's own pixels (x for the horizontal ruler, y for
// the vertical one), the measured length and the offsets before and after it within the page
// (twips), and the scale s.
struct RulerSpan {
  int origin = 0;
  int length = 0;
  int before = 0, after = 0;
  double scale = 72.0;
  bool operator==(const RulerSpan& o) const {
    return origin == o.origin && length == o.length && before == o.before && after == o.after && scale == o.scale;
  }
};

class CRulerBar : public wxPanel {
 public:
  static constexpr int kHeight = 23;  // inset 4 + 19
  CRulerBar();
  // Makes the window as a child of the frame (style masked, plus clip-siblings) with the name
  // "Ruler", its tab markers emptied; the frame docks it.
  bool Create(CMainFrame* frame, long style, int id);
  // The docked size: the insets plus 19 pixels high.
  wxSize CalcFixedLayout() const;
  // The enabled look (text being edited): markers are shown and can be dragged.
  void SetEnabledLook(bool enabled);
  // The idle update: pulls the text box, the ruler state and the tabs from the view; repaints
  // on a change.
  void OnUpdateCmdUI();
  // The ruler: the page's span, the text area, ticks and labels, tab stops, then the indent
  // markers while enabled.
  void DoPaint(wxDC& dc);
  const RulerMarkers& GetMarkers() const { return markers_; }
  // Clicks on the ruler leave the keyboard with the view.
  bool AcceptsFocus() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  // The marker being dragged to a pixel x (clamped, snapped without Shift).
  void TrackTo(int x, bool shift);
  void EndDrag(bool apply, int x, int y);
  // The tab marker under a ruler pixel, or -1.
  int TabAt(int x) const;
  // Whether a ruler point lies in the band where markers stay (else a tab is dragged off).
  bool InBand(int y) const { return y >= 0 && y < kHeight + 4; }
  // The markers show the paragraph's values again at the next update.
  void Rebuild();
  int MarkerPixel(int twips) const { return span_.origin + rulerTwipsToPixels(twips, span_.scale); }
  // A marker's position as a tab stop in points from the left edge (mirrored right to left).
  float TabPoints(int twips) const { return (state_.rightToLeft ? span_.length - twips : twips) / 20.0f; }

  CMainFrame* frame_ = nullptr;
  bool enabled_ = false;
  int unit_ = 1;
  RulerSpan span_;
  RulerState state_;
  std::vector<RulerTabStop> tabs_;
  RulerMarkers markers_;
  std::vector<RulerTick> ticks_;
  int dragKind_ = -1;   // RulerMarkerKind of the marker being dragged, -1 none
  int dragTab_ = -1;    // index of the dragged tab; -1 for a new one
  char newKind_ = 'L';  // the kind of a new tab ("Ruler" "TabType")
  int dragPos_ = 0;     // its position, twips
  int dragMin_ = 0, dragMax_ = 0;
  bool dragInside_ = true;
  int dragOffsetFirst_ = 0;  // a grabbed left pair moves the first-line marker along
};

class CVRulerBar : public wxPanel {
 public:
  static constexpr int kWidth = 20;
  CVRulerBar();
  // As CRulerBar::Create, with the name "VRuler".
  bool Create(CMainFrame* frame, long style, int id);
  // The docked size: 20 pixels wide.
  wxSize CalcFixedLayout() const;
  void OnUpdateCmdUI();
  // One scale per page shown.
  void DoPaint(wxDC& dc);
  bool AcceptsFocus() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);
  // A press starts dragging a vertical guide into the view; the release adds it outside the
  // ruler's band.
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void EndDrag(bool drop);
  CMainFrame* frame_ = nullptr;
  int unit_ = 1;
  bool dragging_ = false;
  std::vector<RulerSpan> pages_;  // one scale per page shown
};

// The span of the horizontal (vertical false) scale over a page of the view in the ruler
// window's pixels: the edited text box on its page, else the whole page. False without one.
bool rulerSpanForPage(CCorvanTaviView* view, wxWindow* ruler, int page, bool horizontal, RulerSpan* out);
